#include "machine/devices/mouse.h"

#include <cstdint>

#include "machine/devices/scc.h"

namespace x68k {

namespace {

int32_t saturatingAdd(int32_t a, int32_t b)
{
    int64_t s = int64_t(a) + b;
    if (s > INT32_MAX)
        return INT32_MAX;
    if (s < INT32_MIN)
        return INT32_MIN;
    return int32_t(s);
}

uint8_t clampedByte(int32_t v) { return uint8_t(int8_t(v < -128 ? -128 : v > 127 ? 127 : v)); }

} // namespace

void Mouse::init(EventTable *events, Scc *scc)
{
    events_ = events;
    scc_ = scc;
    slot_ = events->add(&Mouse::sendNext, this);
}

void Mouse::motion(int x, int y, bool left, bool right)
{
    dx = saturatingAdd(dx, x);
    dy = saturatingAdd(dy, y);
    buttons = uint8_t((left ? 1 : 0) | (right ? 2 : 0));
}

void Mouse::request(int level)
{
    if (level != 1 || remaining_ > 0)
        return;
    uint8_t status = buttons;
    if (dy < -128)
        status |= 0x80;
    if (dy > 127)
        status |= 0x40;
    if (dx < -128)
        status |= 0x20;
    if (dx > 127)
        status |= 0x10;
    packet_[0] = status;
    packet_[1] = clampedByte(dx);
    packet_[2] = clampedByte(dy);
    dx = dy = 0;
    remaining_ = 3;
    events_->schedule(slot_, kBytePs, 0);
}

void Mouse::sendNext(void *mouse, uint32_t) { static_cast<Mouse *>(mouse)->send(); }

void Mouse::send()
{
    if (remaining_ <= 0)
        return;
    scc_->receive(Scc::kChannelB, packet_[3 - remaining_]);
    if (--remaining_ > 0)
        events_->schedule(slot_, kBytePs, 0);
}

} // namespace x68k
