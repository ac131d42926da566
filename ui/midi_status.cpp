/*
 * Puts the state of the chosen sound module into words for a status line and for the module's
 * panel. midi_status_facts gathers the settings, synth, machine and audio state into one
 * MidiStatusFacts, and the text functions work from that snapshot alone. They share the tests
 * running, failed and notReadyReason, so line and panel agree on the state. Loading is looked at
 * before those tests, which hold only when nothing loads.
 */
#include "ui/midi_status.h"

#include <algorithm>
#include <cctype>

#include "host/app/program.h"
#include "host/app/rom_problem.h"
#include "host/audio/audio_output.h"
#include "host/platform/data_folder.h"
#include "host/synth/synth_host.h"
#include "ui/desktop_ui.h"
#include "ui/settings.h"

namespace {

// The CM-64 family's module shows the model it plays; a message may name any of them.
const char *const kCm64Family[] = {"CM-64", "CM-32L", "CM-32P", "MT-32"};

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool mentions(const std::string &message, const std::string &name)
{
    // An empty name would be found in any text, so it is ruled out first.
    return !name.empty() && lower(message).find(lower(name)) != std::string::npos;
}

bool namesModule(const std::string &message, const std::string &name)
{
    if (mentions(message, name))
        return true;
    // A family member also counts as named when the message names another member: "CM-32L" in the
    // text is enough for the module "MT-32". Modules outside the family need their own name.
    if (std::find(std::begin(kCm64Family), std::end(kCm64Family), name) == std::end(kCm64Family))
        return false;
    return std::any_of(std::begin(kCm64Family), std::end(kCm64Family),
                       [&](const char *member) { return mentions(message, member); });
}

std::string nameOf(int32_t kind)
{
    const char *name = synth_kind_name(kind);
    return name ? name : "";
}

// Running means that the active module is the chosen one. It can still have failed, which
// active_failed tells, so callers check that as well.
bool running(const MidiStatusFacts &f) { return f.loading == 0 && f.selected >= 1 && f.active == f.selected; }
// A status text without a running module is taken as the reason for a failure; without any text
// the module counts as not ready.
bool failed(const MidiStatusFacts &f) { return f.loading == 0 && f.selected >= 1 && !running(f) && !f.status.empty(); }

// Why the chosen module is neither loading, nor running, nor failed.
std::string notReadyReason(const MidiStatusFacts &f)
{
    if (!f.machine_running)
        return f.machine_problem.empty() ? "the machine does not run"
                                         : f.machine_problem + ", so the machine does not run";
    if (!f.thread_running)
        return "the sound-module thread does not run";
    return "waiting for the sound-module thread";
}

} // namespace

std::string no_sound_text(const std::string &sound_problem) { return "NO SOUND \u2014 " + sound_problem; }

// Puts the module's name in front unless the message already names it, so that the name does not
// appear twice.
std::string module_message(const std::string &name, const std::string &message)
{
    if (namesModule(message, name))
        return message;
    return name + ": " + message;
}

MidiStatusFacts midi_status_facts()
{
    MidiStatusFacts f;
    // A negative setting counts as 0, no module, so the tests below need to know just one such
    // value.
    f.selected = ui_settings().midi < 0 ? 0 : ui_settings().midi;
    f.selected_name = nameOf(f.selected);
    f.loading = synth_loading_kind();
    f.loading_name = nameOf(f.loading);
    f.active = synth_active_kind();
    f.active_failed = synth_active_failed();
    const char *status = synth_status_text();
    f.status = status ? status : "";
    f.midi_in = synth_midi_in_count();
    f.midi_dropped = synth_midi_dropped_count();
    f.machine_running = app::machine_started();
    if (!f.machine_running && !missing_rom_text.empty())
        f.machine_problem = app::machine_rom_problems(platform::dataFolder(), missing_rom_text);
    f.thread_running = synth_running();
    f.sound_problem = mac::audio_device_problem();
    return f;
}

// The order of the cases matters. Loading hides the rest, and a running module that failed must be
// caught before the plain running case, which could otherwise call it READY. ready is set in one
// case: the module runs, has not failed and the sound output has no problem.
MidiStatusText midi_status_text(const MidiStatusFacts &f)
{
    MidiStatusText t;
    if (f.loading != 0) {
        t.line = "LOADING " + f.loading_name + "\u2026";
    } else if (f.selected < 1) {
        // Nothing else would say that the machine's own sound goes nowhere.
        if (f.machine_running && !f.sound_problem.empty())
            t.line = no_sound_text(f.sound_problem);
    } else if (running(f) && f.active_failed) {
        t.line = module_message(f.selected_name, f.status);
    } else if (running(f)) {
        t.note = f.status;
        if (!f.sound_problem.empty()) {
            t.line = f.selected_name + ": NOTHING PLAYED \u2014 " + f.sound_problem;
        } else {
            t.line = f.selected_name + " READY \u00b7 MIDI IN " + std::to_string(f.midi_in);
            if (f.midi_dropped)
                t.line += " \u00b7 DROPPED " + std::to_string(f.midi_dropped);
            t.ready = true;
        }
    } else if (failed(f)) {
        t.line = module_message(f.selected_name, f.status);
    } else {
        t.line = f.selected_name + ": NOT READY \u2014 " + notReadyReason(f);
    }
    return t;
}

// The sound problem comes before the drawn test, so it shows even when the panel has a picture.
// Otherwise an empty text means that the picture needs no words over it.
std::string midi_panel_text(const MidiStatusFacts &f, bool drawn)
{
    // A module that plays nowhere is not shown as a dark panel.
    if (f.active != 0 && !f.sound_problem.empty())
        return f.sound_problem;
    if (drawn)
        return {};
    if (f.loading != 0)
        return "loading " + f.loading_name + "\u2026";
    if (f.selected < 1)
        return "no module";
    if (running(f))
        return f.active_failed ? f.status : "no display yet";
    if (failed(f))
        return "module failed: " + f.status;
    return "module not ready: " + notReadyReason(f);
}

std::string ui_midi_status_text(bool &ready)
{
    MidiStatusText t = midi_status_text(midi_status_facts());
    ready = t.ready;
    // The module's own status goes on a second line, and only a running module that has not failed
    // has such a note.
    return t.note.empty() ? t.line : t.line + "\n" + t.note;
}
