/*
 * Turns the engine's integer frames into 16-bit output in two steps: scale to separate left and
 * right floats, then resample two frames to three. The filter history lives in the caller's state,
 * so successive blocks must pass the same one.
 */
#include "modules/sc55/output_stage.h"

#include <bit>

namespace sc55 {

namespace {

// 1.99526 / 2^31 as the single-precision constant of the output scale.
const float kOutputScale = std::bit_cast<float>(0x307F64AEu);

void scaleFrames(const int32_t (*work)[2], int32_t n, float *left, float *right)
{
    for (int32_t i = 0; i < n; ++i) {
        left[i] = float(work[i][0]) * kOutputScale;
        right[i] = float(work[i][1]) * kOutputScale;
    }
}

} // namespace

void resample_engine_frames(const modules::resampler_2to3_kernels &kernels, modules::resampler_2to3_state &state,
                            const int32_t (*work)[2], int32_t n, int16_t *out)
{
    // The buffers set the limit of 128 frames. The resampler counts pairs: 128 frames are 64 pairs
    // and give 192 output frames.
    float left[128], right[128];
    scaleFrames(work, n, left, right);
    modules::resample_pairs_2to3_chosen(kernels, state, left, right, n / 2, out);
}

void resample_engine_frames_plain(modules::resampler_2to3_state &state, const int32_t (*work)[2], int32_t n,
                                  int16_t *out)
{
    float left[128], right[128];
    scaleFrames(work, n, left, right);
    modules::resample_pairs_2to3(state, left, right, n / 2, out);
}

} // namespace sc55
