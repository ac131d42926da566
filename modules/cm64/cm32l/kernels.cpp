#include "modules/cm64/cm32l/kernels.h"

#include "modules/cm64/cm32l/generator/generator_internal.h"
#include "modules/cm64/cm32l/reverb/program.h"

namespace cm64 {

const Cm32lKernels &cm32l_kernels_for(vonta::CpuLevel level)
{
    static const Cm32lKernels plain{nullptr, &cm32l_pan_into_plain, &cm32l_channels_out_plain, &cm32l_mix_block_plain,
                                    &cm32l_reverb_run_plain};
#if VONTA_X86
    static const Cm32lKernels sse2{nullptr, &cm32l_pan_into_plain, &cm32l_channels_out_sse2, &cm32l_mix_block_plain,
                                   &cm32l_reverb_run_plain};
    static const Cm32lKernels avx2{&cm32l_pcm_interp_kernel_avx2, &cm32l_pan_into_avx2, &cm32l_channels_out_sse2,
                                   &cm32l_mix_block_avx2, &cm32l_reverb_run_avx2};
    switch (level) {
    case vonta::CpuLevel::avx2: return avx2;
    case vonta::CpuLevel::sse2: return sse2;
    case vonta::CpuLevel::plain: break;
    }
#else
    (void)level;
#endif
    return plain;
}

} // namespace cm64
