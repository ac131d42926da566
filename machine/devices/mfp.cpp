#include "machine/devices/mfp.h"

namespace x68k {

void Mfp::init(EventTable *events, Signal irq)
{
    events_ = events;
    irq_ = irq;
    for (int i = 0; i < 4; ++i)
        slots_[i] = events->add(&Mfp::timerExpired, this);
    reset();
}

void Mfp::reset()
{
    for (int i = 0; i < 4; ++i)
        if (events_)
            events_->cancel(slots_[i]);
    for (uint8_t &r : regs)
        r = 0;
    regs[22] = 0x80;
}

void Mfp::setGpip(int pin, int level)
{
    if (pin < 0 || pin > 7)
        return;
    uint8_t bit = uint8_t(1u << pin);
    gpipInput = level ? uint8_t(gpipInput | bit) : uint8_t(gpipInput & ~bit);
}

uint16_t Mfp::readWord(uint32_t index, uint16_t)
{
    if (index == 0)
        return 0xFF00 | uint8_t((gpipInput & ~regs[2]) | (regs[0] & regs[2]));
    return index < 24 ? uint16_t(0xFF00 | regs[index]) : 0xFF00;
}

void Mfp::writeWord(uint32_t index, uint16_t value, uint16_t mask)
{
    if (!(mask & 0x00FF) || index > 23)
        return;
    if (index == 23) {
        if (regs[22] & 1)
            transmit_(uint8_t(value));
        return;
    }
    regs[index] = uint8_t(value);
}

} // namespace x68k
