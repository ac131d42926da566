// Internal type 18: chorus 3. Per channel an input cascade; two short lines read by four
// swept taps (controls 2-5), some of them fed back.
#pragma once

#include "modules/mu2000/effects/framework/coefficients.h"
#include "modules/mu2000/effects/framework/dsp.h"
#include "modules/mu2000/effects/framework/effect_flow.h"

namespace zez2000::native_fx {

struct chorus3_params {
    float input_gain[2];
    float a_b1[2], a_f[2], a_b0[2];
    float b_b1[2], b_b2[2], b_c1[2], b_c2[2], b_b0[2];
    float c_b1[2], c_f[2], c_b0[2];
    int32_t tap_delay[4];
    int32_t tap_line[4];
    float tap_depth[4];
    float line_a_in[4];  // filtered L, filtered R, tap 0, tap 1
    float line_b_in[3];  // filtered R, tap 2, tap 3
    float out_weight[4]; // taps 0, 1 (left), 2, 3 (right)
    float dry[2], wet[2];
};

void decode_effect(const effect_block &block, chorus3_params &p, effect_result &result);

class chorus3_flow {
public:
    static constexpr bool kChunked = true;
    chorus3_flow();
    int32_t largest_block() const { return block; }
    void apply(const chorus3_params &p);
    void kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *aux, float *out_l,
                float *out_r, int32_t n);
    void reset();

    delay_ring<4096> line_a, line_b;
    uint32_t counter = 0;
    filter_cascade_state eq[2] = {};
    chorus3_params params{};
    uint8_t selector[4] = {}, feedback_on[4] = {};
    int32_t block = 32;
    float control_last[6] = {};

private:
    void read_tap(int k, const float *M, float *out, int32_t n) const;
};

using chorus3 = effect_flow_of<chorus3_flow, chorus3_params>;

} // namespace zez2000::native_fx
