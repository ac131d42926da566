#include "modules/cm64/kernels.h"

#include "modules/cm64/block_zero.h"
#include "modules/cm64/front.h"
#include "modules/cm64/resample_lanes.h"

namespace cm64 {

const Kernels &kernels_for(vonta::CpuLevel level)
{
    static const Kernels plain{&cm64_output_filter_run_plain, &cm64_filter_frame_plain, nullptr,
                               &cm64_zero_block_plain};
#if VONTA_X86
    static const Kernels sse2{&cm64_output_filter_run_sse2, &cm64_filter_frame_plain, nullptr, &cm64_zero_block_sse2};
    static const Kernels avx2{&cm64_output_filter_run_sse2, &cm64_filter_frame_avx2, &cm64_filter_frames_avx2,
                              &cm64_zero_block_sse2};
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

bool cm64_have_resample_lanes() { return kernels().filter_frames_lanes != nullptr; }

} // namespace cm64
