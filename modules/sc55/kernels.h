// The SC-55's kernels at one instruction-set level, taken by an instance when it is made: every
// level renders the same output.
#pragma once

#include <cstdint>

#include "common/cpu_level.h"
#include "modules/common/resampler_2to3_lanes.h"
#include "modules/sc55/voicegen/effects.h"

namespace sc55 {

// How render_voices runs the running voices that want no loop report: one at a time (the
// plain path) or in vector lanes of one instruction set.
enum class VoicePath : uint8_t { plain, sse2, avx2 };

struct Kernels {
    VoicePath voices;
    const EffectsKernels *effects;
    // A controller value and the pitch bend through a part's matrix row into its eleven
    // contributions (contributions.h).
    void (*matrix_contributions)(const uint8_t row[11], int x, int16_t out[11]);
    void (*pitch_bend_contributions)(const uint8_t row[11], int lsb, int msb, int16_t out[11]);
    const modules::resampler_2to3_kernels *resampler;
};

const Kernels &kernels_for(vonta::CpuLevel level);
// The process's.
inline const Kernels &kernels() { return kernels_for(vonta::cpu_level()); }

} // namespace sc55
