// Internal type 17: distortion into a rotary speaker. A mono clipper with its sections, two
// equalised paths written into two memories, and four taps swept in delay and amplitude by
// LFOs 0-3.
#pragma once

#include "modules/mu2000/effects/framework/dsp.h"
#include "modules/mu2000/effects/framework/effect_flow.h"

namespace zez2000::native_fx {

struct distortion_rotary_params {
    float input_weight_l, input_weight_r;
    float pre_section_1[3], pre_section_2[3];
    float clip_gains[8], clip_weights[5];
    float clip_level;
    float post_section_1[5], post_section_2[5], post_section_3[5];
    float split_gain_a, split_gain_b;
    float eq_a_1[5], eq_a_2[5], eq_b_1[5], eq_b_2[5];
    float write_gain_a, write_gain_b;
    int32_t tap_delay[4];
    int32_t tap_second[4];
    float tap_depth[4], tap_am[4];
    float out_mix_l[5]; // taps 0-3, path A
    float out_mix_r[5]; // taps 0-3, path B
};

void decode_effect(const effect_block &block, distortion_rotary_params &p, effect_result &result);

class distortion_rotary_flow {
public:
    static constexpr bool kChunked = true;
    int32_t largest_block() const { return block; }
    void apply(const distortion_rotary_params &p);
    void kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *aux, float *out_l,
                float *out_r, int32_t n);
    void reset();

    delay_ring<8192> memory_1, memory_2;
    distortion_rotary_params params{};
    float pre_state[2][2] = {}, post_state[3][4] = {}, eq_state[4][4] = {};
    float post_last = 0;
    float control_last[4] = {};
    uint32_t write = 0;
    int32_t block = 32;
};

using distortion_rotary = effect_flow_of<distortion_rotary_flow, distortion_rotary_params>;

} // namespace zez2000::native_fx
