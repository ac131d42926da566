// The resampler's filter over several output frames at once, on processors with AVX2 and fused
// multiply-add instructions; results are identical to the frame-by-frame filter.
#pragma once

#include <cstdint>

#include "machine/sound/min_phase_resampler.h"

namespace cm64 {

bool cm64_have_resample_lanes();

// Filters the leading frames of 'count' (history frame k[i], coefficient row row[i], weight w[i]
// toward the next row) in groups of four while they fit the vector form; returns how many were
// done (0 where the processor lacks the instructions).
uint32_t cm64_filter_frames_lanes(const MinPhaseFilter &filter, const float *h, uint64_t frames, const uint64_t *k,
                                  const int32_t *row, const float *w, uint32_t count, float *left, float *right);

} // namespace cm64
