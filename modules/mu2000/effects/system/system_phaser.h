// System chorus kind 1: a mono six-stage all-pass phaser with a two-shelf equaliser.
#pragma once

#include "modules/mu2000/effects/framework/effect_flow.h"

namespace zez2000::native_fx {

struct system_phaser_params {
    float in_gain_l, in_gain_r;
    float low_b1, low_fb, low_b0;
    float high_b1, high_fb, high_b0;
    float sweep_depth, sweep_offset;
    float tap_a[3]; // stages 3, 4, 5
    float tap_b[3]; // stages 4, 5, 6
    float coef_offset;
    float chain_in;
    float chain_feedback;
    float out_l_a, out_l_b;
    float out_r_b;
};

void decode_system(const system_effect_block &block, system_phaser_params &p, system_effect_result &result);

class system_phaser_flow {
public:
    static constexpr bool kChunked = false;
    void apply(const system_phaser_params &p) { params = p; }
    void kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *aux, float *out_l,
                float *out_r, int32_t n);
    void reset();

    system_phaser_params params{};
    float eq_x = 0, eq_y1 = 0, eq_y1_copy = 0, eq_y2 = 0;
    float s[7] = {}; // chain input, then stages 1-6, of the previous sample
};

using system_phaser = system_flow_of<system_phaser_flow, system_phaser_params>;

} // namespace zez2000::native_fx
