// Starts the machine for a bench, over the stdio host.
#pragma once

namespace bench {

// Initialises the machine with the ROM files in 'folder'; prints the missing file and returns
// false when it cannot start.
bool startMachine(const char *folder);

} // namespace bench
