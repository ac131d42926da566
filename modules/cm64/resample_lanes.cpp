// The resampler's filter over groups of four output frames in vector lanes: each lane runs one
// frame's left or right sum with the same fused multiply-adds in the same tap order as
// cm64_filter_frame_fused, so the results are identical.
#include "modules/cm64/resample_lanes.h"

#include <immintrin.h>

#include <cmath>

namespace cm64 {

namespace {

constexpr uint32_t kGroup = 4;   // frames per vector
constexpr uint32_t kGroups = 4;  // vectors in flight (independent sum chains)
constexpr uint64_t kMaxTaps = 512;

// The interpolated coefficients of four frames, tap-major: ct[4 j + f] for frame f.
__attribute__((target("avx2,fma"))) void interleaveCoefficients(const MinPhaseFilter &filter, const int32_t *row,
                                                                const float *w, uint64_t taps, float *ct)
{
    const float *c0[kGroup], *c1[kGroup];
    __m128 wv[kGroup];
    for (uint32_t f = 0; f < kGroup; ++f) {
        c0[f] = filter.row(row[f]);
        c1[f] = filter.row(row[f] + 1);
        wv[f] = _mm_set1_ps(w[f]);
    }
    uint64_t j = 0;
    for (; j + 4 <= taps; j += 4) {
        __m128 v[kGroup];
        for (uint32_t f = 0; f < kGroup; ++f) {
            const __m128 a = _mm_loadu_ps(c0[f] + j), b = _mm_loadu_ps(c1[f] + j);
            v[f] = _mm_fmadd_ps(wv[f], _mm_sub_ps(b, a), a);
        }
        _MM_TRANSPOSE4_PS(v[0], v[1], v[2], v[3]);
        for (uint32_t q = 0; q < 4; ++q)
            _mm_storeu_ps(ct + 4 * (j + q), v[q]);
    }
    for (; j < taps; ++j)
        for (uint32_t f = 0; f < kGroup; ++f)
            ct[4 * j + f] = std::fma(w[f], c1[f][j] - c0[f][j], c0[f][j]);
}

// 'groups' groups of four frames whose first frames are k[4 g] and whose frames lie at most
// three history frames apart; lanes 0-3 hold the left sums, 4-7 the right ones.
__attribute__((target("avx2,fma"))) void runGroups(const MinPhaseFilter &filter, const float *h, const uint64_t *k,
                                                   const int32_t *row, const float *w, uint32_t groups,
                                                   uint64_t taps, float *left, float *right)
{
    alignas(32) float ct[kGroups][4 * kMaxTaps];
    __m256i index[kGroups];
    const float *base[kGroups];
    __m256 acc[kGroups];
    for (uint32_t g = 0; g < groups; ++g) {
        const uint32_t f0 = kGroup * g;
        interleaveCoefficients(filter, row + f0, w + f0, taps, ct[g]);
        int32_t d[kGroup];
        for (uint32_t f = 0; f < kGroup; ++f)
            d[f] = int32_t(2 * (k[f0 + f] - k[f0]));
        index[g] = _mm256_setr_epi32(d[0], d[1], d[2], d[3], d[0] + 1, d[1] + 1, d[2] + 1, d[3] + 1);
        base[g] = h + 2 * k[f0];
        acc[g] = _mm256_setzero_ps();
    }
    if (groups == kGroups) {
        // Named accumulators, so that the four chains stay in registers.
        __m256 a0 = acc[0], a1 = acc[1], a2 = acc[2], a3 = acc[3];
        const __m256i i0 = index[0], i1 = index[1], i2 = index[2], i3 = index[3];
        const float *b0 = base[0], *b1 = base[1], *b2 = base[2], *b3 = base[3];
        const float *c0 = ct[0], *c1 = ct[1], *c2 = ct[2], *c3 = ct[3];
        for (uint64_t j = 0; j < taps; ++j) {
            const uint64_t x = 2 * j, c = 4 * j;
            a0 = _mm256_fmadd_ps(_mm256_broadcast_ps(reinterpret_cast<const __m128 *>(c0 + c)),
                                 _mm256_permutevar8x32_ps(_mm256_loadu_ps(b0 - x), i0), a0);
            a1 = _mm256_fmadd_ps(_mm256_broadcast_ps(reinterpret_cast<const __m128 *>(c1 + c)),
                                 _mm256_permutevar8x32_ps(_mm256_loadu_ps(b1 - x), i1), a1);
            a2 = _mm256_fmadd_ps(_mm256_broadcast_ps(reinterpret_cast<const __m128 *>(c2 + c)),
                                 _mm256_permutevar8x32_ps(_mm256_loadu_ps(b2 - x), i2), a2);
            a3 = _mm256_fmadd_ps(_mm256_broadcast_ps(reinterpret_cast<const __m128 *>(c3 + c)),
                                 _mm256_permutevar8x32_ps(_mm256_loadu_ps(b3 - x), i3), a3);
        }
        acc[0] = a0;
        acc[1] = a1;
        acc[2] = a2;
        acc[3] = a3;
    } else {
        for (uint32_t g = 0; g < groups; ++g) {
            __m256 a = acc[g];
            for (uint64_t j = 0; j < taps; ++j) {
                const __m256 x = _mm256_permutevar8x32_ps(_mm256_loadu_ps(base[g] - 2 * j), index[g]);
                a = _mm256_fmadd_ps(_mm256_broadcast_ps(reinterpret_cast<const __m128 *>(ct[g] + 4 * j)), x, a);
            }
            acc[g] = a;
        }
    }
    for (uint32_t g = 0; g < groups; ++g) {
        alignas(32) float out[8];
        _mm256_store_ps(out, acc[g]);
        for (uint32_t f = 0; f < kGroup; ++f) {
            left[kGroup * g + f] = out[f];
            right[kGroup * g + f] = out[4 + f];
        }
    }
}

// True when four frames from f0 on can share one vector: every sum runs over all taps and the
// window of four frames from the first one lies inside the history.
bool groupFits(const uint64_t *k, uint32_t f0, uint64_t taps, uint64_t frames)
{
    return k[f0] + 1 >= taps && k[f0] + 3 < frames && k[f0 + kGroup - 1] - k[f0] <= 3;
}

} // namespace

bool cm64_have_resample_lanes()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }();
    return has;
}

uint32_t cm64_filter_frames_lanes(const MinPhaseFilter &filter, const float *h, uint64_t frames, const uint64_t *k,
                                  const int32_t *row, const float *w, uint32_t count, float *left, float *right)
{
    const uint64_t taps = uint64_t(filter.taps);
    if (!cm64_have_resample_lanes() || taps == 0 || taps > kMaxTaps)
        return 0;
    uint32_t done = 0;
    while (done + kGroup <= count) {
        uint32_t groups = 0;
        while (groups < kGroups && done + kGroup * (groups + 1) <= count &&
               groupFits(k, done + kGroup * groups, taps, frames))
            ++groups;
        if (groups == 0)
            break;
        runGroups(filter, h, k + done, row + done, w + done, groups, taps, left + done, right + done);
        done += kGroup * groups;
    }
    return done;
}

} // namespace cm64
