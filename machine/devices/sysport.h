// The system port: contrast, dot-clock select (HRL) and the SRAM write enable.
#pragma once

#include "machine/io_device.h"

namespace x68k {

class Sram;
class Video;

class Sysport : public IoDevice {
public:
    void init(Sram *sram, Video *video, Signal hrl);
    void reset();

    uint16_t readWord(uint32_t index, uint16_t mask) override;
    void writeWord(uint32_t index, uint16_t value, uint16_t mask) override;

    uint8_t contrast = 0;
    uint8_t reg1Bit3 = 0;
    uint8_t reg3Bit3 = 0;
    uint8_t sramEnableByte = 0;

private:
    void clear();
    Sram *sram_ = nullptr;
    Video *video_ = nullptr;
    Signal hrl_;
};

} // namespace x68k
