// A device at one SCSI ID (placeholder): its image path and medium kind.
#pragma once

#include <cstdint>

namespace x68k {

class ScsiTarget {
public:
    int attach(const char *path); // 0, or -1 for a path of 300 bytes or more
    const char *path() const { return path_; }
    bool cdrom() const { return cdrom_; }
    int sectorSize() const { return cdrom_ ? 2048 : 512; }
    int phase = -1;

private:
    char path_[300] = {};
    bool cdrom_ = false;
};

} // namespace x68k
