// Stand-ins for the desktop user interface, the settings, the update check and the launcher:
// no windows, no settings file, no fetch, nothing launched.
#include "ui/launcher/launcher.h"
#include "ui/desktop_ui.h"
#include "ui/services/program_services.h"
#include "ui/settings.h"

void ui_frame() {}
void ui_setup_fonts(float) {}
void ui_show_missing_rom(const char *) {}
void ui_toggle_settings_window() {}
void ui_controller_mode_notice(int) {}

void settings_load_startup() {}
void settings_apply_and_save() {}
void settings_apply_without_save() {}

void update_check_start(const char *, int64_t) {}
void update_check_wait() {}

void open_launch_file(const std::string &) {}
