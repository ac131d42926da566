// Internal type 31: turntable. Per channel a low-passed direct path and a shaper path (current
// and previous input with noise, through a staircase curve in the aux memory and a biquad),
// plus a shared saw signal; noise and saw reach the channels through 128-sample rings.
#pragma once

#include "modules/mu2000/effects/framework/dsp.h"
#include "modules/mu2000/effects/framework/effect_flow.h"

namespace zez2000::native_fx {

struct turntable_params {
    float in_gain[2];
    float current_weight[2], previous_weight[2], noise_weight[2];
    float direct_lp[2][3]; // per channel b0, b1, f
    float drive[2], half_width[2], centre[2], shaper_gain[2];
    float shaper_lp[2][5]; // per channel b0, b1, b2, c1, c2
    float saw_level[2], direct_level[2], out_level[2];
    float saw1_mult, saw1_step, saw2_mult, saw2_step;
    int32_t saw2_delay;
    float saw1_weight, saw2_weight;
    float saw_filter[3];
    float saw_depth[2], saw_offset[2];
    float noise_mult, noise_add, noise_level, noise_depth, noise_offset;
    float noise_gain[2];
    int32_t noise_delay[2], saw_delay[2];
    float shaper_level[2];
};

void decode_effect(const effect_block &block, turntable_params &p, effect_result &result);

class turntable_flow {
public:
    static constexpr bool kChunked = false;
    void apply(const turntable_params &p) { params = p; }
    void kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *aux, float *out_l,
                float *out_r, int32_t n);
    void reset();

    turntable_params params{};
    delay_ring<128> noise_ring, saw_ring[2];
    float direct_state[2][2] = {}, saw_filter_state[2] = {}, shaper_state[2][4] = {};
    float last_input[2] = {}, last_shaped[2] = {};
    float noise = 0;
    float saw1[8] = {}, saw2[32] = {};
    uint32_t counter = 0;
};

using turntable = effect_flow_of<turntable_flow, turntable_params>;

} // namespace zez2000::native_fx
