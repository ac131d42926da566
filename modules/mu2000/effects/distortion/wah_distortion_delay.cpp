#include "modules/mu2000/effects/distortion/wah_distortion_delay.h"

#include <cmath>
#include <cstring>

#include "modules/mu2000/effects/distortion/auto_wah.h"
#include "modules/mu2000/effects/distortion/distortion_decode.h"
#include "modules/mu2000/effects/framework/kernel_builds.h"

namespace zez2000::native_fx {

void wah_distortion_delay_flow::kernel(const float *in_l, const float *in_r, const float *const[6], const float *,
                                       float *out_l, float *out_r, int32_t n)
{
    if (n <= 0)
        return;
    const wah_distortion_delay_params &p = params;
    float l[kMaxBlock], r[kMaxBlock], m[kMaxBlock], d[kMaxBlock];
    for (int32_t i = 0; i < n; ++i) {
        l[i] = round24(p.in_gain[0] * in_l[i]);
        r[i] = round24(p.in_gain[1] * in_r[i]);
    }
    float c_l[3] = {p.pre1_b0[0], p.pre1_b1[0], p.pre1_a1[0]}, c_r[3] = {p.pre1_b0[1], p.pre1_b1[1], p.pre1_a1[1]};
    run_first_order3(c_l, pre1[0], l, n);
    run_first_order3(c_r, pre1[1], r, n);
    float e_l[3] = {p.pre2_b0[0], p.pre2_b1[0], p.pre2_a1[0]}, e_r[3] = {p.pre2_b0[1], p.pre2_b1[1], p.pre2_a1[1]};
    run_first_order3(e_l, pre2[0], l, n);
    run_first_order3(e_r, pre2[1], r, n);
    for (int32_t i = 0; i < n; ++i)
        d[i] = m[i] = round24(fmadd(p.mono_mix[0], l[i], p.mono_mix[1] * r[i]));
    run_first_order3(p.detect_hp, detect_state, d, n);
    float env[kMaxBlock];
    for (int32_t i = 0; i < n; ++i) {
        env[i] = follow_level(p, hold, smooth, rectified(p.detect_gain, d[i]));
    }
    run_first_order3(p.env_lp, env_state, env, n);
    float wld[kMaxBlock], wrd[kMaxBlock];
    for (int32_t i = 0; i < n; ++i) {
        const float f = wah_frequency(round24(fmadd(p.sweep_env, env[i], p.sweep_offset)), p.sweep_floor);
        wah_filter_step(f, p.damping, p.low_feedback, m[i], band, low);
        wld[i] = wah_last[0];
        wrd[i] = wah_last[1];
        wah_last[0] = round24(fmadd(p.wah_dry_l, l[i], p.wah_band_l * band));
        wah_last[1] = round24(fmadd(p.wah_dry_r, r[i], p.wah_band_r * band));
    }
    float dv[kMaxBlock];
    for (int32_t i = 0; i < n; ++i)
        dv[i] = round24(fmadd(p.drive_mix[0], wld[i], p.drive_mix[1] * wrd[i]));
    run_first_order3(p.drive_hp, drive_hp_state, dv, n);
    run_first_order3(p.drive_lp, drive_lp_state, dv, n);
    for (int32_t i = 0; i < n; ++i)
        dv[i] = round24(p.drive_in * dv[i]);
    float clipped[kMaxBlock];
    auto_wah_kernel(p.stage_gains, p.stage_taps, dv, clipped, n);
    for (int32_t i = 0; i < n; ++i)
        clipped[i] = round24(p.drive_out * clipped[i]);
    run_first_order3(p.post_tone, post_tone_state, clipped, n);
    run_biquad(p.post_eq, post_eq_state, clipped, n);
    run_first_order3(p.post_tone2, post_tone2_state, clipped, n);
    float a[kMaxBlock], b[kMaxBlock];
    for (int32_t i = 0; i < n; ++i) {
        const float dvd = drive_last;
        drive_last = clipped[i];
        a[i] = round24(fmadd(p.delay_in_l[0], wld[i], p.delay_in_l[1] * dvd));
        b[i] = round24(fmadd(p.delay_in_r[0], wrd[i], p.delay_in_r[1] * dvd));
    }
    wah_distortion_delay_kernel(delay, p.delay, a, b, out_l, out_r, n);
}

void wah_distortion_delay_flow::reset()
{
    std::memset(pre1, 0, sizeof pre1);
    std::memset(pre2, 0, sizeof pre2);
    detect_state[0] = detect_state[1] = env_state[0] = env_state[1] = 0;
    drive_hp_state[0] = drive_hp_state[1] = drive_lp_state[0] = drive_lp_state[1] = 0;
    post_tone_state[0] = post_tone_state[1] = post_tone2_state[0] = post_tone2_state[1] = 0;
    std::memset(post_eq_state, 0, sizeof post_eq_state);
    hold = smooth = band = low = 0;
    wah_last[0] = wah_last[1] = drive_last = 0;
    delay.clear();
}

void decode_effect(const effect_block &b, wah_distortion_delay_params &p, effect_result &result)
{
    read_effect_parameters(b, result);
    const flash_image &f = b.flash;
    const record_words w = effect_record(b);
    p.in_gain[0] = 2 * w.q(0);
    p.in_gain[1] = 2 * w.q(7);
    for (int c = 0; c < 2; ++c) {
        const int o = 7 * c;
        p.pre1_b0[c] = 2 * w.q(3 + o);
        p.pre1_b1[c] = 2 * w.q(2 + o);
        p.pre1_a1[c] = 2 * w.q(1 + o);
        p.pre2_b0[c] = 4 * w.q(6 + o);
        p.pre2_b1[c] = 4 * w.q(5 + o);
        p.pre2_a1[c] = 4 * w.q(4 + o);
    }
    p.mono_mix[0] = w.q(22);
    p.mono_mix[1] = w.q(23);
    p.detect_hp[0] = 2 * w.q(26);
    p.detect_hp[1] = 2 * w.q(25);
    p.detect_hp[2] = 2 * w.q(27);
    p.detect_gain = 16 * w.q(31);
    p.hold_take = w.q(39);
    p.hold_decay = w.q(38);
    p.smooth_hold = w.q(43);
    p.smooth_sub = w.q(42);
    p.smooth_keep = w.q(41);
    p.smooth_take = w.q(44);
    p.env_lp[0] = w.q(47);
    p.env_lp[1] = w.q(46);
    p.env_lp[2] = w.q(48);
    p.sweep_env = w.q(52);
    p.sweep_offset = w.q(50);
    p.sweep_floor = w.q(62);
    p.damping = w.q(30);
    p.low_feedback = w.q(29);
    p.wah_dry_l = 4 * w.q(88);
    p.wah_band_l = 4 * w.q(89);
    p.wah_dry_r = 4 * w.q(90);
    p.wah_band_r = 4 * w.q(91);
    p.drive_mix[0] = w.q(14);
    p.drive_mix[1] = w.q(15);
    p.drive_hp[0] = 2 * w.q(18);
    p.drive_hp[1] = 2 * w.q(17);
    p.drive_hp[2] = 2 * w.q(16);
    p.drive_lp[0] = 2 * w.q(21);
    p.drive_lp[1] = 2 * w.q(20);
    p.drive_lp[2] = 2 * w.q(19);
    p.drive_in = 16 * w.q(24);
    const int gains[7] = {28, 32, 37, 45, 49, 53, 63};
    for (int k = 0; k < 7; ++k)
        p.stage_gains[k] = 16 * w.q(gains[k]);
    for (int k = 0; k < 5; ++k)
        p.stage_taps[k] = w.q(65 + k);
    p.drive_out = w.q(76);
    p.post_tone[0] = 2 * w.q(79);
    p.post_tone[1] = 2 * w.q(78);
    p.post_tone[2] = 2 * w.q(77);
    const int eq[5] = {82, 81, 80, 83, 84};
    for (int k = 0; k < 5; ++k)
        p.post_eq[k] = 2 * w.q(eq[k]);
    p.post_tone2[0] = 4 * w.q(87);
    p.post_tone2[1] = 4 * w.q(86);
    p.post_tone2[2] = 4 * w.q(85);
    p.delay_in_l[0] = 4 * w.q(34);
    p.delay_in_l[1] = 4 * w.q(33);
    p.delay_in_r[0] = 4 * w.q(36);
    p.delay_in_r[1] = 4 * w.q(35);
    stereo_delay_record &dl = p.delay;
    dl.feedback_length = w.span(96 + 14, 96 + 21);
    dl.left_length = w.span(96 + 18, 96 + 21);
    dl.right_length = w.span(96 + 15, 96 + 21);
    dl.feedback_b0 = 2 * w.q(54);
    dl.feedback_b1 = 2 * w.q(55);
    dl.feedback_a1 = 2 * w.q(56);
    dl.feedback_gain = w.q(60);
    dl.send_l = 2 * w.q(58);
    dl.send_r = 2 * w.q(59);
    dl.tap_level_l = w.q(71);
    dl.tap_level_r = w.q(73);
    dl.tap_scale_l = 4 * w.q(93);
    dl.tap_scale_r = 4 * w.q(95);
    dl.direct_l = 4 * w.q(92);
    dl.direct_r = 4 * w.q(94);
    if (b.algorithm != 49)
        return;

    const bool r26 = (b.param_row & ~4) == 2;
    const bool u = b.wet_only();
    dl.feedback_length = dl.left_length = dl.right_length = tenths_length(b.p(1));
    dl.feedback_gain = s16_q15(500 * int64_t{b.p(2)} - 32000);
    dl.tap_scale_l = dl.tap_scale_r =
        4.0f * wrap16(double(f.f32(flash_map::kDriveLevels + 4 * int64_t{b.p(3)})) * 8192.0) * 0x1p-15f;
    set_delay_feedback(dl, f);
    first_pair(p.pre1_b0, p.pre1_b1, p.pre1_a1, f, 2, 1, 28, 66);
    first_pair(p.pre2_b0, p.pre2_b1, p.pre2_a1, f, 3, 2, 46, 64);
    set_first(p.detect_hp, f, 1, 1, 0, 64);
    set_first(p.env_lp, f, 0, 0, 54, 64);
    p.detect_gain = 16.0f * s16_q15(258 * int64_t{b.p(11)});
    p.sweep_offset = s16_q15(8005 + ((3117 * int64_t{b.p(12)}) >> 4));
    p.damping = wah_resonance(b.p(13));
    set_release(p, wah_release(f, b.p(14)));
    p.mono_mix[0] = p.mono_mix[1] = u ? 0.999969482421875f : 0.707061767578125f;
    p.drive_mix[0] = p.drive_mix[1] = u ? 0.999969482421875f : 0.70709228515625f;
    const wah_weights ww = wah_weights_from(b, dry_wet_index(b, b.p(10)), b.p(4) != 0);
    p.delay_in_l[0] = p.delay_in_r[0] = ww.wah_out;
    p.delay_in_l[1] = p.delay_in_r[1] = ww.drive_out;
    p.wah_dry_l = p.wah_dry_r = ww.wah_dry;
    p.wah_band_l = p.wah_band_r = ww.wah_band;
    set_first(p.drive_hp, f, 1, 1, r26 ? 8 : 0, 64);
    set_first(p.drive_lp, f, 0, 1, r26 ? 44 : 54, 64);
    // The fixed edge: e = 2416 (rows 2 and 6) or 2160, as edge values 104 and 120 give.
    wah_drive(drive_stage(b, b.p(4), b.p(5), r26 ? 104 : 120), p.stage_gains, p.stage_taps, p.drive_out);
    set_first(p.post_tone, f, 0, 1, r26 ? 45 : 53, 64);
    set_section(p.post_eq, f, 10, 1, r26 ? 41 : 43, b.p(7) & 0xFF, 10);
    set_first(p.post_tone2, f, 2, 2, r26 ? 24 : 20, b.p(6));
}

NATIVE_FX_KERNEL_BUILDS(wah_distortion_delay_flow);

} // namespace zez2000::native_fx
