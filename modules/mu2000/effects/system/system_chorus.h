// System chorus kind 0 (chorus, celeste, flanger, symphonic): a four-tap modulated delay over
// one or two memories, with a two-shelf input equaliser and optional feedback. Wet only.
#pragma once

#include "modules/mu2000/effects/framework/dsp.h"
#include "modules/mu2000/effects/framework/effect_flow.h"

namespace zez2000::native_fx {

class system_chorus_flow final : public dual_build_flow {
public:
    system_chorus_flow();
    void configure_system(const system_effect_block &block, system_effect_result &result) override;
    MODULES_PLAIN_KERNEL void process_plain(const float *in_l, const float *in_r, const float *const controls[6],
                                            const float *aux, float *out_l, float *out_r, int32_t n) override;
    MODULES_FMA_KERNEL void process_avx2(const float *in_l, const float *in_r, const float *const controls[6],
                                         const float *aux, float *out_l, float *out_r, int32_t n) override;
    void reset() override;
    // Tap t reads control t, when on.
    uint8_t full_controls() const override
    {
        return uint8_t(tap_on[0] | tap_on[1] << 1 | tap_on[2] << 2 | tap_on[3] << 3);
    }

    // Decoded parameters.
    float in_gain[2] = {};
    float low_b1[2] = {}, low_fb[2] = {}, low_b0[2] = {};
    float high_b1[2] = {}, high_fb[2] = {}, high_b0[2] = {};
    float send_l = 0, send_r = 0;
    float feedback_1 = 0;
    float send_r2 = 0;
    float feedback_2 = 0;
    float depth[4] = {};
    int32_t stereo_mode = 0;
    int32_t delay[4] = {};
    float mix_l[3] = {}; // taps 1, 2, 3
    float mix_r[3] = {}; // taps 4 (one sample late), 3, 2
    // Run-time state.
    uint8_t stereo = 0;
    uint8_t tap_on[4] = {1, 0, 0, 1};
    uint8_t write_first = 0;
    int32_t block = 32;
    uint32_t write_pos = 0;
    float tap4_prev = 0;
    float eq_u[2] = {}, eq_m[2] = {}, eq_o[2] = {};
    delay_ring<16384> memory_1, memory_2;
    bool one_sample = false; // a sample or a section at a time (the lane loops' twin)
    // Whether the equalisers' lanes run on the scaled grid (otherwise on the unit grid).
    bool equalisers_scalable() const;

private:
    template <class F, class G>
    void equalisers(const float *ul, const float *ur, float *ol, float *orr, int32_t n);
    template <class F>
    void run(const float *in_l, const float *in_r, const float *const controls[6], float *out_l, float *out_r,
             int32_t n);
    template <class F>
    void write_step(const float *P, const float *Q, const float *T1, const float *T4, int32_t k, int32_t c);
    template <class F>
    void tap_step(const float *const controls[6], float *const T[4], int32_t k, int32_t c);
};

} // namespace zez2000::native_fx
