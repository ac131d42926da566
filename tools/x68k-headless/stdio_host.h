// A host table over plain C files, for the headless runner, tests and benches.
#pragma once

#include "machine/x68k.h"

namespace headless {

// open, close, read, write, seek, rename, remove (over stdio), log (standard error) and now_us
// (steady clock) filled; the other slots null.
x68k_host_ops stdioHostTable();

} // namespace headless
