#include "modules/common/resampler_2to3_lanes.h"

#include <cstring>

#if VONTA_X86
#include <immintrin.h>
#endif

namespace modules {

#if VONTA_X86

namespace {

constexpr int kLanePairs = 32; // pairs per step of the lanes

// One channel of up to kLanePairs pairs: the history in time order is ring (oldest first)
// then input; split into even and odd positions, output k's taps are contiguous over k.
__attribute__((target("avx2,fma"))) void channel_lanes(const resampler_2to3_state &state, const float *ring,
                                                        const float *input, int pairs, float sums[3][kLanePairs])
{
    constexpr int kHistory = 32 + 2 * kLanePairs + 16; // room for the last lane group's reads
    alignas(32) float history[kHistory] = {};
    for (int m = 0; m < 32; ++m)
        history[31 - m] = ring[(state.newest - m) & 31];
    for (int j = 0; j < 2 * pairs; ++j)
        history[32 + j] = input[j];
    alignas(32) float even[kHistory / 2], odd[kHistory / 2];
    for (int m = 0; m < kHistory / 2; ++m) {
        even[m] = history[2 * m];
        odd[m] = history[2 * m + 1];
    }
    // Pair k's first and second frames read backwards from position 32 + 2k (phases 0 and
    // 2), its third from 33 + 2k (phase 1). Tap t of position 32 + 2k - t is even[16 + k -
    // t / 2] for even t and odd[15 + k - (t - 1) / 2] for odd t.
    for (int k = 0; k < pairs; k += 8) {
        __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps(), s2 = _mm256_setzero_ps();
        for (int t = 0; t < 32; ++t) {
            const float *a = t % 2 == 0 ? &even[16 + k - t / 2] : &odd[15 + k - (t - 1) / 2];
            const float *b = t % 2 == 0 ? &odd[16 + k - t / 2] : &even[16 + k - (t - 1) / 2];
            const __m256 x = _mm256_loadu_ps(a), y = _mm256_loadu_ps(b);
            s0 = _mm256_fmadd_ps(_mm256_set1_ps(state.coefficients[0][t]), x, s0);
            s2 = _mm256_fmadd_ps(_mm256_set1_ps(state.coefficients[2][t]), x, s2);
            s1 = _mm256_fmadd_ps(_mm256_set1_ps(state.coefficients[1][t]), y, s1);
        }
        alignas(32) float r[3][8];
        _mm256_store_ps(r[0], s0);
        _mm256_store_ps(r[1], s1);
        _mm256_store_ps(r[2], s2);
        for (int l = 0; l < 8 && k + l < pairs; ++l)
            for (int j = 0; j < 3; ++j)
                sums[j][k + l] = r[j][l];
    }
}

} // namespace

void resample_pairs_2to3_lanes_avx2(resampler_2to3_state &state, const float *left, const float *right, int pairs,
                                    int16_t *out)
{
    for (int done = 0; done < pairs;) {
        const int n = pairs - done < kLanePairs ? pairs - done : kLanePairs;
        float l[3][kLanePairs], r[3][kLanePairs];
        channel_lanes(state, state.left, left + 2 * done, n, l);
        channel_lanes(state, state.right, right + 2 * done, n, r);
        for (int k = 0; k < n; ++k, out += 6) {
            out[0] = to_int16_2to3(l[0][k]);
            out[1] = to_int16_2to3(r[0][k]);
            out[2] = to_int16_2to3(l[2][k]);
            out[3] = to_int16_2to3(r[2][k]);
            out[4] = to_int16_2to3(l[1][k]);
            out[5] = to_int16_2to3(r[1][k]);
        }
        for (int j = 0; j < 2 * n; ++j)
            push_2to3(state, left[2 * done + j], right[2 * done + j]);
        done += n;
    }
}

#endif

const resampler_2to3_kernels &resampler_2to3_kernels_for(vonta::CpuLevel level)
{
    // The fused build and the lanes at avx2 only.
    static const resampler_2to3_kernels sets[] = {
        {.pair_step = &resample_pairs_2to3_plain, .lanes = nullptr},
#if VONTA_X86
        {.pair_step = &resample_pairs_2to3_plain, .lanes = nullptr},
        {.pair_step = &resample_pairs_2to3_avx2, .lanes = &resample_pairs_2to3_lanes_avx2},
#endif
    };
    return sets[vonta::cpu_level_index(level)];
}

void resample_pairs_2to3_chosen(const resampler_2to3_kernels &kernels, resampler_2to3_state &state, const float *left,
                                const float *right, int pairs, int16_t *out)
{
    const bool silent = samples_are_silent(left, right, 2 * pairs);
    if (silent && history_is_silent(state)) {
        // Silence into a silent history gives silence: the frames only enter the history.
        for (int j = 0; j < 2 * pairs; ++j)
            push_2to3(state, left[j], right[j]);
        std::memset(out, 0, size_t(pairs) * 6 * sizeof *out);
    } else if (!kernels.lanes || silent) {
        // Silence stays on the pair step, whose shortcut passes it through.
        kernels.pair_step(state, left, right, pairs, out);
    } else {
        kernels.lanes(state, left, right, pairs, out);
    }
}

} // namespace modules
