// Video controller: the 512-word palette (kept in the bus), R0-R2, the contrast and a change
// counter that every line's cache entry is checked against.
#pragma once

#include <cstdint>

#include "machine/io_device.h"

namespace x68k {

class MemoryBus;

class Video : public IoDevice {
public:
    uint16_t readWord(uint32_t index, uint16_t mask) override;
    void writeWord(uint32_t index, uint16_t value, uint16_t mask) override;

    // The palette lives in the bus (big-endian byte pairs).
    explicit Video(MemoryBus *bus) : bus_(bus) {}

    void reset();
    void setContrast(int value);
    int changeCounter() const { return changes_; }

    // The Video part of the line record: contrast at 46, R0-R2 big-endian at 47-52.
    void snapshot(uint8_t *record) const;

    uint16_t r[3] = {};
    int8_t contrast = -1;

private:
    MemoryBus *bus_;
    int32_t changes_ = 0;
};

} // namespace x68k
