// MB89352 SCSI protocol controller (placeholder): reset state and its interrupt line.
#pragma once

#include "machine/io_device.h"

namespace x68k {

class ScsiTarget;

class Spc : public DmaDevice {
public:
    int dmaRead() override { return -1; }
    bool dmaWrite(uint8_t) override { return false; }

    void init(ScsiTarget *targets, Signal irq);
    void reset();
    uint8_t readRegister(int n) const { return n == 0 ? 0x80 : n == 1 ? 0x80 : 0; }
    void writeRegister(int, uint8_t) {}

private:
    ScsiTarget *targets_ = nullptr;
    Signal irq_;
};

} // namespace x68k
