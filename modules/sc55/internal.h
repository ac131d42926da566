// The SC-55 module inside: its entry functions over a module state, and the queries that tools
// and tests use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modules/api/counters.h"
#include "modules/api/load_inputs.h"
#include "modules/api/module.h"
#include "modules/api/panel.h"
#include "modules/sc55/data/rom_set.h"
#include "modules/sc55/front_state.h"

using sc55::module_state;

// Takes one candidate file into the ROM set when its content is one of the five dumps, or its
// name the documented name of a slot whose digest the table does not know.
bool sc55_identify_rom(module_state &m, sc55::rom_set &set, const char *name, std::vector<uint8_t> &bytes,
                       std::string &verdict);
// Loads the module from a complete set (converts it once, then starts the synth); a module
// running on dumps taken by name says so in 'message'.
bool sc55_load_roms(module_state &m, sc55::rom_set &set, std::string &message, modules::SoundFontReader *reader);
// Builds a new native synth instance from the held native sound data, with the SoundFont's
// waves when a reader is given (its 'waves' then says which waves play); a SoundFont that cannot
// be used leaves the ROM waves with its message, naming the file, in 'message'.
bool sc55_start_synth(module_state &m, modules::SoundFontReader *reader, std::string &message);
bool sc55_has_native_data(const module_state &m);
// One complete MIDI message; returns the bytes taken.
int32_t sc55_midi_in(module_state &m, const uint8_t *bytes, int32_t length);
// Interleaved 16-bit stereo at 48 kHz.
void sc55_render(module_state &m, int16_t *out, int32_t frames);
bool sc55_panel_state(module_state &m, modules::FrontPanel &panel, uint64_t time_ms);

// The engine's counters (tests and tools).
struct sc55_counters {
    uint64_t gs_resets;
    uint64_t rejected;
    uint64_t ignored;
    uint64_t dropped_bytes; // MIDI bytes a stopped engine had to drop
    uint64_t refused_bytes; // bytes of the messages a full receive buffer dropped
    uint64_t sensing_resets;
    uint64_t queued_events;
    int32_t voices;
    // The failure flags that fired: "" or "engine", "note", "voice", "stopped", "ring closed"
    // (comma-separated), or "no instance".
    char failure[64];
};

// Queries the host does not call (tests and tools).
const char *sc55_soundfont_error(const module_state &m);
void sc55_import_status(const module_state &m, uint8_t report[20]);
bool sc55_has_instance(const module_state &m);
int32_t sc55_voice_count(const module_state &m);
void sc55_engine_counters(const module_state &m, sc55_counters *out);
// Tools: publishes a snapshot of the engine as it is now, then reads the panel (only while
// nothing renders).
bool sc55_panel_now(module_state &m, modules::FrontPanel &panel, uint64_t time_ms);
// The counters as the tools print them: the engine's counters, the failure flags (spaces as
// '_', "none" when none fired) and the SoundFont import's report.
void sc55_counter_list(const module_state &m, modules::Counters &out);

namespace sc55 {

// The state of an SC-55 module instance; null for another module.
module_state *state_of(modules::Module &module);

} // namespace sc55
