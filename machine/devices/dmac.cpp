#include "machine/devices/dmac.h"

namespace x68k {

void Dmac::init(EventTable *events, const Callbacks &callbacks, DmaDevice *const peers[4])
{
    events_ = events;
    cb_ = callbacks;
    for (int i = 0; i < 4; ++i) {
        peers_[i] = peers[i];
        slots_[i] = events->add(&Dmac::onEvent, this);
    }
    reset();
}

void Dmac::reset()
{
    for (int i = 0; i < 4; ++i)
        if (events_)
            events_->cancel(slots_[i]);
    cb_.irq(0);
}

uint16_t Dmac::readWord(uint32_t index, uint16_t)
{
    switch (index & 0x1F) {
    case 18:
    case 19: return 0x000F;
    case 0: case 2: case 3: case 5: case 6: case 7: case 10: case 11: case 13: case 14:
    case 15: case 20: case 22: case 24: case 28: case 31: return 0;
    default: return 0x00FF;
    }
}

void Dmac::writeWord(uint32_t index, uint16_t value, uint16_t)
{
    int ch = int((index >> 5) & 3);
    if ((index & 0x1F) == 10)
        dar[ch] = (dar[ch] & 0xFFFF) | (uint32_t(value) << 16);
    else if ((index & 0x1F) == 11)
        dar[ch] = (dar[ch] & 0xFFFF0000u) | value;
}

} // namespace x68k
