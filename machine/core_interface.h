// The machine behind the x68k_ functions, for the tests, tools and benches that look inside
// it. The program itself reaches it only through those functions.
#pragma once

#include "machine/machine.h"

namespace x68k {

// The process's machine: the one the last x68k_init made (a blank one before any).
Machine &processMachine();

} // namespace x68k
