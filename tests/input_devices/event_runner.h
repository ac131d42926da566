// Fires an event table's due events up to a time, earliest first, ties in slot order.
#pragma once

#include "machine/event_table.h"

namespace inputtest {

inline void runFor(x68k::EventTable &events, uint64_t ps)
{
    uint64_t target = events.now + ps;
    while (events.earliest <= target) {
        int slot = events.nextSlot();
        if (slot < 0)
            break;
        x68k::Event &e = events.slots[slot];
        if (e.due > events.now)
            events.now = e.due;
        e.due = x68k::kIdle;
        events.recompute();
        e.callback(e.context, e.argument);
    }
    if (target > events.now)
        events.now = target;
}

} // namespace inputtest
