// Monotonic time and sleeps.
#pragma once

#include <cstdint>

namespace platform {

// Microseconds of the monotonic clock, truncated from nanoseconds.
uint64_t steadyNowUs();

// Monotonic time in seconds (the touch mapper's time base).
double steadyNowSeconds();

// Sleeps at least the given number of milliseconds; 0 returns at once.
void sleepMs(uint32_t milliseconds);

} // namespace platform
