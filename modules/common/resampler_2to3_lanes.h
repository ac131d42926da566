// The 2:3 resampler's kernel set, and its pair step with eight output frames side by side in
// fused lanes (avx2).
#pragma once

#include <cstdint>

#include "common/cpu_level.h"
#include "modules/common/resampler_2to3.h"

namespace modules {

using resample_pairs_kernel = void (*)(resampler_2to3_state &state, const float *left, const float *right, int pairs,
                                       int16_t *out);

// The resampler's kernels at one level: the pair step's build, and the lanes (nullptr below
// avx2). Every level gives the same output and history.
struct resampler_2to3_kernels {
    resample_pairs_kernel pair_step;
    resample_pairs_kernel lanes;
};
const resampler_2to3_kernels &resampler_2to3_kernels_for(vonta::CpuLevel level);

// As the pair step (the same output and history), through the lanes where the set has them;
// silent input into a silent history gives zeros at once, other silent input stays on the pair
// step and its shortcut.
void resample_pairs_2to3_chosen(const resampler_2to3_kernels &kernels, resampler_2to3_state &state, const float *left,
                                const float *right, int pairs, int16_t *out);

// The lanes alone, each frame summed in the pair step's order (avx2).
void resample_pairs_2to3_lanes_avx2(resampler_2to3_state &state, const float *left, const float *right, int pairs,
                                    int16_t *out);

} // namespace modules
