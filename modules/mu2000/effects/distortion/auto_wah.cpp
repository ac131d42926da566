/*
 * Runs a stereo signal through a swept filter per channel, feeds both results to a mono clipper
 * path and mixes the two, and derives the coefficients for this from an effect block.
 * decode_effect loads a complete parameter set from the record words, then overwrites what
 * algorithm 47 or 48 takes from its own parameters, so the defaults must come first. kernel goes
 * sample by sample as far as the clipper's input, since the filter frequency moves with each
 * sample, then handles clipper, equaliser and mix as block passes. Filter, follower and delay
 * state stays in the flow until reset.
 */
#include "modules/mu2000/effects/distortion/auto_wah.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "modules/mu2000/effects/distortion/distortion_decode.h"
#include "modules/mu2000/effects/framework/dsp.h"
#include "modules/mu2000/effects/framework/kernel_builds.h"

namespace zez2000::native_fx {

// The local buffers hold kMaxBlock samples, so n must not exceed that. controls[0] must supply n
// values even when sweep_lfo is zero, because it is read regardless.
void auto_wah_flow::kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *,
                           float *out_l, float *out_r, int32_t n)
{
    if (n <= 0)
        return;
    const auto_wah_params &p = params;
    float v[kMaxBlock], dl[kMaxBlock], dr[kMaxBlock];
    for (int32_t i = 0; i < n; ++i) {
        float x[2] = {round24(p.in_gain[0] * in_l[i]), round24(p.in_gain[1] * in_r[i])};
        for (int c = 0; c < 2; ++c) {
            x[c] = first_order_step(p.pre1_b0[c], p.pre1_b1[c], p.pre1_a1[c], pre1[c], x[c]);
            x[c] = first_order_step(p.pre2_b0[c], p.pre2_b1[c], p.pre2_a1[c], pre2[c], x[c]);
        }
        float m = round24(fmadd(p.detect_mix[0], x[0], p.detect_mix[1] * x[1]));
        m = first_order_step(p.detect_hp[0], p.detect_hp[1], p.detect_hp[2], detect_state, m);
        // Updates hold and smooth in place, so it has to run once per sample and before smooth is
        // filtered into env.
        follow_level(p, hold, smooth, rectified(p.detect_gain, m));
        const float env = first_order_step(p.env_lp[0], p.env_lp[1], p.env_lp[2], env_state, smooth);
        // LFO and envelope add onto a common offset: with sweep_offset 0.5, sweep_lfo 0.25, a
        // control value of 1 and sweep_env 0 the sweep is 0.75. Both channels get the same
        // frequency; damping and feedback stay per channel.
        float c = fmadd(p.sweep_lfo, controls[0][i], p.sweep_offset);
        const float f = wah_frequency(round24(fmadd(p.sweep_env, env, c)), p.sweep_floor);
        for (int ch = 0; ch < 2; ++ch) {
            wah_filter_step(f, p.damping[ch], p.low_feedback[ch], x[ch], band[ch], low[ch]);
            // wah_last gives up its old value before w replaces it, so dl and dr hold the filter
            // output of the sample before, also across a block boundary. The drive and the output
            // mix both use these late values.
            const float w = round24(fmadd(p.wah_dry[ch], x[ch], p.wah_band[ch] * band[ch]));
            (ch == 0 ? dl : dr)[i] = wah_last[ch];
            wah_last[ch] = w;
        }
        float d = round24(fmadd(p.drive_mix[0], dl[i], p.drive_mix[1] * dr[i]));
        d = first_order_step(p.drive_hp[0], p.drive_hp[1], p.drive_hp[2], drive_hp_state, d);
        d = first_order_step(p.drive_lp[0], p.drive_lp[1], p.drive_lp[2], drive_lp_state, d);
        v[i] = round24(p.drive_in * d);
    }
    float clipped[kMaxBlock];
    // The drive path runs even when its output weights are zero, which keeps its filter states
    // following the signal.
    auto_wah_kernel(p.stage_gains, p.stage_taps, v, clipped, n);
    for (int32_t i = 0; i < n; ++i)
        clipped[i] = round24(p.drive_out * clipped[i]);
    run_biquad(p.post_eq_a, post_state[0], clipped, n);
    run_biquad(p.post_eq_b, post_state[1], clipped, n);
    run_biquad(p.post_eq_c, post_state[2], clipped, n);
    for (int32_t i = 0; i < n; ++i) {
        out_l[i] = mac(p.out_wah_l, dl[i], p.out_drive_l, clipped[i]);
        out_r[i] = mac(p.out_wah_r, dr[i], p.out_drive_r, clipped[i]);
    }
}

void auto_wah_flow::reset()
{
    std::memset(pre1, 0, sizeof pre1);
    std::memset(pre2, 0, sizeof pre2);
    detect_state[0] = detect_state[1] = env_state[0] = env_state[1] = 0;
    drive_hp_state[0] = drive_hp_state[1] = drive_lp_state[0] = drive_lp_state[1] = 0;
    std::memset(post_state, 0, sizeof post_state);
    hold = smooth = 0;
    band[0] = band[1] = low[0] = low[1] = 0;
    wah_last[0] = wah_last[1] = 0;
}

// Negative, and smaller in size as v grows: 20 gives -16384, that is -0.5. At 10 the quotient is
// -32768, the last value 16 bits can hold, so smaller v are pinned to -1, which also keeps zero
// out of the division.
float wah_resonance(int64_t v) { return v < 11 ? -1.0f : wrap16(-327680.0 / double(v)) * 0x1p-15f; }

// v is limited to 52..67, sixteen 16-bit words of the table; 60 reads the word at byte offset 16.
// One word R sets all three values: R = 8192 gives 0.25, 0.25 and -0.5.
release_values wah_release(const flash_image &f, int64_t v)
{
    const int16_t R = f.s16(flash_map::kRelease + 2 * (std::clamp<int64_t>(v, 52, 67) - 52));
    return {R * 0x1p-15f, R * 0x1p-15f, s16_q15(-2 * int64_t{R})};
}

void wah_drive(const drive_values &v, float gains[7], float taps[5], float &out)
{
    for (int k = 0; k < 7; ++k)
        gains[k] = v.clip_gains[k + 1];
    for (int k = 0; k < 5; ++k)
        taps[k] = v.clip_weights[k];
    out = v.post_gain;
}

wah_weights wah_weights_from(const effect_block &b, int64_t i, bool drive_on)
{
    // One table read from both ends: W is entry i and D entry 128 - i, so they are equal at i =
    // 64. i has to stay within 0..128, or one of the two offsets turns negative.
    const int32_t W = b.flash.s16(flash_map::kDryWetCurve + 2 * i),
                  D = b.flash.s16(flash_map::kDryWetCurve + 256 - 2 * i);
    const int32_t L = output_level(b);
    wah_weights w{};
    int32_t band;
    // The output level L scales the drive when the drive is on and the band weight otherwise; L =
    // 64 leaves either unchanged because of the shift by 6.
    if (drive_on) {
        w.wah_out = 4.0f * static_cast<float>(D >> 1) * 0x1p-15f;
        w.drive_out = 4.0f * static_cast<int16_t>(((W >> 1) * L) >> 6) * 0x1p-15f;
        band = W >> 2;
    } else {
        w.wah_out = 2.0f;
        w.drive_out = 0;
        band = ((W >> 2) * L) >> 6;
    }
    w.wah_dry = 4.0f * static_cast<float>(D >> 2) * 0x1p-15f;
    w.wah_band = 4.0f * static_cast<int16_t>(band) * 0x1p-15f;
    return w;
}

namespace {

using P = auto_wah_params;

// The record defaults: each field scale x q(word), before the algorithm's settings.
constexpr q_array<P, 2> kPairDefaults[] = {
    {&P::in_gain, 2, {0, 7}},        {&P::pre1_b0, 2, {3, 10}},     {&P::pre1_b1, 2, {1, 8}},
    {&P::pre1_a1, 2, {2, 9}},        {&P::pre2_b0, 4, {6, 13}},     {&P::pre2_b1, 4, {4, 11}},
    {&P::pre2_a1, 4, {5, 12}},       {&P::detect_mix, 1, {22, 23}}, {&P::damping, 1, {30, 34}},
    {&P::low_feedback, 1, {29, 33}}, {&P::wah_dry, 4, {85, 87}},    {&P::wah_band, 4, {86, 88}},
    {&P::drive_mix, 1, {14, 15}},
};
constexpr q_array<P, 3> kTripleDefaults[] = {
    {&P::detect_hp, 2, {27, 25, 26}},
    {&P::env_lp, 1, {44, 42, 43}},
    {&P::drive_hp, 2, {18, 16, 17}},
    {&P::drive_lp, 2, {21, 19, 20}},
};
constexpr q_array<P, 7> kStageGainDefaults[] = {{&P::stage_gains, 16, {28, 32, 45, 49, 52, 56, 60}}};
constexpr q_array<P, 5> kFiveDefaults[] = {
    {&P::stage_taps, 1, {62, 63, 64, 65, 66}},
    {&P::post_eq_a, 2, {74, 71, 70, 73, 72}},
    {&P::post_eq_b, 2, {79, 75, 76, 78, 77}},
    {&P::post_eq_c, 16, {84, 80, 81, 82, 83}},
};
constexpr q_field<P> kDefaults[] = {
    {&P::detect_gain, 16, 31}, {&P::hold_take, 1, 36},    {&P::hold_decay, 1, 35},  {&P::smooth_hold, 1, 40},
    {&P::smooth_sub, 1, 39},   {&P::smooth_keep, 1, 38},  {&P::smooth_take, 1, 41}, {&P::sweep_env, 1, 48},
    {&P::sweep_lfo, 1, 47},    {&P::sweep_offset, 1, 46}, {&P::sweep_floor, 1, 55}, {&P::drive_in, 16, 24},
    {&P::drive_out, 1, 69},    {&P::out_drive_l, 4, 90},  {&P::out_wah_l, 4, 89},   {&P::out_drive_r, 4, 92},
    {&P::out_wah_r, 4, 91},
};

// Together the tables fill every field of p, so decode_effect can stop early for other algorithms
// and still leave a complete set.
void record_defaults(const record_words &w, P &p)
{
    load_fields(w, p, kPairDefaults);
    load_fields(w, p, kTripleDefaults);
    load_fields(w, p, kStageGainDefaults);
    load_fields(w, p, kFiveDefaults);
    load_fields(w, p, kDefaults);
}

} // namespace

void decode_effect(const effect_block &b, auto_wah_params &p, effect_result &result)
{
    read_effect_parameters(b, result);
    const flash_image &f = b.flash;
    const record_words w = effect_record(b);
    record_defaults(w, p);

    const int32_t r = b.param_row;
    bool A, B, C;
    int64_t k;
    const bool u = b.wet_only();
    if (b.algorithm == 47) {
        // With p(3) = 64, fq is 12468, the offset 20473 and the depth at p(2) = 127 is 12294,
        // which add up to 32767. The depth shrinks as fq grows, so at full p(2) that sum is the
        // same whatever p(3) is.
        const int32_t fq = (3117 * static_cast<int32_t>(b.p(3))) >> 4;
        p.sweep_lfo = s16_q15(((24762 - int64_t{fq}) * b.p(2)) / 127);
        p.sweep_offset = s16_q15(int64_t{fq} + 8005);
        result.lfo_words[0] = with_rate(result.lfo_words[0], rate_code(f, b.p(1)));
        p.damping[0] = p.damping[1] = wah_resonance(b.p(4));
        // A and B pick between fixed drive filter and equaliser settings; C decides whether p(12)
        // to p(15) are used or constants, k being the one for p(15).
        A = B = r == 4 || r == 10;
        C = r != 1 && r != 8;
        k = 57;
    } else if (b.algorithm == 48) {
        p.detect_gain = 16.0f * s16_q15(258 * int64_t{b.p(1)});
        p.sweep_offset = s16_q15(((3117 * int64_t{b.p(2)}) >> 4) + 8005);
        p.damping[0] = p.damping[1] = wah_resonance(b.p(3));
        p.detect_mix[0] = p.detect_mix[1] = u ? 0.999969482421875f : 0.707061767578125f;
        set_first(p.detect_hp, f, 1, 1, 0, r == 2 ? 70 : 64);
        set_first(p.env_lp, f, 0, 0, r == 2 ? 51 : 54, r == 2 ? 73 : 64);
        if (r == 2) {
            p.hold_decay = p.smooth_hold = 0;
            p.sweep_env = p.smooth_keep = 0.999969482421875f;
        }
        if (r == 6 || r == 7 || r == 12 || r == 13 || r == 14) {
            set_release(p, wah_release(f, b.p(16)));
        }
        A = r == 6 || r == 12 || r == 13 || r == 14;
        B = r == 6 || r == 12;
        C = r == 6 || r == 7 || r == 12 || r == 13 || r == 14;
        k = r == 2 ? 57 : 48;
    } else {
        return;
    }
    first_pair(p.pre1_b0, p.pre1_b1, p.pre1_a1, f, 2, 1, b.p(6), b.p(7));
    first_pair(p.pre2_b0, p.pre2_b1, p.pre2_a1, f, 3, 2, b.p(8), b.p(9));
    set_first(p.drive_hp, f, 1, 1, A ? 8 : 0, 64);
    set_first(p.drive_lp, f, 0, 1, A ? 44 : 54, 64);
    wah_drive(drive_stage(b, b.p(11), C ? int64_t{b.p(15)} : k, A ? 104 : 120), p.stage_gains, p.stage_taps,
              p.drive_out);
    p.drive_mix[0] = p.drive_mix[1] = u ? 0.999969482421875f : 0.70709228515625f;
    // p(11) goes into the drive stage above and is also the switch for the weights: at zero the
    // wah leaves at gain 2 and the drive at 0.
    const wah_weights ww = wah_weights_from(b, dry_wet_index(b, b.p(10)), b.p(11) != 0);
    p.out_wah_l = p.out_wah_r = ww.wah_out;
    p.out_drive_l = p.out_drive_r = ww.drive_out;
    p.wah_dry[0] = p.wah_dry[1] = ww.wah_dry;
    p.wah_band[0] = p.wah_band[1] = ww.wah_band;
    set_section(p.post_eq_c, f, 6, 4, B ? 24 : 20, C ? (b.p(12) & 0xFF) : 72, 0);
    set_section(p.post_eq_b, f, 10, 1, B ? 41 : 43, C ? (b.p(13) & 0xFF) : 74, 10);
    set_section(p.post_eq_a, f, 4, 1, C ? int64_t{b.p(14)} : 53, 64, 7);
}

NATIVE_FX_KERNEL_BUILDS(auto_wah_flow);

} // namespace zez2000::native_fx
