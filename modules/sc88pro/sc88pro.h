// The SC-88Pro module's entry points: loading, MIDI in, 48 kHz render and the front panel.
// All but the panel run on the sound-module thread.
#pragma once

#include <cstdint>
#include <string>

#include "host/synth/module_table.h"

namespace gs88 {
class Engine;
}

// 0, 1, 2 for "Sample_ROM_" followed by A, B, C; -1 otherwise.
int32_t sc88pro_wave_rom_letter(const char *name);
// Builds the one engine from the ROM file set (control ROM, wave ROMs A, B, C); the set is
// left empty on success. False with the message otherwise.
bool sc88pro_load(synth::Sc88proRomSet &set, std::string &message);
// One complete MIDI message; returns the bytes taken (all of them).
int32_t sc88pro_midi_in(const uint8_t *bytes, int32_t length);
void sc88pro_render(int16_t *interleaved, int32_t frames);
bool sc88pro_panel_state(synth::FrontPanel &panel);
int sc88pro_has_instance();
int sc88pro_polyphony();
int sc88pro_voice_count();

// Module-internal access for the tools and tests: the engine (null before a load) and the
// text of a failure after loading ("" while the engine runs).
gs88::Engine *sc88pro_engine();
const char *sc88pro_status();
