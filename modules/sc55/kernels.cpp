#include "modules/sc55/kernels.h"

#include "modules/sc55/engine/contributions.h"

namespace sc55 {

const Kernels &kernels_for(vonta::CpuLevel level)
{
    using vonta::CpuLevel;
    static const Kernels plain{VoicePath::plain, &effects_kernels_for(CpuLevel::plain), &matrix_contributions_plain,
                               &pitch_bend_contributions_plain, &modules::resampler_2to3_kernels_for(CpuLevel::plain)};
#if VONTA_X86
    static const Kernels sse2{VoicePath::sse2, &effects_kernels_for(CpuLevel::sse2), &matrix_contributions_sse2,
                              &pitch_bend_contributions_sse2, &modules::resampler_2to3_kernels_for(CpuLevel::sse2)};
    static const Kernels avx2{VoicePath::avx2, &effects_kernels_for(CpuLevel::avx2), &matrix_contributions_sse2,
                              &pitch_bend_contributions_sse2, &modules::resampler_2to3_kernels_for(CpuLevel::avx2)};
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

} // namespace sc55
