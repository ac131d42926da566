/*
 * Answers register reads with a fixed value on the low byte lane and ignores register writes.
 */
#include "machine/devices/scc.h"

namespace x68k {

void Scc::init(Signal irq)
{
    irq_ = irq;
    reset();
}

void Scc::reset() {}

uint16_t Scc::readWord(uint32_t, uint16_t mask)
{
    if (!(mask & 0x00FF))
        return 0xFFFF;
    return 0xFF00;
}

void Scc::writeWord(uint32_t, uint16_t, uint16_t) {}

} // namespace x68k
