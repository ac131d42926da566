#include "modules/sc55/output_stage.h"

#include <bit>
#include <cstring>

#include "modules/common/resampler_2to3_lanes.h"

namespace sc55 {

namespace {

// 1.99526 / 2^31 as the single-precision constant of the output scale.
const float kOutputScale = std::bit_cast<float>(0x307F64AEu);

// Whether n engine frames are zero and the resampler's history is silent: the resampler then
// gives zeros and only takes the frames into its history.
bool silentThrough(const modules::resampler_2to3_state &state, const int32_t (*work)[2], int32_t n)
{
    int32_t any = 0;
    for (int32_t i = 0; i < n; ++i)
        any |= work[i][0] | work[i][1];
    return any == 0 && modules::history_is_silent(state);
}

} // namespace

void resample_engine_frames(modules::resampler_2to3_state &state, const int32_t (*work)[2], int32_t n, int16_t *out)
{
    if (silentThrough(state, work, n)) {
        for (int32_t i = 0; i < n; ++i)
            modules::push_2to3(state, 0.0f, 0.0f);
        std::memset(out, 0, size_t(n / 2) * 6 * sizeof *out);
        return;
    }
    resample_engine_frames_plain(state, work, n, out);
}

void resample_engine_frames_plain(modules::resampler_2to3_state &state, const int32_t (*work)[2], int32_t n,
                                  int16_t *out)
{
    float left[128], right[128];
    for (int32_t i = 0; i < n; ++i) {
        left[i] = float(work[i][0]) * kOutputScale;
        right[i] = float(work[i][1]) * kOutputScale;
    }
    modules::resample_pairs_2to3_chosen(state, left, right, n / 2, out);
}

} // namespace sc55
