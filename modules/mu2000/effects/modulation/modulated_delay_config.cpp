/*
 * Turns an effect block's parameters and record words into the equaliser coefficients, tap delays,
 * gains and LFO words for the four-tap delay. modulated_delay_decode loads a complete default
 * record, then hands it to the handler for the algorithm code, so a field the handler leaves alone
 * keeps the record's value. Tap positions are addresses in one 16-bit space where each memory has
 * its own base, and place resolves an address against the two bases. Changing a base therefore
 * means placing all four taps again, as the handlers do, including taps that stay at their record
 * address.
 */
#include <cmath>

#include "modules/mu2000/effects/framework/decode_util.h"
#include "modules/mu2000/effects/modulation/modulated_delay.h"

namespace zez2000::native_fx {

namespace {

// The largest 16-bit Q15 value, 32767 / 32768, used for unity because 1.0 has no code of its own.
constexpr float kNearOne = 1.0f - 0x1p-15f;

// h(x) for a signed 64-bit time: its low 32 bits times 18,063, >> 12; 1 for x <= 0.
uint32_t H(int64_t x) { return x > 0 ? tenths_to_samples(static_cast<uint32_t>(static_cast<uint64_t>(x))) : 1u; }

// Feedback gain centred on v = 64, negative below it. Over 0 to 127 it runs from -32000 / 32768 to
// 31500 / 32768, so its size stays under one.
float FB(int64_t v) { return s16_q15(500 * v - 32000); }

float Level(const flash_image &f, int64_t v)
{
    return s16_q15(sat_i64(double(f.f32(flash_map::kDriveLevels + 4 * v)) * 32767.0));
}

// The result is in the unit H takes: a table entry of 24 gives 5000, and H(5000) is 22049 samples.
int64_t Tempo(const flash_image &f, int64_t v)
{
    return sat_i64(double(f.f32(flash_map::kTempoTable + 4 * v)) / 24.0 * 5000.0);
}

struct damping {
    float current, previous;
};
// Splits unity between the current and the previous sample, with x = (v + 8) / 18 as the current
// share. v = 1 gives 0.5 and 0.5, an average of two samples; v = 10 gives 1 and 0, no damping.
// Above 10 the previous share turns negative, so its rounding half takes the sign of the value.
damping Damping(int64_t v)
{
    const float x = static_cast<float>((double(v) + 8.0) / 18.0);
    const float c = x * 16384.0f + 0.5f;
    const float one_minus = (1.0f - x) * 16384.0f;
    const float s = (1.0f - x) < 0 ? -0.5f : 0.5f;
    const float d = static_cast<float>(double(s) + double(one_minus));
    return {2.0f * wrap16(double(c)) * 0x1p-15f, 2.0f * wrap16(double(d)) * 0x1p-15f};
}

// A is a full address with its base already added, such as U116 + H(x). B1 is the base of memory 1
// and B2 that of memory 2, whichever is the higher.
void place(modulated_delay_params &p, int t, uint32_t A, uint32_t B1, uint32_t B2)
{
    place_tap(p.tap_delay[t], p.tap_second[t], A, B1, B2);
}

// With entries = 1 the second damping entry keeps the record's weights, as algorithm 21 needs.
void set_damping(modulated_delay_params &p, int entries, int64_t v)
{
    const damping d = Damping(v);
    for (int e = 0; e < entries; ++e) {
        p.damp_current[e] = d.current;
        p.damp_previous[e] = d.previous;
    }
}

// Section codes into the record: first-order A and C, second-order B.
void set_first_order(float *b0, float *b1, float *f, const section_codes &c, float scale)
{
    // Both channels get the same coefficients. The scale fixes which code means 1.0: 16384 at
    // 0x1p-14f, 2048 at 0x1p-11f.
    for (int k = 0; k < 2; ++k) {
        b0[k] = c.b0 * scale;
        b1[k] = c.b1 * scale;
        f[k] = c.c1 * scale;
    }
}

void equaliser_and_mix(const effect_block &b, modulated_delay_params &p, bool peaking)
{
    const flash_image &fl = b.flash;
    // The settings for the outer sections sit at p6 to p9 when peaking and at p13 to p16
    // otherwise, because algorithms 21 to 26 use parameters from p6 to p8 for their taps, levels
    // and damping.
    const int fa = peaking ? 6 : 13, fc = peaking ? 8 : 15;
    set_first_order(p.eq_a_b0, p.eq_a_b1, p.eq_a_f, quantize_second_order(fl, 2, 1, b.p(fa), b.p(fa + 1) & 0xFF, 0),
                    0x1p-14f);
    set_first_order(p.eq_c_b0, p.eq_c_b1, p.eq_c_f, quantize_second_order(fl, 3, 4, b.p(fc), b.p(fc + 1) & 0xFF, 0),
                    0x1p-11f);
    // Without peaking the middle section keeps the coefficients loaded by default_record.
    if (peaking) {
        const section_codes c = quantize_second_order(fl, 10, 1, b.p(11), b.p(12) & 0xFF, b.p(13) & 0xFF);
        for (int k = 0; k < 2; ++k) {
            p.eq_b_b0[k] = c.b0 * 0x1p-14f;
            p.eq_b_b1[k] = c.b1 * 0x1p-14f;
            p.eq_b_b2[k] = c.b2 * 0x1p-14f;
            p.eq_b_c1[k] = c.c1 * 0x1p-14f;
            p.eq_b_c2[k] = c.c2 * 0x1p-14f;
        }
    }
    const dry_wet dw = dry_wet_from(fl, peaking ? flash_map::kDryWetCurve : flash_map::kBalanceCurve,
                                    dry_wet_index(b, b.p(10)), output_level(b));
    p.dry_l = p.dry_r = dw.dry;
    p.wet_l = p.wet_r = dw.wet;
}

// Cross routing of algorithms 24 and 26: the feedback taps write into each other's memory.
void cross_routing(const effect_block &b, const record_words &w, modulated_delay_params &p, uint32_t &B1, uint32_t &B2)
{
    const uint32_t v = b.p(4);
    const float x = FB(b.p(3));
    // Tap 0 sits at 0x8001 and tap 3 at 1 in algorithm 24. With v = 1 memory 1 has base 0x8001, so
    // tap 0 reads memory 1 and feeds memory 2 through mem2_fb0, while tap 3 does the reverse. For
    // other values the bases swap, and the feedback gains must swap with them to keep the routing
    // crossed.
    if (v == 1) {
        p.mem1_fb0 = 0;
        p.mem1_fb3 = x;
        p.mem2_fb0 = x;
        p.mem2_fb3 = 0;
        B1 = 0x8001;
        B2 = 1;
    } else {
        p.mem1_fb0 = x;
        p.mem1_fb3 = 0;
        p.mem2_fb0 = 0;
        p.mem2_fb3 = x;
        B1 = 1;
        B2 = 0x8001;
    }
    // Above 1 the left input goes to memory 1 and the right to memory 2. At 0 or 1 memory 1 takes
    // half of each and memory 2 gets no direct input, just feedback.
    if (v > 1) {
        p.mem1_in_l = kNearOne;
        p.mem1_in_r = 0;
        p.mem2_in_r = kNearOne;
    } else {
        p.mem1_in_l = p.mem1_in_r = 0.5f;
        p.mem2_in_r = 0;
    }
    // default_record resolved these two against U(116) and U(117), so they are resolved again
    // against the new bases.
    place(p, 1, w.u(100), B1, B2);
    place(p, 2, w.u(102), B1, B2);
}

using P = modulated_delay_params;

// Each row holds a field, the factor on its Q15 words, and the record word for each element. A
// factor of 2 equals the 0x1p-14f scale in equaliser_and_mix, and 16 equals 0x1p-11f, so defaults
// and computed sections share their ranges.
constexpr q_array<P, 2> kPairDefaults[] = {
    {&P::eq_gain, 2, {10, 29}},      {&P::eq_a_b1, 2, {11, 30}},       {&P::eq_a_f, 2, {13, 32}},
    {&P::eq_a_b0, 2, {15, 34}},      {&P::eq_b_b1, 2, {16, 35}},       {&P::eq_b_b2, 2, {17, 36}},
    {&P::eq_b_c1, 2, {18, 37}},      {&P::eq_b_c2, 2, {19, 38}},       {&P::eq_b_b0, 2, {20, 39}},
    {&P::eq_c_b1, 16, {21, 40}},     {&P::eq_c_f, 16, {23, 42}},       {&P::eq_c_b0, 16, {25, 44}},
    {&P::damp_current, 2, {49, 54}}, {&P::damp_previous, 2, {47, 52}},
};
// Shapers 0-2.
constexpr q_array<P, 3> kTripleDefaults[] = {
    {&P::shaper_offset, 2, {28, 66, 67}}, {&P::shaper_scale, 2, {68, 69, 70}}, {&P::shaper_linear, 16, {80, 5, 2}},
    {&P::shaper_cubic, 1, {81, 6, 3}},    {&P::shaper_base, 1, {82, 7, 4}},    {&P::mix_l, 1, {71, 72, 73}},
    {&P::mix_r, 1, {85, 84, 83}},
};
constexpr q_field<P> kDefaults[] = {
    {&P::mem1_in_l, 1, 55}, {&P::mem1_in_r, 1, 56}, {&P::mem1_fb0, 1, 57}, {&P::mem1_fb3, 1, 58},
    {&P::mem2_in_r, 1, 59}, {&P::mem2_fb0, 1, 60},  {&P::mem2_fb3, 1, 61}, {&P::dry_l, 4, 86},
    {&P::dry_r, 4, 89},     {&P::wet_l, 4, 88},     {&P::wet_r, 4, 91},
};

// The default record: the field tables, the taps placed at U(98), U(100), U(102), U(106)
// against the bases U(116) and U(117), and the raw depths.
void default_record(const record_words &w, P &p)
{
    load_fields(w, p, kPairDefaults);
    load_fields(w, p, kTripleDefaults);
    load_fields(w, p, kDefaults);
    const uint32_t U116 = w.u(116), U117 = w.u(117);
    place(p, 0, w.u(98), U116, U117);
    place(p, 1, w.u(100), U116, U117);
    place(p, 2, w.u(102), U116, U117);
    place(p, 3, w.u(106), U116, U117);
    // Taps 1 and 2 share words 8 and 9. Depths are taken as plain signed integers, not as Q15
    // fractions.
    const int raw[4] = {0, 8, 8, 26}, shaped[4] = {1, 9, 9, 27};
    for (int t = 0; t < 4; ++t) {
        p.depth_raw[t] = w.s(raw[t]);
        p.depth_shaped[t] = w.s(shaped[t]);
    }
}

// The algorithms by code. Each replaces fields of the default record and ends with its
// equaliser-and-mix step (peaking for 18-20, the record's for 21-26).

// Three LFOs at the rate of p1, one shaped depth, feedback from p3, mono or stereo writes by p15.
void algorithm_18(const effect_block &b, const record_words &w, P &p, uint16_t *lfo)
{
    const flash_image &fl = b.flash;
    const uint32_t p1 = b.p(1), p2 = b.p(2), p3 = b.p(3), p4 = b.p(4);
    const uint32_t U116 = w.u(116);
    for (int k = 0; k < 3; ++k)
        lfo[k] = with_rate(lfo[k], rate_code(fl, p1));
    // Integer division comes before the conversion, so depths are whole numbers: p2 = 64 gives 516
    // and 127 gives 1024.
    const float d = static_cast<float>((1024 * (p2 & 0x7F)) / 127);
    for (float &x : p.depth_shaped)
        x = d;
    // Zero at p3 = 64 like FB, but with a smaller span: 127 gives 23688 / 32768, about 0.72.
    p.mem1_fb0 = p.mem2_fb3 = s16_q15(376 * int64_t{p3} - 24064);
    const bool mono = b.p(15) == 0;
    p.mem1_in_l = mono ? 0.5f : kNearOne;
    p.mem1_in_r = mono ? 0.5f : 0.0f;
    const uint32_t m = delay_samples(fl, p4);
    // Mono puts all four taps on memory 1. Stereo moves taps 2 and 3 to the base of memory 2, so
    // each memory has one tap at m + 1 and one 64 samples later.
    const uint32_t X = mono ? U116 : 0x8001;
    const uint32_t B2 = mono ? 0 : 0x8001;
    place(p, 0, U116 + m + 1, U116, B2);
    place(p, 1, U116 + m + 65, U116, B2);
    place(p, 2, X + m + 65, U116, B2);
    place(p, 3, X + m + 1, U116, B2);
    equaliser_and_mix(b, p, true);
}

// Two LFOs (the second with the phase of p14, or both tempo-timed on row 34), taps 0 and 3 swept.
void algorithm_19(const effect_block &b, const record_words &w, P &p, uint16_t *lfo)
{
    const flash_image &fl = b.flash;
    const uint32_t p1 = b.p(1), p2 = b.p(2), p3 = b.p(3), p4 = b.p(4);
    const uint32_t U116 = w.u(116);
    const uint16_t w1 = lfo[1];
    if (b.param_row != 34) {
        const uint8_t R = rate_code(fl, p1);
        lfo[0] = with_rate(lfo[0], R);
        lfo[1] = with_rate(with_phase(w1, fl, b.p(14) & 0xFF), R);
    } else {
        const float F = fl.f32(flash_map::kTempoTable + 4 * int64_t{p1});
        // A table entry of 24 gives 2.0, the rate whose period matches the delay Tempo derives
        // from the same entry.
        const float e = 960.0f / (2.0f * F) / 10.0f;
        const uint8_t R = tempo_rate_code(e);
        // Keeps bits 8 to 11 of the word and replaces the rest.
        lfo[0] = static_cast<uint16_t>((lfo[0] & 0x0F00) | 0x4000 | R);
        const uint32_t p14 = b.p(14);
        // Advances the phase index by 30 and wraps it within 4 to 123, a quarter of those 120
        // steps: 93 becomes 123 and 94 becomes 4.
        const int64_t i = p14 <= 93 ? int64_t{p14} + 30 : int64_t{p14} - 90;
        lfo[1] = with_rate(with_phase(w1, fl, i), R);
    }
    p.depth_shaped[0] = p.depth_shaped[3] = static_cast<float>((512 * (p2 & 0xFF)) / 127);
    p.mem1_fb0 = p.mem2_fb3 = FB(p3);
    const uint32_t m = delay_samples(fl, p4);
    place(p, 0, U116 + m + 1, U116, 0x8001);
    place(p, 1, w.u(100), U116, 0x8001);
    place(p, 2, w.u(102), U116, 0x8001);
    place(p, 3, 0x8001 + m + 1, U116, 0x8001);
    equaliser_and_mix(b, p, true);
}

// Six LFOs at the rate of p1, raw and shaped depths from p2, three taps from the delay of p3.
void algorithm_20(const effect_block &b, const record_words &w, P &p, uint16_t *lfo)
{
    const flash_image &fl = b.flash;
    const uint32_t p1 = b.p(1), p2 = b.p(2), p3 = b.p(3);
    const uint32_t U116 = w.u(116), U117 = w.u(117);
    for (int k = 0; k < 6; ++k)
        lfo[k] = with_rate(lfo[k], rate_code(fl, p1));
    // Splits p2 about 3 to 5 between raw and shaped sweep. For p2 = 127 the shares are 47 and 79,
    // giving depths 189 and 318.
    const float dr = static_cast<float>((512 * (((3 * p2) >> 3) & 0xFF)) / 127);
    const float ds = static_cast<float>((512 * (((5 * p2) >> 3) & 0xFF)) / 127);
    for (int t = 0; t < 4; ++t) {
        p.depth_raw[t] = dr;
        p.depth_shaped[t] = ds;
    }
    const uint32_t m = delay_samples(fl, p3);
    place(p, 0, U116 + m + 2, U116, U117);
    place(p, 1, U116 + m + 66, U116, U117);
    place(p, 2, w.u(102), U116, U117);
    place(p, 3, U116 + m + 130, U116, U117);
    equaliser_and_mix(b, p, true);
}

// Four delays on memory 1 (21: with a level on tap 2 and damping on tap 0; 22: damping on both).
void algorithms_21_22(const effect_block &b, const record_words &w, P &p)
{
    const flash_image &fl = b.flash;
    const uint32_t p1 = b.p(1), p2 = b.p(2), p3 = b.p(3), p4 = b.p(4), p5 = b.p(5);
    const uint32_t U116 = w.u(116), U117 = w.u(117);
    const bool a21 = b.algorithm == 21;
    if (a21) {
        p.mem1_fb0 = FB(p5);
    } else {
        // Both taps feed the same memory, so each gets half the gain FB would give: at p5 = 127
        // they add 15750 + 15750 = 31500, still below one.
        p.mem1_fb0 = p.mem1_fb3 = s16_q15(250 * int64_t{p5} - 16000);
    }
    // Indexed by tap number. From here on the array hides the type alias P.
    const uint32_t P[4] = {a21 ? p4 : p3, p1, a21 ? p3 : p2, a21 ? p2 : b.p(4)};
    for (int t = 0; t < 4; ++t)
        place(p, t, U116 + H(P[t]), U116, U117);
    if (a21) {
        set_damping(p, 1, b.p(7));
        p.mix_l[2] = p.mix_r[1] = Level(fl, b.p(6));
    } else {
        set_damping(p, 2, b.p(6));
    }
    equaliser_and_mix(b, p, false);
}

// Two delays a memory with their feedback, a level on tap 1.
void algorithm_23(const effect_block &b, const record_words &w, P &p)
{
    const uint32_t p1 = b.p(1), p2 = b.p(2), p3 = b.p(3), p4 = b.p(4), p5 = b.p(5);
    const uint32_t U116 = w.u(116);
    // Each feedback tap writes back into the memory it reads, unlike in cross_routing; the crossed
    // gains stay as the record has them.
    p.mem1_fb0 = FB(p2);
    p.mem2_fb3 = FB(p4);
    place(p, 0, U116 + H(p1), U116, 0x8001);
    place(p, 1, U116 + H(b.p(6)), U116, 0x8001);
    place(p, 2, 0x8001 + H(b.p(7)), U116, 0x8001);
    place(p, 3, 0x8001 + H(p3), U116, 0x8001);
    set_damping(p, 2, p5);
    p.mix_l[1] = p.mix_r[1] = Level(b.flash, b.p(8));
    equaliser_and_mix(b, p, false);
}

// The cross routing with its feedback taps at the delays of p2 and p1.
void algorithm_24(const effect_block &b, const record_words &w, P &p)
{
    uint32_t B1, B2;
    cross_routing(b, w, p, B1, B2);
    place(p, 0, 0x8001 + H(b.p(2)), B1, B2);
    place(p, 3, 1 + H(b.p(1)), B1, B2);
    set_damping(p, 2, b.p(5));
    equaliser_and_mix(b, p, false);
}

// Tempo taps: the tempo delay of p1 with offsets from p4 and p5, halved until it fits.
void algorithm_25(const effect_block &b, const record_words &w, P &p)
{
    const uint32_t p1 = b.p(1), p2 = b.p(2), p3 = b.p(3), p4 = b.p(4), p5 = b.p(5);
    const uint32_t U116 = w.u(116), U117 = w.u(117);
    const float x = FB(p2);
    p.mem1_fb0 = x;
    p.mem1_fb3 = 0;
    p.mem2_fb0 = 0;
    const bool row19 = b.param_row == 19;
    if (row19) {
        p.mem2_in_r = kNearOne;
        p.mem2_fb3 = x;
        p.mem1_in_l = kNearOne;
        p.mem1_in_r = 0;
    } else {
        p.mem2_in_r = 0;
        p.mem2_fb3 = 0;
        p.mem1_in_l = p.mem1_in_r = 0.5f;
    }
    // Row 19 gives each memory half of the address space, so memory 1 must end below 0x8000. On
    // other rows all four taps share memory 1, which may use the whole space.
    const uint32_t B1 = U116, B2 = row19 ? 0x8001 : U117, G = row19 ? 0x8001 : U116;
    const uint64_t limit = row19 ? 0x8000 : 0x10000;
    const int64_t r = 10 * int64_t{p5} - 640, o = 10 * int64_t{p4} - 640;
    int64_t T = Tempo(b.flash, p1);
    uint32_t V, A, W;
    // Halve the tempo delay until it fits; at T = 0 the fit is taken as it is.
    for (;;) {
        // The offsets are added afresh on each pass and are not halved with T. A time driven to
        // zero or below still yields a delay of 1 through H.
        V = H(T + r);
        A = H(T + r + o);
        W = H(T + r - o);
        // The sums are 64-bit so that a large delay cannot wrap and appear to fit. On row 19 with
        // U116 = 1 and no offsets, T = 10000 gives 44099 and fails; 5000 gives 22049 and fits.
        const bool fits = uint64_t{A} + U116 < limit && uint64_t{W} + G < 0x10000 && uint64_t{V} + G < 0x10000;
        if (fits || T == 0)
            break;
        T /= 2;
    }
    place(p, 0, U116 + V, B1, B2);
    place(p, 1, U116 + A, B1, B2);
    place(p, 2, G + W, B1, B2);
    place(p, 3, G + V, B1, B2);
    set_damping(p, 2, p3);
    equaliser_and_mix(b, p, false);
}

// The cross routing with tempo taps: tap 3 from p1, tap 0 from p2 (on the memory the latched
// p4 chose), both offset by p6 and halved until they fit.
void algorithm_26(const effect_block &b, const record_words &w, P &p)
{
    const flash_image &fl = b.flash;
    uint32_t B1, B2;
    cross_routing(b, w, p, B1, B2);
    const int64_t f = 10 * int64_t{b.p(6)} - 640;
    int64_t T = Tempo(fl, b.p(1));
    uint64_t A3 = 1 + uint64_t{H(T + f)};
    // Tap 3 starts from base 1 and must stay below the half that begins at 0x8001. With f = 0, T =
    // 8000 gives 35280, so it is halved to 4000, which gives 17640.
    while (A3 >= 0x8000 && T != 0) {
        T /= 2;
        A3 = 1 + uint64_t{H(T + f)};
    }
    T = Tempo(fl, b.p(2));
    uint64_t A0 = (b.param4_latch == 1 ? 0x8001u : 1u) + uint64_t{H(T + f)};
    while (A0 >= 0x10000 && T != 0) {
        T /= 2;
        A0 = 0x8001 + uint64_t{H(T + f)};
    }
    place(p, 0, static_cast<uint32_t>(A0), B1, B2);
    place(p, 3, static_cast<uint32_t>(A3), B1, B2);
    set_damping(p, 2, b.p(5));
    equaliser_and_mix(b, p, false);
}

} // namespace

int modulated_delay_decode(const effect_block &b, modulated_delay_params &p, effect_result &result)
{
    read_effect_parameters(b, result);
    const record_words w = effect_record(b);
    default_record(w, p);
    // Algorithms 18 to 20 patch rate and phase into these words and keep other bits, so the words
    // must be loaded before the switch.
    uint16_t *lfo = result.lfo_words;
    switch (b.algorithm) {
    case 18: algorithm_18(b, w, p, lfo); return 1;
    case 19: algorithm_19(b, w, p, lfo); return 1;
    case 20: algorithm_20(b, w, p, lfo); return 1;
    case 21:
    case 22: algorithms_21_22(b, w, p); return 1;
    case 23: algorithm_23(b, w, p); return 1;
    case 24: algorithm_24(b, w, p); return 1;
    case 25: algorithm_25(b, w, p); return 1;
    case 26: algorithm_26(b, w, p); return 1;
    // The record is still fully filled with its defaults here.
    default: return 0;
    }
}

} // namespace zez2000::native_fx
