/*
 * Gives the bus access to the palette words and counts changes that may alter the picture. The
 * line cache mixes this counter into its hashes, so a step here makes the stored ones stop
 * matching.
 */
#include "machine/devices/video.h"

#include "machine/memory_bus.h"

namespace x68k {

// Palette words 0-511 live in the bus as big-endian pairs.
uint16_t Video::readWord(uint32_t index, uint16_t)
{
    if (index < 512) {
        const uint8_t *p = MemoryBus::instance().palette + 2 * index;
        return uint16_t(p[0] << 8 | p[1]);
    }
    return 0;
}

void Video::writeWord(uint32_t index, uint16_t value, uint16_t mask)
{
    if (index < 512) {
        uint8_t *p = MemoryBus::instance().palette + 2 * index;
        if (mask & 0xFF00)
            p[0] = uint8_t(value >> 8);
        if (mask & 0x00FF)
            p[1] = uint8_t(value);
        ++changes_;
    }
}

void Video::reset()
{
    r[0] = r[1] = r[2] = 0;
    // -1 lies outside the 0-15 that the system port sends, so its first contrast after a reset
    // counts as a change.
    contrast = -1;
    ++changes_;
}

void Video::setContrast(int value)
{
    if (value != contrast) {
        contrast = value;
        ++changes_;
    }
}

} // namespace x68k
