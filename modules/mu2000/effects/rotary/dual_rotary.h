// Internal type 9: dual rotary speaker. A low and a high path, each written into its own
// memory and read by four taps swept in delay and amplitude by the block's six LFOs.
#pragma once

#include "modules/mu2000/effects/framework/dsp.h"
#include "modules/mu2000/effects/framework/effect_flow.h"

namespace zez2000::native_fx {

struct dual_rotary_params {
    float mono_gain[2];
    float low_first[3], low_second[3], low_third[3]; // b0, b1, f
    float high_first[5], high_second[5];             // b0, b1, b2, c1, c2
    float high_third[3];
    float write_low, write_high;
    int32_t tap_delay[8];
    float tap_depth[8], tap_am[8], mod_gain[8];
    float mix_left[6];  // taps 0, 1, 2, 4, 5, 6
    float mix_right[6]; // taps 0, 1, 3, 4, 5, 7
    float out_gain[2];
    float shape_scale_low, shape_offset_low, shape_scale_high, shape_offset_high;
};

void decode_effect(const effect_block &block, dual_rotary_params &p, effect_result &result);

class dual_rotary_flow {
public:
    static constexpr bool kChunked = true;
    int32_t largest_block() const { return block; }
    void apply(const dual_rotary_params &p);
    void kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *aux, float *out_l,
                float *out_r, int32_t n);
    void reset();

    dual_rotary_params params{};
    delay_ring<8192> delay_first, delay_second;
    float low_state[3][2] = {}, high_third_state[2] = {}, high_state[2][4] = {};
    float last_control[6] = {}, last_mod[8] = {}, last_tap[8] = {};
    uint32_t write_count = 0;
    int32_t block = 32;
};

using dual_rotary = effect_flow_of<dual_rotary_flow, dual_rotary_params>;

} // namespace zez2000::native_fx
