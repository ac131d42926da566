#include "modules/sc88pro/effects/part_sends.h"

#include <emmintrin.h>

#include "modules/sc88pro/effects/effect_math.h"

namespace gs88 {

namespace {

// Bit p set where v[p] is not zero, over 32 words.
inline uint32_t nonzeroMask(const int32_t *v)
{
    const __m128i zero = _mm_setzero_si128();
    uint32_t mask = 0;
    for (int i = 0; i < 32; i += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(v + i));
        mask |= uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(x, zero)))) << i;
    }
    return ~mask;
}

inline uint32_t nonzeroMask(const int32_t *a, const int32_t *b)
{
    const __m128i zero = _mm_setzero_si128();
    uint32_t mask = 0;
    for (int i = 0; i < 32; i += 4) {
        const __m128i x = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i)));
        mask |= uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(x, zero)))) << i;
    }
    return ~mask;
}

} // namespace

void partSendSums(const int32_t *cells, const int32_t *chorusWeight, const int32_t *delayWeight, int64_t &chorus,
                  int64_t &delay)
{
    uint32_t live = nonzeroMask(cells);
    if (!live)
        return;
    live &= nonzeroMask(chorusWeight, delayWeight);
    int64_t A = chorus, D = delay;
    while (live) {
        const int p = __builtin_ctz(live);
        live &= live - 1;
        A += mulg(cells[p], chorusWeight[p]);
        D += mulg(cells[p], delayWeight[p]);
    }
    chorus = A;
    delay = D;
}

void partSendSumsPlain(const int32_t *cells, const int32_t *chorusWeight, const int32_t *delayWeight, int64_t &chorus,
                       int64_t &delay)
{
    for (int p = 0; p < 32; ++p) {
        chorus += mulg(cells[p], chorusWeight[p]);
        delay += mulg(cells[p], delayWeight[p]);
    }
}

} // namespace gs88
