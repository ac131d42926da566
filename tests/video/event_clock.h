// Drives a bare event table the way the machine's firing loop does, for device tests.
#pragma once

#include <cstdint>

#include "machine/event_table.h"

namespace x68k::test {

struct EventClock {
    EventTable events;

    // Fires every event due up to t, earliest first, ties in slot order; then now = t.
    void runTo(uint64_t t)
    {
        while (events.earliest <= t) {
            int slot = events.nextSlot();
            if (slot < 0)
                break;
            Event &e = events.slots[slot];
            if (e.due > events.now)
                events.now = e.due;
            e.due = kIdle;
            events.recompute();
            e.callback(e.context, e.argument);
        }
        if (t > events.now)
            events.now = t;
    }
    void runFor(uint64_t ps) { runTo(events.now + ps); }
};

} // namespace x68k::test
