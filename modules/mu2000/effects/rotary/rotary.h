// Internal type 1: rotary speaker and its relatives. Two equalised input paths written into
// two memories, four taps swept in delay and amplitude by LFOs 0-3 through control shapers.
#pragma once

#include "modules/mu2000/effects/framework/control_shaper.h"
#include "modules/mu2000/effects/framework/dsp.h"
#include "modules/mu2000/effects/framework/effect_flow.h"

namespace zez2000::native_fx {

struct rotary_params {
    float input_gain[4]; // in_l to A, in_l to B, in_r to A, in_r to B
    float eq_first_b1[2], eq_first_f[2], eq_first_b0[2];
    float eq_middle_b1[2], eq_middle_b2[2], eq_middle_c1[2], eq_middle_c2[2], eq_middle_b0[2];
    float eq_last_b1[2], eq_last_f[2], eq_last_b0[2];
    float write_first_a, write_first_b, write_second_b;
    int32_t tap_delay[4];
    int32_t tap_second[4];
    float tap_depth[4], tap_am[4];
    float shape_offset[4], shape_scale[4], shape_linear[4], shape_cubic[4], shape_bias[4];
    float wet_left[3];  // taps 0, 1, 2
    float wet_right[3]; // taps 1, 2, 3
    float dry_left, dry_right, wet_left_out, wet_right_out;
};

void decode_effect(const effect_block &block, rotary_params &p, effect_result &result);

class rotary_flow {
public:
    static constexpr bool kChunked = true;
    rotary_flow();
    int32_t largest_block() const { return block; }
    void apply(const rotary_params &p);
    void kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *aux, float *out_l,
                float *out_r, int32_t n);
    void reset();

    rotary_params params{};
    float first[2][3] = {}, middle[2][5] = {}, last[2][3] = {}; // per path, kernel order
    control_shaper shaper[4];
    uint8_t tap_enabled[4] = {};
    delay_ring<65536> delay_first, delay_second;
    float first_state[2][2] = {}, last_state[2][2] = {}, middle_state[2][4] = {};
    float last_shape[4] = {};
    uint32_t write_count = 0;
    int32_t block = 32;
};

using rotary = effect_flow_of<rotary_flow, rotary_params>;

} // namespace zez2000::native_fx
