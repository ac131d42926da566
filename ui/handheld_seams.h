// The update check and the ROM manager as the handheld form calls them.
#pragma once

#include <string>

struct Settings;

bool update_notice_visible();
void update_dismiss(Settings &settings);
int rom_folder_file_count(const std::string &name);
