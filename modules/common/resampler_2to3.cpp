/*
 * Designs the three-phase filter and runs stereo float frames through it, two input frames to
 * three output frames. The caller's state holds the coefficients and two rings sharing one newest
 * index, so it must be initialised before the first push. The plain and fused entry points inline
 * the same bodies, and std::fma keeps their results identical to the bit.
 */
#include "modules/common/resampler_2to3.h"

#include <cmath>
#include <cstring>

namespace modules {

resampler_2to3_state *init_resampler_2to3(resampler_2to3_state *state)
{
    double h[96];
    for (int n = 0; n < 96; ++n) {
        // The centre falls between taps 47 and 48, so x is never zero and the sinc needs no
        // special case.
        double x = n - 47.5;
        // At the 96 kHz rate common to input and output, 0.3125 pi puts the cutoff at 15 kHz.
        double s = std::sin(0.3125 * M_PI * x) / (M_PI * x);
        double w = 0.54 - 0.46 * std::cos(2.0 * M_PI * n / 95.0);
        h[n] = s * w;
    }
    // Each phase is scaled to sum to 1 by itself; otherwise a constant input would ripple from one
    // output frame to the next.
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

bool samples_are_silent(const float *left, const float *right, int n)
{
    uint32_t bits = 0;
    for (int i = 0; i < n; ++i) {
        uint32_t l, r;
        std::memcpy(&l, &left[i], 4);
        std::memcpy(&r, &right[i], 4);
        // The shift drops the sign bit, so -0.0 (80000000h) counts as silent while the smallest
        // nonzero value does not.
        bits |= (l | r) << 1; // either sign of zero
    }
    return bits == 0;
}

bool history_is_silent(const resampler_2to3_state &state) { return samples_are_silent(state.left, state.right, 32); }

namespace {

void filter_phase(const resampler_2to3_state &state, int phase, int16_t out[2])
{
    const float *c = state.coefficients[phase];
    float l = 0, r = 0;
    for (int k = 0; k < 32; ++k) {
        // The mask wraps backwards too: newest 2 and k 5 give -3 & 31 = 29.
        int i = (state.newest - k) & 31;
        // The lanes kernel fuses in this same tap order; changing it here could change the
        // rounding between them.
        l = std::fma(c[k], state.left[i], l);
        r = std::fma(c[k], state.right[i], r);
    }
    out[0] = to_int16_2to3(l);
    out[1] = to_int16_2to3(r);
}

// The pair step: a silent history with a silent pair gives silence (every product and sum is
// zero); otherwise each frame through the filter. Built inline into both builds.
[[gnu::always_inline]] inline void pair_step(resampler_2to3_state &state, const float *left, const float *right,
                                             int pairs, int16_t *out)
{
    for (int k = 0; k < pairs; ++k, out += 6) {
        if (left[2 * k] == 0 && left[2 * k + 1] == 0 && right[2 * k] == 0 && right[2 * k + 1] == 0 &&
            history_is_silent(state)) {
            // Silent frames still enter the rings, so newest advances as on the filtered path.
            push_2to3(state, left[2 * k], right[2 * k]);
            push_2to3(state, left[2 * k + 1], right[2 * k + 1]);
            std::memset(out, 0, 6 * sizeof *out);
            continue;
        }
        push_2to3(state, left[2 * k], right[2 * k]);
        filter_phase(state, 0, out);
        filter_phase(state, 2, out + 2);
        // Outputs lie at 96 kHz positions 0, 2 and 4, inputs at 0 and 3; position 4 is phase 1 of
        // the second input, which must be pushed first.
        push_2to3(state, left[2 * k + 1], right[2 * k + 1]);
        filter_phase(state, 1, out + 4);
    }
}

} // namespace

MODULES_PLAIN_KERNEL void resample_2to3_plain(const resampler_2to3_state &state, int phase, int16_t out[2])
{
    filter_phase(state, phase, out);
}

MODULES_PLAIN_KERNEL void resample_pairs_2to3_plain(resampler_2to3_state &state, const float *left, const float *right,
                                                    int pairs, int16_t *out)
{
    pair_step(state, left, right, pairs, out);
}

#if VONTA_X86

// The fused multiply-add is one instruction.
MODULES_FMA_KERNEL void resample_2to3_avx2(const resampler_2to3_state &state, int phase, int16_t out[2])
{
    filter_phase(state, phase, out);
}

MODULES_FMA_KERNEL void resample_pairs_2to3_avx2(resampler_2to3_state &state, const float *left, const float *right,
                                                 int pairs, int16_t *out)
{
    pair_step(state, left, right, pairs, out);
}

#endif

} // namespace modules
