// The sound module's status as the user sees it: the MIDI line of the settings window and of
// the handheld form, and the synth panel window's text while it shows no picture. The texts
// are made from a snapshot of the host's state, so that every state has one tested text.
// UI thread only.
#pragma once

#include <cstdint>
#include <string>

struct MidiStatusFacts {
    int32_t selected = 0;          // the MIDI setting; below 1 no module is chosen
    std::string selected_name;     // synth_kind_name of it
    int32_t loading = 0;           // synth_loading_kind
    std::string loading_name;      // synth_kind_name of it
    int32_t active = 0;            // synth_active_kind
    bool active_failed = false;    // synth_active_failed: the running module failed while playing
    std::string status;            // synth_status_text: a failed load's message, or a running module's note
    uint32_t midi_in = 0;          // synth_midi_in_count
    uint32_t midi_dropped = 0;     // synth_midi_dropped_count
    bool machine_running = true;   // the machine started (it starts the sound-module thread)
    std::string machine_problem;   // why it did not ("iplrom.dat is missing"); empty when unknown
    bool thread_running = true;    // synth_running
    std::string sound_problem;     // mac::audio_device_problem: empty while a sound device plays
};

struct MidiStatusText {
    std::string line;   // empty: no status line
    bool ready = false; // drawn in green, else orange
    std::string note;   // the running module's own text, drawn under the line; empty for none
};

// The host's state now.
MidiStatusFacts midi_status_facts();
MidiStatusText midi_status_text(const MidiStatusFacts &facts);
// What the synth panel window says in place of the module's picture, given whether its last
// rendering drew one; empty when it shows the picture. The active module's picture gives way
// to the sound device's problem.
std::string midi_panel_text(const MidiStatusFacts &facts, bool drawn);
// What the program says when it has no sound: "NO SOUND — " and the device's problem.
std::string no_sound_text(const std::string &sound_problem);
// A module's message under its name: "NAME: MESSAGE", or the message alone when it names the
// module itself.
std::string module_message(const std::string &name, const std::string &message);
