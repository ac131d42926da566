/*
 * Turns a reverb program number and its parameter bytes into delays, filter coefficients and gains
 * looked up in the flash tables, and runs the stereo reverb they describe. compute_reverb_params
 * builds the set, configure copies it and works out how many samples may be handled at once, and
 * process then filters both sends and passes them on block by block. A block goes through the main
 * lines and early reflections, a mono diffusion path, the outputs and last the combs, whose lines
 * the outputs have already read. The delay lines are rings sharing one running position, which
 * moves on only after a block's writes. Samples are cut to 24-bit fractions at each filter and
 * sum, and more coarsely when stored in a line.
 */
#include "modules/mu2000/effect_host/system_reverb.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "modules/mu2000/data/flash_map.h"
#include "modules/mu2000/effects/framework/coefficients.h"
#include "modules/mu2000/effects/framework/decode_util.h"
#include "modules/mu2000/effects/reverb/reverb_tables.h"

namespace zez2000 {

namespace {

using native_fx::sat_i32;

int32_t tens(uint32_t v) { return int32_t(native_fx::time_samples(v)); }
int32_t hundreds(uint32_t v) { return int32_t(native_fx::tenths_to_samples(v)); }
int32_t diffusion_delay(uint32_t v) { return int32_t(native_fx::diffuser_length(v)); }

// Half is added with the sign of x before the conversion, so ties move away from zero: -2.5 is
// handed on as -3.0.
int32_t round_away(double x) { return sat_i32(x + (x < 0 ? -0.5 : 0.5)); }

// Coefficients of one all-pass as the block code applies them: the line stores a * x + k *
// delayed, and the output is p * delayed + m * x.
struct all_pass_stage {
    float k, a, p, m;
};

// Derives all four coefficients from one gain word: p is 1 + k, a is one step short of 1 - k, and
// m is -k. For g = 16384 that gives k 0.5, p 1.5, a 0.49997 and m -0.5; the doubled form gives a
// 0.99994 and m -1.0, with k and p unchanged.
all_pass_stage all_pass(int16_t g, bool enabled, bool doubled)
{
    // A stage switched off stores zeros and lets its input through at about 1, or about 2 when
    // doubled, so the level does not depend on the switch.
    if (!enabled)
        return {0.0f, 0.0f, 0.0f, doubled ? 1.9998779f : 0.99993896f};
    const uint16_t u = uint16_t(g);
    const int h = g / 2;
    all_pass_stage s;
    s.k = float(g) / 32768.0f;
    s.p = float(h + 16384) / 16384.0f;
    if (doubled) {
        // The XOR is 65534 - 2g in 16 bits, which fits the signed range from g = 16384 up.
        s.a = float(int16_t(uint16_t((2u * u) ^ 0xFFFE))) / 32768.0f;
        s.m = 2.0f * float(int16_t(uint16_t(-2 * h))) / 32768.0f;
    } else {
        s.a = float(int16_t(uint16_t(u ^ 0x7FFF))) / 32768.0f;
        s.m = float(-h) / 16384.0f;
    }
    return s;
}

// Parameter n (1-16) of a reverb selection.
int param(const reverb_selection &sel, int n) { return int(sel.params[n - 1]); }

// The L/R spread in samples.
int32_t stereo_spread(const reverb_selection &sel)
{
    return sel.flash.u8(flash_map::kSpreadTable + uint32_t(param(sel, 2)));
}

// Places four reflections after a common delay d0, the spread going to the right for even ones and
// to the left for odd ones. The main delays and comb output gains are set here too, since they
// share d0 and the balance curve.
void set_early_reflections(const reverb_selection &sel, reverb_params &out)
{
    const flash_view &f = sel.flash;
    const int k = sel.program;
    const int32_t s = stereo_spread(sel);
    const int32_t d0 = hundreds(f.u16(flash_map::kReverbDelays + 2u * uint32_t(param(sel, 3))));
    const uint32_t r = f.u16(flash_map::kReverbVariants + 6u * uint32_t(k));
    const int64_t row = flash_map::kEarlyReflectionRows + flash_map::kEarlyReflectionRowBytes * r;
    // The balance curve read from its end.
    const int32_t L = f.s16(flash_map::kBalanceCurve + 2 * 128 - 2u * uint32_t(param(sel, 13)));
    // Result is half the product of the two fractions: with L and g both 16384, v is 8192, half is
    // 4096 and the gain 0.125. The mask and XOR sign-extend from bit 14, so negative gains stay
    // negative.
    auto gain = [&](int16_t g) {
        const int32_t v = sat_i32(std::trunc(double(float(L * g)) / 32768.0));
        const int32_t half = v >> 1;
        const int32_t ext = ((half & 0x7FFF) ^ 0x4000) - 0x4000;
        return float(ext) / 32768.0f;
    };
    for (int j = 0; j < 4; ++j) {
        // The sum wraps at 16 bits before the spread is added, so the two channels differ by
        // exactly s.
        const int32_t h = (d0 + tens(f.u16(row + 2u * uint32_t(j)))) & 0xFFFF;
        if (j % 2 == 0) {
            out.er_delay_l[j] = h;
            out.er_delay_r[j] = h + s;
        } else {
            out.er_delay_r[j] = h;
            out.er_delay_l[j] = h + s;
        }
        out.er_gain_l[j] = gain(f.s16(row + flash_map::kEarlyGainsLeft + 2u * uint32_t(j)));
        out.er_gain_r[j] = gain(f.s16(row + flash_map::kEarlyGainsRight + 2u * uint32_t(j)));
    }
    out.main_delay[0] = out.main_delay[1] =
        d0 + hundreds(f.u16(flash_map::kReverbDelays + 2u * uint32_t(param(sel, 11))));
    // The same curve as for the reflections, read from its start: parameter 13 at 0 takes entry 0
    // here and entry 128 there, so one parameter weighs reflections against combs.
    const float comb_out = float(f.s16(flash_map::kBalanceCurve + 2u * uint32_t(param(sel, 13)))) / 32768.0f;
    for (int n = 0; n < 6; ++n)
        out.comb_out_l[n] = out.comb_out_r[n] = comb_out;
}

// The program's own first-order filter, or the fixed coefficients of its class.
void set_mono_filter(const reverb_selection &sel, int klass, reverb_params &out)
{
    const flash_view &f = sel.flash;
    const int k = sel.program;
    // A zero second byte marks a program without a filter of its own, which then takes the
    // coefficients of its class.
    if (const int g = f.u8(flash_map::kToneFilters + 1 + 2u * uint32_t(k))) {
        native_fx::first_order_triple t{};
        native_fx::quantize_first_order(t, flash_image{f.data, f.size}, 2, 2,
                                        f.u8(flash_map::kToneFilters + 2u * uint32_t(k)), g);
        out.mono_a1 = t.f;
        out.mono_b1 = t.b1;
        out.mono_b0 = t.b0;
    } else {
        // Class records lie 290 bytes apart, and their words count in steps of 1/8192: a word of
        // 8192 gives 1.0.
        const uint32_t at = 290u * uint32_t(klass);
        out.mono_a1 = float(f.s16(flash_map::kMonoFilterCoefficients + at)) / 32768.0f * 4.0f;
        out.mono_b1 = float(f.s16(flash_map::kMonoFilterCoefficients + 2 + at)) / 32768.0f * 4.0f;
        out.mono_b0 = float(f.s16(flash_map::kMonoFilterCoefficients + 4 + at)) / 32768.0f * 4.0f;
    }
}

// The two diffusion all-passes and the four output all-passes.
void set_diffusion(const reverb_selection &sel, reverb_params &out)
{
    const flash_view &f = sel.flash;
    // A variant record is six bytes holding three row numbers: early reflections at 0, combs at 2
    // and diffusers at 4.
    const uint32_t d = f.u16(flash_map::kReverbVariants + 4 + 6u * uint32_t(sel.program));
    // A diffuser row is six pairs of words, a length and then a gain, for the two diffusion stages
    // and the four output stages.
    const uint32_t rec = flash_map::kDiffuserRows + 24 * d;
    uint16_t w[12];
    for (int i = 0; i < 12; ++i)
        w[i] = f.u16(rec + 2u * uint32_t(i));
    const int bits = f.u8(flash_map::kDiffuserMasks + 2u * uint32_t(param(sel, 12)));
    const bool spread = param(sel, 2) != 0;
    out.diff_delay[0] = diffusion_delay(w[0]);
    out.diff_delay[1] = diffusion_delay(w[2]);
    out.out_ap_delay[0] = diffusion_delay(w[4]);
    out.out_ap_delay[1] = diffusion_delay(w[6]);
    // Without a spread the right channel takes the left's two lengths, but its gains still come
    // from its own words.
    out.out_ap_delay[2] = diffusion_delay(spread ? w[8] : w[4]);
    out.out_ap_delay[3] = diffusion_delay(spread ? w[10] : w[6]);
    const all_pass_stage d1 = all_pass(int16_t(w[1]), bits & 1, false), d2 = all_pass(int16_t(w[3]), bits & 2, false);
    out.diff_k[0] = d1.k, out.diff_a[0] = d1.a, out.diff_p[0] = d1.p, out.diff_m[0] = d1.m;
    out.diff_k[1] = d2.k, out.diff_a[1] = d2.a, out.diff_p[1] = d2.p, out.diff_m[1] = d2.m;
    const all_pass_stage o[4] = {all_pass(int16_t(w[5]), bits & 4, true), all_pass(int16_t(w[7]), bits & 8, false),
                                 all_pass(int16_t(w[9]), bits & 16, true), all_pass(int16_t(w[11]), bits & 32, false)};
    for (int i = 0; i < 4; ++i) {
        out.out_ap_k[i] = o[i].k;
        out.out_ap_a[i] = o[i].a;
        out.out_ap_p[i] = o[i].p;
        out.out_ap_m[i] = o[i].m;
    }
}

// What every comb shares: the damping's feedback coefficient and loop factor, and the spread
// between a comb's two taps.
struct comb_loop {
    float a1;
    int16_t factor;
    int32_t spread;
};

// Builds a first-order low-pass for the comb loops. The feedback is (1 - G) / (1 + G) and the
// factor is proportional to G / (1 + G), so G cancels at zero frequency: there the loop gain
// depends only on the ladder word and F0, and G sets just how fast high frequencies die away.
comb_loop make_comb_loop(const reverb_selection &sel)
{
    const flash_view &f = sel.flash;
    const float G =
        f.f32(flash_map::kFrequencyTable + 4u * uint32_t(f.u8(flash_map::kDampingIndex + uint32_t(param(sel, 14)))));
    const float F0 = f.f32(flash_map::kUnityGain);
    comb_loop loop;
    loop.a1 = float(int16_t(uint16_t(round_away((1.0 - G) / (1.0 + G) * 16384.0)))) / 16384.0f;
    const double x = double(G) * F0 / (1.0 + G) * 16384.0;
    int32_t r = round_away(x);
    // A result more than a quarter below x is moved up by one: for x = 100.3 the second conversion
    // gets 101.8 in place of 100.8.
    if (double(int16_t(uint16_t(r))) - x < -0.25)
        r = sat_i32(x + (x < 0 ? -0.5 : 0.5) + 1.0);
    loop.factor = int16_t(uint16_t(r));
    loop.spread = stereo_spread(sel);
    return loop;
}

// Comb n's input gain and loop filter from an entry of the gain ladder.
void set_comb_gain(const flash_view &f, const comb_loop &loop, int n, int index, reverb_params &out)
{
    // The index is a sum of table steps less 56 and can leave the table at either end, so it is
    // held to the ladder's 256 entries of two words each.
    const uint32_t at = flash_map::kGainLadder + 4u * uint32_t(std::clamp(index, 0, 255));
    const uint32_t u = f.u16(at);
    const int16_t g = f.s16(at + 2);
    out.comb_in_gain[n] = float(g) / 32768.0f;
    // The product fits int32_t even for 65535 times -32768. With u = 32768 and a factor of 8192
    // the quotient is 8192 and b is 0.5, so b0 and b1 together give 1.
    const float b = 2.0f * float(int16_t(uint16_t(int32_t(u) * loop.factor / 32768))) / 32768.0f;
    out.comb_b0[n] = out.comb_b1[n] = b;
}

// Comb n's output taps: t on its own channel (left for even combs), t less the spread on the
// other.
void set_comb_taps(const comb_loop &loop, int n, int32_t t, reverb_params &out)
{
    // The other tap is at least 1, because the outputs read a comb line before the block writes it
    // and a delay of 0 would find the ring's oldest sample. A tap of 1 on an audible comb makes
    // configure choose blocks of one sample.
    const int32_t other = t > loop.spread ? t - loop.spread : 1;
    if (n % 2 == 0) {
        out.comb_tap_l[n] = t;
        out.comb_tap_r[n] = other;
    } else {
        out.comb_tap_r[n] = t;
        out.comb_tap_l[n] = other;
    }
}

void set_combs(const reverb_selection &sel, const comb_loop &loop, reverb_params &out)
{
    const flash_view &f = sel.flash;
    const uint32_t v = f.u16(flash_map::kReverbVariants + 2 + 6u * uint32_t(sel.program));
    const int R = f.u8(flash_map::kDecaySteps + uint32_t(param(sel, 1)));
    for (int n = 0; n < 6; ++n) {
        // A comb row holds six pairs of words, the output tap first and the loop length after it.
        const uint32_t tap = f.u16(flash_map::kCombRows + 24 * v + 4u * uint32_t(n));
        const uint32_t delay = f.u16(flash_map::kCombRows + 24 * v + 4u * uint32_t(n) + 2);
        out.comb_delay[n] = tens(delay);
        set_comb_taps(loop, n, tens(tap), out);
        const int q = f.u8(flash_map::kCombSteps + 6 * v + uint32_t(n));
        // A zero step silences the comb but keeps its length, so it still runs and stores what its
        // zero gains yield.
        if (q == 0)
            out.comb_in_gain[n] = out.comb_b0[n] = out.comb_b1[n] = 0.0f;
        else
            set_comb_gain(f, loop, n, q + R - 56, out);
    }
}

// Room programs: the combs' lengths from the three dimensions (parameters 6-8, and 9 the
// offset of each pair's second comb) at the reverb time's scale.
void set_room_combs(const reverb_selection &sel, const comb_loop &loop, reverb_params &out)
{
    const flash_view &f = sel.flash;
    const float T = f.f32(flash_map::kReverbTimes + 4u * uint32_t(param(sel, 1)));
    for (int i = 0; i < 3; ++i) {
        const int dim = param(sel, 6 + i);
        // The dimension's scale word counts tenths: 15 makes X one and a half times the selected
        // reverb time.
        const float X =
            float(f.u16(flash_map::kDimensionScale + 12u * uint32_t(sel.program) + 2u * uint32_t(i))) * T / 10.0f;
        // The time table holds 70 entries before the next table.
        int j = 0;
        while (j < 69 && !(X <= f.f32(flash_map::kReverbTimes + 4 + 4u * uint32_t(j))))
            ++j;
        // Takes the nearer of the two entries around X by comparing their sum with 2X. Between 1.0
        // and 1.2, an X of 1.15 gives 2.2 < 2.3 and picks the upper one; a tie keeps the lower.
        const int idx =
            f.f32(flash_map::kReverbTimes + 4u * uint32_t(j)) + f.f32(flash_map::kReverbTimes + 4 + 4u * uint32_t(j)) <
                    2.0f * X
                ? j + 1
                : j;
        const int E = f.u8(flash_map::kDecaySteps + uint32_t(idx));
        const int dims[2] = {dim, dim + param(sel, 9)};
        for (int h = 0; h < 2; ++h) {
            const int n = 2 * i + h;
            const uint32_t W = f.u16(flash_map::kDimensionTimes + 2u * uint32_t(dims[h]));
            out.comb_delay[n] = tens(W);
            // A room comb is tapped at half its length word, where the other programs read the tap
            // from the table.
            set_comb_taps(loop, n, tens(W >> 1), out);
            set_comb_gain(f, loop, n, f.u8(flash_map::kDimensionSteps + uint32_t(dims[h])) + E - 56, out);
        }
    }
}

// The substitute tap of an unused comb, from the record of the program's class.
void set_fixed_tap(const flash_view &f, int klass, reverb_params &out)
{
    // Other classes keep the value from the reset in compute_reverb_params.
    if (klass >= 1 && klass <= 3) {
        const int64_t rec = flash_map::kReverbClassRecords + 28 * (klass - 1);
        out.fixed_tap_delay = (f.u16(rec + 0x16) - f.u16(rec + 0x14)) & 0xFFFF;
    }
}

} // namespace

// Cuts x toward zero to a multiple of 1/8388608 and limits it to -1 and the largest step below 1.
// Infinities end at the limits, while a NaN passes through.
float quantize24(float x)
{
    if (!(x == x))
        return x;
    float y;
    if (x > 0.99999988f)
        y = 8388607.0f;
    else if (x < -1.0f)
        y = -8388608.0f;
    else
        y = std::trunc(x * 8388608.0f);
    return y * (1.0f / 8388608.0f);
}

// What a delay line cell can hold: a 24-bit value reduced to 12 significant bits. A NaN is stored
// as 0, so it cannot circulate in a line.
float round_to_memory(float x)
{
    const float q = quantize24(x);
    if (!(q == q))
        return 0.0f;
    const int32_t n = int32_t(q * 8388608.0f);
    // Keeps the top 12 bits of |n|: the shift is the exponent of float(m) less 138.
    const int32_t m = n ^ (n >> 31);
    // Magnitudes below 4096 get a shift of 0 and stay exact. Larger ones are rounded down, not
    // toward zero: 5001 has 13 bits, so the shift is 1 and it becomes 5000, while -5001 becomes
    // -5002.
    const int shift = std::max(int(std::bit_width(uint32_t(m))), 12) - 12;
    return float(n & int32_t(~uint32_t(0) << shift)) * (1.0f / 8388608.0f);
}

// Resets the whole set first, because the helpers fill in only what their program uses; program 0
// stops at that reset.
void compute_reverb_params(const reverb_selection &sel, reverb_params &out)
{
    out = reverb_params{};
    const int k = sel.program;
    if (k == 0)
        return;
    const flash_view &f = sel.flash;
    const flash_image fi{f.data, f.size};
    out.input_gain[0] = out.input_gain[1] = 1.0f;
    out.mono_gain[0] = out.mono_gain[1] = 0.5f;
    native_fx::first_pair(out.hpf_b0, out.hpf_b1, out.hpf_a1, fi, 1, 0, param(sel, 4), 64);
    native_fx::first_pair(out.lpf_b0, out.lpf_b1, out.lpf_a1, fi, 0, 1, param(sel, 5), 64);
    // Parameter 15 at 64 gives exactly 0, which configure and the block code test to choose the
    // path without feedback; 1 gives -31500 / 32768 and 127 gives the same with a plus sign.
    out.feedback[0] = out.feedback[1] = float(int16_t(uint16_t(param(sel, 15) * 500 - 32000))) / 32768.0f;
    set_early_reflections(sel, out);
    const int klass = f.u8(flash_map::kReverbClasses + uint32_t(k));
    set_mono_filter(sel, klass, out);
    set_diffusion(sel, out);
    const comb_loop loop = make_comb_loop(sel);
    for (int n = 0; n < 6; ++n)
        out.comb_a1[n] = loop.a1;
    // Programs 9 to 12 are the rooms, whose comb lengths come from the dimension parameters.
    if (k < 9 || k > 12)
        set_combs(sel, loop, out);
    else
        set_room_combs(sel, loop, out);
    set_fixed_tap(f, klass, out);
    // The byte becomes the high half of a signed word and is scaled by 4, so 32 gives 8192 / 32768
    // * 4 = 1.0.
    out.output_gain[0] = out.output_gain[1] =
        float(int16_t(uint16_t(f.u8(flash_map::kReverbOutputLevels + uint32_t(k)) << 8))) / 32768.0f * 4.0f;
}

// All lines start zeroed. They are addressed through masks, so a length changed here must change
// in its mask and in clear as well.
system_reverb::system_reverb()
{
    line_l_.reset(new float[16384]());
    line_r_.reset(new float[16384]());
    diffusion_1_.reset(new float[2048]());
    diffusion_2_.reset(new float[2048]());
    for (auto &c : comb_line_)
        c.reset(new float[8192]());
    for (auto &a : out_ap_)
        a.reset(new float[2048]());
}

// Silences lines and filter memories but keeps the parameters and the position, which does not
// matter while every cell is zero.
void system_reverb::clear()
{
    std::fill_n(line_l_.get(), 16384, 0.0f);
    std::fill_n(line_r_.get(), 16384, 0.0f);
    std::fill_n(diffusion_1_.get(), 2048, 0.0f);
    std::fill_n(diffusion_2_.get(), 2048, 0.0f);
    for (auto &c : comb_line_)
        std::fill_n(c.get(), 8192, 0.0f);
    for (auto &a : out_ap_)
        std::fill_n(a.get(), 2048, 0.0f);
    std::fill(std::begin(input_state_), std::end(input_state_), 0.0f);
    std::fill(std::begin(mono_state_), std::end(mono_state_), 0.0f);
    std::fill(std::begin(comb_in_state_), std::end(comb_in_state_), 0.0f);
    std::fill(std::begin(comb_out_state_), std::end(comb_out_state_), 0.0f);
    // True only because all the lines and states above are zero; process relies on it to skip the
    // work, so any new state has to be cleared here too.
    empty_ = true;
}

void system_reverb::configure(const reverb_params &p)
{
    params_ = p;
    finite_ = true;
    // Takes a float or an array of floats and ignores other types without an error. Each float
    // coefficient has to be passed, since zero times an infinity is a NaN and silence would then
    // no longer give silence.
    const auto finite = [&](const auto &field) {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(field)>, float>)
            finite_ = finite_ && std::isfinite(field);
        else if constexpr (std::is_same_v<std::remove_extent_t<std::remove_cvref_t<decltype(field)>>, float>)
            for (float v : field)
                finite_ = finite_ && std::isfinite(v);
    };
    finite(p.input_gain), finite(p.hpf_a1), finite(p.hpf_b1), finite(p.hpf_b0), finite(p.lpf_a1);
    finite(p.lpf_b1), finite(p.lpf_b0), finite(p.feedback), finite(p.er_gain_l), finite(p.er_gain_r);
    finite(p.mono_gain), finite(p.mono_a1), finite(p.mono_b1), finite(p.mono_b0), finite(p.diff_k);
    finite(p.diff_a), finite(p.diff_p), finite(p.diff_m), finite(p.comb_b0), finite(p.comb_b1);
    finite(p.comb_a1), finite(p.comb_in_gain), finite(p.comb_out_l), finite(p.comb_out_r), finite(p.out_ap_k);
    finite(p.out_ap_a), finite(p.out_ap_p), finite(p.out_ap_m), finite(p.output_gain);
    // The block is the longest run in which no stage reads a sample that the same run has yet to
    // write, at most the 32 samples of the local buffers. With a shortest delay of 20, a call of
    // 32 frames runs as 20 and then 12.
    int b = 32;
    auto lower = [&](int32_t v) {
        // Zero delays are left out, so the block never falls below 1.
        if (v > 0)
            b = std::min(b, int(v));
    };
    // Only feedback makes the main line be read before it is written; without it the write comes
    // first and any delay is allowed.
    if (p.feedback[0] != 0.0f && p.main_delay[0] > 0)
        b = std::min(32, int(p.main_delay[0]));
    lower(p.diff_delay[0]);
    lower(p.out_ap_delay[0]);
    lower(p.out_ap_delay[1]);
    // The taps count because the outputs are formed before the combs are written. The conditions
    // match those under which process_block_plain reads the tap.
    for (int n = 0; n < 6; ++n)
        if (p.comb_delay[n] && p.comb_out_l[n] != 0.0f)
            lower(p.comb_tap_l[n]);
    if (p.feedback[1] != 0.0f)
        lower(p.main_delay[1]);
    lower(p.diff_delay[1]);
    lower(p.out_ap_delay[2]);
    lower(p.out_ap_delay[3]);
    for (int n = 0; n < 6; ++n)
        if (p.comb_delay[n] && p.comb_out_r[n] != 0.0f)
            lower(p.comb_tap_r[n]);
    for (int n = 0; n < 6; ++n)
        lower(p.comb_delay[n]);
    block_ = b;
}

void system_reverb::process(const float *send_l, const float *send_r, float *ret_l, float *ret_r, int frames,
                            bool plain)
{
    if (frames <= 0)
        return;
    // The local buffers hold 32 samples; return samples beyond that are left untouched.
    frames = std::min(frames, 32);
    // An empty reverb with finite parameters turns silence into zeros (of either sign: every
    // product and sum of zeros is one) and writes zeros; only the position moves.
    // The input is scanned only while that can matter (the reverb has taken no sound yet).
    bool quiet = empty_ && finite_;
    for (int i = 0; quiet && i < frames; ++i)
        quiet = send_l[i] == 0.0f && send_r[i] == 0.0f;
    // The plain path does the full work even for silence. Moving the position here keeps it where
    // a full run would have left it.
    if (quiet && !plain) {
        std::fill_n(ret_l, frames, 0.0f);
        std::fill_n(ret_r, frames, 0.0f);
        position_ += uint32_t(frames);
        return;
    }
    // Once a call is not quiet this stays false until clear, as the lines may ring on after the
    // input stops.
    empty_ = quiet;
    const float *const send[2] = {send_l, send_r};
    if (!plain) {
        if (fused)
            run_lanes_avx2(send, frames, ret_l, ret_r);
        else
            run_lanes_plain(send, frames, ret_l, ret_r);
        return;
    }
    alignas(16) float y2[2][kPadded];
    input_filters_plain(send, frames, y2);
    // A step of 0 would never end the loop below.
    const int block = std::max(block_, 1);
    for (int start = 0; start < frames; start += block)
        process_block_plain(start, std::min(block, frames - start), y2[0], y2[1], ret_l, ret_r);
}

void system_reverb::input_filters_plain(const float *const send[2], int frames, float y2[2][kPadded])
{
    const reverb_params &p = params_;
    for (int c = 0; c < 2; ++c) {
        // Per channel the states are the last input, the last high-pass output and the last
        // low-pass output. The middle one serves both as the first filter's feedback and the
        // second's previous input, so it may be replaced only after y is computed.
        float &xp = input_state_[c], &y1p = input_state_[2 + c], &y2p = input_state_[4 + c];
        for (int i = 0; i < frames; ++i) {
            const float x = quantize24(send[c][i] * p.input_gain[c]);
            const float y1 = quantize24(p.hpf_a1[c] * y1p + p.hpf_b1[c] * xp + p.hpf_b0[c] * x);
            const float y = quantize24(p.lpf_a1[c] * y2p + p.lpf_b1[c] * y1p + p.lpf_b0[c] * y1);
            xp = x;
            y1p = y1;
            y2p = y;
            y2[c][i] = y;
        }
    }
}

// Needs n to be no more than the block from configure, since each stage finishes its n samples
// before the next one begins.
void system_reverb::process_block_plain(int start, int n, const float *y2l, const float *y2r, float *ret_l, float *ret_r)
{
    const reverb_params &p = params_;
    // Unsigned wrap-around is harmless because 2^32 is a multiple of every ring length: position 5
    // less a delay of 10 lands on cell 16379 of a 16384-sample line.
    const uint32_t pos = position_;
    float A[2][32], B[2][32];
    float *lines[2] = {line_l_.get(), line_r_.get()};
    const float *y2[2] = {y2l + start, y2r + start};
    // 1. Main lines and early reflections.
    for (int c = 0; c < 2; ++c) {
        float *line = lines[c];
        const uint32_t md = uint32_t(p.main_delay[c]);
        // With feedback the delayed samples are needed to form what is written, so they are read
        // first. Otherwise the write comes first, and a delay shorter than the block finds samples
        // just stored.
        if (p.feedback[c] != 0.0f) {
            for (int i = 0; i < n; ++i)
                A[c][i] = line[(pos + uint32_t(i) - md) & kMainMask];
            for (int i = 0; i < n; ++i)
                line[(pos + uint32_t(i)) & kMainMask] = round_to_memory(y2[c][i] + p.feedback[c] * A[c][i]);
        } else {
            for (int i = 0; i < n; ++i)
                line[(pos + uint32_t(i)) & kMainMask] = round_to_memory(y2[c][i]);
            for (int i = 0; i < n; ++i)
                A[c][i] = line[(pos + uint32_t(i) - md) & kMainMask];
        }
        const float *gains = c ? p.er_gain_r : p.er_gain_l;
        const int32_t *delays = c ? p.er_delay_r : p.er_delay_l;
        for (int i = 0; i < n; ++i)
            B[c][i] = 0.0f;
        for (int j = 0; j < 4; ++j) {
            if (gains[j] == 0.0f)
                continue;
            // The reflections are read after the main line is written, so their delays need no
            // part in the block length.
            for (int i = 0; i < n; ++i)
                B[c][i] += gains[j] * line[(pos + uint32_t(i) - uint32_t(delays[j])) & kMainMask];
        }
        for (int i = 0; i < n; ++i)
            B[c][i] = quantize24(B[c][i]);
    }
    // 2. Mono path with its filter and two diffusion all-passes.
    float C[32];
    for (int i = 0; i < n; ++i) {
        const float M = quantize24(A[0][i] * p.mono_gain[0] + A[1][i] * p.mono_gain[1]);
        const float F = quantize24(p.mono_a1 * mono_state_[1] + p.mono_b1 * mono_state_[0] + p.mono_b0 * M);
        mono_state_[0] = M;
        mono_state_[1] = F;
        C[i] = F;
    }
    // Filters x in place. All delayed samples are fetched before any write, which is right only
    // while the delay is at least n; the line must also be written before x[i] is replaced.
    auto all_pass = [&](float *line, uint32_t mask, int32_t delay, float a, float k, float pp, float m, float *x) {
        float P[32];
        for (int i = 0; i < n; ++i)
            P[i] = line[(pos + uint32_t(i) - uint32_t(delay)) & mask];
        for (int i = 0; i < n; ++i) {
            line[(pos + uint32_t(i)) & mask] = round_to_memory(a * x[i] + k * P[i]);
            x[i] = quantize24(pp * P[i] + m * x[i]);
        }
    };
    all_pass(diffusion_1_.get(), kApMask, p.diff_delay[0], p.diff_a[0], p.diff_k[0], p.diff_p[0], p.diff_m[0], C);
    all_pass(diffusion_2_.get(), kApMask, p.diff_delay[1], p.diff_a[1], p.diff_k[1], p.diff_p[1], p.diff_m[1], C);
    // 3. Outputs.
    float *rets[2] = {ret_l + start, ret_r + start};
    for (int c = 0; c < 2; ++c) {
        float O[32];
        const int32_t *taps = c ? p.comb_tap_r : p.comb_tap_l;
        const float *outs = c ? p.comb_out_r : p.comb_out_l;
        for (int i = 0; i < n; ++i)
            O[i] = B[c][i];
        for (int k = 0; k < 6; ++k) {
            if (outs[k] == 0.0f)
                continue;
            // Reads the comb as the previous blocks left it, since step 4 has not yet run.
            if (p.comb_delay[k]) {
                const float *line = comb_line_[k].get();
                for (int i = 0; i < n; ++i)
                    O[i] += outs[k] * line[(pos + uint32_t(i) - uint32_t(taps[k])) & kCombMask];
            } else if (taps[k] == 0 && k > 0) {
                // The substitute tap of an unused comb reads the comb before it; comb 0 has none.
                const float *line = comb_line_[k - 1].get();
                for (int i = 0; i < n; ++i)
                    O[i] += outs[k] * line[(pos + uint32_t(i) - uint32_t(p.fixed_tap_delay)) & kCombMask];
            }
        }
        for (int i = 0; i < n; ++i)
            O[i] = quantize24(O[i]);
        // Stages 0 and 1 belong to the left channel, 2 and 3 to the right, run in series.
        const int s1 = 2 * c, s2 = 2 * c + 1;
        all_pass(out_ap_[s1].get(), kApMask, p.out_ap_delay[s1], p.out_ap_a[s1], p.out_ap_k[s1], p.out_ap_p[s1],
                 p.out_ap_m[s1], O);
        all_pass(out_ap_[s2].get(), kApMask, p.out_ap_delay[s2], p.out_ap_a[s2], p.out_ap_k[s2], p.out_ap_p[s2],
                 p.out_ap_m[s2], O);
        for (int i = 0; i < n; ++i)
            rets[c][i] = quantize24(O[i] * p.output_gain[c]);
    }
    // 4. Combs: each one's reads before its writes, then the six loops a sample at a time
    // together (their chains overlapping).
    constexpr int kCombs = 6;
    float X[kCombs][32];
    float xp[kCombs], yp[kCombs], b0[kCombs], b1[kCombs], a1[kCombs], in_gain[kCombs];
    float *comb[kCombs];
    for (int k = 0; k < kCombs; ++k) {
        // An unused comb has a null line: its filter runs on zeros so that its state dies away,
        // and nothing is stored.
        const uint32_t d = uint32_t(p.comb_delay[k]);
        comb[k] = d ? comb_line_[k].get() : nullptr;
        for (int i = 0; i < n; ++i)
            X[k][i] = d ? comb[k][(pos + uint32_t(i) - d) & kCombMask] : 0.0f;
        xp[k] = comb_in_state_[k];
        yp[k] = comb_out_state_[k];
        b0[k] = p.comb_b0[k];
        b1[k] = p.comb_b1[k];
        a1[k] = p.comb_a1[k];
        in_gain[k] = p.comb_in_gain[k];
    }
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < kCombs; ++k) {
            // Each output needs the one before it, so samples go in order within a comb, while the
            // six combs are independent of each other.
            const float y = quantize24(b0[k] * X[k][i] + b1[k] * xp[k] + a1[k] * yp[k]);
            xp[k] = X[k][i];
            yp[k] = y;
            // The diffused mono signal joins after the loop filter, so it is damped only once it
            // comes round again.
            if (comb[k])
                comb[k][(pos + uint32_t(i)) & kCombMask] = round_to_memory(y + in_gain[k] * C[i]);
        }
    for (int k = 0; k < kCombs; ++k) {
        comb_in_state_[k] = xp[k];
        comb_out_state_[k] = yp[k];
    }
    // Moved last, because every ring access in the block counts from the same pos.
    position_ = pos + uint32_t(n);
}

} // namespace zez2000
