// The sound-module host as the machine control and the emulation thread see it.
#pragma once

#include <cstdint>

// The midi_out slot: one complete MIDI message (emulation thread).
void synth_midi_out(const uint8_t *bytes, int32_t length);
// Starts the sound-module thread unless it runs; stops and joins it.
void synth_start();
void synth_stop();
// Steady-clock microseconds of the last loud module output, 0 when never.
uint64_t synth_last_loud_time();
// Points the host at the data folder holding the module ROM folders.
void synth_set_rom_folder(const char *folder);
