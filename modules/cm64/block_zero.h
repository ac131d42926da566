// Zeros for one 32-sample block: a fill, or eight vector stores (a fill loop of this size becomes
// a string instruction, which is slow to start).
#pragma once

#include <algorithm>

#include "common/cpu_level.h"
#if VONTA_X86
#include <emmintrin.h>
#endif

namespace cm64 {

inline void cm64_zero_block_plain(float *p) { std::fill(p, p + 32, 0.0f); }

#if VONTA_X86
inline void cm64_zero_block_sse2(float *p)
{
    const __m128 z = _mm_setzero_ps();
    _mm_storeu_ps(p, z);
    _mm_storeu_ps(p + 4, z);
    _mm_storeu_ps(p + 8, z);
    _mm_storeu_ps(p + 12, z);
    _mm_storeu_ps(p + 16, z);
    _mm_storeu_ps(p + 20, z);
    _mm_storeu_ps(p + 24, z);
    _mm_storeu_ps(p + 28, z);
}
#endif

inline void cm64_zero_block(float *p, bool lanes)
{
#if VONTA_X86
    if (lanes) {
        cm64_zero_block_sse2(p);
        return;
    }
#else
    (void)lanes;
#endif
    cm64_zero_block_plain(p);
}

} // namespace cm64
