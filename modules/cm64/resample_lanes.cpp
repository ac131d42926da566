// The resampler's filter over groups of four output frames in vector lanes: each lane runs one
// frame's left or right sum with the same fused multiply-adds in the same tap order as
// cm64_filter_frame_avx2, so the results are identical.
//
// The lanes of a group step through the history together: at each position every lane takes
// the same history frame, with the coefficient of its own tap there, or 0 before its newest
// frame and after its oldest. Those zero terms leave a sum exactly as it was (the history is
// finite and a sum that starts at +0 never becomes -0). A group's coefficients, laid out by
// position, depend only on its rows, weights and frame spacing, so they are kept for reuse.
#include "modules/cm64/resample_lanes.h"

#if VONTA_X86

#include <immintrin.h>

#include <cmath>
#include <cstring>

namespace cm64 {

namespace {

constexpr uint32_t kGroup = 4;   // frames per vector
constexpr uint32_t kGroups = 4;  // vectors in flight (independent sum chains)
constexpr uint32_t kLeadFrames = kMaxSpread + 3;
static_assert(kResampleEntries > kGroups, "a run's groups keep their entries while others are made");
static_assert(kResampleEntries <= 32, "entries are marked in a 32-bit word");

// Positions of a group: the taps plus the spacing of its frames, rounded up to whole vectors.
uint32_t positionsOf(uint64_t taps) { return uint32_t((taps + kMaxSpread + 3) & ~uint64_t(3)); }

// The interpolated coefficients of one frame with kMaxSpread zeros before them and zeros after.
__attribute__((target("avx2,fma"))) void frameCoefficients(const MinPhaseFilter &filter, int32_t row, float w,
                                                           uint64_t taps, float *out)
{
    const float *c0 = filter.row(row), *c1 = filter.row(row + 1);
    for (uint32_t j = 0; j < kMaxSpread; ++j)
        out[j] = 0.0f;
    float *c = out + kMaxSpread;
    const __m128 wv = _mm_set1_ps(w);
    uint64_t j = 0;
    for (; j + 4 <= taps; j += 4) {
        const __m128 a = _mm_loadu_ps(c0 + j), b = _mm_loadu_ps(c1 + j);
        _mm_storeu_ps(c + j, _mm_fmadd_ps(wv, _mm_sub_ps(b, a), a));
    }
    for (; j < taps; ++j)
        c[j] = std::fma(w, c1[j] - c0[j], c0[j]);
    for (j = taps; j < taps + kMaxSpread + 8; ++j)
        c[j] = 0.0f;
}

// A group's coefficients by position: eight floats per position, the four frames' coefficients
// twice (for the left and the right sums).
__attribute__((target("avx2,fma"))) void groupCoefficients(const MinPhaseFilter &filter, const int32_t *row,
                                                           const float *w, const uint32_t *spread, uint64_t taps,
                                                           Cm64ResampleScratch &s, float *out)
{
    for (uint32_t f = 0; f < kGroup; ++f)
        frameCoefficients(filter, row[f], w[f], taps, s.frame[f]);
    const uint32_t positions = positionsOf(taps);
    for (uint32_t p = 0; p < positions; p += 4) {
        __m128 v[kGroup];
        for (uint32_t f = 0; f < kGroup; ++f)
            v[f] = _mm_loadu_ps(s.frame[f] + kMaxSpread + p - spread[f]);
        _MM_TRANSPOSE4_PS(v[0], v[1], v[2], v[3]);
        for (uint32_t q = 0; q < 4; ++q)
            _mm256_store_ps(out + 8 * (p + q), _mm256_set_m128(v[q], v[q]));
    }
}

// The coefficients of the group whose first frame is f0 (from the cache or made into it). 'held'
// marks the entries that earlier groups of the same run read: a new group's coefficients go
// into another entry.
const float *groupEntry(const MinPhaseFilter &filter, const uint64_t *k, const int32_t *row, const float *w,
                        uint32_t f0, uint64_t taps, Cm64ResampleScratch &s, uint32_t &held)
{
    uint32_t key[3 * kGroup];
    uint32_t spread[kGroup];
    for (uint32_t f = 0; f < kGroup; ++f) {
        spread[f] = uint32_t(k[f0 + kGroup - 1] - k[f0 + f]);
        key[f] = uint32_t(row[f0 + f]);
        std::memcpy(&key[kGroup + f], &w[f0 + f], sizeof(float));
        key[2 * kGroup + f] = spread[f];
    }
    if (s.filter != &filter || s.taps != taps) {
        s.filter = &filter;
        s.taps = taps;
        for (Cm64ResampleScratch::Entry &e : s.entry)
            e.valid = 0;
    }
    for (uint32_t i = 0; i < kResampleEntries; ++i) {
        Cm64ResampleScratch::Entry &e = s.entry[i];
        if (e.valid && std::memcmp(e.key, key, sizeof key) == 0) {
            held |= 1u << i;
            return e.c + 8 * kResamplePad;
        }
    }
    while (held & (1u << s.next)) // there are more entries than groups in a run
        s.next = (s.next + 1) % kResampleEntries;
    held |= 1u << s.next;
    Cm64ResampleScratch::Entry &e = s.entry[s.next];
    s.next = (s.next + 1) % kResampleEntries;
    std::memcpy(e.key, key, sizeof key);
    e.valid = 1;
    float *c = e.c + 8 * kResamplePad;
    const uint32_t positions = positionsOf(taps);
    std::memset(e.c, 0, sizeof(float) * 8 * kResamplePad);
    std::memset(c + 8 * positions, 0, sizeof(float) * 8 * kResamplePad);
    groupCoefficients(filter, row + f0, w + f0, spread, taps, s, c);
    return c;
}

// Up to four groups of frames over the spread history, which starts at frame lo.
__attribute__((target("avx2,fma"))) void runGroups(const MinPhaseFilter &filter, const uint64_t *k,
                                                   const int32_t *row, const float *w, uint32_t groups,
                                                   uint64_t taps, uint64_t lo, Cm64ResampleScratch &s, float *left,
                                                   float *right)
{
    const uint32_t positions = positionsOf(taps);
    const float *c[kGroups];
    const float *x[kGroups]; // the newest history frame of each group
    __m256 acc[kGroups];
    uint32_t held = 0;
    for (uint32_t g = 0; g < groups; ++g) {
        c[g] = groupEntry(filter, k, row, w, kGroup * g, taps, s, held);
        x[g] = s.history + 8 * (k[kGroup * g + kGroup - 1] - lo + kLeadFrames);
        acc[g] = _mm256_setzero_ps();
    }
    // Newest frames (x 8) of the first and the last group.
    const uint64_t first = uint64_t(x[0] - s.history), last = uint64_t(x[groups - 1] - s.history);
    if (groups == kGroups && last - first <= 8 * kResamplePad) {
        // The four groups step through the history frame by frame, sharing each frame's load:
        // at frame i group g is at position (its newest frame - i), the zeros around its
        // coefficients covering the frames it does not use.
        __m256 a0 = acc[0], a1 = acc[1], a2 = acc[2], a3 = acc[3];
        const float *c0 = c[0] + first, *c1 = c[1] + (x[1] - s.history), *c2 = c[2] + (x[2] - s.history);
        const float *c3 = c[3] + last;
        const float *h = s.history;
        for (int64_t i = int64_t(last); i >= int64_t(first) - int64_t(8 * (positions - 1)); i -= 8) {
            const __m256 v = _mm256_load_ps(h + i);
            a0 = _mm256_fmadd_ps(_mm256_load_ps(c0 - i), v, a0);
            a1 = _mm256_fmadd_ps(_mm256_load_ps(c1 - i), v, a1);
            a2 = _mm256_fmadd_ps(_mm256_load_ps(c2 - i), v, a2);
            a3 = _mm256_fmadd_ps(_mm256_load_ps(c3 - i), v, a3);
        }
        acc[0] = a0;
        acc[1] = a1;
        acc[2] = a2;
        acc[3] = a3;
    } else if (groups == kGroups) {
        // Named accumulators, so that the four chains stay in registers.
        __m256 a0 = acc[0], a1 = acc[1], a2 = acc[2], a3 = acc[3];
        const float *c0 = c[0], *c1 = c[1], *c2 = c[2], *c3 = c[3];
        const float *x0 = x[0], *x1 = x[1], *x2 = x[2], *x3 = x[3];
        for (uint32_t p = 0; p < positions; ++p) {
            const uint32_t i = 8 * p;
            a0 = _mm256_fmadd_ps(_mm256_load_ps(c0 + i), _mm256_load_ps(x0 - i), a0);
            a1 = _mm256_fmadd_ps(_mm256_load_ps(c1 + i), _mm256_load_ps(x1 - i), a1);
            a2 = _mm256_fmadd_ps(_mm256_load_ps(c2 + i), _mm256_load_ps(x2 - i), a2);
            a3 = _mm256_fmadd_ps(_mm256_load_ps(c3 + i), _mm256_load_ps(x3 - i), a3);
        }
        acc[0] = a0;
        acc[1] = a1;
        acc[2] = a2;
        acc[3] = a3;
    } else {
        for (uint32_t g = 0; g < groups; ++g) {
            __m256 a = acc[g];
            for (uint32_t p = 0; p < positions; ++p)
                a = _mm256_fmadd_ps(_mm256_load_ps(c[g] + 8 * p), _mm256_load_ps(x[g] - 8 * p), a);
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

// The history frames [lo, hi] with each frame's left sample in lanes 0-3 and its right one in
// lanes 4-7, after kLeadFrames zero frames (read by the zero coefficients past the oldest taps).
__attribute__((target("avx2"))) void spreadHistory(const float *h, uint64_t lo, uint64_t hi, float *out)
{
    for (uint32_t i = 0; i < 8 * kLeadFrames; ++i)
        out[i] = 0.0f;
    float *o = out + 8 * kLeadFrames;
    for (uint64_t i = lo; i <= hi; ++i, o += 8)
        _mm256_store_ps(o, _mm256_set_m128(_mm_set1_ps(h[2 * i + 1]), _mm_set1_ps(h[2 * i])));
}

// True when four frames from f0 on can share one vector: every sum runs over all taps and the
// frames lie at most kMaxSpread history frames apart.
bool groupFits(const uint64_t *k, uint32_t f0, uint64_t taps)
{
    return k[f0] + 1 >= taps && k[f0 + kGroup - 1] - k[f0] <= kMaxSpread;
}

} // namespace

uint32_t cm64_filter_frames_avx2(const MinPhaseFilter &filter, const float *h, const uint64_t *k, const int32_t *row,
                                 const float *w, uint32_t count, float *left, float *right, Cm64ResampleScratch &s)
{
    const uint64_t taps = uint64_t(filter.taps);
    if (taps == 0 || taps > kResampleMaxTaps || count > kResampleMaxFrames)
        return 0;
    uint32_t fit = 0;
    while (fit + kGroup <= count && groupFits(k, fit, taps))
        fit += kGroup;
    if (fit == 0)
        return 0;
    const uint64_t lo = k[0] + 1 - taps, hi = k[fit - 1];
    if (hi - lo + 1 + kLeadFrames > kResampleHistory)
        return 0;
    spreadHistory(h, lo, hi, s.history);
    for (uint32_t done = 0; done < fit;) {
        const uint32_t groups = (fit - done) / kGroup < kGroups ? (fit - done) / kGroup : kGroups;
        runGroups(filter, k + done, row + done, w + done, groups, taps, lo, s, left + done, right + done);
        done += kGroup * groups;
    }
    return fit;
}

} // namespace cm64

#endif
