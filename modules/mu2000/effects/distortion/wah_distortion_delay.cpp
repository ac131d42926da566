/*
 * Runs an envelope-swept wah into a mono distortion, then blends the two into a stereo delay. The
 * level of the filtered input steers the wah frequency, the two wah outputs are summed to feed the
 * drive chain, and the wah and drive signals are weighted per side before the delay. decode_effect
 * loads the parameters through tables of member pointers and record words; algorithm 49 then sets
 * many of them from the effect parameters. State carries over from one block to the next and is
 * cleared by reset.
 */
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
    // Parameters hold left and right values per coefficient, while the filter wants one channel's
    // b0, b1 and a1 together, so they are regrouped here.
    float c_l[3] = {p.pre1_b0[0], p.pre1_b1[0], p.pre1_a1[0]}, c_r[3] = {p.pre1_b0[1], p.pre1_b1[1], p.pre1_a1[1]};
    run_first_order3(c_l, pre1[0], l, n);
    run_first_order3(c_r, pre1[1], r, n);
    float e_l[3] = {p.pre2_b0[0], p.pre2_b1[0], p.pre2_a1[0]}, e_r[3] = {p.pre2_b0[1], p.pre2_b1[1], p.pre2_a1[1]};
    run_first_order3(e_l, pre2[0], l, n);
    run_first_order3(e_r, pre2[1], r, n);
    // d starts as a copy of m but is used for level detection alone: the filter below alters d,
    // while the wah still gets the unfiltered m.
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
        // Updates band and low in place, so it has to run before the output mixes below use band.
        // Both stay in the flow and continue in the next block.
        wah_filter_step(f, p.damping, p.low_feedback, m[i], band, low);
        // The wah output is passed on one sample late. Both the drive chain and the direct path
        // into the delay use these delayed values, so they stay aligned up to this point.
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
    // Out of place: dv is read and clipped is written, and the later filters work on clipped.
    auto_wah_kernel(p.stage_gains, p.stage_taps, dv, clipped, n);
    for (int32_t i = 0; i < n; ++i)
        clipped[i] = round24(p.drive_out * clipped[i]);
    run_first_order3(p.post_tone, post_tone_state, clipped, n);
    run_biquad(p.post_eq, post_eq_state, clipped, n);
    run_first_order3(p.post_tone2, post_tone2_state, clipped, n);
    float a[kMaxBlock], b[kMaxBlock];
    for (int32_t i = 0; i < n; ++i) {
        // Holds the drive signal back by one more sample, so in this mix it pairs with a wah
        // sample one step newer.
        const float dvd = drive_last;
        drive_last = clipped[i];
        a[i] = round24(fmadd(p.delay_in_l[0], wld[i], p.delay_in_l[1] * dvd));
        b[i] = round24(fmadd(p.delay_in_r[0], wrd[i], p.delay_in_r[1] * dvd));
    }
    wah_distortion_delay_kernel(delay, p.delay, a, b, out_l, out_r, n);
}

// Clears filter, envelope, one-sample and delay memory; params are kept, so processing can resume
// without a new decode.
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

namespace {

using P = wah_distortion_delay_params;

// The record defaults of the wah and drive fields: each scale x q(word), before the delay's
// record and the algorithm's settings.
constexpr q_array<P, 2> kPairDefaults[] = {
    {&P::in_gain, 2, {0, 7}},      {&P::pre1_b0, 2, {3, 10}},     {&P::pre1_b1, 2, {2, 9}},
    {&P::pre1_a1, 2, {1, 8}},      {&P::pre2_b0, 4, {6, 13}},     {&P::pre2_b1, 4, {5, 12}},
    {&P::pre2_a1, 4, {4, 11}},     {&P::mono_mix, 1, {22, 23}},   {&P::drive_mix, 1, {14, 15}},
    {&P::delay_in_l, 4, {34, 33}}, {&P::delay_in_r, 4, {36, 35}},
};
// Words are listed in coefficient order, not in ascending order: detect_hp gets 2 * q(25 + 1), 2 *
// q(25) and 2 * q(27).
constexpr q_array<P, 3> kTripleDefaults[] = {
    {&P::detect_hp, 2, {26, 25, 27}}, {&P::env_lp, 1, {47, 46, 48}},    {&P::drive_hp, 2, {18, 17, 16}},
    {&P::drive_lp, 2, {21, 20, 19}},  {&P::post_tone, 2, {79, 78, 77}}, {&P::post_tone2, 4, {87, 86, 85}},
};
constexpr q_array<P, 7> kStageGainDefaults[] = {{&P::stage_gains, 16, {28, 32, 37, 45, 49, 53, 63}}};
constexpr q_array<P, 5> kFiveDefaults[] = {
    {&P::stage_taps, 1, {65, 66, 67, 68, 69}},
    {&P::post_eq, 2, {82, 81, 80, 83, 84}},
};
// Single fields as member, scale and word: wah_dry_l becomes 4 * q(88).
constexpr q_field<P> kDefaults[] = {
    {&P::detect_gain, 16, 31}, {&P::hold_take, 1, 39},   {&P::hold_decay, 1, 38},  {&P::smooth_hold, 1, 43},
    {&P::smooth_sub, 1, 42},   {&P::smooth_keep, 1, 41}, {&P::smooth_take, 1, 44}, {&P::sweep_env, 1, 52},
    {&P::sweep_offset, 1, 50}, {&P::sweep_floor, 1, 62}, {&P::damping, 1, 30},     {&P::low_feedback, 1, 29},
    {&P::wah_dry_l, 4, 88},    {&P::wah_band_l, 4, 89},  {&P::wah_dry_r, 4, 90},   {&P::wah_band_r, 4, 91},
    {&P::drive_in, 16, 24},    {&P::drive_out, 1, 76},
};

// The tables are separate because the array length is part of the q_array type. This must run
// before the algorithm's settings, which overwrite some of the same fields.
void record_defaults(const record_words &w, P &p)
{
    load_fields(w, p, kPairDefaults);
    load_fields(w, p, kTripleDefaults);
    load_fields(w, p, kStageGainDefaults);
    load_fields(w, p, kFiveDefaults);
    load_fields(w, p, kDefaults);
}

} // namespace

// The stereo delay stage's record words.
constexpr stereo_delay_words kDelayWords = {
    96 + 14, 96 + 18, 96 + 15, 96 + 21,                 // the taps, the end
    54,      55,      56,      60,                      // the feedback section, its gain
    58,      59,      71,      73,      93, 95, 92, 94, // the sends, the tap levels and scales, the direct paths
};

void decode_effect(const effect_block &b, wah_distortion_delay_params &p, effect_result &result)
{
    read_effect_parameters(b, result);
    const flash_image &f = b.flash;
    const record_words w = effect_record(b);
    record_defaults(w, p);
    stereo_delay_record &dl = p.delay;
    load_stereo_delay(w, kDelayWords, dl);
    // Other algorithms use the record values and the record's delay settings unchanged.
    if (b.algorithm != 49)
        return;

    // Clearing bit 2 makes rows 2 and 6 compare equal to 2. These rows choose different drive and
    // post filter settings below.
    const bool r26 = (b.param_row & ~4) == 2;
    const bool u = b.wet_only();
    // One parameter sets the feedback length and both tap lengths, so left and right repeats fall
    // together.
    dl.feedback_length = dl.left_length = dl.right_length = tenths_length(b.p(1));
    dl.feedback_gain = s16_q15(500 * int64_t{b.p(2)} - 32000);
    // Multiplying by 8192 and then by 4 / 32768 cancels out, so a table value of 1.0 stays 1.0, on
    // a grid of 1/8192.
    dl.tap_scale_l = dl.tap_scale_r =
        4.0f * wrap16(double(f.f32(flash_map::kDriveLevels + 4 * int64_t{b.p(3)})) * 8192.0) * 0x1p-15f;
    set_delay_feedback(dl, f);
    first_pair(p.pre1_b0, p.pre1_b1, p.pre1_a1, f, 2, 1, 28, 66);
    first_pair(p.pre2_b0, p.pre2_b1, p.pre2_a1, f, 3, 2, 46, 64);
    set_first(p.detect_hp, f, 1, 1, 0, 64);
    set_first(p.env_lp, f, 0, 0, 54, 64);
    // At 127 the product is 32766, just inside the signed 16-bit range, before the factor of 16.
    p.detect_gain = 16.0f * s16_q15(258 * int64_t{b.p(11)});
    // Parameter 0 gives 8005, 64 gives 20473 and 127 gives 32746, so the sweep start rises with
    // the parameter and still fits 16 bits at 127.
    p.sweep_offset = s16_q15(8005 + ((3117 * int64_t{b.p(12)}) >> 4));
    p.damping = wah_resonance(b.p(13));
    set_release(p, wah_release(f, b.p(14)));
    // Wet-only operation takes both channels at nearly full weight; otherwise they are mixed at
    // about 0.707, close to the square root of one half.
    p.mono_mix[0] = p.mono_mix[1] = u ? 0.999969482421875f : 0.707061767578125f;
    p.drive_mix[0] = p.drive_mix[1] = u ? 0.999969482421875f : 0.70709228515625f;
    // Parameter 4 counts here just as zero or nonzero, while wah_drive below gets its full value
    // through drive_stage.
    const wah_weights ww = wah_weights_from(b, dry_wet_index(b, b.p(10)), b.p(4) != 0);
    p.delay_in_l[0] = p.delay_in_r[0] = ww.wah_out;
    p.delay_in_l[1] = p.delay_in_r[1] = ww.drive_out;
    p.wah_dry_l = p.wah_dry_r = ww.wah_dry;
    p.wah_band_l = p.wah_band_r = ww.wah_band;
    // Rows 2 and 6 use 8 and 44 as the frequency arguments of the two drive filters, where the
    // other rows use 0 and 54.
    set_first(p.drive_hp, f, 1, 1, r26 ? 8 : 0, 64);
    set_first(p.drive_lp, f, 0, 1, r26 ? 44 : 54, 64);
    // The fixed edge: e = 2416 (rows 2 and 6) or 2160, as edge values 104 and 120 give.
    wah_drive(drive_stage(b, b.p(4), b.p(5), r26 ? 104 : 120), p.stage_gains, p.stage_taps, p.drive_out);
    set_first(p.post_tone, f, 0, 1, r26 ? 45 : 53, 64);
    // Parameter 7 sets this section's gain argument, cut to its low byte; the type and q10 are
    // fixed, and the frequency depends on the row.
    set_section(p.post_eq, f, 10, 1, r26 ? 41 : 43, b.p(7) & 0xFF, 10);
    set_first(p.post_tone2, f, 2, 2, r26 ? 24 : 20, b.p(6));
}

NATIVE_FX_KERNEL_BUILDS(wah_distortion_delay_flow);

} // namespace zez2000::native_fx
