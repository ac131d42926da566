#include "modules/sc55/resampler_2to3.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>

namespace sc55 {

resampler_2to3_state *init_resampler_2to3(resampler_2to3_state *state)
{
    double h[96];
    for (int n = 0; n < 96; ++n) {
        double x = n - 47.5;
        double s = std::sin(0.3125 * M_PI * x) / (M_PI * x);
        double w = 0.54 - 0.46 * std::cos(2.0 * M_PI * n / 95.0);
        h[n] = s * w;
    }
    for (int j = 0; j < 3; ++j) {
        double sum = 0;
        for (int k = 0; k < 32; ++k)
            sum += h[j + 3 * k];
        for (int k = 0; k < 32; ++k)
            state->coefficients[j][k] = float(h[j + 3 * k] / sum);
    }
    std::memset(state->left, 0, sizeof state->left);
    std::memset(state->right, 0, sizeof state->right);
    state->newest = 0;
    return state;
}

namespace {

int16_t to_int16(float acc)
{
    float v = acc * 32767.0f;
    if (v >= 32767.0f)
        return 32767;
    if (v <= -32768.0f)
        return -32768;
    if (v != v)
        return 0;
    return int16_t(std::nearbyint(v));
}

bool history_is_silent(const resampler_2to3_state &state)
{
    uint32_t bits = 0;
    for (int i = 0; i < 32; ++i) {
        uint32_t l, r;
        std::memcpy(&l, &state.left[i], 4);
        std::memcpy(&r, &state.right[i], 4);
        bits |= (l | r) << 1; // either sign of zero
    }
    return bits == 0;
}

} // namespace

// The fused multiply-add is one instruction where the processor has it.
__attribute__((target_clones("fma", "default"))) void resample_2to3(const resampler_2to3_state &state, int phase,
                                                                    int16_t out[2])
{
    const float *c = state.coefficients[phase];
    float l = 0, r = 0;
    for (int k = 0; k < 32; ++k) {
        int i = (state.newest - k) & 31;
        l = std::fma(c[k], state.left[i], l);
        r = std::fma(c[k], state.right[i], r);
    }
    out[0] = to_int16(l);
    out[1] = to_int16(r);
}

void resample_pairs_2to3_plain(resampler_2to3_state &state, const float *left, const float *right, int pairs,
                               int16_t *out)
{
    for (int k = 0; k < pairs; ++k, out += 6) {
        // A silent history with a silent pair gives silence: every product and sum is zero.
        if (left[2 * k] == 0 && left[2 * k + 1] == 0 && right[2 * k] == 0 && right[2 * k + 1] == 0 &&
            history_is_silent(state)) {
            push_2to3(state, left[2 * k], right[2 * k]);
            push_2to3(state, left[2 * k + 1], right[2 * k + 1]);
            std::memset(out, 0, 6 * sizeof *out);
            continue;
        }
        push_2to3(state, left[2 * k], right[2 * k]);
        resample_2to3(state, 0, out);
        resample_2to3(state, 2, out + 2);
        push_2to3(state, left[2 * k + 1], right[2 * k + 1]);
        resample_2to3(state, 1, out + 4);
    }
}

bool resampleLanesAvailable()
{
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }();
    return available;
}

namespace {

constexpr int kLanePairs = 32; // pairs per step of the lanes

// One channel of up to kLanePairs pairs: the history in time order is ring (oldest first)
// then input; split into even and odd positions, output k's taps are contiguous over k.
__attribute__((target("avx2,fma"))) void channelLanes(const resampler_2to3_state &state, const float *ring,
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
    // Pair k's first frame and second frame read backwards from position 32 + 2k (phases 0
    // and 2); its third from 33 + 2k (phase 1). Tap t of position 32 + 2k - t is even[16 + k -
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

void resample_pairs_2to3_lanes(resampler_2to3_state &state, const float *left, const float *right, int pairs,
                               int16_t *out)
{
    for (int done = 0; done < pairs;) {
        const int n = pairs - done < kLanePairs ? pairs - done : kLanePairs;
        float l[3][kLanePairs], r[3][kLanePairs];
        channelLanes(state, state.left, left + 2 * done, n, l);
        channelLanes(state, state.right, right + 2 * done, n, r);
        for (int k = 0; k < n; ++k, out += 6) {
            out[0] = to_int16(l[0][k]);
            out[1] = to_int16(r[0][k]);
            out[2] = to_int16(l[2][k]);
            out[3] = to_int16(r[2][k]);
            out[4] = to_int16(l[1][k]);
            out[5] = to_int16(r[1][k]);
        }
        for (int j = 0; j < 2 * n; ++j)
            push_2to3(state, left[2 * done + j], right[2 * done + j]);
        done += n;
    }
}

void resample_pairs_2to3(resampler_2to3_state &state, const float *left, const float *right, int pairs,
                         int16_t *out)
{
    // Silence into a silent history gives silence (as on the plain path, pair by pair).
    bool silent = history_is_silent(state);
    for (int j = 0; silent && j < 2 * pairs; ++j)
        silent = left[j] == 0 && right[j] == 0;
    if (silent) {
        for (int j = 0; j < 2 * pairs; ++j)
            push_2to3(state, left[j], right[j]);
        std::memset(out, 0, size_t(pairs) * 6 * sizeof *out);
    } else if (resampleLanesAvailable()) {
        resample_pairs_2to3_lanes(state, left, right, pairs, out);
    } else {
        resample_pairs_2to3_plain(state, left, right, pairs, out);
    }
}

} // namespace sc55
