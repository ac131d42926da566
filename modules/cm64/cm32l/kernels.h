// The CM-32L section's kernels at one instruction-set level (the CM-64's kernel set holds them),
// taken by a generator, its halves and its reverb when they are made: every level gives the same
// output.
#pragma once

#include <cstdint>

#include "common/cpu_level.h"

namespace cm64 {

struct Cm32lHalf;
struct Cm32lGenerator;
struct Cm32lReverb;
struct PcmParams;
struct ReverbInput;

struct Cm32lKernels {
    // The interpolating PCM kernel in lanes (nullptr: none; false: not taken, nothing written).
    bool (*pcm_interp_lanes)(const Cm32lHalf &h, const PcmParams &p, uint32_t count, int32_t *out);
    // A half's mix (generator_internal.h), the block mix and the reverb's block run.
    void (*pan_into)(int32_t *left, int32_t *right, const int32_t *x, uint32_t n, uint32_t a);
    void (*channels_out)(int32_t (*acc)[32], int32_t *carry, uint32_t n, int16_t (*channels)[8]);
    void (*mix_block)(Cm32lGenerator &g);
    void (*reverb_run)(Cm32lReverb &reverb, const ReverbInput *input, float *first, float *second, uint32_t count);
};

const Cm32lKernels &cm32l_kernels_for(vonta::CpuLevel level);
// The process's.
inline const Cm32lKernels &cm32l_kernels() { return cm32l_kernels_for(vonta::cpu_level()); }

} // namespace cm64
