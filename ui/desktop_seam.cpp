// Stand-ins for the program entry, presenter, host input, sound-module host, ROM manager,
// update check and handheld form until they are linked: nothing runs, nothing is found.
#include "ui/desktop_seams.h"

namespace app {
// Gives fixed answers to the calls of the user interface: setters drop their arguments, and state
// queries return false, zero or an empty string, so no call changes what a later one returns. The
// ROM import's mutex and finished flag are real variables defined here.
bool machine_started() { return false; }
const char *restart_machine() { return "iplrom.dat"; }
void toggle_full_screen() {}
bool full_screen_enabled() { return false; }
void request_window_close() {}
} // namespace app

namespace platform {
std::vector<std::string> japanese_font_files()
{
    return {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
            "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"};
}
void *panel_texture_update(const uint16_t *, int, int) { return nullptr; }
bool mouse_mode_enabled() { return false; }
void set_mouse_mode(bool) {}
int connected_pad_count() { return 0; }
} // namespace platform

namespace input {
const char *pad_display_name() { return "GAME CONTROLLER"; }
} // namespace input

void synth_set_kind(int32_t) {}
void synth_set_volume_db(int32_t) {}
void synth_select_soundfont(int32_t) {}
void synth_select_card(int32_t) {}
// Kinds 0 to 4 index the table; any other number, negative ones included, yields an empty string
// rather than null.
const char *synth_kind_name(int32_t kind)
{
    static const char *const names[] = {"OFF", "SC-55", "SC-88PRO", "CM-64", "MU2000"};
    return kind >= 0 && kind <= 4 ? names[kind] : "";
}
bool synth_has_cm64() { return false; }
int32_t synth_active_kind() { return 0; }
int32_t synth_loading_kind() { return 0; }
uint32_t synth_midi_in_count() { return 0; }
const char *synth_status_text() { return ""; }
bool synth_folder_exists(int32_t) { return false; }
int32_t synth_soundfont_count() { return 0; }
int32_t synth_card_count() { return 0; }
const char *synth_soundfont_name(int32_t) { return ""; }
const char *synth_card_name(int32_t) { return ""; }
// Zero tells ui_synth_panel that nothing was drawn; the buffer stays untouched and no texture
// update follows.
int32_t synth_render_panel(uint16_t *, int32_t, int32_t) { return 0; }

// Guards rom_import_finished, which romImportFollowUp reads and clears under this lock.
std::mutex rom_import_mutex;
bool rom_import_finished = false;
void roms_section() {}

void update_check_now(int64_t) {}
void update_window(Settings &, bool) {}

