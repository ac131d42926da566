// The profile counters' host tick: the cheapest high-resolution counter the host has.
#pragma once

#include <chrono>
#include <cstdint>

#include "common/cpu_level.h"
#if VONTA_X86
#include <x86intrin.h>
#endif

namespace x68k {

inline uint64_t hostTick()
{
#if VONTA_X86
    return __rdtsc();
#else
    return uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

} // namespace x68k
