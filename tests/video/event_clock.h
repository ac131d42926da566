// Drives a bare event table the way the machine's firing loop does, for device tests.
#pragma once

#include <cstdint>

#include "machine/event_table.h"
#include "tests/support/event_runner.h"

namespace x68k::test {

struct EventClock {
    EventTable events;

    // Fires every event due up to t, earliest first, ties in slot order; then now = t.
    void runTo(uint64_t t) { testsupport::runUntil(events, t); }
    void runFor(uint64_t ps) { runTo(events.now + ps); }
};

} // namespace x68k::test
