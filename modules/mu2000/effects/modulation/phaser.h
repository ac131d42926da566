// Internal type 2: phaser. Per channel an input gain and two sections, then two chains of six
// all-pass stages swept by LFO 0, with taps, cross-feeds and feedback.
#pragma once

#include "modules/mu2000/effects/framework/effect_flow.h"

namespace zez2000::native_fx {

// The all-pass coefficient from a rounded sweep value m: (m fl15(m)) squared less the bias.
inline float all_pass_coefficient(float m, float bias)
{
    const float m2 = round24(m * fl15(m));
    return fl15(round24(m2 * fl15(m2) - bias));
}

// Six first-order all-passes, y[n] = x[n-1] + a (x[n] - y[n-1]): s holds the chain input and
// the six stage outputs of the previous sample and takes this sample's.
inline void all_pass_chain(float s[7], float a, float x)
{
    float prev_new = x;
    for (int k = 1; k <= 6; ++k) {
        const float t = fmadd(a, prev_new, -(s[k] * a));
        const float y = round24(s[k - 1] + t);
        s[k - 1] = prev_new;
        prev_new = y;
    }
    s[6] = prev_new;
}

struct phaser_params {
    float input_gain[2];
    float s1_b1[2], s1_f[2], s1_b0[2];
    float s2_b1[2], s2_f[2], s2_b0[2];
    float r_phase_offset;
    float sweep_depth[2], sweep_offset[2];
    float taps_a[5], taps_b[5]; // stages 2-6
    float bias[2];
    float left_out[4];   // tap A, tap B, chain B stage 1, chain B stage 5
    float chain_a_in[4]; // filtered L, filtered R, tap A, tap B
    float chain_b_in[3]; // filtered R, tap B, tap A
    float dry[2], wet[2];
};

void decode_effect(const effect_block &block, phaser_params &p, effect_result &result);

class phaser_flow {
public:
    static constexpr bool kChunked = false;
    void apply(const phaser_params &p) { params = p; }
    void kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *aux, float *out_l,
                float *out_r, int32_t n);
    void reset();

    phaser_params params{};
    float input_state[2][4] = {}; // previous input, section-1 output (twice), section-2 output
    float A[7] = {}, B[7] = {};   // previous chain input and stage outputs
};

using phaser = effect_flow_of<phaser_flow, phaser_params>;

} // namespace zez2000::native_fx
