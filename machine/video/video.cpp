/*
 * Serves word reads and writes of the palette and three registers, and copies the registers and
 * contrast into a line's record. Palette writes show up only through the change counter, since the
 * record holds no palette words.
 */
#include "machine/video/video.h"

#include "machine/bus/memory_bus.h"

namespace x68k {

// Window: 0-511 palette words (big-endian pairs in the bus); R0, R1 and R2 read at 512, 640 and
// 768 and are written anywhere in 512-639, 640-767 and 768-895.
uint16_t Video::readWord(uint32_t index, uint16_t)
{
    if (index < 512) {
        const uint8_t *p = bus_->palette + 2 * index;
        return uint16_t(p[0] << 8 | p[1]);
    }
    if (index == 512 || index == 640 || index == 768)
        return r[(index - 512) / 128];
    return 0x00FF;
}

void Video::writeWord(uint32_t index, uint16_t value, uint16_t mask)
{
    if (index < 512) {
        uint8_t *p = bus_->palette + 2 * index;
        if (mask & 0xFF00)
            p[0] = uint8_t(value >> 8);
        if (mask & 0x00FF)
            p[1] = uint8_t(value);
        ++changes_;
        return;
    }
    if (index < 896) {
        // Index 700 gives (700 - 512) / 128 = 1, so R1. The counter stays as it is: snapshot
        // carries these registers, so a new value alters the record.
        uint16_t &reg = r[(index - 512) / 128];
        reg = uint16_t((value & mask) | (reg & ~mask));
    }
}

void Video::reset()
{
    r[0] = r[1] = r[2] = 0;
    contrast = -1;
    ++changes_;
}

void Video::setContrast(int value)
{
    // Setting the same contrast again must not raise the counter, which would make every line
    // compose again.
    if (value != contrast) {
        contrast = int8_t(value);
        ++changes_;
    }
}

void Video::snapshot(uint8_t *record) const
{
    record[46] = uint8_t(contrast);
    for (int i = 0; i < 3; ++i) {
        record[47 + 2 * i] = uint8_t(r[i] >> 8);
        record[48 + 2 * i] = uint8_t(r[i]);
    }
}

} // namespace x68k
