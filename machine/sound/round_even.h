// Float to int32 rounded to nearest, ties to even (the default rounding mode), inline.
#pragma once

#include <cmath>
#include <cstdint>
#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace x68k {

inline int32_t roundEven(float v)
{
#if defined(__SSE__) || defined(__x86_64__)
    return _mm_cvtss_si32(_mm_set_ss(v));
#else
    return int32_t(std::nearbyint(v));
#endif
}

} // namespace x68k
