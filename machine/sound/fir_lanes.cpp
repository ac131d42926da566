/*
 * Computes FIR filter sums, coefficients times history, with plain, SSE2 or AVX code chosen by the
 * caller's level. Every route gathers the products in eight lanes and then adds the lanes pairwise
 * in one fixed order, on which the float rounding depends. A shift turns the lanes before that
 * last step. firSums() takes independent jobs, while firGroupSums() takes sets of four filters
 * over one shared history. The loops read eight values at a time, so taps must be a multiple of 8.
 */
#include "machine/sound/fir_lanes.h"

#if VONTA_X86
#include <immintrin.h>
#endif

namespace vonta {

namespace {

// The bracketing is deliberate: the horizontal additions in sums4_avx2() follow the same tree, and
// another order could round differently.
float sumOf(const float a[8]) { return ((a[0] + a[1]) + (a[2] + a[3])) + ((a[4] + a[5]) + (a[6] + a[7])); }

// The sum of lanes kept shifted by `shift` places.
float shiftedSumOf(const float a[8], int shift)
{
    // With two copies in a row, any eight neighbours are a rotation of the lanes. Shift 3 gives
    // ((a3+a4)+(a5+a6))+((a7+a0)+(a1+a2)).
    float twice[16];
    for (int l = 0; l < 8; ++l)
        twice[l] = twice[l + 8] = a[l];
    return sumOf(twice + (shift & 7));
}

// Product number k goes to lane k mod 8; with 16 taps, lane 3 gathers products 3 and 11.
void sums_plain(const FirJob &job, int taps)
{
    float a[8] = {};
    for (int k = 0; k < taps; k += 8)
        for (int l = 0; l < 8; ++l)
            a[l] += job.coef[k + l] * job.history[k + l];
    *job.out = shiftedSumOf(a, job.shift);
}

#if VONTA_X86

// J jobs at once: their sums do not depend on each other, so the additions overlap.
template <int J> void sums_sse2(const FirJob *jobs, int taps)
{
    // lo holds lanes 0 to 3 and hi lanes 4 to 7 of each job.
    __m128 lo[J], hi[J];
    for (int j = 0; j < J; ++j)
        lo[j] = hi[j] = _mm_setzero_ps();
    for (int k = 0; k < taps; k += 8)
        for (int j = 0; j < J; ++j) {
            const float *c = jobs[j].coef + k, *h = jobs[j].history + k;
            lo[j] = _mm_add_ps(lo[j], _mm_mul_ps(_mm_loadu_ps(c), _mm_loadu_ps(h)));
            hi[j] = _mm_add_ps(hi[j], _mm_mul_ps(_mm_loadu_ps(c + 4), _mm_loadu_ps(h + 4)));
        }
    for (int j = 0; j < J; ++j) {
        float a[8];
        _mm_storeu_ps(a, lo[j]);
        _mm_storeu_ps(a + 4, hi[j]);
        *jobs[j].out = shiftedSumOf(a, jobs[j].shift);
    }
}

// Four jobs' lanes added pairwise at once: each horizontal addition adds neighbours exactly as
// sumOf() does.
__attribute__((target("avx"))) void sums4_avx2(const FirJob *jobs, int taps)
{
    __m256 acc[4];
    for (int j = 0; j < 4; ++j)
        acc[j] = _mm256_setzero_ps();
    for (int k = 0; k < taps; k += 8)
        for (int j = 0; j < 4; ++j)
            acc[j] = _mm256_add_ps(acc[j], _mm256_mul_ps(_mm256_loadu_ps(jobs[j].coef + k),
                                                         _mm256_loadu_ps(jobs[j].history + k)));
    // (a0+a1, a2+a3, b0+b1, b2+b3 | a4+a5, a6+a7, b4+b5, b6+b7), then the pairs of those.
    __m256 ab = _mm256_hadd_ps(acc[0], acc[1]), cd = _mm256_hadd_ps(acc[2], acc[3]);
    // The low half now holds (a0+a1)+(a2+a3) for each of the four jobs, the high half
    // (a4+a5)+(a6+a7). Adding the halves is the last addition of sumOf().
    __m256 abcd = _mm256_hadd_ps(ab, cd);
    __m128 sums = _mm_add_ps(_mm256_castps256_ps128(abcd), _mm256_extractf128_ps(abcd, 1));
    float out[4];
    _mm_storeu_ps(out, sums);
    for (int j = 0; j < 4; ++j)
        *jobs[j].out = out[j];
}

// Works for any shift, as the lanes are stored and summed by shiftedSumOf().
template <int J> __attribute__((target("avx"))) void sums_avx2(const FirJob *jobs, int taps)
{
    __m256 acc[J];
    for (int j = 0; j < J; ++j)
        acc[j] = _mm256_setzero_ps();
    for (int k = 0; k < taps; k += 8)
        for (int j = 0; j < J; ++j)
            acc[j] = _mm256_add_ps(acc[j], _mm256_mul_ps(_mm256_loadu_ps(jobs[j].coef + k),
                                                         _mm256_loadu_ps(jobs[j].history + k)));
    for (int j = 0; j < J; ++j) {
        float a[8];
        _mm256_storeu_ps(a, acc[j]);
        *jobs[j].out = shiftedSumOf(a, jobs[j].shift);
    }
}

// Jobs of shift 0 only: the horizontal additions read the lanes in place.
bool unshifted(const FirJob *jobs) { return (jobs[0].shift | jobs[1].shift | jobs[2].shift | jobs[3].shift) == 0; }

// Ten jobs run as two blocks of four and two single ones. One shifted job sends its whole block to
// sums_avx2(). The target attribute lets the compiler use AVX here whatever the build's baseline,
// so the processor must have it before this is called.
__attribute__((target("avx"))) void all_avx2(const FirJob *jobs, int count, int taps)
{
    int i = 0;
    for (; i + 4 <= count; i += 4)
        if (unshifted(jobs + i))
            sums4_avx2(jobs + i, taps);
        else
            sums_avx2<4>(jobs + i, taps);
    for (; i < count; ++i)
        sums_avx2<1>(jobs + i, taps);
}

void all_sse2(const FirJob *jobs, int count, int taps)
{
    int i = 0;
    for (; i + 4 <= count; i += 4)
        sums_sse2<4>(jobs + i, taps);
    for (; i < count; ++i)
        sums_sse2<1>(jobs + i, taps);
}

// The four filters of a group share their history, so each stretch of it is loaded once and
// multiplied by four sets of coefficients.
void groups_sse2(const FirGroup *groups, int count, int taps)
{
    for (int g = 0; g < count; ++g) {
        const FirGroup &group = groups[g];
        __m128 lo[4], hi[4];
        for (int j = 0; j < 4; ++j)
            lo[j] = hi[j] = _mm_setzero_ps();
        for (int k = 0; k < taps; k += 8) {
            __m128 h0 = _mm_loadu_ps(group.history + k), h1 = _mm_loadu_ps(group.history + k + 4);
            for (int j = 0; j < 4; ++j) {
                lo[j] = _mm_add_ps(lo[j], _mm_mul_ps(_mm_loadu_ps(group.coef[j] + k), h0));
                hi[j] = _mm_add_ps(hi[j], _mm_mul_ps(_mm_loadu_ps(group.coef[j] + k + 4), h1));
            }
        }
        for (int j = 0; j < 4; ++j) {
            // The doubled lanes of shiftedSumOf(), built directly from the registers. The shift is
            // not masked here, so it must lie in 0 to 7.
            float twice[16];
            _mm_storeu_ps(twice, lo[j]);
            _mm_storeu_ps(twice + 4, hi[j]);
            _mm_storeu_ps(twice + 8, lo[j]);
            _mm_storeu_ps(twice + 12, hi[j]);
            *group.out[j] = sumOf(twice + group.shift[j]);
        }
    }
}

// As groups_sse2(), with all eight lanes in one register; the same range of shift applies.
__attribute__((target("avx"))) void groups_avx2(const FirGroup *groups, int count, int taps)
{
    for (int g = 0; g < count; ++g) {
        const FirGroup &group = groups[g];
        __m256 acc[4];
        for (int j = 0; j < 4; ++j)
            acc[j] = _mm256_setzero_ps();
        for (int k = 0; k < taps; k += 8) {
            __m256 h = _mm256_loadu_ps(group.history + k);
            for (int j = 0; j < 4; ++j)
                acc[j] = _mm256_add_ps(acc[j], _mm256_mul_ps(_mm256_loadu_ps(group.coef[j] + k), h));
        }
        for (int j = 0; j < 4; ++j) {
            float twice[16];
            _mm256_storeu_ps(twice, acc[j]);
            _mm256_storeu_ps(twice + 8, acc[j]);
            *group.out[j] = sumOf(twice + group.shift[j]);
        }
    }
}

#endif

} // namespace

void firSums(const FirJob *jobs, int count, int taps, CpuLevel level)
{
#if VONTA_X86
    if (level == CpuLevel::avx2) {
        all_avx2(jobs, count, taps);
        return;
    }
    if (level == CpuLevel::sse2) {
        all_sse2(jobs, count, taps);
        return;
    }
#else
    (void)level;
#endif
    // Reached for any level other than the two above, and on processors that are not x86.
    for (int i = 0; i < count; ++i)
        sums_plain(jobs[i], taps);
}

void firGroupSums(const FirGroup *groups, int count, int taps, CpuLevel level)
{
#if VONTA_X86
    if (level == CpuLevel::avx2) {
        groups_avx2(groups, count, taps);
        return;
    }
    if (level == CpuLevel::sse2) {
        groups_sse2(groups, count, taps);
        return;
    }
#else
    (void)level;
#endif
    // Each group is split into four single jobs that point at the same history.
    for (int g = 0; g < count; ++g)
        for (int j = 0; j < 4; ++j)
            sums_plain(FirJob{groups[g].coef[j], groups[g].history, groups[g].out[j], groups[g].shift[j]}, taps);
}

} // namespace vonta
