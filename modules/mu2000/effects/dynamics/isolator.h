// Internal type 28: isolator. Two state-variable filters split each channel into three bands,
// each shaped by a section, the low band delayed into line; every band with its level and kill.
#pragma once

#include "modules/mu2000/effects/framework/dsp.h"
#include "modules/mu2000/effects/framework/effect_flow.h"

namespace zez2000::native_fx {

struct isolator_params {
    float svf1_damp[2], svf1_fb[2], svf2_damp[2], svf2_fb[2];
    float svf1_in[2], svf1_norm[2];
    float hp1[2][5]; // per channel b0, b1, b2, a1, a2
    float svf1_g[2], svf1_g2[2];
    float lp1[2][5];
    float svf2_in[2], svf2_norm[2];
    float hp2[2][5];
    float svf2_g[2], svf2_g2[2];
    float lp2[2][5]; // per channel b0, a1, a2, b1, b2
    float dry_level[2], low_level[2], mid_level[2], high_level[2];
    float low_delay[2];
};

void decode_effect(const effect_block &block, isolator_params &p, effect_result &result);

class isolator_flow {
public:
    static constexpr bool kChunked = false;
    void apply(const isolator_params &p);
    void kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *aux, float *out_l,
                float *out_r, int32_t n);
    void reset();

    isolator_params params{};
    int32_t low_delay_n[2] = {5, 5};
    struct channel_state {
        float s[4];
        float hp1[4], lp1[4], hp2[4], lp2[2];
        float ring[16];
        uint32_t index;
    } state[2] = {};
};

using isolator = effect_flow_of<isolator_flow, isolator_params>;

} // namespace zez2000::native_fx
