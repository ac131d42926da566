/*
 * Reads the monotonic clock as microseconds or seconds, and sleeps on through signals.
 */
#include "host/platform/platform_time.h"

#include <cerrno>
#include <time.h>

namespace platform {

namespace {

timespec monotonicNow()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts;
}

} // namespace

uint64_t steadyNowUs()
{
    timespec ts = monotonicNow();
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

double steadyNowSeconds()
{
    timespec ts = monotonicNow();
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void sleepMs(uint32_t milliseconds)
{
    if (milliseconds == 0)
        return;
    // nanosleep wants under a second of nanoseconds: 1500 ms becomes 1 s and 500,000,000 ns.
    timespec request{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
    timespec remaining{};
    // A signal ends the sleep early, so it resumes with the time left.
    while (nanosleep(&request, &remaining) != 0 && errno == EINTR)
        request = remaining;
}

} // namespace platform
