// Internal type 7: pitch shift. Two equalised paths into two memories, each read by a
// two-tap voice whose delays follow a sawtooth and whose taps crossfade.
#pragma once

#include "modules/mu2000/effects/framework/dsp.h"
#include "modules/mu2000/effects/framework/effect_flow.h"

namespace zez2000::native_fx {

struct pitch_shift_params {
    float input_first_l, input_second_l, input_second_r;
    float eq_b1[6], eq_b2[6], eq_c1[6], eq_c2[6], eq_b0[6]; // path 1 sections 0-2, then path 2
    int32_t grain_delay_a[2], grain_delay_b[2];
    float grain_depth_a[2], grain_depth_b[2];
    float sweep_offset[2], sweep_scale[2];
    float window_offset_a[2], window_offset_b[2];
    float window_scale_a[2], window_scale_b[2];
    float line_first_f1, line_first_f2, feedback_first;
    float line_second_f2, feedback_second;
    float wet_first_v1, wet_first_v2, wet_second_v1, wet_second_v2;
    float out_l_in, out_l_f1, out_l_f2, out_l_wet;
    float out_r_in, out_r_f2, out_r_f1, out_r_wet;
};

void decode_effect(const effect_block &block, pitch_shift_params &p, effect_result &result);

struct pitch_voice {
    int32_t delay_a, delay_b;
    float depth_a, depth_b;
    float sweep_offset, sweep_scale;
    float window_offset_a, window_offset_b;
    float window_scale_a, window_scale_b;
};

class pitch_shift_flow {
public:
    static constexpr bool kChunked = true;
    int32_t largest_block() const { return chunk_size; }
    void apply(const pitch_shift_params &p);
    void kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *aux, float *out_l,
                float *out_r, int32_t n);
    void reset();

    delay_ring<32768> delay_first, delay_second;
    uint32_t write_count = 0;
    float sections[2][3][5] = {};
    float states[2][3][4] = {};
    pitch_voice voice[2] = {};
    pitch_shift_params params{};
    uint8_t feedback_first_on = 0, feedback_second_on = 0, voice_first_needed = 0, voice_second_needed = 0;
    int32_t chunk_size = 32;
    float last_control[2] = {};

private:
    void run_voice(int k, const delay_ring<32768> &X, const float *V, float *out, int32_t n) const;
};

// The apply step: copies the record into the flow and derives its flags and chunk size.
void pitch_shift_setup(pitch_shift_flow &flow, const pitch_shift_params &p);

using pitch_shift = effect_flow_of<pitch_shift_flow, pitch_shift_params>;

} // namespace zez2000::native_fx
