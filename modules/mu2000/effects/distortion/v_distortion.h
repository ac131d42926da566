// Internal type 15: V distortion. A mono sum through three sections, the clip-and-square
// shaper, a cubic stage, eight sections, a dry mix and the stereo delay.
#pragma once

#include "modules/mu2000/effects/distortion/stereo_delay.h"
#include "modules/mu2000/effects/framework/decode_util.h"
#include "modules/mu2000/effects/framework/effect_flow.h"

namespace zez2000::native_fx {

struct clip_shaper_config {
    float shaper_drive, square_bias, dc_rate, square_mix, shaper_level;
};
// The clip-and-square shaper; 'dc_estimate' is its one state value.
inline void v_distortion_kernel(const clip_shaper_config &k, float &dc, const float *in, float *out, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        const float a = round24(16.0f * round24(16.0f * round24(k.shaper_drive * in[i])));
        const float u = round24(k.square_bias + a);
        const float sq = u * u;
        const float s = round24(sq < kTop24 ? sq : kTop24);
        dc = fmadd(k.dc_rate, s - dc, dc);
        const float c = s - dc;
        out[i] = round24(k.shaper_level * round24(fmadd(k.square_mix, c - a, a)));
    }
}

struct v_distortion_params {
    float input_weight_l, input_weight_r;
    float pre_section_1[3], pre_section_2[5], pre_section_3[3];
    clip_shaper_config clip_shaper;
    float cubic_in, cubic_linear, cubic_cube;
    float post_level;
    float post_section_1[5], post_section_2[5];
    float post_section_3[3], post_section_4[3], post_section_5[3], post_section_6[3];
    float post_section_7[5];
    float post_section_8[3];
    float wet_scale;
    float dry_l, dry_r, wet_level;
    stereo_delay_record delay;
};

void decode_effect(const effect_block &block, v_distortion_params &p, effect_result &result);

class v_distortion_flow {
public:
    static constexpr bool kChunked = false;
    void apply(const v_distortion_params &p) { params = p; }
    void kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *aux, float *out_l,
                float *out_r, int32_t n);
    void reset();

    v_distortion_params params{};
    float pre_state[3][4] = {};
    float post_state[8][4] = {};
    float dc_estimate = 0;
    float cubic_last = 0;
    stereo_delay_state delay;
};

using v_distortion = effect_flow_of<v_distortion_flow, v_distortion_params>;

// Dry and wet weights of the V distortion family: the dry/wet curve at parameter 10.
dry_wet v_dry_and_wet(const effect_block &block);

} // namespace zez2000::native_fx
