// Internal type 14: a mono compressor-distortion feeding the stereo delay.
#pragma once

#include "modules/mu2000/effects/distortion/distortion.h"
#include "modules/mu2000/effects/distortion/stereo_delay.h"
#include "modules/mu2000/effects/framework/effect_flow.h"

namespace zez2000::native_fx {

// Coefficients only, no running state, so the flow can swap the whole record at once. The tone
// sections take three floats and the post EQ sections five; delay goes with the stereo_delay_state
// of the flow.
struct distortion_delay_params {
    float mono_mix[2];
    float input_tone[3];
    float main_level;
    float detect_gain;
    float hold_take, hold_decay;
    float smooth_hold, smooth_sub, smooth_keep, smooth_take;
    float curve_gain;
    distortion_shaper shaper;
    float main_poly[2]; // gain term, direct term
    float main_tone[3];
    float clip_gains[8], clip_weights[5];
    float post_gain;
    float post_eq_a[5], post_eq_b[5];
    float post_tone[3];
    float send_mix_l[2], send_mix_r[2];
    stereo_delay_record delay;
};

void decode_effect(const effect_block &block, distortion_delay_params &p, effect_result &result);

class distortion_delay_flow {
public:
    static constexpr bool kChunked = false;
    // Replaces coefficients and leaves the state fields alone, so sections, ring and write
    // position carry on across a parameter change.
    void apply(const distortion_delay_params &p) { params = p; }
    void kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *aux, float *out_l,
                float *out_r, int32_t n);
    void reset();

    distortion_delay_params params{};
    // A five-coefficient section keeps four floats of state, a three-coefficient one keeps two.
    float post_eq_a_state[4] = {}, post_eq_b_state[4] = {};
    float input_tone_state[2] = {}, main_tone_state[2] = {}, post_tone_state[2] = {};
    float hold = 0, smooth = 0;
    float shaper_state[3] = {};
    float last = 0;
    // Pairs with params.delay: the delay kernel takes the state and the record together.
    stereo_delay_state delay;
};

using distortion_delay = effect_flow_of<distortion_delay_flow, distortion_delay_params>;

} // namespace zez2000::native_fx
