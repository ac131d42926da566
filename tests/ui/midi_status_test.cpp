// The module status texts: every state of the host gives its line, colour and note, and the
// synth panel window's text; module messages are joined to the module's name only once.
#include <gtest/gtest.h>

#include <functional>

#include "ui/midi_status.h"

namespace {

// SC-88PRO chosen, the machine and the sound-module thread running, a sound device playing.
MidiStatusFacts chosen()
{
    // The fields not set here keep their defaults. With nothing more changed these facts mean that
    // a module is chosen but not yet active, which the last case of the table below relies on.
    MidiStatusFacts f;
    f.selected = 2;
    f.selected_name = "SC-88PRO";
    return f;
}

} // namespace

// Runs each state through both text functions. A case names only what differs from chosen(), so
// its expected texts show the effect of those few facts.
TEST(MidiStatus, EveryStateHasItsText)
{
    struct Case {
        const char *state;
        // Changes a fresh copy of the facts; the cases do not build on each other.
        std::function<void(MidiStatusFacts &)> set;
        const char *line;
        bool ready;
        const char *note;
        const char *panel; // with no picture drawn
    };
    // The rows also fix which fact wins. Loading is shown even when OFF is selected. The same
    // status text is a note while the selected kind is active, but the reason for a failure when
    // it is not: with selected 2 and active 1, "no sc88pro folder" becomes "SC-88PRO: no sc88pro
    // folder". A sound problem is reported with OFF selected too, but only while the machine runs.
    const Case cases[] = {
        {"off", [](MidiStatusFacts &f) { f.selected = 0; }, "", false, "", "no module"},
        {"loading", [](MidiStatusFacts &f) { f.loading = 2, f.loading_name = "SC-88PRO"; },
         "LOADING SC-88PRO\u2026", false, "", "loading SC-88PRO\u2026"},
        {"loading while off", [](MidiStatusFacts &f) { f.selected = 0, f.loading = 1, f.loading_name = "SC-55"; },
         "LOADING SC-55\u2026", false, "", "loading SC-55\u2026"},
        {"running", [](MidiStatusFacts &f) { f.active = 2, f.midi_in = 7; }, "SC-88PRO READY \u00b7 MIDI IN 7", true,
         "", "no display yet"},
        {"running, messages dropped", [](MidiStatusFacts &f) { f.active = 2, f.midi_in = 900, f.midi_dropped = 3; },
         "SC-88PRO READY \u00b7 MIDI IN 900 \u00b7 DROPPED 3", true, "", "no display yet"},
        {"off, no sound device",
         [](MidiStatusFacts &f) { f.selected = 0, f.sound_problem = "no sound device (ALSA: no card)"; },
         "NO SOUND \u2014 no sound device (ALSA: no card)", false, "", "no module"},
        {"off, no sound device, no machine",
         [](MidiStatusFacts &f) { f.selected = 0, f.machine_running = false, f.sound_problem = "no sound device"; }, "",
         false, "", "no module"},
        {"running with a note",
         [](MidiStatusFacts &f) { f.active = 2, f.status = "SC-88Pro ready: dumps not verified (taken by file name)"; },
         "SC-88PRO READY \u00b7 MIDI IN 0", true, "SC-88Pro ready: dumps not verified (taken by file name)",
         "no display yet"},
        {"no sound device",
         [](MidiStatusFacts &f) { f.active = 2, f.sound_problem = "no sound device (ALSA: no card)"; },
         "SC-88PRO: NOTHING PLAYED \u2014 no sound device (ALSA: no card)", false, "",
         "no sound device (ALSA: no card)"},
        {"failed", [](MidiStatusFacts &f) { f.status = "sc88pro_valid.bin is missing or has the wrong size"; },
         "SC-88PRO: sc88pro_valid.bin is missing or has the wrong size", false, "",
         "module failed: sc88pro_valid.bin is missing or has the wrong size"},
        {"failed while playing",
         [](MidiStatusFacts &f) { f.active = 2, f.active_failed = true, f.status = "SC-88Pro failed: curve index"; },
         "SC-88Pro failed: curve index", false, "", "SC-88Pro failed: curve index"},
        {"failed, another kind still active",
         [](MidiStatusFacts &f) { f.active = 1, f.status = "no sc88pro folder"; }, "SC-88PRO: no sc88pro folder", false,
         "", "module failed: no sc88pro folder"},
        {"machine ROM missing",
         [](MidiStatusFacts &f) { f.machine_running = f.thread_running = false, f.machine_problem = "iplrom.dat is missing"; },
         "SC-88PRO: NOT READY \u2014 iplrom.dat is missing, so the machine does not run", false, "",
         "module not ready: iplrom.dat is missing, so the machine does not run"},
        {"machine not running", [](MidiStatusFacts &f) { f.machine_running = f.thread_running = false; },
         "SC-88PRO: NOT READY \u2014 the machine does not run", false, "",
         "module not ready: the machine does not run"},
        {"thread stopped", [](MidiStatusFacts &f) { f.thread_running = false; },
         "SC-88PRO: NOT READY \u2014 the sound-module thread does not run", false, "",
         "module not ready: the sound-module thread does not run"},
        {"request not taken yet", [](MidiStatusFacts &) {},
         "SC-88PRO: NOT READY \u2014 waiting for the sound-module thread", false, "",
         "module not ready: waiting for the sound-module thread"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        // Starting again from chosen() keeps one state's changes out of the next.
        MidiStatusFacts f = chosen();
        c.set(f);
        MidiStatusText t = midi_status_text(f);
        EXPECT_EQ(t.line, c.line);
        EXPECT_EQ(t.ready, c.ready);
        EXPECT_EQ(t.note, c.note);
        // The false says that no picture was drawn, so the panel has to explain itself in words.
        // Its text differs from the line: a running module shows "no display yet" here, although
        // its line says READY.
        EXPECT_EQ(midi_panel_text(f, false), c.panel);
    }
}

// Walks one set of facts through three states with a picture drawn each time. Empty text means
// that the picture stays uncovered.
TEST(MidiStatus, PanelShowsThePictureUnlessNoDeviceWouldPlayIt)
{
    MidiStatusFacts f = chosen();
    f.active = 2;
    EXPECT_EQ(midi_panel_text(f, true), "");
    // The module is still active and still draws, but its sound goes nowhere, so the problem takes
    // the place of the picture.
    f.sound_problem = "no sound device";
    EXPECT_EQ(midi_panel_text(f, true), "no sound device");
    f.active = 0; // nothing plays: a problem of the device alone leaves the panel as it is
    EXPECT_EQ(midi_panel_text(f, true), "");
}

// A message that already names its module is shown as it is; others get the name and a colon in
// front.
TEST(MidiStatus, ModuleMessagesNameTheModuleOnce)
{
    struct Case {
        const char *name, *message, *shown;
    };
    // Letter case does not matter and the name may stand anywhere: "SC-88Pro" at the end of a
    // message counts for "SC-88PRO". A folder name does not count, since "sc55" lacks the hyphen
    // of "SC-55", so "no sc55 folder" gets the prefix. For the CM-64 family another model's name
    // is enough, as with "CM-32L ROMs could not be loaded" under "CM-64".
    const Case cases[] = {
        {"SC-55", "SC-55 v1.21 ROMs not found (5 files, recognized by content)",
         "SC-55 v1.21 ROMs not found (5 files, recognized by content)"},
        {"SC-55", "no sc55 folder", "SC-55: no sc55 folder"},
        {"SC-88PRO", "not enough memory for the SC-88Pro", "not enough memory for the SC-88Pro"},
        {"MU2000", "mu2000: out of memory", "mu2000: out of memory"},
        {"MU2000", "MU2000 program flash revision not recognised", "MU2000 program flash revision not recognised"},
        // The CM-64 family's line shows the model it found; its messages may name another one.
        {"MT-32", "No ROMs for CM-64 (CM-32L control, PCM, reverb + CM-32P program, 3 waves), CM-32L (control, PCM) or "
                  "MT-32 (control v1.04-1.07, PCM)",
         "No ROMs for CM-64 (CM-32L control, PCM, reverb + CM-32P program, 3 waves), CM-32L (control, PCM) or "
         "MT-32 (control v1.04-1.07, PCM)"},
        {"CM-64", "CM-32L ROMs could not be loaded", "CM-32L ROMs could not be loaded"},
        {"CM-64", "no cm64 folder", "CM-64: no cm64 folder"},
        {"SC-55", "load failed", "SC-55: load failed"},
    };
    // The message is added to the failure text because this loop sets no trace to tell the cases
    // apart.
    for (const Case &c : cases)
        EXPECT_EQ(module_message(c.name, c.message), c.shown) << c.message;
}
