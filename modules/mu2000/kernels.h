// The MU2000's kernels at one instruction-set level, taken by the wave generator and each
// effect when they are made: every level renders the same output.
#pragma once

#include "common/cpu_level.h"

namespace zez2000 {

struct kernel_set {
    // The wave generator's SSE2 lanes: interpolation four outputs at a time, code decoding eight
    // codes a group, bus sums four samples a group.
    bool sse2;
    // Its AVX2 lanes: filter chains eight voices a group, code decoding sixteen codes a group,
    // bus sums eight samples a group.
    bool wide;
    // The fused builds of the effect kernels, the system chorus and the system reverb (FMA), with
    // the distortion's eight-lane stages (AVX2).
    bool fused;
};

inline const kernel_set &kernels_for(vonta::CpuLevel level)
{
    static constexpr kernel_set sets[] = {{.sse2 = false, .wide = false, .fused = false},
                                          {.sse2 = true, .wide = false, .fused = false},
                                          {.sse2 = true, .wide = true, .fused = true}};
    return sets[vonta::cpu_level_index(level)];
}

// The process's.
inline const kernel_set &kernels() { return kernels_for(vonta::cpu_level()); }

} // namespace zez2000
