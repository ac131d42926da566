/*
 * Chooses the set of routines an instance renders with, one table row for each instruction-set
 * level. An instance takes the row for the process's level when it is made and keeps the pointer,
 * which stays valid because the table is static.
 */
#include "modules/sc55/kernels.h"
#include "modules/common/startup_const.h"

#include "modules/sc55/engine/contributions.h"

namespace sc55 {

const Kernels &kernels_for(vonta::CpuLevel level)
{
    using vonta::CpuLevel;
    // Rows must stand in the order of cpu_level_index, which picks them by position. The avx2 row
    // shares the sse2 contribution routines, and builds without VONTA_X86 have the plain row
    // alone.
    MODULES_STARTUP_CONST(sets) static const Kernels sets[] = {
        {.voices = VoicePath::plain,
         .effects = &effects_kernels_for(CpuLevel::plain),
         .matrix_contributions = &matrix_contributions_plain,
         .pitch_bend_contributions = &pitch_bend_contributions_plain,
         .resampler = &modules::resampler_2to3_kernels_for(CpuLevel::plain)},
#if VONTA_X86
        {.voices = VoicePath::sse2,
         .effects = &effects_kernels_for(CpuLevel::sse2),
         .matrix_contributions = &matrix_contributions_sse2,
         .pitch_bend_contributions = &pitch_bend_contributions_sse2,
         .resampler = &modules::resampler_2to3_kernels_for(CpuLevel::sse2)},
        {.voices = VoicePath::avx2,
         .effects = &effects_kernels_for(CpuLevel::avx2),
         .matrix_contributions = &matrix_contributions_sse2,
         .pitch_bend_contributions = &pitch_bend_contributions_sse2,
         .resampler = &modules::resampler_2to3_kernels_for(CpuLevel::avx2)},
#endif
    };
    return sets[vonta::cpu_level_index(level)];
}

} // namespace sc55
