// Starts the machine for a bench, over the stdio host.
#pragma once

namespace bench {

// Initialises the machine with the ROM folder given as the first argument, or 'folder' without
// one; prints the missing file and returns false when it cannot start.
bool startMachine(int argc, char **argv, const char *folder);

// Initialises the machine with the ROM files in 'folder', as above.
bool startMachine(const char *folder);

} // namespace bench
