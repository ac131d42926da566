// The SC-88Pro's kernels at one instruction-set level, taken by an engine when it is made:
// every level renders the same output.
#pragma once

#include "common/cpu_level.h"
#include "modules/common/resampler_2to3_lanes.h"
#include "modules/sc88pro/effects/part_sends.h"
#include "modules/sc88pro/voice/generator_kernels.h"

namespace gs88 {

struct Kernels {
    // The partial generator's vector kernels (nullptr: its scalar loops).
    const GeneratorKernels *generator;
    // The system effects' runs of four and eight samples in AVX2 lanes, and their part send
    // sums over the parts that send.
    bool effectLanes;
    void (*partSendSums)(const int32_t *cells, const int32_t *chorusWeight, const int32_t *delayWeight,
                         int64_t &chorus, int64_t &delay);
    const modules::resampler_2to3_kernels *resampler;
};

const Kernels &kernelsFor(vonta::CpuLevel level);
// The process's.
inline const Kernels &kernels() { return kernelsFor(vonta::cpu_level()); }

} // namespace gs88
