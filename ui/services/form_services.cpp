// The update check and the ROM manager as the desktop and handheld forms call them; the update
// check works over the settings record's update fields.
#include "ui/services/form_services.h"

#include "ui/rom_manager.h"
#include "ui/settings.h"
#include "ui/update_check.h"

namespace {

ui::UpdateSettings updateSettings(Settings &settings)
{
    return {&settings.update_checked_at, &settings.update_dismissed, &settings_save_global};
}

} // namespace

void update_check_start(const char *platform_name, int64_t now_seconds)
{
    ui::UpdateSettings settings = updateSettings(ui_settings());
    ui::update_check_start(settings, platform_name, now_seconds);
}

void update_check_wait() { ui::update_check_wait(); }

void update_check_now(int64_t now) { ui::update_check_now(now); }

void update_window(Settings &settings, bool handheld)
{
    ui::UpdateSettings update = updateSettings(settings);
    ui::update_window(update, handheld);
}

bool update_notice_visible() { return ui::update_notice_visible(); }

void update_dismiss(Settings &settings)
{
    ui::UpdateSettings update = updateSettings(settings);
    ui::update_dismiss(update);
}

int rom_folder_file_count(const std::string &name) { return ui::rom_folder_file_count(name); }

void roms_section() { ui::roms_section(); }
