/*
 * Picks one of a fixed table of kernel sets by CPU level, so that callers test the chosen set's
 * pointers and flags instead of the processor.
 */
#include "modules/cm64/kernels.h"

#include "modules/cm64/front.h"
#include "modules/cm64/resample_lanes.h"

namespace cm64 {

const Kernels &kernels_for(vonta::CpuLevel level)
{
    // Indexed by cpu_level_index, so the entries must stand in that order.
    static const Kernels sets[] = {
        {.outputLanes = false, .filter_frame = &cm64_filter_frame_plain, .filter_frames_lanes = nullptr},
#if VONTA_X86
        {.outputLanes = true, .filter_frame = &cm64_filter_frame_plain, .filter_frames_lanes = nullptr},
        {.outputLanes = true, .filter_frame = &cm64_filter_frame_avx2, .filter_frames_lanes = &cm64_filter_frames_avx2},
#endif
    };
    return sets[vonta::cpu_level_index(level)];
}

bool cm64_have_resample_lanes() { return kernels().filter_frames_lanes != nullptr; }

} // namespace cm64
