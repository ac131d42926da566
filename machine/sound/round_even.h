// Float to int32 rounded to nearest, ties to even (the default rounding mode), inline.
#pragma once

#include <cmath>
#include <cstdint>

#include "common/cpu_level.h"
#if VONTA_X86
#include <xmmintrin.h>
#endif

namespace x68k {

inline int32_t roundEven(float v)
{
#if VONTA_X86
    return _mm_cvtss_si32(_mm_set_ss(v));
#else
    return int32_t(std::nearbyint(v));
#endif
}

} // namespace x68k
