/*
 * Runs a mono distortion into a stereo delay and decodes the parameters for both. The kernel mixes
 * the inputs to mono, derives a gain from the signal's level, applies it, clips and equalises the
 * result, then blends it with each dry input ahead of the delay. Stages work on whole blocks in
 * local arrays, while the filter, follower, smoother and delay states live in the flow and carry
 * over between calls, so blocks must arrive in order. decode_effect loads the record first and
 * then lets algorithms 1 and 2 overwrite what their parameters control.
 */
#include "modules/mu2000/effects/distortion/distortion_delay.h"

#include <cmath>
#include <cstring>

#include "modules/mu2000/effects/distortion/distortion_decode.h"
#include "modules/mu2000/effects/framework/kernel_builds.h"

namespace zez2000::native_fx {

void distortion_delay_flow::kernel(const float *in_l, const float *in_r, const float *const[6], const float *,
                                   float *out_l, float *out_r, int32_t n)
{
    if (n <= 0)
        return;
    const distortion_delay_params &p = params;
    // The work arrays hold kMaxBlock samples and nothing here splits the input, so n must not
    // exceed kMaxBlock.
    float m[kMaxBlock], env[kMaxBlock];
    mix_to_mono(p.mono_mix[0], p.mono_mix[1], in_l, in_r, m, n);
    run_first_order3(p.input_tone, input_tone_state, m, n);
    // Runs sample by sample because hold and smooth feed from one sample to the next. The follower
    // sees the signal after main_level, so that level also shifts where the gain curve acts.
    for (int32_t i = 0; i < n; ++i) {
        m[i] = round24(p.main_level * m[i]);
        env[i] = round24(p.curve_gain * follow_level(p, hold, smooth, rectified(p.detect_gain, m[i])));
    }
    float g[kMaxBlock], y[kMaxBlock];
    // The smoother uses the two previous curve values, never the current one, so the gain trails
    // the level by at least one sample.
    distortion_shaper_kernel(p.shaper, shaper_state, env, g, n);
    for (int32_t i = 0; i < n; ++i)
        y[i] = round24(fmadd(p.main_poly[0], g[i] * m[i], p.main_poly[1] * m[i]));
    run_first_order3(p.main_tone, main_tone_state, y, n);
    float yd[kMaxBlock];
    // Delays the signal by one sample, with last bridging the blocks: y of 1, 2, 3 after a reset
    // gives 0, 1, 2 and leaves 3 for the next call.
    for (int32_t i = 0; i < n; ++i) {
        yd[i] = last;
        last = y[i];
    }
    float wet[kMaxBlock];
    distortion_kernel(p.clip_gains, p.clip_weights, yd, wet, n);
    for (int32_t i = 0; i < n; ++i)
        wet[i] = round24(p.post_gain * wet[i]);
    run_biquad(p.post_eq_a, post_eq_a_state, wet, n);
    run_biquad(p.post_eq_b, post_eq_b_state, wet, n);
    run_first_order3(p.post_tone, post_tone_state, wet, n);
    float a[kMaxBlock], b[kMaxBlock];
    // The inputs are read for the last time here and the outputs are written only by the delay
    // call below, so the dry parts must be gathered into a and b first.
    for (int32_t i = 0; i < n; ++i) {
        a[i] = round24(fmadd(p.send_mix_l[0], in_l[i], p.send_mix_l[1] * wet[i]));
        b[i] = round24(fmadd(p.send_mix_r[0], in_r[i], p.send_mix_r[1] * wet[i]));
    }
    wah_distortion_delay_kernel(delay, p.delay, a, b, out_l, out_r, n);
}

void distortion_delay_flow::reset()
{
    // Each value the kernel carries between blocks has to be cleared here, or old sound leaks into
    // the next start. The parameters are kept.
    std::memset(post_eq_a_state, 0, sizeof post_eq_a_state);
    std::memset(post_eq_b_state, 0, sizeof post_eq_b_state);
    input_tone_state[0] = input_tone_state[1] = main_tone_state[0] = main_tone_state[1] = 0;
    post_tone_state[0] = post_tone_state[1] = 0;
    hold = smooth = 0;
    shaper_state[0] = shaper_state[1] = shaper_state[2] = 0;
    last = 0;
    delay.clear();
}

namespace {

// Fixed codes for shared_step: f0 to f4 go to the input tone, main tone, post_eq_a, post tone and
// post_eq_b, and c is the drive's edge parameter.
struct voicing {
    int f0, f1, f2, f3, f4, c;
};
constexpr voicing kVoicingA{8, 44, 45, 24, 41, 104};
constexpr voicing kVoicingB{0, 54, 53, 20, 43, 120};

void shared_step(const effect_block &b, distortion_delay_params &p, int64_t a, int64_t lv, int64_t c3, int64_t c4,
                 const voicing &V)
{
    const flash_image &f = b.flash;
    float s[5];
    set_section(s, f, 1, 1, V.f0, 64, 0);
    // The tone filter takes three coefficients, so entries 2 and 4 of the five-coefficient section
    // are dropped. The post tone below does the same.
    p.input_tone[0] = s[0];
    p.input_tone[1] = s[1];
    p.input_tone[2] = s[3];
    set_first(p.main_tone, f, 0, 1, V.f1, 64);
    const drive_values d = drive_stage(b, a, lv, V.c);
    // Gain 0 stays as recorded, since drive_stage does not set it.
    for (int k = 1; k < 8; ++k)
        p.clip_gains[k] = d.clip_gains[k];
    for (int k = 0; k < 5; ++k)
        p.clip_weights[k] = d.clip_weights[k];
    p.post_gain = d.post_gain;
    set_section(p.post_eq_a, f, 4, 1, V.f2, 64, 7);
    set_section(s, f, 2, 4, V.f3, c3 & 0xFF, 0);
    p.post_tone[0] = s[0];
    p.post_tone[1] = s[1];
    p.post_tone[2] = s[3];
    set_section(p.post_eq_b, f, 10, 1, V.f4, c4 & 0xFF, 10);
    const wet_dry wd = wet_and_dry(b, b.p(10));
    // The factor 4 undoes the quartering in wet_and_dry, because the send weights are on the same
    // scale for dry and wet.
    p.send_mix_l[0] = p.send_mix_r[0] = 4.0f * wd.dry;
    p.send_mix_l[1] = p.send_mix_r[1] = wd.wet;
    set_delay_feedback(p.delay, f);
}

} // namespace

// The stereo delay stage's record words.
constexpr stereo_delay_words kDelayWords = {
    96, 96 + 3, 96 + 1, 96 + 25,                 // the taps, the end
    60, 61,     62,     73,                      // the feedback section, its gain
    71, 72,     67,     70,      75, 77, 74, 76, // the sends, the tap levels and scales, the direct paths
};

void decode_effect(const effect_block &b, distortion_delay_params &p, effect_result &result)
{
    read_effect_parameters(b, result);
    const flash_image &f = b.flash;
    const record_words w = effect_record(b);
    p.mono_mix[0] = 2 * w.q(1);
    p.mono_mix[1] = 2 * w.q(2);
    p.input_tone[0] = 2 * w.q(5);
    p.input_tone[1] = 2 * w.q(4);
    p.input_tone[2] = 2 * w.q(6);
    p.main_level = 2 * w.q(10);
    p.detect_gain = 16 * w.q(16);
    // set_release later replaces only hold_decay, smooth_keep and smooth_hold; hold_take,
    // smooth_sub and smooth_take always come from the record.
    p.hold_take = w.q(20);
    p.hold_decay = w.q(19);
    p.smooth_hold = w.q(33);
    p.smooth_sub = w.q(32);
    p.smooth_keep = w.q(31);
    p.smooth_take = w.q(34);
    p.curve_gain = w.q(42);
    for (int k = 0; k < 8; ++k)
        p.shaper.ramp_offset[k] = w.q(78 + k);
    shaper_slopes(w, p.shaper, 86);
    p.shaper.smooth_a = w.q(12);
    p.shaper.smooth_b = w.q(13);
    p.shaper.feedback = w.q(14);
    p.main_poly[0] = 16 * w.q(24);
    p.main_poly[1] = 16 * w.q(23);
    p.main_tone[0] = 2 * w.q(28);
    p.main_tone[1] = 2 * w.q(27);
    p.main_tone[2] = 2 * w.q(29);
    const int clip_word[8] = {0, 8, 11, 15, 18, 21, 26, 35};
    for (int k = 0; k < 8; ++k)
        p.clip_gains[k] = 16 * w.q(clip_word[k]);
    for (int k = 0; k < 5; ++k)
        p.clip_weights[k] = w.q(37 + k);
    p.post_gain = w.q(44);
    // The record holds the first three coefficients in reverse, so the order differs from that of
    // the plain distortion's sections.
    const int eq_a[5] = {47, 46, 45, 48, 49}, eq_b[5] = {52, 51, 50, 53, 54};
    for (int k = 0; k < 5; ++k) {
        p.post_eq_a[k] = 2 * w.q(eq_a[k]);
        p.post_eq_b[k] = 2 * w.q(eq_b[k]);
    }
    p.post_tone[0] = 16 * w.q(57);
    p.post_tone[1] = 16 * w.q(56);
    p.post_tone[2] = 16 * w.q(58);
    p.send_mix_l[0] = 4 * w.q(63);
    p.send_mix_l[1] = 4 * w.q(64);
    p.send_mix_r[0] = 4 * w.q(65);
    p.send_mix_r[1] = 4 * w.q(66);
    stereo_delay_record &dl = p.delay;
    load_stereo_delay(w, kDelayWords, dl);

    const bool u = b.wet_only();
    const int32_t row = b.param_row;
    auto tap_scale = [&](int64_t entry) {
        // The factors cancel, so the scale is the table value itself in steps of 4 / 32768: 1
        // becomes code 8192 and then 1 again.
        dl.tap_scale_l = dl.tap_scale_r =
            4.0f * wrap16(double(f.f32(flash_map::kDriveLevels + 4 * entry)) * 8192.0) * 0x1p-15f;
    };
    if (b.algorithm == 1) {
        // One time sets all three taps here, whereas algorithm 2 takes left, right and feedback
        // times separately.
        dl.feedback_length = dl.left_length = dl.right_length = tenths_length(b.p(1));
        // p2 = 64 gives zero feedback, lower values a negative gain and higher ones a positive
        // gain: 1 gives code -31500 and 127 gives 31500.
        dl.feedback_gain = s16_q15(500 * int64_t{b.p(2)} - 32000);
        tap_scale(b.p(3));
        shared_step(b, p, b.p(4), b.p(5), b.p(6), b.p(7), row == 2 || row == 12 ? kVoicingA : kVoicingB);
        // Only the curve's term is set; main_poly[1] stays as recorded, unlike in algorithm 2.
        p.main_poly[0] = u ? 4.0f : 2.828125f;
        p.detect_gain = u ? 10.0f : 7.07080078125f;
        smoothing_halving(f, p.shaper, b.p(11));
        set_release(p, release_from(f, b.p(12)));
        p.curve_gain = threshold_code(f, b.p(13), 80) * 0x1p-15f;
        ratio_slopes(f, p.shaper, b.p(14));
    } else if (b.algorithm == 2) {
        dl.left_length = tenths_length(b.p(1));
        dl.right_length = tenths_length(b.p(2));
        dl.feedback_length = tenths_length(b.p(3));
        dl.feedback_gain = s16_q15(500 * int64_t{b.p(4)} - 32000);
        tap_scale(b.p(5));
        shared_step(b, p, b.p(6), b.p(7), b.p(8), b.p(9), row == 4 || row == 10 ? kVoicingA : kVoicingB);
        // In wet-only use the signal bypasses the gain curve at unity. Otherwise the curve scales
        // it by about 0.707, and drive_stage restores the level after the clipper.
        p.main_poly[0] = u ? 0.0f : 0.70703125f;
        p.main_poly[1] = u ? 1.0f : 0.0f;
        // The same fixed smoothing, release and curve gain as as_algorithm_3 in
        // distortion_config.cpp, so the two places need to change together.
        smoothing_x32(f, p.shaper, 0);
        set_release(p, release_from(f, 11));
        p.curve_gain = static_cast<float>(-(f.s16(flash_map::kThresholds + 10) >> 2)) * 0x1p-15f;
    }
}

NATIVE_FX_KERNEL_BUILDS(distortion_delay_flow);

} // namespace zez2000::native_fx
