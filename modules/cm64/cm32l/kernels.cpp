/*
 * Maps an instruction-set level to one row of a fixed table of kernel pointers, with the plain row
 * first, so a caller chooses once and then calls through the row it got.
 */
#include "modules/cm64/cm32l/kernels.h"

#include "modules/cm64/cm32l/generator/generator_internal.h"
#include "modules/cm64/cm32l/reverb/program.h"

namespace cm64 {

const Cm32lKernels &cm32l_kernels_for(vonta::CpuLevel level)
{
    static const Cm32lKernels sets[] = {
        {.pcm_interp_lanes = nullptr,
         .pan_into = &cm32l_pan_into_plain,
         .channels_out = &cm32l_channels_out_plain,
         .mix_block = &cm32l_mix_block_plain,
         .reverb_run = &cm32l_reverb_run_plain},
#if VONTA_X86
        {.pcm_interp_lanes = nullptr,
         .pan_into = &cm32l_pan_into_plain,
         .channels_out = &cm32l_channels_out_sse2,
         .mix_block = &cm32l_mix_block_plain,
         .reverb_run = &cm32l_reverb_run_plain},
        {.pcm_interp_lanes = &cm32l_pcm_interp_kernel_avx2,
         .pan_into = &cm32l_pan_into_avx2,
         .channels_out = &cm32l_channels_out_sse2,
         .mix_block = &cm32l_mix_block_avx2,
         .reverb_run = &cm32l_reverb_run_avx2},
#endif
    };
    // The index is not checked here: the rows must stay in the order of cpu_level_index, and a
    // build without VONTA_X86 has row 0 alone.
    return sets[vonta::cpu_level_index(level)];
}

} // namespace cm64
