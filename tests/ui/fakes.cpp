// Recording stand-ins for the program, host input, sound-module host and handheld form (the
// presenter, fonts, ROM manager and update check are in fake_forms.cpp).
#include "tests/ui/fakes.h"

#include <algorithm>

#include "host/app/program.h"
#include "host/app/program_input.h"
#include "host/audio/audio_output.h"
#include "host/input/host_input.h"
#include "host/platform/sdl_presenter.h"
#include "host/platform/shell.h"
#include "host/synth/synth_host.h"
#include "ui/handheld_nav.h"
#include "ui/osk.h"
#include "ui/rom_import.h"
#include "ui/rom_manager.h"
#include "ui/services/form_services.h"

namespace uifake {

std::vector<std::string> &calls()
{
    // Both fake files append to this one list, so the order of machine calls and synth calls
    // relative to each other can be checked.
    static std::vector<std::string> list;
    return list;
}

World &world()
{
    static World state;
    return state;
}

// The list and the world live as long as the test process, so a test that skips this sees the
// calls and answers left by the one before it.
void reset()
{
    calls().clear();
    // Assigning a fresh World brings back the defaults, such as started being true and
    // mapping_text being "map". Name pointers obtained earlier must not be used after this.
    world() = World{};
}

} // namespace uifake

namespace {

void record(const std::string &text) { uifake::calls().push_back(text); }
const std::string &nameAt(const std::vector<std::string> &names, int32_t index)
{
    static const std::string empty;
    return index >= 0 && size_t(index) < names.size() ? names[size_t(index)] : empty;
}

} // namespace


namespace app {
bool machine_started() { return uifake::world().started; }
// The callback is accepted but not run. A null result means the machine started; otherwise the
// text names what is missing, and the pointer holds until restart_missing changes.
const char *restart_machine(void (*)())
{
    record("restart_machine");
    const std::string &missing = uifake::world().restart_missing;
    return missing.empty() ? nullptr : missing.c_str();
}
void toggle_full_screen() { record("toggle_full_screen"); }
bool full_screen_enabled() { return false; }
void request_window_close() { record("request_window_close"); }
bool mouse_mode_enabled() { return uifake::world().mouse_mode; }
void set_mouse_mode(bool on) { record(std::string("set_mouse_mode ") + (on ? "1" : "0")); }
int connected_pad_count() { return uifake::world().pads; }
} // namespace app

namespace mac {
std::string audio_device_problem() { return uifake::world().sound_problem; }
} // namespace mac

namespace input {
const char *pad_display_name() { return "GAME CONTROLLER"; }
} // namespace input

void synth_set_kind(int32_t kind) { record("synth_set_kind " + std::to_string(kind)); }
void synth_set_volume_db(int32_t db) { record("synth_set_volume_db " + std::to_string(db)); }
void synth_select_soundfont(int32_t index) { record("synth_select_soundfont " + std::to_string(index)); }
void synth_select_soundfont_named(const char *name)
{
    // A null name is recorded as empty text after the blank, unlike the machine calls, which write
    // the word null.
    record(std::string("synth_select_soundfont_named ") + (name ? name : ""));
}
void synth_select_card(int32_t index) { record("synth_select_card " + std::to_string(index)); }
const char *synth_kind_name(int32_t kind)
{
    static const char *const names[] = {"OFF", "SC-55", "SC-88PRO", "CM-64", "MU2000"};
    // The kind number is the index into the table, so the bounds must follow its length. Kind 2
    // gives "SC-88PRO"; -1 and 5 give empty text.
    return kind >= 0 && kind <= 4 ? names[kind] : "";
}
bool synth_running() { return uifake::world().synth_running; }
bool synth_has_cm64() { return uifake::world().has_cm64; }
int32_t synth_active_kind() { return uifake::world().active_kind; }
bool synth_active_failed() { return uifake::world().active_failed; }
int32_t synth_loading_kind() { return uifake::world().loading_kind; }
uint32_t synth_midi_in_count() { return uifake::world().midi_in; }
uint32_t synth_midi_dropped_count() { return uifake::world().midi_dropped; }
const char *synth_status_text() { return uifake::world().status.c_str(); }
SynthWaves synth_waves() { return uifake::world().waves; }
std::vector<SynthFileLine> synth_file_report(int32_t kind)
{
    // Kind 0 is OFF and has no files. Each positive kind gets the same list, whichever module it
    // stands for.
    return kind > 0 ? uifake::world().files : std::vector<SynthFileLine>();
}
bool synth_folder_exists(int32_t kind) { return uifake::world().folders.count(kind) != 0; }
int32_t synth_soundfont_count() { return int32_t(uifake::world().soundfonts.size()); }
int32_t synth_card_count() { return int32_t(uifake::world().cards.size()); }
// As with the card names below, an index out of range such as -1 gives empty text and not a null
// pointer.
const char *synth_soundfont_name(int32_t index) { return nameAt(uifake::world().soundfonts, index).c_str(); }
const char *synth_card_name(int32_t index) { return nameAt(uifake::world().cards, index).c_str(); }
// Records the request before looking at the active kind, so a test can see that a picture was
// asked for even when none was drawn.
int32_t synth_render_panel(uint16_t *pixels, int32_t width, int32_t height)
{
    record("synth_render_panel " + std::to_string(width) + "x" + std::to_string(height));
    // With no active module the pixels stay as the caller left them, and the 0 tells it that there
    // is no picture.
    if (uifake::world().active_kind == 0)
        return 0;
    // Rows are taken to follow each other without padding, so the buffer must hold width times
    // height pixels. The sizes are widened before multiplying to keep the product from overflowing
    // 32 bits.
    std::fill(pixels, pixels + size_t(width) * size_t(height), uifake::world().panel_colour);
    return 1;
}

void handheld_draw() { record("handheld_draw"); }
// The same fractional height for whatever arguments are given, and the call is not recorded.
float osk_height(float, float) { return 100.5f; }
