// Internal type 5: distortion. A main path (both inputs) and a side path (the left input),
// a level detector driving a gain curve, a gain-dependent polynomial on both paths, a
// multi-stage clipper on the main path, three equaliser sections and a one-sample-late dry
// mix. The gain curve and the clipper are shared with other distortion types.
#pragma once

#include "modules/mu2000/effects/framework/effect_flow.h"

namespace zez2000::native_fx {

// The gain computer's piecewise-linear curve with its smoother.
struct distortion_shaper {
    float ramp_offset[8];
    float slope[8];
    float base;
    float smooth_a, smooth_b;
    float feedback;
};
// state: last curve value, the one before it, last output.
void distortion_shaper_kernel(const distortion_shaper &record, float state[3], const float *in, float *out,
                              int32_t n);
// The multi-stage clipper: eight stage gains, five tap weights.
void distortion_kernel(const float gains[8], const float weights[5], const float *in, float *out, int32_t n);
// One sample through the clipper with Lead gain stages before the four tapped ones: the tap
// sum, not yet rounded. The first tap weighs the last lead stage, the others the tapped stages.
template <int Lead> inline float clipper_sum(const float *gains, const float weights[5], float x)
{
    for (int s = 0; s < Lead; ++s)
        x = round24(gains[s] * x);
    float acc = weights[0] * x;
    for (int s = 0; s < 4; ++s) {
        x = round24(gains[Lead + s] * x);
        acc = fmadd(weights[1 + s], x, acc);
    }
    return acc;
}

// Biquad (b0, b1, b2, a1, a2; feedback added) and first-order (b0, b1, a1) sections with
// their states (x1, x2, y1, y2) and (x1, y1).
void run_biquad(const float c[5], float state[4], float *x, int32_t n);
void run_first_order3(const float c[3], float state[2], float *x, int32_t n);
// One sample of a first-order section (b0, b1, a1) with its state (x1, y1).
inline float first_order_step(float b0, float b1, float a1, float state[2], float x)
{
    const float y = mac(b1, state[0], b0, x, a1, state[1]);
    state[0] = x;
    state[1] = y;
    return y;
}
inline float first_order_step(const float c[3], float state[2], float x) { return first_order_step(c[0], c[1], c[2], state, x); }

struct distortion_params {
    float main_gain_r, main_gain_l, side_gain_l;
    float main_pre_eq[5], side_pre_eq[5];
    float main_level, side_level;
    float detect_main, detect_side;
    float hold_decay, smooth_keep, smooth_hold;
    float curve_gain;
    distortion_shaper shaper;
    float main_poly[3], side_poly[3];
    float main_tone[3], side_tone[3];
    float clip_gains[8], clip_weights[5];
    float post_gain;
    float post_eq_a[5], post_eq_b[5], post_eq_c[5];
    float wet_to_first, wet_to_second, side_to_second;
    float dry_to_first, dry_to_second;
    int32_t swap_outputs;
};

void decode_effect(const effect_block &block, distortion_params &p, effect_result &result);

class distortion_flow {
public:
    static constexpr bool kChunked = false;
    void apply(const distortion_params &p) { params = p; }
    void kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *aux,
                float *out_l, float *out_r, int32_t n);
    void reset();

    distortion_params params{};
    float main_pre_state[4] = {}, side_pre_state[4] = {};
    float post_state[3][4] = {};
    float main_tone_state[2] = {}, side_tone_state[2] = {};
    float shaper_state[3] = {};
    float hold = 0, smooth = 0;
    float main_last = 0, side_last = 0, left_last = 0, right_last = 0;
};

using distortion = effect_flow_of<distortion_flow, distortion_params>;

} // namespace zez2000::native_fx
