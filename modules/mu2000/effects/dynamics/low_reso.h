// Internal type 27: low reso. Per channel a staircase resolution reducer (its curve in the
// aux memory) between two biquads, then a resonator line with filtered feedback swept by
// LFO 0, and a wet mix scaled by LFO 2.
#pragma once

#include "modules/mu2000/effects/framework/dsp.h"
#include "modules/mu2000/effects/framework/effect_flow.h"

namespace zez2000::native_fx {

struct low_reso_params {
    float in_gain[2];
    float pre_eq[2][5]; // per channel b0, b1, b2, a1, a2
    float crush_in[2], crush_scale[2], crush_base[2], crush_out[2];
    float tone_eq[2][5];
    float post_gain[2], dry_gain[2], wet_gain[2], trem_depth[2], trem_base[2];
    float wet_direct[2], wet_comb[2];
    float comb_filter[2][3]; // per channel b0, b1, a1
    float ring_in[2], ring_feedback[2], mod_depth[2];
    int32_t delay_length[2];
};

void decode_effect(const effect_block &block, low_reso_params &p, effect_result &result);

class low_reso_flow {
public:
    static constexpr bool kChunked = false;
    void apply(const low_reso_params &p) { params = p; }
    void kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *aux, float *out_l,
                float *out_r, int32_t n);
    void reset();

    low_reso_params params{};
    delay_ring<65536> line[2];
    struct channel_state {
        float pre[4], tone[4], comb[2], last_in, last_res;
    } state[2] = {};
    uint32_t counter = 0;
};

using low_reso = effect_flow_of<low_reso_flow, low_reso_params>;

} // namespace zez2000::native_fx
