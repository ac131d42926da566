// A half's mix in vector lanes: a partial's panned samples into the bus accumulators (eight AVX2
// lanes, the same integer steps as the plain loop), and the accumulators into the eight
// channels, one sample late, by 4 x 4 transposes and saturating packs (SSE2).
#include "modules/cm64/cm32l/generator/generator_internal.h"

#if VONTA_X86
#include <immintrin.h>
#endif

namespace cm64 {

namespace {

// Adds a partial's samples to a left and a right accumulator, then turns eight accumulators into
// rows of 16-bit channel samples. Panning takes the low 14 bits of each sample as a signed number,
// so 0x2000 counts as -8192, and the accumulators stay 32 bits wide until the output step
// saturates them. The carry array holds each channel's last sample between blocks and is what
// delays the output by one. The vector forms must match the plain ones bit for bit, and they share
// panTail for the samples left over.
inline int32_t s14(int32_t x) { return int32_t(uint32_t(x) << 18) >> 18; }
inline int16_t sat16(int32_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

inline void panTail(int32_t *left, int32_t *right, const int32_t *x, uint32_t from, uint32_t n, uint32_t a)
{
    // The formula below would also give weight 127 here (511 >> 2), but it would send the
    // remainder to the right; this case leaves the right side untouched.
    if (a == 7) {
        for (uint32_t i = from; i < n; ++i)
            left[i] += (127 * s14(x[i]) + 64) >> 7;
        return;
    }
    const int32_t w = int32_t(73 * a) >> 2;
    for (uint32_t i = from; i < n; ++i) {
        int32_t v = s14(x[i]);
        int32_t l = (w * v + 64) >> 7;
        // With a = 3 the weight is 54, so a sample of 1000 adds 422 here and the remaining 578 on
        // the right. Taking the right side as v - l keeps the sum exact.
        left[i] += l;
        right[i] += v - l;
    }
}

#if VONTA_X86

inline __attribute__((target("avx2"))) __m256i at(const int32_t *p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

inline __attribute__((target("avx2"))) void put(int32_t *p, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
}

__attribute__((target("avx2"))) void panLanes(int32_t *left, int32_t *right, const int32_t *x, uint32_t n, uint32_t a)
{
    // Only full groups of eight go through the lanes; for n = 30 that is 24 samples, and panTail
    // adds the last 6.
    const uint32_t whole = n / 8 * 8;
    const __m256i round = _mm256_set1_epi32(64);
    if (a == 7) {
        const __m256i w = _mm256_set1_epi32(127);
        for (uint32_t i = 0; i < whole; i += 8) {
            // The shift pair sign-extends 14 bits in each lane, as s14 does.
            const __m256i v = _mm256_srai_epi32(_mm256_slli_epi32(at(x + i), 18), 18);
            const __m256i l = _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(w, v), round), 7);
            put(left + i, _mm256_add_epi32(at(left + i), l));
        }
    } else {
        const __m256i w = _mm256_set1_epi32(int32_t(73 * a) >> 2);
        for (uint32_t i = 0; i < whole; i += 8) {
            const __m256i v = _mm256_srai_epi32(_mm256_slli_epi32(at(x + i), 18), 18);
            const __m256i l = _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(w, v), round), 7);
            put(left + i, _mm256_add_epi32(at(left + i), l));
            put(right + i, _mm256_add_epi32(at(right + i), _mm256_sub_epi32(v, l)));
        }
    }
    panTail(left, right, x, whole, n, a);
}

#endif

} // namespace

void cm32l_pan_into_plain(int32_t *left, int32_t *right, const int32_t *x, uint32_t n, uint32_t a)
{
    panTail(left, right, x, 0, n, a);
}

#if VONTA_X86
void cm32l_pan_into_avx2(int32_t *left, int32_t *right, const int32_t *x, uint32_t n, uint32_t a)
{
    panLanes(left, right, x, n, a);
}
#endif

// Row 0 must be taken from carry before carry is overwritten. n must be at least 1, since the new
// carry is sample n - 1, kept unsaturated.
void cm32l_channels_out_plain(int32_t (*acc)[32], int32_t *carry, uint32_t n, int16_t (*channels)[8])
{
    for (int c = 0; c < 8; ++c) {
        channels[0][c] = sat16(carry[c]);
        for (uint32_t i = 1; i < n; ++i)
            channels[i][c] = sat16(acc[c][i - 1]);
        carry[c] = acc[c][n - 1];
    }
}

#if VONTA_X86
void cm32l_channels_out_sse2(int32_t (*acc)[32], int32_t *carry, uint32_t n, int16_t (*channels)[8])
{
    for (int c = 0; c < 8; ++c)
        channels[0][c] = sat16(carry[c]);
    // Rows 1..n-1 from accumulator samples 0..n-2, four at a time.
    uint32_t i = 0;
    // A pass writes rows i + 1 to i + 4, so i + 4 must stay below n. For n = 32 seven passes fill
    // rows 1 to 28, and the loop after them does 29 to 31.
    for (; i + 5 <= n; i += 4) {
        __m128i lo[4], hi[4];
        for (int c = 0; c < 4; ++c) {
            lo[c] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(acc[c] + i));
            hi[c] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(acc[c + 4] + i));
        }
        const auto transpose = [](__m128i *r) {
            const __m128i a0 = _mm_unpacklo_epi32(r[0], r[1]), a1 = _mm_unpackhi_epi32(r[0], r[1]);
            const __m128i a2 = _mm_unpacklo_epi32(r[2], r[3]), a3 = _mm_unpackhi_epi32(r[2], r[3]);
            // After the transpose r[j] holds sample i + j of four channels, so packing lo[j] with
            // hi[j] gives one row in channel order.
            r[0] = _mm_unpacklo_epi64(a0, a2);
            r[1] = _mm_unpackhi_epi64(a0, a2);
            r[2] = _mm_unpacklo_epi64(a1, a3);
            r[3] = _mm_unpackhi_epi64(a1, a3);
        };
        transpose(lo);
        transpose(hi);
        for (int j = 0; j < 4; ++j)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(channels[i + 1 + uint32_t(j)]),
                             _mm_packs_epi32(lo[j], hi[j]));
    }
    for (; i + 1 < n; ++i)
        for (int c = 0; c < 8; ++c)
            channels[i + 1][c] = sat16(acc[c][i]);
    for (int c = 0; c < 8; ++c)
        carry[c] = acc[c][n - 1];
}

#endif

} // namespace cm64
