// The self-test's host table: nothing it runs writes any file of the user's.
#pragma once

#include "machine/x68k.h"

namespace app {

// Replaces the table's writing slots: files to be created become anonymous temporary files,
// writes are discarded (reported as done) and renames do nothing (reported as done), so SRAM,
// "config" and disk images stay as they were and the machine logs no failed write-back.
void discard_writes(x68k_host_ops &table);

} // namespace app
