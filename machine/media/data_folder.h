// The machine's data folder: ROM images, "sram.dat", "config" and the write-back state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/x68k.h"

namespace x68k {

constexpr size_t kMaxPath = 300; // paths must be shorter than this

// Writes a whole file safely over the host table: the bytes go to path + ".tmp", which is
// closed (flushing it) and then renamed over path. On any failure the old file at path is
// untouched, the reason goes to the log slot and the result is false.
// A failed write removes the temporary file.
bool replaceFile(const x68k_host_ops *ops, const char *path, const void *data, int32_t length);
// True when the folder of path takes replaceFile's temporary file (made and removed again).
bool temporaryFileFits(const x68k_host_ops *ops, const char *path);
// Removes a temporary file (or, without the host's remove slot, cuts it to no bytes).
void discardTemporary(const x68k_host_ops *ops, const char *temp);

// Sends one formatted line to the host's log slot (nothing when the slot is absent).
void logLine(const x68k_host_ops *ops, const char *format, ...) __attribute__((format(printf, 2, 3)));

class DataFolder {
public:
    // Stores both and clears the pending and dirty flags. A folder of kMaxPath bytes or more
    // is refused (x68k_init checks this first), leaving the folder empty.
    bool init(const x68k_host_ops *ops, const char *folder);
    bool pathOf(const char *name, char *buffer, size_t length) const;
    bool writeFile(const char *name, const void *data, int32_t length);
    int32_t readFile(const char *name, void *buffer, int32_t length);

    const x68k_host_ops *ops = nullptr;
    char folder[kMaxPath] = {};
    bool sramPending = false;
    bool sramFailing = false; // the last write of "sram.dat" failed
    bool configDirty = false;
    bool drive0Dirty = false;
    bool drive1Dirty = false;
    uint64_t sramChangedUs = 0;
    uint64_t configChangedUs = 0;
    uint64_t drive0ChangedUs = 0;
    uint64_t drive1ChangedUs = 0;
    bool force = false;
};

} // namespace x68k
