// The SC-88Pro module inside: its entry points (loading, MIDI in, 48 kHz render and the front
// panel; all but the panel run on the sound-module thread) and what tools and tests inspect.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modules/api/counters.h"
#include "modules/api/load_inputs.h"
#include "modules/api/panel.h"

namespace gs88 {
class Engine;

// Control ROM, wave ROMs A, B, C.
struct RomFileSet {
    std::vector<uint8_t> roms[4];
};

// Files one file of the module folder into the set, as the file report's last line says:
// "sc88pro_valid.bin" (any case) is the control ROM, a later one replacing an earlier one;
// "Sample_ROM_" with A, B or C the wave ROMs, the first in order of each letter.
void offer_rom_file(RomFileSet &set, size_t &control_line, std::vector<uint8_t> &bytes, modules::FileReport &report);
// The counters as the tools print them.
void counter_list(modules::Counters &out);
} // namespace gs88

// 0, 1, 2 for "Sample_ROM_" followed by A, B, C; -1 otherwise.
int32_t sc88pro_wave_rom_letter(const char *name);
// Builds the one engine from the ROM file set (control ROM, wave ROMs A, B, C); the set is
// left empty on success. False with the message otherwise.
bool sc88pro_load(gs88::RomFileSet &set, std::string &message);
// One complete MIDI message; returns the bytes taken (all of them).
int32_t sc88pro_midi_in(const uint8_t *bytes, int32_t length);
void sc88pro_render(int16_t *interleaved, int32_t frames);
bool sc88pro_panel_state(modules::FrontPanel &panel);
int sc88pro_has_instance();
int sc88pro_polyphony();
int sc88pro_voice_count();

// Module-internal access for the tools and tests: the engine (null before a load) and the
// text of a failure after loading ("" while the engine runs).
gs88::Engine *sc88pro_engine();
const char *sc88pro_status();
