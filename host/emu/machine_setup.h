// Machine set-up: the program's host table, with the machine's MIDI going to the sound-module
// host and its sound to the audio output, and the machine's start.
#pragma once

#include "machine/x68k.h"

namespace mac {

// Fills the host table, points the sound-module host at the data folder and initialises the
// machine; 0, or -1 with the missing ROM file named.
int setup_machine(const char *data_folder, const char **missing);
// The program's one host table (the machine keeps a pointer to it).
x68k_host_ops &host_table();

} // namespace mac
