// The RP5C15 real-time clock: bank 0 shows the host's local time, bank 1 stores nibbles.
#pragma once

#include "machine/io_device.h"

namespace x68k {

class Rtc : public IoDevice {
public:
    void init();

    uint16_t readWord(uint32_t index, uint16_t mask) override;
    void writeWord(uint32_t index, uint16_t value, uint16_t mask) override;

    // Bank-0 digit n (0-12) of a broken-down local time.
    static uint8_t digit(int n, int sec, int min, int hour, int wday, int mday, int mon, int year);

    uint8_t mode = 8;
    uint8_t bank1[13] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0};
};

} // namespace x68k
