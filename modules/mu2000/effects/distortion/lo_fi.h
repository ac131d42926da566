// Internal type 11: lo-fi. Per channel an emphasis and an anti-alias section, a sample and
// hold at a reduced rate, a slew-rate limiter, a resolution-dropping gain chain, four
// sections and the dry mix.
#pragma once

#include "modules/mu2000/effects/framework/effect_flow.h"

namespace zez2000::native_fx {

struct lo_fi_params {
    float input_weight_l, input_weight_r, right_input_gain;
    float emphasis[2][3];   // per channel b0, b1, f
    float anti_alias[2][5]; // per channel b0, b1, b2, c1, c2
    float hold_step, hold_threshold;
    float slew_limit, slew_floor_factor, slew_feedback;
    float post_gains[3];
    float tone_1[2][3], tone_2[2][5], tone_3[2][3], deemphasis[2][3];
    float final_gain;
    float dry_l, wet_l, dry_r, wet_r, wet_l_to_r;
};

void decode_effect(const effect_block &block, lo_fi_params &p, effect_result &result);

class lo_fi_flow {
public:
    static constexpr bool kChunked = false;
    void apply(const lo_fi_params &p) { params = p; }
    void kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *aux, float *out_l,
                float *out_r, int32_t n);
    void reset();

    lo_fi_params params{};
    struct chain_state {
        float emphasis[2], anti_alias[4], tone_1[2], tone_2[4], tone_3[2], deemphasis[2];
        float held, slew, last;
    } chain[2] = {};
    float phase = 0;
};

using lo_fi = effect_flow_of<lo_fi_flow, lo_fi_params>;

} // namespace zez2000::native_fx
