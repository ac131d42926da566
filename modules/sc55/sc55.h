// The SC-55 module's entry functions, called by the sound-module host.
#pragma once

#include <cstdint>
#include <string>

#include "host/synth/module_table.h"

extern "C" {

// Takes one candidate file into the ROM set when its content is one of the five dumps, or its
// name the documented name of a slot whose digest the table does not know.
bool sc55_identify_rom(synth::Sc55RomSet &set, const char *name, std::vector<uint8_t> &bytes, std::string &verdict);
// Loads the module from a complete set (converts it once, then starts the synth); a module
// running on dumps taken by name says so in 'message'.
bool sc55_load_roms(synth::Sc55RomSet &set, std::string &message, const synth::SoundFontReader *reader);
// Builds a new native synth instance from the held native sound data.
bool sc55_start_synth(const synth::SoundFontReader *reader, std::string &message);
bool sc55_has_native_data();
// One complete MIDI message; returns the bytes taken.
int32_t sc55_midi_in(const uint8_t *bytes, int32_t length);
// Interleaved 16-bit stereo at 48 kHz.
void sc55_render(int16_t *out, int32_t frames);
bool sc55_panel_state(synth::FrontPanel &panel, uint64_t time_ms);

// The engine's counters (tests and tools).
struct sc55_counters {
    uint64_t gs_resets;
    uint64_t rejected;
    uint64_t ignored;
    uint64_t dropped_bytes; // MIDI bytes a stopped engine had to drop
    uint64_t late_note_ons; // note ons dropped because the engine could only start them late
    uint64_t sensing_resets;
    uint64_t queued_events;
    int32_t voices;
    // The failure flags that fired: "" or "engine", "note", "voice", "stopped", "ring closed"
    // (comma-separated), or "no instance".
    char failure[64];
};

// Queries the host does not call (tests and tools).
const char *sc55_soundfont_error();
void sc55_import_status(uint8_t report[20]);
bool sc55_has_instance();
int32_t sc55_voice_count();
void sc55_engine_counters(sc55_counters *out);
// Tools: publishes a snapshot of the engine as it is now, then reads the panel (only while
// nothing renders).
bool sc55_panel_now(synth::FrontPanel &panel, uint64_t time_ms);
}
