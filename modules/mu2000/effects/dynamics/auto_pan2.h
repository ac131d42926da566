// Internal type 26: auto pan 2. Equalised input into two delay lines; an own LFO reads two
// waves from the aux memory at per-channel phase offsets, and the resulting curves set each
// output's amplitude and, in the Doppler modes, sweep its delay.
#pragma once

#include "modules/mu2000/effects/framework/dsp.h"
#include "modules/mu2000/effects/framework/effect_flow.h"

namespace zez2000::native_fx {

struct auto_pan2_params {
    float in_gain[2];
    float low_shelf[2][3]; // per channel b0, b1, f
    float peaking[2][5];   // per channel b0, b1, b2, c1, c2
    float high_shelf[2][3];
    float lfo_step, lfo_fine_step;
    float phase_offset[4]; // first wave L, R; second wave L, R
    float half_width;
    int32_t table_centre[4];
    float first_weight, second_weight;
    float curve_scale[2], curve_offset[2];
    float curve_gain;
    float sweep_depth[2], amp_depth[2];
    int32_t base_delay[2];
    int32_t stereo_input;
    float first_line_weight[2]; // of L, of R
    float second_line_weight;   // of R
    float level[2];
};

void decode_effect(const effect_block &block, auto_pan2_params &p, effect_result &result);

class auto_pan2_flow {
public:
    static constexpr bool kChunked = true;
    void apply(const auto_pan2_params &p);
    int32_t largest_block() const { return block_; }
    void kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *aux, float *out_l,
                float *out_r, int32_t n);
    void reset();

    auto_pan2_params params{};
    delay_ring<8192> line[2];
    float low_state[2][2] = {}, high_state[2][2] = {}, peak_state[2][4] = {};
    float last_curve[2] = {};
    int32_t phase = 0;
    uint32_t counter = 0;

private:
    int32_t block_ = kMaxBlock; // 1 where a tap could reach its own chunk or around a line
};

using auto_pan2 = effect_flow_of<auto_pan2_flow, auto_pan2_params>;

} // namespace zez2000::native_fx
