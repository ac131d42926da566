// Stand-in for the sound-module host until it is built: no module, no MIDI, never loud.
#include "host/synth/synth_host.h"

void synth_midi_out(const uint8_t *, int32_t) {}
void synth_start() {}
void synth_stop() {}
uint64_t synth_last_loud_time() { return 0; }
void synth_set_rom_folder(const char *) {}
