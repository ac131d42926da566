// The CM-32P section's kernels at one instruction-set level (the CM-64's kernel set holds them),
// taken by its voice generators and DSP engines when they are made: every level gives the same
// output.
#pragma once

#include "common/cpu_level.h"

namespace cm64 {

struct Cm32pKernels {
    bool voiceLanes; // the voices in SSE2 lanes, else one sample and voice at a time
    bool decodeWide; // their wave steps sixteen bytes at a time (AVX2)
    bool dspLanes;   // the DSP's lane activity four lanes at a time (SSE2)
    bool dspWide;    // its send preparation (AVX2) and interpreter (AVX2 with BMI2)
    bool zeroLanes;  // the sound generator's silent blocks in SSE2 stores
};

inline const Cm32pKernels &cm32p_kernels_for(vonta::CpuLevel level)
{
    static constexpr Cm32pKernels sets[] = {
        {.voiceLanes = false, .decodeWide = false, .dspLanes = false, .dspWide = false, .zeroLanes = false},
        {.voiceLanes = true, .decodeWide = false, .dspLanes = true, .dspWide = false, .zeroLanes = true},
        {.voiceLanes = true, .decodeWide = true, .dspLanes = true, .dspWide = true, .zeroLanes = true}};
    return sets[vonta::cpu_level_index(level)];
}

// The process's.
inline const Cm32pKernels &cm32p_kernels() { return cm32p_kernels_for(vonta::cpu_level()); }

} // namespace cm64
