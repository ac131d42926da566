// Internal type 16: two independent distortion channels (input sections, the multi-stage
// clipper, three biquads and a dry/wet mix).
#pragma once

#include "modules/mu2000/effects/framework/effect_flow.h"

namespace zez2000::native_fx {

struct stereo_distortion_params {
    float in_gain[2];
    float pre1_b0[2], pre1_b1[2], pre1_a1[2];
    float pre2_b0[2], pre2_b1[2], pre2_a1[2];
    float clip_gains_l[8], clip_gains_r[8];
    float clip_weights_l[5], clip_weights_r[5];
    float post_gain[2];
    float post_eq_a[10], post_eq_b[10], post_eq_c[10]; // per coefficient b0, b1, b2, a1, a2: left, right
    float dry_level[2], wet_level[2];
};

void decode_effect(const effect_block &block, stereo_distortion_params &p, effect_result &result);

class stereo_distortion_flow {
public:
    static constexpr bool kChunked = false;
    void apply(const stereo_distortion_params &p) { params = p; }
    void kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *aux, float *out_l,
                float *out_r, int32_t n);
    void reset();

    stereo_distortion_params params{};
    struct channel_state {
        float pre1[2], pre2[2], post[3][4];
    } state[2] = {};
};

using stereo_distortion = effect_flow_of<stereo_distortion_flow, stereo_distortion_params>;

} // namespace zez2000::native_fx
