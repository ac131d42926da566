// The engine's 32 kHz integer frames to the module's 48 kHz 16-bit output.
#pragma once

#include <cstdint>

#include "modules/common/resampler_2to3_lanes.h"

namespace sc55 {

// Scales n engine frames (even, at most 128) to floats and resamples them into 3n/2
// interleaved output frames through the resampler's chosen path with the given kernels
// (silence through a silent history only enters the history).
void resample_engine_frames(const modules::resampler_2to3_kernels &kernels, modules::resampler_2to3_state &state,
                            const int32_t (*work)[2], int32_t n, int16_t *out);
// The same through the resampler's pair step for every frame.
void resample_engine_frames_plain(modules::resampler_2to3_state &state, const int32_t (*work)[2], int32_t n,
                                  int16_t *out);

} // namespace sc55
