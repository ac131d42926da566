// Services of the update check and the ROM manager that the handheld form calls.
// ui/handheld_seam.cpp holds stand-ins until those pieces are linked.
#pragma once

#include <string>

struct Settings;

// Update check: whether its notice is shown, and closing it.
bool update_notice_visible();
void update_dismiss(Settings &settings);

// ROM manager: entries of the data folder's subfolder of that name whose names do not begin
// with "."; 0 when the folder cannot be listed.
int rom_folder_file_count(const std::string &name);
