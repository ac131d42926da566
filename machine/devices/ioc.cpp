#include "machine/devices/ioc.h"

namespace x68k {

void Ioc::init(Signal line)
{
    line_ = line;
    reset();
}

void Ioc::reset()
{
    status = 0;
    vectorBase = 0;
    line_(0);
}

void Ioc::update()
{
    bool on = ((status & kFdcPending) && (status & kFdcEnable)) ||
              ((status & kMediaPending) && (status & kMediaEnable)) ||
              ((status & kHddPending) && (status & kHddEnable));
    line_(on ? 1 : 0);
}

void Ioc::setBit(uint8_t bit, int level)
{
    status = level ? uint8_t(status | bit) : uint8_t(status & ~bit);
    update();
}

uint16_t Ioc::readWord(uint32_t index, uint16_t)
{
    switch (index & 7) {
    case 0: return 0xFF00 | status | kPrinter;
    case 1: return 0xFF00;
    default: return 0xFFFF;
    }
}

void Ioc::writeWord(uint32_t index, uint16_t value, uint16_t mask)
{
    if (!(mask & 0x00FF))
        return;
    switch (index & 7) {
    case 0:
        status = uint8_t((status & 0xF0) | (value & 0x0F));
        update();
        break;
    case 1:
        vectorBase = uint8_t(value & 0xFC);
        break;
    default:
        break;
    }
}

int Ioc::acknowledge()
{
    static const struct { uint8_t pending, enable; } sources[3] = {
        {kFdcPending, kFdcEnable}, {kMediaPending, kMediaEnable}, {kHddPending, kHddEnable}};
    for (int i = 0; i < 3; ++i) {
        if ((status & sources[i].pending) && (status & sources[i].enable)) {
            status = uint8_t(status & ~sources[i].pending);
            update();
            return vectorBase + i;
        }
    }
    update();
    return 24;
}

} // namespace x68k
