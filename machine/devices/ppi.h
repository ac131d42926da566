// The 8255 parallel port: the two joystick ports and the ADPCM control lines on port C.
#pragma once

#include "machine/io_device.h"

namespace x68k {

class Ppi : public IoDevice {
public:
    // joysticks points at the machine's two joystick bytes.
    void init(const uint8_t *joysticks, Signal portC);
    void reset();

    uint16_t readWord(uint32_t index, uint16_t mask) override;
    void writeWord(uint32_t index, uint16_t value, uint16_t mask) override;

    uint8_t portC = 0;
    uint8_t control = 0x9B;

private:
    void setPortC(uint8_t value);
    const uint8_t *joy_ = nullptr;
    Signal portCChanged_;
};

} // namespace x68k
