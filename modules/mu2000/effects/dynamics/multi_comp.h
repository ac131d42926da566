// Internal type 21: three-band compressor. Two one-pole crossovers split each channel into
// bands that sum back to the input; per band an envelope with a program-dependent release
// and a gain curve from the aux memory; the sum passes an output curve one sample late.
#pragma once

#include "modules/mu2000/effects/framework/effect_flow.h"

namespace zez2000::native_fx {

struct multi_comp_params {
    float in_gain[2];
    float hp_b0[2], hp_b1[2], hp_a1[2];
    float xover1_coef[2], xover1_keep[2], xover2_coef[2], xover2_keep[2];
    float band_detect[6];
    float band_level_l[3], band_level_r[3];
    float shape_scale[2];
    int32_t shape_base[2];
    float out_gain1[2], out_gain2[2];
    float release_decay;
    float env_take[3], env_sub[3], acc_step[3], acc_grow[3];
    float release_scale[3], attack[3], env_keep[3], gain_slope[3], gain_base[3];
};

void decode_effect(const effect_block &block, multi_comp_params &p, effect_result &result);

class multi_comp_flow {
public:
    static constexpr bool kChunked = false;
    void apply(const multi_comp_params &p) { params = p; }
    void kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *aux, float *out_l,
                float *out_r, int32_t n);
    void reset();

    multi_comp_params params{};
    float x1[2] = {}, y1[2] = {};
    float low[2] = {}, mid[2] = {};
    float envelope[3] = {}, accumulator[3] = {};
    float last_sum[2] = {};
};

using multi_comp = effect_flow_of<multi_comp_flow, multi_comp_params>;

} // namespace zez2000::native_fx
