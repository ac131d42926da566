// Zeros for one 32-sample block, written as eight vector stores (a fill loop of this size
// becomes a string instruction, which is slow to start).
#pragma once

#include <emmintrin.h>

namespace cm64 {

inline void cm64_zero_block(float *p)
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

} // namespace cm64
