// Services of the program entry, the presenter, host input, the sound-module host, the ROM
// manager, the update check and the handheld form that the desktop user interface, the settings
// and the file launcher call. ui/desktop_seam.cpp holds stand-ins until those pieces are linked.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct Settings;

// Program entry and window.
namespace app {
bool machine_started();
// Retries the machine after a ROM import: the missing ROM's name, or null when it started.
const char *restart_machine();
void toggle_full_screen();
bool full_screen_enabled();
void request_window_close();
} // namespace app

namespace platform {
// The candidate GUI font files with Japanese glyphs, in order.
std::vector<std::string> japanese_font_files();
// Presenter: uploads the 16-bit panel picture (rows packed at 'width') and gives its texture.
void *panel_texture_update(const uint16_t *pixels, int width, int height);
// Host input.
bool mouse_mode_enabled();
void set_mouse_mode(bool on);
int connected_pad_count();
} // namespace platform

namespace input {
const char *pad_display_name();
} // namespace input

// Sound-module host.
void synth_set_kind(int32_t kind);
void synth_set_volume_db(int32_t db);
void synth_select_soundfont(int32_t index);
void synth_select_card(int32_t index);
const char *synth_kind_name(int32_t kind);
bool synth_has_cm64();
int32_t synth_active_kind();
int32_t synth_loading_kind();
uint32_t synth_midi_in_count();
const char *synth_status_text();
bool synth_folder_exists(int32_t kind);
int32_t synth_soundfont_count();
int32_t synth_card_count();
const char *synth_soundfont_name(int32_t index);
const char *synth_card_name(int32_t index);
int32_t synth_render_panel(uint16_t *pixels, int32_t width, int32_t height);

// ROM manager.
extern std::mutex rom_import_mutex;
extern bool rom_import_finished;
void roms_section();

// Update check.
void update_check_now(int64_t now);
void update_window(Settings &settings, bool handheld);

// Handheld form.
void handheld_draw();
float osk_height(float width, float height);
