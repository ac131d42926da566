// The CM-64 front's kernels at one instruction-set level, taken by an instance when it is made
// (the sections take theirs, cm32l/kernels.h and cm32p/kernels.h, from the same level): every
// level renders the same output.
#pragma once

#include <cstdint>

#include "common/cpu_level.h"

struct MinPhaseFilter;

namespace cm64 {

struct Cm64ResampleScratch;

struct Kernels {
    // The output filter (cm64_output_filter_run, front.h) and the silent blocks in SSE2 lanes.
    bool outputLanes;
    // The resampler's filter for one frame, and for the leading frames of a run in lanes
    // (nullptr: none; resample_lanes.h).
    void (*filter_frame)(const float *c0, const float *c1, float w, const float *h, uint64_t k, uint64_t taps,
                         float *out);
    uint32_t (*filter_frames_lanes)(const MinPhaseFilter &filter, const float *h, const uint64_t *k, const int32_t *row,
                                    const float *w, uint32_t count, float *left, float *right, Cm64ResampleScratch &s);
};

const Kernels &kernels_for(vonta::CpuLevel level);
// The process's.
inline const Kernels &kernels() { return kernels_for(vonta::cpu_level()); }

} // namespace cm64
