// The update check and the ROM manager as the desktop and handheld forms and the program call
// them, over the global settings record (the update check keeps its fields there).
#pragma once

#include <cstdint>
#include <string>

struct Settings;

// The ROM manager's section of the settings window.
void roms_section();
int rom_folder_file_count(const std::string &name);

void update_check_start(const char *platform_name, int64_t now_seconds);
void update_check_wait();
void update_check_now(int64_t now);
void update_window(Settings &settings, bool handheld);
bool update_notice_visible();
void update_dismiss(Settings &settings);
