// System chorus kind 2: per channel a small pitch shifter, two swept taps crossfaded along
// the LFO ramp.
#pragma once

#include "modules/mu2000/effects/framework/dsp.h"
#include "modules/mu2000/effects/framework/effect_flow.h"

namespace zez2000::native_fx {

// Settings for one channel's two taps. Tap A moves by depth_a times the control value itself, tap
// B by depth_b times a clamped ramp built from fade_slope and fade_offset.
struct detune_voice {
    int32_t delay_a, delay_b;
    float depth_a, depth_b;
    float fade_offset, fade_slope;
    float gain_offset[2]; // taps A, B
    float gain_scale[2];
};

struct system_detune_params {
    float in_gain[2];
    detune_voice voice[2];
    float out_gain[2];
};

void decode_system(const system_effect_block &block, system_detune_params &p, system_effect_result &result);

class system_detune_flow {
public:
    static constexpr bool kChunked = true;
    // Either 32 or 1, as apply decides. A longer chunk would overwrite samples the taps still
    // need, because kernel writes its whole input before reading.
    int32_t largest_block() const { return block; }
    void apply(const system_detune_params &p);
    void kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *aux, float *out_l,
                float *out_r, int32_t n);
    void reset();

    delay_ring<8192> memory_1, memory_2;
    uint32_t write_pos = 0;
    detune_voice voice[2] = {};
    float in_gain[2] = {}, out_gain[2] = {};
    // Each channel's last mixed tap sample, which becomes the first output of the next chunk.
    float tap_prev[2] = {};
    int32_t block = 32;
};

using system_detune = system_flow_of<system_detune_flow, system_detune_params>;

} // namespace zez2000::native_fx
