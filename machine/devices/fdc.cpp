#include "machine/devices/fdc.h"

namespace x68k {

void Fdc::init(EventTable *events, Signal irq)
{
    events_ = events;
    irq_ = irq;
    for (int i = 0; i < 4; ++i)
        slots_[i] = events->add(&Fdc::seekDone, this);
    slots_[4] = events->add(&Fdc::mainEvent, this);
    reset();
}

void Fdc::reset()
{
    for (int s : slots_)
        if (events_)
            events_->cancel(s);
    irq_(0);
}

uint16_t Fdc::readWord(uint32_t index, uint16_t mask)
{
    if (!(mask & 0x00FF))
        return 0xFFFF;
    switch (index & 3) {
    case 0: return 0xFF80; // ready for a command byte
    case 1: return 0xFF00;
    case 2: return 0xFF00;
    default: return 0xFFFF;
    }
}

void Fdc::writeWord(uint32_t index, uint16_t value, uint16_t mask)
{
    if (!(mask & 0x00FF))
        return;
    if ((index & 3) == 2)
        driveControl = value & 0x0F;
    else if ((index & 3) == 3)
        option = uint8_t(value);
}

} // namespace x68k
