// The SC-55's output resampling: the shared 2:3 resampler's pair step, with eight output
// frames side by side in fused lanes where the processor has AVX2 and FMA.
#pragma once

#include <cstdint>

#include "modules/common/resampler_2to3.h"

namespace sc55 {

// As modules::resample_pairs_2to3 (the same output and history), through the lanes where
// resampleLanesAvailable().
void resample_pairs(modules::resampler_2to3_state &state, const float *left, const float *right, int pairs,
                    int16_t *out);

bool resampleLanesAvailable();
// The lanes alone, each frame summed in the plain path's order (needs resampleLanesAvailable).
void resample_pairs_lanes(modules::resampler_2to3_state &state, const float *left, const float *right, int pairs,
                          int16_t *out);

} // namespace sc55
