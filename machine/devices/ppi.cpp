/*
 * Presents two joysticks as active-low input bytes and lets port C gate them and signal its
 * listener. Port C changes from both write forms pass through setPortC(), which calls out only
 * when the value differs.
 */
#include "machine/devices/ppi.h"

namespace x68k {

void Ppi::init(const uint8_t *joysticks, Signal portC)
{
    joy_ = joysticks;
    portCChanged_ = portC;
}

void Ppi::reset()
{
    portC = 0;
    control = 0x9B;
    portCChanged_(0);
}

void Ppi::setPortC(uint8_t value)
{
    bool changed = value != portC;
    portC = value;
    if (changed)
        portCChanged_(value);
}

uint16_t Ppi::readWord(uint32_t index, uint16_t)
{
    switch (index & 3) {
    case 0: {
        if (portC & 0x10)
            return 0xFFFF;
        unsigned j = joy_ ? joy_[0] : 0;
        // Joystick bits 4-5 move to 5-6, where port C bits 6-7 can also pull the line low: 0x11
        // with port C 0 reads 0xFFDE.
        return 0xFF00 | uint8_t(~((j & 0x0F) | ((j & 0x30) << 1) | ((portC & 0xC0) >> 1)));
    }
    case 1: {
        if (portC & 0x20)
            return 0xFFFF;
        unsigned j = joy_ ? joy_[1] : 0;
        return 0xFF00 | uint8_t(~((j & 0x0F) | ((j & 0x30) << 1)));
    }
    case 2: return 0xFF00 | portC;
    default: return 0xFFFF;
    }
}

void Ppi::writeWord(uint32_t index, uint16_t value, uint16_t mask)
{
    if (!(mask & 0x00FF))
        return;
    uint8_t v = uint8_t(value);
    switch (index & 3) {
    case 2:
        setPortC(v);
        break;
    case 3:
        if (v & 0x80) {
            control = v;
            setPortC(0);
        } else {
            // Bits 1-3 pick the port C bit and bit 0 its value: 0x0D sets bit 6.
            unsigned bit = (v >> 1) & 7;
            setPortC((v & 1) ? uint8_t(portC | (1u << bit)) : uint8_t(portC & ~(1u << bit)));
        }
        break;
    default:
        break;
    }
}

} // namespace x68k
