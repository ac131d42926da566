// The desktop form's state and its small entry points.
#include "ui/desktop_ui.h"
#include "ui/osk.h"
#include "ui/settings.h"

bool settings_window_open = false;
bool handheld_mode = false;
bool synth_panel_open = false;
bool show_stats = false;
std::string missing_rom_text;
float ui_synth_panel_aspect = 741.0f / 268.0f;

void ui_show_missing_rom(const char *name)
{
    missing_rom_text = name ? name : "";
    if (name) {
        settings_window_open = true;
        // The settings are applied only once the machine starts: the MIDI choice shows what
        // they choose meanwhile.
        settings_imply_midi(ui_settings());
    }
}

void ui_toggle_settings_window() { settings_window_open = !settings_window_open; }
bool ui_settings_window_visible() { return settings_window_open; }
std::string ui_missing_rom_text() { return missing_rom_text; }
bool ui_synth_panel_shown() { return synth_panel_open; }
void ui_set_handheld_mode(bool on) { handheld_mode = on; }

UiRect ui_picture_area(int client_width, int client_height)
{
    float height = float(client_height);
    if (handheld_mode)
        height -= float(int(osk_height(float(client_width), float(client_height))));
    return {0.0f, 0.0f, float(client_width), height};
}

void ui_controller_mode_notice(int mode)
{
    ui_settings().padMode = mode;
    settings_save_global();
    ui_show_toast(mode == 1 ? "CONTROLLER: KEYBOARD" : "CONTROLLER: JOYSTICK");
}
