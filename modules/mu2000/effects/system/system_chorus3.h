// System chorus kind 3: four modulated taps over two short memories with per-tap feedback;
// taps 1 and 2 feed the left output, taps 3 and 4 the right.
#pragma once

#include "modules/mu2000/effects/framework/coefficients.h"
#include "modules/mu2000/effects/framework/dsp.h"
#include "modules/mu2000/effects/framework/effect_flow.h"

namespace zez2000::native_fx {

// Holds decoded values and no running state. Arrays of four have one entry per tap, while the
// feedback gains arrive as two pairs, for taps 1-2 and 3-4.
struct system_chorus3_params {
    float in_gain[2];
    float low_b1[2], low_fb[2], low_b0[2];
    float high_b1[2], high_fb[2], high_b0[2];
    uint32_t delay[4];
    int32_t use_memory_2[4];
    float depth[4];
    float send_l, send_r;
    float feedback_12[2];
    float send_r2;
    float feedback_34[2];
    float tap_mix[4];
    float out_scale[2];
};

void decode_system(const system_effect_block &block, system_chorus3_params &p, system_effect_result &result);

class system_chorus3_flow {
public:
    static constexpr bool kChunked = true;
    // The limit is a member rather than a constant, so it can differ between settings; it starts
    // at 32.
    int32_t largest_block() const { return block; }
    void apply(const system_chorus3_params &p);
    void kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *aux, float *out_l,
                float *out_r, int32_t n);
    void reset();

    // One write position serves both memories, so they must be written in step and advanced
    // together.
    delay_ring<4096> memory_1, memory_2;
    uint32_t write_pos = 0;
    filter_cascade_state eq_l{}, eq_r{};
    float in_gain[2] = {};
    uint32_t delay[4] = {};
    uint8_t use_memory_2[4] = {};
    float depth[4] = {};
    float send_l = 0, send_r = 0, send_r2 = 0;
    float feedback[4] = {};
    uint8_t feedback_on[4] = {};
    float tap_mix[4] = {};
    float dry[2] = {};
    float out_scale[2] = {};
    int32_t block = 32;
    float tap4_prev = 0;

private:
    // Being const, it can neither write the memories nor move write_pos; it hands its result back
    // through out and leaves state changes to its caller.
    void tap(int k, const float *control, float *out, int32_t n) const;
};

using system_chorus3 = system_flow_of<system_chorus3_flow, system_chorus3_params>;

} // namespace zez2000::native_fx
