// Internal type 3: early reflections and echo. A mono, filtered and diffused input feeds a
// long tap line with a damped recirculation; each side sums nine taps, takes the other side's
// sum a little later, passes one diffuser and mixes with its dry input, the wet one sample late.
#pragma once

#include "modules/mu2000/effects/framework/effect_flow.h"
#include "modules/mu2000/effects/reverb/reverb_tables.h"

namespace zez2000::native_fx {

struct early_reflection_params {
    float mix_gain_l, mix_gain_r;
    float input_high_pass[3]; // b0, b1, a1
    float mid_gain;
    float input_low_pass[3];
    int32_t in_diffuser_length[2];
    float in_diffuser_a[2], in_diffuser_b[2], in_diffuser_c[2], in_diffuser_d[2];
    int32_t recirc_delay;
    float recirc_damping[3];
    float line_gain;
    float recirc_gain;
    int32_t tap_delay_l[9], tap_delay_r[9];
    float tap_gain_l[9], tap_gain_r[9];
    int32_t cross_delay[2];
    float cross_gain[2];
    float tap_sum_gain[2];
    int32_t out_diffuser_length[2];
    float out_diffuser_a[2], out_diffuser_b[2], out_diffuser_c[2], out_diffuser_d[2];
    float dry_gain[2];
    float wet_gain[2];
};

void decode_effect(const effect_block &block, early_reflection_params &p, effect_result &result);

class early_reflection_flow {
public:
    static constexpr bool kChunked = true;
    early_reflection_flow();
    int32_t largest_block() const { return block; }
    void apply(const early_reflection_params &p);
    void kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *aux, float *out_l,
                float *out_r, int32_t n);
    void reset();

    delay_ring<65536> tap_line;
    delay_ring<1024> in_diffuser_line[2];
    delay_ring<1024> out_diffuser_line[2];
    delay_ring<256> tap_sum_line[2];
    uint32_t write_count = 0;
    early_reflection_params params{};
    first_order_state high_pass_state{}, low_pass_state{}, recirc_state{};
    float wet_prev[2] = {};
    uint8_t recirc_on = 0;
    int32_t block = 32;
};

using early_reflection = effect_flow_of<early_reflection_flow, early_reflection_params>;

} // namespace zez2000::native_fx
