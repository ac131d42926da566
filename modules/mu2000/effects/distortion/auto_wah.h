// Internal type 4: auto wah. A state-variable filter per channel swept by LFO 0, by an
// envelope follower or by both, then an optional mono drive with its equaliser, and a mix
// of the drive and the (one sample late) wah signals. Also the drive's clipper, which the
// wah distortion delay reuses.
#pragma once

#include "modules/mu2000/effects/distortion/distortion.h"
#include "modules/mu2000/effects/framework/effect_flow.h"

namespace zez2000::native_fx {

// Seven stage gains, five taps over the last five stages.
inline void auto_wah_kernel(const float g[7], const float t[5], const float *in, float *out, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        out[i] = round24(clipper_sum<3>(g, t, in[i]));
}

// The wah filter's frequency coefficient from a rounded sweep value s over the floor.
inline float wah_frequency(float s, float floor)
{
    s = round24(s * fl15(s));
    return fl15(round24(fmadd(fl15(s), s, floor)));
}

// One step of the wah's state-variable filter on x at frequency coefficient f.
inline void wah_filter_step(float f, float damping, float low_feedback, float x, float &band, float &low)
{
    const float h = round24(fmadd(-low_feedback, low, fmadd(damping, band, x)));
    band = round24(fmadd(f, h, band));
    low = round24(fmadd(f, band, low));
}

struct auto_wah_params {
    float in_gain[2];
    float pre1_b0[2], pre1_b1[2], pre1_a1[2];
    float pre2_b0[2], pre2_b1[2], pre2_a1[2];
    float detect_mix[2];
    float detect_hp[3];
    float detect_gain;
    float hold_take, hold_decay;
    float smooth_hold, smooth_sub, smooth_keep, smooth_take;
    float env_lp[3];
    float sweep_env, sweep_lfo, sweep_offset, sweep_floor;
    float damping[2], low_feedback[2];
    float wah_dry[2], wah_band[2];
    float drive_mix[2];
    float drive_hp[3], drive_lp[3];
    float drive_in;
    float stage_gains[7], stage_taps[5];
    float drive_out;
    float post_eq_a[5], post_eq_b[5], post_eq_c[5];
    float out_drive_l, out_wah_l, out_drive_r, out_wah_r;
};

void decode_effect(const effect_block &block, auto_wah_params &p, effect_result &result);

class auto_wah_flow {
public:
    static constexpr bool kChunked = false;
    void apply(const auto_wah_params &p) { params = p; }
    void kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *aux, float *out_l,
                float *out_r, int32_t n);
    void reset();

    auto_wah_params params{};
    float pre1[2][2] = {}, pre2[2][2] = {};
    float detect_state[2] = {}, env_state[2] = {}, drive_hp_state[2] = {}, drive_lp_state[2] = {};
    float post_state[3][4] = {};
    float hold = 0, smooth = 0;
    float band[2] = {}, low[2] = {};
    float wah_last[2] = {};
};

using auto_wah = effect_flow_of<auto_wah_flow, auto_wah_params>;

} // namespace zez2000::native_fx
