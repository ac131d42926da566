// The 2:3 resampler's pair step with eight output frames side by side in fused lanes, where the
// processor has AVX2 and FMA.
#pragma once

#include <cstdint>

#include "modules/common/resampler_2to3.h"

namespace modules {

// As resample_pairs_2to3 (the same output and history), through the lanes where
// resample_2to3_lanes_available(); silent input into a silent history gives zeros at once,
// other silent input stays on the pair step and its shortcut.
void resample_pairs_2to3_chosen(resampler_2to3_state &state, const float *left, const float *right, int pairs,
                                int16_t *out);

bool resample_2to3_lanes_available();
// The lanes alone, each frame summed in the pair step's order (needs resample_2to3_lanes_available).
void resample_pairs_2to3_lanes(resampler_2to3_state &state, const float *left, const float *right, int pairs,
                               int16_t *out);

} // namespace modules
