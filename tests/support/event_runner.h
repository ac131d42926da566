// Fires an event table's due events up to a time, earliest first, ties in slot order; for
// tests that drive devices without a CPU.
#pragma once

#include <cstdint>

#include "machine/event_table.h"

namespace testsupport {

inline void runUntil(x68k::EventTable &events, uint64_t t)
{
    for (;;) {
        int slot = events.nextSlot();
        if (slot < 0 || events.slots[slot].due > t)
            break;
        x68k::Event &e = events.slots[slot];
        if (e.due > events.now)
            events.now = e.due;
        events.cancel(slot);
        e.callback(e.context, e.argument);
    }
    if (t > events.now)
        events.now = t;
}

inline void runFor(x68k::EventTable &events, uint64_t ps) { runUntil(events, events.now + ps); }

// Fires the events of the earliest armed due time when it is no later than limit; false when
// nothing is due by then.
inline bool runNext(x68k::EventTable &events, uint64_t limit = x68k::kIdle)
{
    int slot = events.nextSlot();
    if (slot < 0 || events.slots[slot].due > limit)
        return false;
    runUntil(events, events.slots[slot].due);
    return true;
}

} // namespace testsupport
