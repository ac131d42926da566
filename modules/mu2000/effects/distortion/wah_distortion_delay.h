// Internal type 13: an envelope wah on a mono mix, a drive section and the stereo delay.
#pragma once

#include "modules/mu2000/effects/distortion/stereo_delay.h"
#include "modules/mu2000/effects/framework/effect_flow.h"

namespace zez2000::native_fx {

// Everything here is a setting. apply overwrites the whole struct in one copy, so a value that
// must survive from one kernel call to the next belongs in the flow's own fields, not here.
struct wah_distortion_delay_params {
    float in_gain[2];
    float pre1_b0[2], pre1_b1[2], pre1_a1[2];
    float pre2_b0[2], pre2_b1[2], pre2_a1[2];
    float mono_mix[2];
    float detect_hp[3];
    float detect_gain;
    float hold_take, hold_decay;
    float smooth_hold, smooth_sub, smooth_keep, smooth_take;
    float env_lp[3];
    float sweep_env, sweep_offset, sweep_floor;
    float damping, low_feedback;
    float wah_dry_l, wah_band_l, wah_dry_r, wah_band_r;
    float drive_mix[2];
    float drive_hp[3], drive_lp[3];
    float drive_in;
    float stage_gains[7], stage_taps[5];
    float drive_out;
    float post_tone[3];
    float post_eq[5];
    float post_tone2[3];
    float delay_in_l[2], delay_in_r[2];
    stereo_delay_record delay;
};

void decode_effect(const effect_block &block, wah_distortion_delay_params &p, effect_result &result);

class wah_distortion_delay_flow {
public:
    static constexpr bool kChunked = false;
    // Only the settings change. Filter memories, envelope and delay state are left alone, so a new
    // parameter set takes over from the signal already in progress.
    void apply(const wah_distortion_delay_params &p) { params = p; }
    void kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *aux, float *out_l,
                float *out_r, int32_t n);
    void reset();

    wah_distortion_delay_params params{};
    float pre1[2][2] = {}, pre2[2][2] = {};
    // Filter memory is sized by coefficient count: each set of three coefficients has two floats,
    // and the five of post_eq have four. A longer filter needs its state enlarged with it.
    float detect_state[2] = {}, env_state[2] = {}, drive_hp_state[2] = {}, drive_lp_state[2] = {};
    float post_tone_state[2] = {}, post_tone2_state[2] = {}, post_eq_state[4] = {};
    float hold = 0, smooth = 0, band = 0, low = 0;
    float wah_last[2] = {}, drive_last = 0;
    stereo_delay_state delay;
};

using wah_distortion_delay = effect_flow_of<wah_distortion_delay_flow, wah_distortion_delay_params>;

} // namespace zez2000::native_fx
