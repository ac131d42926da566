// A window that holds no device: every read gives all ones, writes are dropped.
#pragma once

#include "machine/io_device.h"

namespace x68k {

class FixedIo : public IoDevice {
public:
    uint16_t readWord(uint32_t, uint16_t) override { return 0xFF00 | value; }
    void writeWord(uint32_t, uint16_t, uint16_t) override {}

    uint8_t value = 0xFF;
};

} // namespace x68k
