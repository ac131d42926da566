// The SCSI expansion board (placeholder): its 8 KiB ROM and the controller's registers.
#pragma once

#include "machine/io_device.h"

namespace x68k {

class Spc;

class ScsiBoard : public IoDevice {
public:
    static constexpr int kRomBytes = 8192;

    uint16_t readWord(uint32_t index, uint16_t mask) override;
    void writeWord(uint32_t index, uint16_t value, uint16_t mask) override;
    void setSpc(Spc *spc) { spc_ = spc; }

    uint8_t rom[kRomBytes] = {};

private:
    Spc *spc_ = nullptr;
};

} // namespace x68k
