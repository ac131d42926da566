// What the program entry and the presenter call in the desktop user interface, the settings,
// the update check and the file launcher. Stand-ins in ui_seam.cpp until those are built.
#pragma once

#include <cstdint>
#include <string>

// Desktop user interface.
void ui_frame();
void ui_setup_fonts(float scale);
void ui_show_missing_rom(const char *name);
void ui_toggle_settings_window();
void ui_controller_mode_notice(int mode);

// Settings file.
void settings_load_startup();
void settings_apply_and_save();
// Applies the loaded settings to the machine without writing the settings file (self-test).
void settings_apply_without_save();

// Update check.
void update_check_start(const char *platform_name, int64_t now_seconds);
void update_check_wait();

// File launcher.
void open_launch_file(const std::string &path);
