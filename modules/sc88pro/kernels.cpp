#include "modules/sc88pro/kernels.h"

namespace gs88 {

const Kernels &kernelsFor(vonta::CpuLevel level)
{
    using vonta::CpuLevel;
    static const Kernels plain{generatorKernelsFor(CpuLevel::plain), false, &partSendSums_plain,
                               &modules::resampler_2to3_kernels_for(CpuLevel::plain)};
#if VONTA_X86
    static const Kernels sse2{generatorKernelsFor(CpuLevel::sse2), false, &partSendSums_sse2,
                              &modules::resampler_2to3_kernels_for(CpuLevel::sse2)};
    static const Kernels avx2{generatorKernelsFor(CpuLevel::avx2), true, &partSendSums_sse2,
                              &modules::resampler_2to3_kernels_for(CpuLevel::avx2)};
    switch (level) {
    case CpuLevel::avx2: return avx2;
    case CpuLevel::sse2: return sse2;
    case CpuLevel::plain: break;
    }
#else
    (void)level;
#endif
    return plain;
}

} // namespace gs88
