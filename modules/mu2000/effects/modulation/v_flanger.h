// Internal type 20: V flanger. An internal triangle sweep looks up the delay time in a curve
// table of the aux memory; the delayed signal passes a damping filter, a swept all-pass and
// an output section; the line is fed through a soft saturation.
#pragma once

#include "modules/mu2000/effects/framework/coefficients.h"
#include "modules/mu2000/effects/framework/dsp.h"
#include "modules/mu2000/effects/framework/effect_flow.h"

namespace zez2000::native_fx {

struct v_flanger_params {
    float input_gain[2];
    float a_b0[2], a_b1[2], a_f[2];
    float b_b0[2], b_b1[2], b_b2[2], b_c1[2], b_c2[2];
    float c_b0[2], c_b1[2], c_f[2];
    float rate_factor, rate_scale, r_phase_offset;
    float sweep_offset[2], sweep_depth[2], smoothing;
    float table_offset;
    int32_t table_base[2];
    float table_depth;
    float delay_scale[2];
    float damping_gain[2], damping[2];
    float all_pass_depth[2];
    float feedback[2], delay_gain[2];
    float out_b0[2], out_b1[2], out_f[2];
    float all_pass_offset, wet, dry;
};

void decode_effect(const effect_block &block, v_flanger_params &p, effect_result &result);

class v_flanger_flow {
public:
    static constexpr bool kChunked = false;
    v_flanger_flow();
    void apply(const v_flanger_params &p);
    void kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *aux, float *out_l,
                float *out_r, int32_t n);
    void reset();

    v_flanger_params params{};
    delay_ring<8192> line[2];
    filter_cascade_state eq[2] = {};
    struct channel_state {
        float sweep, table_last, damping, all_pass, output;
    } state[2] = {};
    int32_t phase = 0;
    uint32_t counter = 0;
};

using v_flanger = effect_flow_of<v_flanger_flow, v_flanger_params>;

} // namespace zez2000::native_fx
