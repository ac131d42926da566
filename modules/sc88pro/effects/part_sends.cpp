#include "modules/sc88pro/effects/part_sends.h"

#if VONTA_X86
#include <immintrin.h>
#endif

#include "modules/sc88pro/effects/effect_math.h"

namespace gs88 {

namespace {

// Bit p set where v[p] (or a[p] or b[p]) is not zero, over 32 words: one at a time, and four
// at a time.
struct Nonzero_plain {
    static uint32_t mask(const int32_t *v)
    {
        uint32_t m = 0;
        for (int p = 0; p < 32; ++p)
            m |= uint32_t(v[p] != 0) << p;
        return m;
    }
    static uint32_t mask(const int32_t *a, const int32_t *b)
    {
        uint32_t m = 0;
        for (int p = 0; p < 32; ++p)
            m |= uint32_t((a[p] | b[p]) != 0) << p;
        return m;
    }
};

#if VONTA_X86
struct Nonzero_sse2 {
    static uint32_t mask(const int32_t *v)
    {
        const __m128i zero = _mm_setzero_si128();
        uint32_t mask = 0;
        for (int i = 0; i < 32; i += 4) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(v + i));
            mask |= uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(x, zero)))) << i;
        }
        return ~mask;
    }
    static uint32_t mask(const int32_t *a, const int32_t *b)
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
};
#endif

template <class Nonzero>
inline void maskedSums(const int32_t *cells, const int32_t *chorusWeight, const int32_t *delayWeight,
                       int64_t &chorus, int64_t &delay)
{
    uint32_t live = Nonzero::mask(cells);
    if (!live)
        return;
    live &= Nonzero::mask(chorusWeight, delayWeight);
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

} // namespace

void partSendSums_plain(const int32_t *cells, const int32_t *chorusWeight, const int32_t *delayWeight, int64_t &chorus,
                        int64_t &delay)
{
    maskedSums<Nonzero_plain>(cells, chorusWeight, delayWeight, chorus, delay);
}

#if VONTA_X86
void partSendSums_sse2(const int32_t *cells, const int32_t *chorusWeight, const int32_t *delayWeight, int64_t &chorus,
                       int64_t &delay)
{
    maskedSums<Nonzero_sse2>(cells, chorusWeight, delayWeight, chorus, delay);
}
#endif

bool preparePartSendWeights(const int32_t *chorusWeight, const int32_t *delayWeight, PartSendWeights &w)
{
    bool exact = true;
    for (int p = 0; p < 32; ++p) {
        exact = exact && chorusWeight[p] > -(1 << 21) && chorusWeight[p] < (1 << 21) && delayWeight[p] > -(1 << 21) &&
                delayWeight[p] < (1 << 21);
        w.chorus[p] = double(chorusWeight[p]) * (1.0 / 8192.0);
        w.delay[p] = double(delayWeight[p]) * (1.0 / 8192.0);
    }
    w.groups = 0;
    for (int g = 0; g < 8; ++g) {
        bool weighted = false;
        for (int p = 4 * g; p < 4 * g + 4; ++p)
            weighted = weighted || chorusWeight[p] != 0 || delayWeight[p] != 0;
        if (weighted)
            w.group[w.groups++] = g;
    }
    return exact;
}

#if VONTA_X86
__attribute__((target("avx2"))) void partSendSums_avx2(const int32_t *cells, const PartSendWeights &w,
                                                       int64_t &chorus, int64_t &delay)
{
    // A 32-bit cell times a weight under 2^21 is exact in double, and so is every sum of the
    // truncated quotients.
    __m256d a = _mm256_setzero_pd(), d = _mm256_setzero_pd();
    for (int i = 0; i < w.groups; ++i) {
        const int p = 4 * w.group[i];
        const __m256d x = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i *>(cells + p)));
        constexpr int kTrunc = _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC;
        a = _mm256_add_pd(a, _mm256_round_pd(_mm256_mul_pd(x, _mm256_load_pd(w.chorus + p)), kTrunc));
        d = _mm256_add_pd(d, _mm256_round_pd(_mm256_mul_pd(x, _mm256_load_pd(w.delay + p)), kTrunc));
    }
    const __m256d h = _mm256_hadd_pd(a, d); // a0+a1, d0+d1, a2+a3, d2+d3
    const __m128d s = _mm_add_pd(_mm256_castpd256_pd128(h), _mm256_extractf128_pd(h, 1));
    chorus += int64_t(_mm_cvtsd_f64(s));
    delay += int64_t(_mm_cvtsd_f64(_mm_unpackhi_pd(s, s)));
}
#endif

void partSendSumsAll(const int32_t *cells, const int32_t *chorusWeight, const int32_t *delayWeight, int64_t &chorus,
                       int64_t &delay)
{
    for (int p = 0; p < 32; ++p) {
        chorus += mulg(cells[p], chorusWeight[p]);
        delay += mulg(cells[p], delayWeight[p]);
    }
}

} // namespace gs88
