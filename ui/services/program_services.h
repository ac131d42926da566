// The user interface's side of the program entry.
#pragma once

#include <cstdint>

// Fills ui::ui_seams() with the program's data folder, file dialog, folder scan, notices and
// language. Called once by the program entry before any import or update fetch.
void ui_connect_services();

// The update check over the settings record's update fields.
void update_check_start(const char *platform_name, int64_t now_seconds);
void update_check_wait();
