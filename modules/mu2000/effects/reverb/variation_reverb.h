// Internal type 6: a mono reverb with stereo output: a recirculating pre-delay line, a tone
// section, two input diffusers, four damped combs, and per channel five taps, two output
// diffusers and the dry mix.
#pragma once

#include "modules/mu2000/effects/framework/effect_flow.h"
#include "modules/mu2000/effects/reverb/reverb_tables.h"

namespace zez2000::native_fx {

struct variation_reverb_params {
    float mix_gain_l, mix_gain_r;
    float input_high_pass[3]; // b0, b1, a1
    float input_low_pass[3];
    int32_t recirc_delay;
    float recirc_gain;
    float tone_gain;
    float tone[3];
    int32_t in_diffuser_length[2];
    float in_diffuser_a[2], in_diffuser_b[2], in_diffuser_c[2], in_diffuser_d[2];
    int32_t comb_length[4];
    float comb_b0[4], comb_b1[4], comb_a1[4];
    float comb_input[4];
    int32_t tap_delay_l[5], tap_delay_r[5];
    float tap_gain_l[5], tap_gain_r[5];
    int32_t out_diffuser_length[4]; // L1, L2, R1, R2
    float out_diffuser_a[4], out_diffuser_b[4], out_diffuser_c[4], out_diffuser_d[4];
    float dry_gain[2];
    float wet_gain[2];
};

void decode_effect(const effect_block &block, variation_reverb_params &p, effect_result &result);

class variation_reverb_flow {
public:
    static constexpr bool kChunked = true;
    variation_reverb_flow();
    int32_t largest_block() const { return block; }
    void apply(const variation_reverb_params &p);
    void kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *aux, float *out_l,
                float *out_r, int32_t n);
    void reset();

    delay_ring<16384> input_line;
    delay_ring<8192> comb_line[4];
    delay_ring<2048> in_diffuser_line[2];
    delay_ring<2048> out_diffuser_line[4];
    uint32_t write_count = 0;
    variation_reverb_params params{};
    first_order_state high_pass_state{}, low_pass_state{}, tone_state{};
    float comb_read[4] = {}, comb_out[4] = {};
    uint8_t recirc_on = 0;
    int32_t block = 32;
};

using variation_reverb = effect_flow_of<variation_reverb_flow, variation_reverb_params>;

} // namespace zez2000::native_fx
