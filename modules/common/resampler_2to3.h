// 2:3 resampler: 32 kHz float stereo in, 48 kHz int16 stereo out, through a 96-tap
// Hamming-windowed sinc split into three 32-tap phases.
//
// Per pair of input frames (a, b) giving output frames 3k..3k+2: push a; phase 0 -> 3k;
// phase 2 -> 3k+1; push b; phase 1 -> 3k+2.
#pragma once

#include <cmath>
#include <cstdint>

#include "modules/common/fma_policy.h"

namespace modules {

struct resampler_2to3_state {
    float coefficients[3][32]; // tap 0 meets the newest input frame
    float left[32];            // rings of the last 32 input samples
    float right[32];
    int32_t newest;            // ring position of the newest frame
};

// Designs the filter and clears the rings in storage the caller supplies; returns it.
resampler_2to3_state *init_resampler_2to3(resampler_2to3_state *state);

// A filter sum as a 16-bit sample: scaled, clipped, rounded to nearest; NaN gives 0.
inline int16_t to_int16_2to3(float acc)
{
    const float v = acc * 32767.0f;
    if (v >= 32767.0f)
        return 32767;
    if (v <= -32768.0f)
        return -32768;
    if (v != v)
        return 0;
    return int16_t(std::nearbyint(v));
}

inline void push_2to3(resampler_2to3_state &state, float left, float right)
{
    state.newest = (state.newest + 1) & 31;
    state.left[state.newest] = left;
    state.right[state.newest] = right;
}

// One output frame (left, right) from the current history with the given phase (0-2), in the
// plain build and in the fused one (avx2, the same results); resample_2to3 is the plain one.
MODULES_PLAIN_KERNEL void resample_2to3_plain(const resampler_2to3_state &state, int phase, int16_t out[2]);
MODULES_FMA_KERNEL void resample_2to3_avx2(const resampler_2to3_state &state, int phase, int16_t out[2]);
inline void resample_2to3(const resampler_2to3_state &state, int phase, int16_t out[2])
{
    resample_2to3_plain(state, phase, out);
}

// Whether every sample of both channels is zero (of either sign), without a branch per sample.
bool samples_are_silent(const float *left, const float *right, int n);
// The same for the history.
bool history_is_silent(const resampler_2to3_state &state);

// Resamples 'pairs' pairs of input frames (planar) into 3 x pairs interleaved output frames, a
// pair at a time (the pair step), in the plain build and in the fused one (avx2);
// resample_pairs_2to3 is the plain one.
MODULES_PLAIN_KERNEL void resample_pairs_2to3_plain(resampler_2to3_state &state, const float *left, const float *right,
                                                    int pairs, int16_t *out);
MODULES_FMA_KERNEL void resample_pairs_2to3_avx2(resampler_2to3_state &state, const float *left, const float *right,
                                                 int pairs, int16_t *out);
inline void resample_pairs_2to3(resampler_2to3_state &state, const float *left, const float *right, int pairs,
                                int16_t *out)
{
    resample_pairs_2to3_plain(state, left, right, pairs, out);
}

} // namespace modules
