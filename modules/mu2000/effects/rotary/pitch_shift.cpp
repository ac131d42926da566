/*
 * Decodes algorithms 33 to 37 into filter, delay and gain settings and runs the two-voice shifter
 * that uses them. decode_effect fills the parameters from the record, then lets one algorithm
 * overwrite some of them and, for 33 and 34, bits of the LFO words. apply copies the result into
 * the flow and works out which voices run and how many samples a kernel call may take, so it has
 * to precede the kernel. The kernel filters the input into two paths, writes both memories and
 * reads them through run_voice. The memories share write_count, which moves on once at the end of
 * a call.
 */
#include "modules/mu2000/effects/rotary/pitch_shift.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "modules/mu2000/effects/distortion/distortion.h"
#include "modules/mu2000/effects/framework/decode_util.h"
#include "modules/mu2000/effects/framework/kernel_builds.h"

namespace zez2000::native_fx {

// Works in dependency order: feedback flags, then voice flags, then the chunk size built from
// both. Filter states, memories and write_count stay untouched, so new settings act on the running
// sound.
void pitch_shift_setup(pitch_shift_flow &f, const pitch_shift_params &p)
{
    f.params = p;
    for (int path = 0; path < 2; ++path)
        for (int s = 0; s < 3; ++s) {
            // The parameters hold one array per coefficient, while run_biquad takes five
            // coefficients in a row; path 1, section 2 is read from index 5.
            const int j = 3 * path + s;
            float *c = f.sections[path][s];
            c[0] = p.eq_b0[j];
            c[1] = p.eq_b1[j];
            c[2] = p.eq_b2[j];
            c[3] = p.eq_c1[j];
            c[4] = p.eq_c2[j];
        }
    for (int k = 0; k < 2; ++k)
        f.voice[k] = {p.grain_delay_a[k],  p.grain_delay_b[k], p.grain_depth_a[k],   p.grain_depth_b[k],
                      p.sweep_offset[k],   p.sweep_scale[k],   p.window_offset_a[k], p.window_offset_b[k],
                      p.window_scale_a[k], p.window_scale_b[k]};
    f.feedback_first_on = p.feedback_first != 0;
    f.feedback_second_on = p.feedback_second != 0;
    // A voice counts as needed when it feeds back or when both gains on its way to an output are
    // non-zero. A voice that is not needed is never read, and its zeroed buffer adds nothing to
    // the mix.
    f.voice_first_needed =
        f.feedback_first_on || (p.out_l_wet != 0 && p.wet_first_v1 != 0) || (p.out_r_wet != 0 && p.wet_second_v1 != 0);
    f.voice_second_needed =
        f.feedback_second_on || (p.out_l_wet != 0 && p.wet_first_v2 != 0) || (p.out_r_wet != 0 && p.wet_second_v2 != 0);
    // A feedback voice is read before the chunk is written, so sample i at delay D needs i < D.
    // With delays 20 and 50 the chunk shrinks from 32 to 20.
    int32_t c = 32;
    if (f.feedback_first_on)
        c = std::min({c, f.voice[0].delay_a, f.voice[0].delay_b});
    if (f.feedback_second_on)
        c = std::min({c, f.voice[1].delay_a, f.voice[1].delay_b});
    // A delay of zero or less would otherwise give an empty or negative chunk.
    f.chunk_size = std::max(c, 1);
    // A voice that would read into its own chunk (or around its memory into it) runs the
    // flow one sample per chunk.
    const uint8_t needed[2] = {f.voice_first_needed, f.voice_second_needed};
    // Marks the voices that read before the writes; the reach check treats the two orders
    // differently.
    const uint8_t first[2] = {f.feedback_first_on, f.feedback_second_on};
    for (int k = 0; k < 2; ++k) {
        if (!needed[k])
            continue;
        for (auto [delay, depth] :
             {std::pair{f.voice[k].delay_a, f.voice[k].depth_a}, std::pair{f.voice[k].delay_b, f.voice[k].depth_b}}) {
            tap_reach r = reach_of(delay, depth);
            if (!first[k])
                ++r.lo; // a newer sample below delay 1 reads as 0
            // 32768 is the length of the memory. Once a tap has forced the chunk to 1, the
            // remaining taps are checked against 1 and nothing raises it again.
            if (!chunk_safe(r, f.chunk_size, 32768, first[k]))
                f.chunk_size = 1;
        }
    }
}

void pitch_shift_flow::apply(const pitch_shift_params &p) { pitch_shift_setup(*this, p); }

// Reads two moving taps per sample and crossfades them. Positions count from write_count, which
// the kernel advances last, so the same addressing holds whether the call comes before or after
// the chunk's writes. V must hold n ramp values.
void pitch_shift_flow::run_voice(int k, const delay_ring<32768> &X, const float *V, float *out, int32_t n) const
{
    const pitch_voice &v = voice[k];
    const uint32_t w = write_count;
    auto tap = [&](int32_t D, float m, int32_t i) {
        // Splits the moving part of the delay into whole samples j and a remainder fr. With D =
        // 100 and m = 2.25, x0 lies 102 samples back, x1 103 back, and the result is 0.75 x0 +
        // 0.25 x1.
        const int32_t j = sat_i32(m);
        const float fr = m - static_cast<float>(j);
        // Unsigned arithmetic keeps this defined when write_count overflows or j is negative.
        const uint32_t p = w - static_cast<uint32_t>(D) + static_cast<uint32_t>(i) - static_cast<uint32_t>(j);
        // A total delay below 1 would be the sample being made now or a later one, so it counts as
        // silence. The sum is taken in 64 bits because j can be close to the int32 limits.
        const float x0 = int64_t{D} + j < 1 ? 0.0f : X[p];
        const float x1 = X[p - 1];
        return round24(fmadd(fr, x1 - x0, x0));
    };
    for (int32_t i = 0; i < n; ++i) {
        const float two = V[i] + V[i];
        // Folds 2V into the range -1 to 1, giving a second ramp half a period away from V: V =
        // 0.25 gives 0.5, and V = 0.75 gives 1.5 - 2 = -0.5.
        const float s = fmadd(-2.0f, std::floor((two + 1.0f) * 0.5f), two);
        const float sweep = clamp_unit(fmadd(v.sweep_scale, s, v.sweep_offset));
        // |s| is 0 where V is 0 or at either end, and reaches 1 at V = 0.5 and -0.5, where s
        // jumps. The window gains follow it, so the crossfade is tied to the jumps of the two
        // ramps.
        const float as = std::fabs(s);
        const float ga = round24(v.window_scale_a * clamp_unit(v.window_offset_a + as));
        const float gb = round24(v.window_scale_b * clamp_unit(v.window_offset_b + as));
        const float ya = tap(v.delay_a, v.depth_a * V[i], i);
        const float yb = tap(v.delay_b, v.depth_b * sweep, i);
        // Tap a is weighted by ga and tap b by 1 - gb. Equal gains of 0.25 give a quarter of a and
        // three quarters of b; different offsets or scales make the weights sum to something other
        // than 1.
        out[i] = round24(fmadd(ga, ya, (1.0f - gb) * yb));
    }
}

// Needs n of at least 1, because the last control value is read at n - 1, and no more than
// largest_block(), because the feedback voices rely on that limit.
void pitch_shift_flow::kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *,
                              float *out_l, float *out_r, int32_t n)
{
    const pitch_shift_params &p = params;
    float F1[kMaxBlock], F2[kMaxBlock];
    for (int32_t i = 0; i < n; ++i) {
        // Path 1 takes the left input alone, while path 2 can blend both channels.
        F1[i] = round24(p.input_first_l * in_l[i]);
        F2[i] = round24(fmadd(p.input_second_l, in_l[i], p.input_second_r * in_r[i]));
    }
    for (int s = 0; s < 3; ++s) {
        run_biquad(sections[0][s], states[0][s], F1, n);
        run_biquad(sections[1][s], states[1][s], F2, n);
    }
    float V[2][kMaxBlock];
    for (int k = 0; k < 2; ++k) {
        // The voices see each control one sample late. For n = 4, V holds the carried value and
        // controls 0 to 2, and control 3 is kept for the next call, so the ramp does not depend on
        // where chunks are cut.
        V[k][0] = last_control[k];
        for (int32_t i = 1; i < n; ++i)
            V[k][i] = controls[4 + k][i - 1];
        last_control[k] = controls[4 + k][n - 1];
    }
    // Zeroed because the writes and the mix below use both buffers even when a voice has not run.
    float O1[kMaxBlock] = {}, O2[kMaxBlock] = {};
    // Feedback voices come first since their output is part of what this chunk writes.
    if (feedback_first_on)
        run_voice(0, delay_first, V[0], O1, n);
    if (feedback_second_on)
        run_voice(1, delay_second, V[1], O2, n);
    const uint32_t w = write_count;
    for (int32_t i = 0; i < n; ++i) {
        // The first memory can blend both paths, the second takes path 2 alone, and each adds back
        // its own voice.
        delay_first[w + static_cast<uint32_t>(i)] =
            round_delay_word(mac(p.line_first_f2, F2[i], p.line_first_f1, F1[i], p.feedback_first, O1[i]));
        delay_second[w + static_cast<uint32_t>(i)] =
            round_delay_word(mac(p.feedback_second, O2[i], p.line_second_f2, F2[i]));
    }
    // Voices without feedback wait until the writes are done, which lets their taps reach samples
    // of this very chunk. Their buffers were still zero during the writes, and so was their
    // feedback gain.
    if (voice_first_needed && !feedback_first_on)
        run_voice(0, delay_first, V[0], O1, n);
    if (voice_second_needed && !feedback_second_on)
        run_voice(1, delay_second, V[1], O2, n);
    for (int32_t i = 0; i < n; ++i) {
        const float W1 = mac(p.wet_first_v2, O2[i], p.wet_first_v1, O1[i]);
        const float W2 = mac(p.wet_second_v2, O2[i], p.wet_second_v1, O1[i]);
        out_l[i] = mac(p.out_l_f1, F1[i], p.out_l_in, in_l[i], p.out_l_f2, F2[i], p.out_l_wet, W1);
        out_r[i] = mac(p.out_r_f2, F2[i], p.out_r_in, in_r[i], p.out_r_f1, F1[i], p.out_r_wet, W2);
    }
    // Advanced after the last voice, since writes and reads both measure from the old value.
    write_count += static_cast<uint32_t>(n);
}

// Clears the sound history and the carried controls. Settings, flags and chunk size remain, so the
// flow can go on without another apply.
void pitch_shift_flow::reset()
{
    delay_first.clear();
    delay_second.clear();
    write_count = 0;
    std::memset(states, 0, sizeof states);
    last_control[0] = last_control[1] = 0;
}

namespace {

// A pitch ratio's distance from 1 times this factor gives the depth: ratio 1 gives 0, and ratio
// 1.5 gives 32763.7, just inside a signed 16-bit word.
constexpr double kK = 65527.48885586924;

// The shift has to be the one the section was quantised with, or the coefficients come out at the
// wrong scale.
void set_section(pitch_shift_params &p, int path, int s, const section_codes &c, int shift)
{
    const int j = 3 * path + s;
    p.eq_b0[j] = code_value(c.b0, shift);
    p.eq_b1[j] = code_value(c.b1, shift);
    p.eq_b2[j] = code_value(c.b2, shift);
    p.eq_c1[j] = code_value(c.c1, shift);
    p.eq_c2[j] = code_value(c.c2, shift);
}

// Quantises once and stores the result in both paths, which keeps the channels matched. Callers
// pass shift 1 for sections 0 and 1 and shift 4 for section 2, in step with the factors 2 and 16
// of record_defaults.
void both_paths(const flash_image &f, pitch_shift_params &p, int s, int type, int shift, int64_t freq, int64_t gain,
                int64_t q10)
{
    const section_codes c = quantize_second_order(f, type, shift, static_cast<int32_t>(freq),
                                                  static_cast<int32_t>(gain), static_cast<int32_t>(q10));
    set_section(p, 0, s, c, shift);
    set_section(p, 1, s, c, shift);
}

// The sweep depth of a coarse and a fine pitch parameter.
float pitch_depth(const effect_block &b, int64_t a, int64_t fine)
{
    const flash_image &f = b.flash;
    int64_t z;
    if (b.param_row == 2) {
        // At coarse 64 the fine value alone picks the ratio. The formula changes sign at 64, so a
        // ratio above 1 on the upper side and one below 1 on the lower side both give a positive
        // depth; the direction is set in the LFO word instead.
        const double d = f.f32(flash_map::kPitchRatios + 4 * fine);
        if (a == 64)
            z = sat_i64(fine > 63 ? d * kK - kK : kK - d * kK);
        else if (a == 65)
            z = sat_i64(d * 23632.940041095055 - 22306.525037936266);
        else {
            // The tables start at coarse 40, so a smaller value would read ahead of them. At a
            // fine ratio of 1 both forms below reduce to g, while e changes how strongly the fine
            // ratio bends the depth.
            const float e = f.f32(flash_map::kShiftDepthBase + 4 * (a - 40)),
                        g = f.f32(flash_map::kShiftDepthSpan + 4 * (a - 40));
            const float df = static_cast<float>(d);
            z = sat_i64(double(a > 63 ? (e + g) * df - e : (g - e) * df + e));
        }
    } else if (a == 64) {
        // Indexed by the distance from 64, so fine 60 and 68 both read entry 4.
        z = f.s16(flash_map::kShiftFineDepths + 2 * (fine > 64 ? fine - 64 : 64 - fine));
    } else {
        // The fine offset changes sign with the coarse direction: fine 70 adds 6 to the depth
        // above coarse 64 and takes 6 away below it.
        z = int64_t{f.s16(flash_map::kShiftCoarseDepths + 2 * (a - 40))} + (a < 64 ? 64 - fine : fine - 64);
    }
    return static_cast<float>(wrap16(z));
}

using P = pitch_shift_params;

// Each row gives a member, its factor and its record word. The words do not follow one pattern:
// wet_second_v1 is word 75 and wet_second_v2 word 74.
constexpr q_field<P> kDefaults[] = {
    {&P::input_first_l, 2, 22}, {&P::input_second_l, 2, 45}, {&P::input_second_r, 2, 44}, {&P::line_first_f1, 1, 65},
    {&P::line_first_f2, 1, 66}, {&P::feedback_first, 1, 67}, {&P::line_second_f2, 1, 69}, {&P::feedback_second, 1, 70},
    {&P::wet_first_v1, 1, 72},  {&P::wet_first_v2, 1, 73},   {&P::wet_second_v1, 1, 75},  {&P::wet_second_v2, 1, 74},
    {&P::out_l_in, 4, 76},      {&P::out_l_f1, 4, 77},       {&P::out_l_f2, 4, 78},       {&P::out_l_wet, 4, 79},
    {&P::out_r_in, 4, 80},      {&P::out_r_f2, 4, 81},       {&P::out_r_f1, 4, 82},       {&P::out_r_wet, 4, 83},
};
// The two words of a row belong to voice 0 and voice 1.
constexpr q_array<P, 2> kPairDefaults[] = {
    {&P::sweep_offset, 1, {4, 10}},    {&P::sweep_scale, 1, {3, 9}},       {&P::window_offset_a, 1, {8, 14}},
    {&P::window_offset_b, 1, {6, 12}}, {&P::window_scale_a, 16, {15, 41}}, {&P::window_scale_b, 16, {18, 38}},
};

// The record defaults: the field tables, the sections of both paths (five words each from
// words 23 and 46, the third section of a path scaled by 16), the grain delays and depths.
void record_defaults(const record_words &w, P &p)
{
    load_fields(w, p, kDefaults);
    load_fields(w, p, kPairDefaults);
    for (int path = 0; path < 2; ++path)
        for (int s = 0; s < 3; ++s) {
            const int j = 3 * path + s;
            // b0 comes last in the record: path 1, section 2 takes b1 to c2 from words 56 to 59
            // and b0 from word 60.
            const int base = (path == 0 ? 23 : 46) + 5 * s;
            const float scale = s == 2 ? 16.0f : 2.0f;
            p.eq_b1[j] = scale * w.q(base);
            p.eq_b2[j] = scale * w.q(base + 1);
            p.eq_c1[j] = scale * w.q(base + 2);
            p.eq_c2[j] = scale * w.q(base + 3);
            p.eq_b0[j] = scale * w.q(base + 4);
        }
    // Each delay is taken from a tap's own word and a word shared by the voice, 120 or 121. For
    // voice 1 the tap words run the other way, 104 for a and 102 for b.
    p.grain_delay_a[0] = w.span(98, 120);
    p.grain_delay_a[1] = w.span(104, 121);
    p.grain_delay_b[0] = w.span(100, 120);
    p.grain_delay_b[1] = w.span(102, 121);
    p.grain_depth_a[0] = w.s(1);
    p.grain_depth_a[1] = w.s(21);
    p.grain_depth_b[0] = w.s(7);
    p.grain_depth_b[1] = w.s(13);
}

dry_wet block_dry_wet(const effect_block &b)
{
    return dry_wet_from(b.flash, flash_map::kDryWetCurve, dry_wet_index(b, b.p(10)), output_level(b));
}

// Two voices shifted by the pitch of p1 and the fines of p3 and p4, ramps by LFO words 4 and
// 5, grain delays from p2, feedback and window from p5, voice levels and pans from p11-p14.
void algorithm_33(const effect_block &b, P &p, uint16_t *lfo)
{
    const flash_image &f = b.flash;
    const dry_wet dw = block_dry_wet(b);
    const int64_t P1 = b.p(1);
    // Coarse 65 in parameter row 2 is an exception here as in pitch_depth, so the two have to
    // change together.
    const uint16_t R = b.param_row == 2 && P1 == 65 ? 111 : f.u16(flash_map::kShiftLfoWords + 2 * P1);
    // Lets the coarse pitch decide the ramp bits unless it is 64. P1 = 65 gives -36, below any
    // fine value from 0 up; 63 gives 164, above any up to 127; 64 gives 64, so the fine value
    // decides.
    const int64_t T = 6464 - 100 * P1;
    for (int k = 0; k < 2; ++k) {
        const int64_t fine = b.p(3 + k);
        p.grain_depth_a[k] = p.grain_depth_b[k] = pitch_depth(b, P1, fine);
        lfo[4 + k] = static_cast<uint16_t>((lfo[4 + k] & 0xF000) | (T < fine ? 0x0C00 : 0x0800) | R);
    }
    const uint32_t t = tenths_to_samples(f.u16(flash_map::kLongDelayTimes + 2 * int64_t{b.p(2)}));
    // Tap b starts 384 samples after tap a: t = 100 gives 101 and 485.
    p.grain_delay_a[0] = p.grain_delay_a[1] = static_cast<int32_t>((t + 1) & 0xFFFF);
    p.grain_delay_b[0] = p.grain_delay_b[1] = static_cast<int32_t>((t + 385) & 0xFFFF);
    const int64_t P5 = b.p(5);
    // P5 = 64 gives exactly 0, which turns feedback off and lets apply move the voices after the
    // writes; 127 gives 31500/32768, about 0.96, and 1 the same with a minus sign.
    p.feedback_first = p.feedback_second = s16_q15(500 * P5 - 32000);
    // The spread between the window offsets is full from 32 to 96 and falls to 0 at 1 and 127. At
    // 2048 the offsets are -6144 and -10240 in 1/32768 units; at 0 both are -8192.
    const int64_t wv = P5 <= 31   ? sat_i64(double(P5 - 1) * 2048.0 / 31.0)
                       : P5 >= 97 ? sat_i64(double(127 - P5) * 2048.0 / 31.0)
                                  : 2048;
    p.window_offset_a[0] = p.window_offset_a[1] = s16_q15(wv - 8192);
    p.window_offset_b[0] = p.window_offset_b[1] = s16_q15(-8192 - wv);
    p.out_l_in = p.out_r_in = dw.dry;
    p.out_l_wet = p.out_r_wet = dw.wet;
    for (int k = 0; k < 2; ++k) {
        const double g = f.f32(flash_map::kDriveLevels + 4 * int64_t{b.p(12 + 2 * k)});
        const int64_t pan = b.p(11 + 2 * k);
        // Left and right read the same curve from opposite ends, entries 128 - pan and pan, so pan
        // 64 gives equal gains.
        const float first =
            wrap16(double(static_cast<float>(g * f.s16(flash_map::kDryWetCurve + 256 - 2 * pan)))) * 0x1p-15f;
        const float second =
            wrap16(double(static_cast<float>(g * f.s16(flash_map::kDryWetCurve + 2 * pan)))) * 0x1p-15f;
        (k == 0 ? p.wet_first_v1 : p.wet_first_v2) = first;
        (k == 0 ? p.wet_second_v1 : p.wet_second_v2) = second;
    }
}

// Both voices a pitch ratio of p1 apart, ramps turned by the latched p1, delays from p2 and
// p3, shelves from p11-p14.
void algorithm_34(const effect_block &b, P &p, uint16_t *lfo)
{
    const flash_image &f = b.flash;
    const dry_wet dw = block_dry_wet(b);
    const int64_t P1 = b.p(1);
    // The voices use mirrored entries: P1 = 70 reads 58 for voice 0 and 70 for voice 1, and 64
    // gives both the same ratio.
    const double r1 = f.f32(flash_map::kPitchRatios + 4 * (128 - P1)), r2 = f.f32(flash_map::kPitchRatios + 4 * P1);
    const float d1 = static_cast<float>(wrap16(sat_i64(P1 < 65 ? r1 * kK - kK : kK - r1 * kK)));
    const float d2 = static_cast<float>(wrap16(sat_i64(P1 > 63 ? r2 * kK - kK : kK - r2 * kK)));
    p.grain_depth_a[0] = p.grain_depth_b[0] = d1;
    p.grain_depth_a[1] = p.grain_depth_b[1] = d2;
    const uint16_t latch = b.param1_latch;
    // The voices get opposite ramp bits. A latched value of 64 names no direction, so the record's
    // bits stay.
    if (latch != 64) {
        lfo[4] = static_cast<uint16_t>((lfo[4] & ~0x0C00) | (latch < 64 ? 0x0C00 : 0x0800));
        lfo[5] = static_cast<uint16_t>((lfo[5] & ~0x0C00) | (latch > 64 ? 0x0C00 : 0x0800));
    }
    for (int k = 0; k < 2; ++k) {
        // The added 1 matters at a setting of zero samples, as run_voice reads a delay below 1 as
        // silence.
        const int32_t d = static_cast<int32_t>((delay_samples(f, b.p(2 + k)) + 1) & 0xFFFF);
        p.grain_delay_a[k] = p.grain_delay_b[k] = d;
    }
    // The dry signal is taken after the equaliser here, unlike algorithm 33, which uses the raw
    // input.
    p.out_l_f1 = p.out_r_f2 = dw.dry;
    p.out_l_wet = p.out_r_wet = dw.wet;
    both_paths(f, p, 0, 2, 1, b.p(11), b.p(12) & 0xFF, 0);
    both_paths(f, p, 2, 3, 4, b.p(13), b.p(14) & 0xFF, 0);
}

// The direct input (none as a system effect), the paths' level, a high-pass from p11 and a
// low-pass (or gain) from p12.
void algorithm_35(const effect_block &b, P &p)
{
    const flash_image &f = b.flash;
    const bool u = (b.system_connection() & b.is_variation & 1) != 0;
    p.out_l_in = p.out_r_in = u ? 0.0f : 2.0f;
    // The paths cross over, path 2 to the left and path 1 to the right, with inverted sign: level
    // 127 gives 4 * -32512/32768 = -3.96875.
    p.out_l_f2 = p.out_r_f1 = 4.0f * s16_q15(-int64_t{output_level(b)} * 256);
    both_paths(f, p, 0, 1, 1, f.u8(flash_map::kShiftHighPass + (b.p(11) & 0xFF)), 64, 0);
    both_paths(f, p, 2, b.p(12) == 26 ? 11 : 0, 4, int64_t{b.p(12) & 0xFF} + 34, 64, 0);
}

// The paths' level and shelves from p1-p4.
void algorithm_36(const effect_block &b, P &p)
{
    const flash_image &f = b.flash;
    p.out_l_f1 = p.out_r_f2 = output_level_gain(b);
    both_paths(f, p, 0, 2, 1, b.p(1), b.p(2) & 0xFF, 0);
    both_paths(f, p, 2, 3, 4, b.p(3), b.p(4) & 0xFF, 0);
}

// Three sections from p1-p7, the input mode of p15.
void algorithm_37(const effect_block &b, P &p)
{
    const flash_image &f = b.flash;
    both_paths(f, p, 0, 6, 1, b.p(6), b.p(1) & 0xFF, 0);
    both_paths(f, p, 1, 10, 1, b.p(2), b.p(3) & 0xFF, b.p(4) & 0xFF);
    both_paths(f, p, 2, 7, 4, b.p(7), b.p(5) & 0xFF, 0);
    const float G = output_level_gain(b);
    // Mode 0 sums both inputs at half level into path 2 and sends that path to both outputs. The
    // other modes keep left in path 1 and right in path 2, so out_r_f2 is the same in either case.
    if (b.p(15) == 0) {
        p.input_first_l = 0;
        p.input_second_l = p.input_second_r = 0.5f;
        p.out_l_f1 = 0;
        p.out_l_f2 = G;
    } else {
        p.input_first_l = 1.0f;
        p.input_second_l = 0;
        p.input_second_r = 1.0f;
        p.out_l_f1 = G;
        p.out_l_f2 = 0;
    }
    p.out_r_f2 = G;
}

} // namespace

// The record defaults write every member of p, so nothing survives from an earlier decode, and
// they must come before the algorithm that overrides some. Other algorithm numbers keep the plain
// defaults.
void decode_effect(const effect_block &b, pitch_shift_params &p, effect_result &result)
{
    read_effect_parameters(b, result);
    record_defaults(effect_record(b), p);
    uint16_t *lfo = result.lfo_words;
    switch (b.algorithm) {
    case 33: algorithm_33(b, p, lfo); break;
    case 34: algorithm_34(b, p, lfo); break;
    case 35: algorithm_35(b, p); break;
    case 36: algorithm_36(b, p); break;
    case 37: algorithm_37(b, p); break;
    default: break;
    }
}

NATIVE_FX_KERNEL_BUILDS(pitch_shift_flow);

} // namespace zez2000::native_fx
