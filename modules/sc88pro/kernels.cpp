/*
 * Holds one constant table of kernel sets and hands out the row for an instruction-set level, so
 * that the caller gets all function pointers of a level together.
 */
#include "modules/sc88pro/kernels.h"
#include "modules/common/startup_const.h"

namespace gs88 {

const Kernels &kernelsFor(vonta::CpuLevel level)
{
    using vonta::CpuLevel;
    MODULES_STARTUP_CONST(sets) static const Kernels sets[] = {
        {.generator = generatorKernelsFor(CpuLevel::plain),
         .effectLanes = false,
         .partSendSums = &partSendSums_plain,
         .resampler = &modules::resampler_2to3_kernels_for(CpuLevel::plain)},
#if VONTA_X86
        {.generator = generatorKernelsFor(CpuLevel::sse2),
         .effectLanes = false,
         .partSendSums = &partSendSums_sse2,
         .resampler = &modules::resampler_2to3_kernels_for(CpuLevel::sse2)},
        {.generator = generatorKernelsFor(CpuLevel::avx2),
         .effectLanes = true,
         .partSendSums = &partSendSums_sse2,
         .resampler = &modules::resampler_2to3_kernels_for(CpuLevel::avx2)},
#endif
    };
    // The rows must stay in the order of cpu_level_index: plain, SSE2, AVX2. Without VONTA_X86
    // only row 0 exists.
    return sets[vonta::cpu_level_index(level)];
}

} // namespace gs88
