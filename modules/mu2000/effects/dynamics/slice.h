// Internal type 29: slice. A free-running phase reads a gate pattern, a pan shape and an
// amplitude shape from the aux memory; the gate, split by the pan shape and smoothed, gates
// each equalised channel before two clipping stages and the dry mix.
#pragma once

#include "modules/mu2000/effects/framework/effect_flow.h"

namespace zez2000::native_fx {

struct slice_params {
    float in_gain[2];
    float low_b0[2], low_b1[2], low_a1[2];
    float high_b0[2], high_b1[2], high_a1[2];
    float eq_gain[2];
    float phase_step;
    float table_span;
    int32_t table_centre[4];
    float shape_offset, pattern_offset, pan_scale, pan_total, amp_base, amp_depth;
    float amp_smooth[3]; // b0, b1, a1
    float pattern_scale, pattern_mix, gate_floor;
    float gate_b0[2], gate_b1[2], gate_a1[2];
    float route_gain[4];
    float clip_gain1[2], clip_gain2[2], clip_out[2];
    float dry_gain[2], wet_gain[2];
};

void decode_effect(const effect_block &block, slice_params &p, effect_result &result);

class slice_flow {
public:
    static constexpr bool kChunked = false;
    void apply(const slice_params &p) { params = p; }
    void kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *aux, float *out_l,
                float *out_r, int32_t n);
    void reset();

    slice_params params{};
    float low_state[2][2] = {}, high_state[2][2] = {}, gate_state[2][2] = {}, amp_state[2] = {};
    int32_t phase = 0;
};

using slice = effect_flow_of<slice_flow, slice_params>;

} // namespace zez2000::native_fx
