/*
 * Adds up reported mouse movement and keeps only the latest buttons, left in bit 0, right in bit
 * 1.
 */
#include "machine/devices/mouse.h"

namespace x68k {

void Mouse::init(EventTable *events, Scc *scc)
{
    events_ = events;
    scc_ = scc;
    slot_ = events->add(&Mouse::sendNext, this);
}

void Mouse::motion(int x, int y, bool left, bool right)
{
    dx += x;
    dy += y;
    buttons = uint8_t((left ? 1 : 0) | (right ? 2 : 0));
}

} // namespace x68k
