/*
 * Records what the handheld form asks of the synth host and the update check, and answers its
 * queries from a state the test sets up. Commands append a line of text to world().calls, while
 * queries return a fixed value or a field of World. A test calls reset() first, sets the fields it
 * needs, runs the form and then looks at the calls, often through calls_starting().
 */
#include "tests/handheld/stubs.h"

#include <cstring>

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

namespace stub {

World &world()
{
    // Created on first use, so it also exists for callers that run during static initialisation.
    static World state;
    return state;
}

void reset()
{
    // Drops the calls and puts every field back to its default. The pad mapping is kept outside
    // World and needs reset_pad_mapping().
    world() = World{};
}

std::vector<std::string> calls_starting(const std::string &prefix)
{
    std::vector<std::string> found;
    // A plain text prefix: "synth_select_soundfont" also finds the "synth_select_soundfont_named"
    // calls, and a trailing space keeps them apart. An empty prefix returns everything.
    for (const std::string &call : world().calls)
        if (call.compare(0, prefix.size(), prefix) == 0)
            found.push_back(call);
    return found;
}

} // namespace stub

namespace {

void record(const std::string &text) { stub::world().calls.push_back(text); }
std::string number(long long value) { return std::to_string(value); }

} // namespace


void synth_set_kind(int32_t kind) { record("synth_set_kind " + number(kind)); }
void synth_set_volume_db(int32_t db) { record("synth_set_volume_db " + number(db)); }
void synth_select_soundfont(int32_t index) { record("synth_select_soundfont " + number(index)); }
void synth_select_soundfont_named(const char *name)
{
    // A null name is recorded like an empty one, with nothing after the space.
    record(std::string("synth_select_soundfont_named ") + (name ? name : ""));
}
void synth_select_card(int32_t index) { record("synth_select_card " + number(index)); }
const char *synth_kind_name(int32_t kind)
{
    static const char *const names[] = {"OFF", "SC-55", "SC-88PRO", "CM-64", "MU2000"};
    return kind >= 0 && kind <= 4 ? names[kind] : "";
}
bool synth_running() { return true; }
bool synth_has_cm64() { return false; }
std::string mac::audio_device_problem() { return {}; }
int32_t synth_active_kind() { return stub::world().active_kind; }
bool synth_active_failed() { return stub::world().active_failed; }
int32_t synth_loading_kind() { return 0; }
uint32_t synth_midi_in_count() { return 0; }
uint32_t synth_midi_dropped_count() { return 0; }
// The pointer belongs to the string in World and lasts only until status changes or reset() runs.
const char *synth_status_text() { return stub::world().status.c_str(); }
SynthWaves synth_waves() { return {}; }
std::vector<SynthFileLine> synth_file_report(int32_t) { return {}; }
bool synth_folder_exists(int32_t) { return false; }
int32_t synth_soundfont_count() { return 0; }
int32_t synth_card_count() { return 0; }
const char *synth_soundfont_name(int32_t) { return ""; }
const char *synth_card_name(int32_t) { return ""; }
int32_t synth_render_panel(uint16_t *, int32_t, int32_t) { return 0; }

void roms_section() {}
void update_check_now(int64_t) { record("update_check_now"); }
void update_window(Settings &, bool) {}

bool update_notice_visible() { return stub::world().update_notice; }
void update_dismiss(Settings &)
{
    record("update_dismiss");
    // Clears the flag as well, so the next update_notice_visible() returns false.
    stub::world().update_notice = false;
}
int rom_folder_file_count(const std::string &name)
{
    // Looks the name up with find(), since operator[] would add an entry for each folder asked
    // about.
    auto found = stub::world().folder_counts.find(name);
    return found == stub::world().folder_counts.end() ? 0 : found->second;
}
