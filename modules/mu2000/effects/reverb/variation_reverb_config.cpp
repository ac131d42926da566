/*
 * Builds the reverb parameters in two layers. Gains, filters and line lengths first come from the
 * effect record; for algorithms 40 and 41 most of them are then overwritten with values worked out
 * from the effect's parameters and the flash tables. One of two comb decoders sets the combs and
 * taps 1 to 4, and the common decoder sets tap 0, the tap gains, the diffusers and the mix. The
 * record has to be loaded first, because some fields are not written again.
 */
#include <cmath>

#include "modules/mu2000/effects/framework/decode_util.h"
#include "modules/mu2000/effects/reverb/variation_reverb.h"

namespace zez2000::native_fx {

namespace {

constexpr int kLastReverbTime = 70;

struct damping_design {
    int16_t K; // low-pass gain, 2^-14
    int16_t J; // comb pole, 2^-14
};

// Designs a first-order low-pass from a table value t: both feed-forward terms are t*g/(t+1) and
// the pole is (1-t)/(1+t), so the gain at zero frequency is g whatever t is. For t = 1/3 the pole
// is 0.5, or 8192 as J.
damping_design design_damping(const flash_image &f, uint32_t p14)
{
    const int64_t k = f.u8(flash_map::kDampingIndex + p14);
    const float t = f.f32(flash_map::kFrequencyTable + 4 * k);
    const float g = f.f32(flash_map::kUnityGain);
    const float x = static_cast<float>(double(t * g) / (double(t) + 1.0));
    const float v = x * 16384.0f;
    const float r = static_cast<float>((x < 0 ? -0.5 : 0.5) + double(v));
    int16_t K = wrap16(double(r));
    const float e = static_cast<float>(double(K) - double(v));
    // K is taken one step higher when it lies more than a quarter step below the exact value. A K
    // of 100 against v = 100.3 gives -0.6 and moves up; against 100.2 it gives -0.4 and stays. J
    // gets no such correction.
    if (2.0f * e < -0.5f)
        K = wrap16(double(r) + 1.0);
    const float y = static_cast<float>((1.0 - double(t)) / (double(t) + 1.0));
    const int16_t J = wrap16(double(static_cast<float>((y < 0 ? -0.5 : 0.5) + double(y * 16384.0f))));
    return {K, J};
}

// One ladder index sets both the loop decay and the input level of comb j.
void comb_gains(const flash_image &f, variation_reverb_params &p, int j, int i, const damping_design &dd)
{
    const float prod = static_cast<float>(double(ladder_decay(f, i)) * double(dd.K));
    // The doubling restores the 2^-14 scale of K: a decay of 32768 and K = 8192 give 8192 after
    // the shift and a coefficient of 0.5.
    p.comb_b0[j] = p.comb_b1[j] = 2.0f * wrap16(double(prod * 0x1p-15f)) * 0x1p-15f;
    p.comb_input[j] = ladder_input(f, i) * 0x1p-15f;
    p.comb_a1[j] = dd.J * 0x1p-14f;
}

// Gives one side the delay hi and the other hi - spread, but at least 1: 500 with spread 30 gives
// 500 and 470, while 20 gives 20 and 1. Combs 0 and 2 put the longer delay on the left, 1 and 3 on
// the right. The slot is j + 1 because slot 0 is the input line's tap.
void tap_pair(variation_reverb_params &p, int j, int32_t hi, int32_t spread)
{
    const int32_t lo = hi - spread >= 1 ? hi - spread : 1;
    if (j == 0 || j == 2) {
        p.tap_delay_l[j + 1] = hi;
        p.tap_delay_r[j + 1] = lo;
    } else {
        p.tap_delay_r[j + 1] = hi;
        p.tap_delay_l[j + 1] = lo;
    }
}

void set_diffuser(float *a, float *b, float *c, float *dd, int j, const diffuser_coefficients &k)
{
    a[j] = k.a;
    b[j] = k.b;
    c[j] = k.c;
    dd[j] = k.d;
}

using P = variation_reverb_params;

// The mix gains and tone_gain are not set again by the algorithm decoders, so these record values
// stay in force for 40 and 41 too.
constexpr q_field<P> kDefaults[] = {
    {&P::mix_gain_l, 2, 0},
    {&P::mix_gain_r, 2, 1},
    {&P::recirc_gain, 1, 83},
    {&P::tone_gain, 2, 8},
};
constexpr q_array<P, 2> kPairDefaults[] = {
    {&P::in_diffuser_a, 1, {15, 17}}, {&P::in_diffuser_b, 1, {16, 18}}, {&P::in_diffuser_c, 2, {13, 19}},
    {&P::in_diffuser_d, 2, {14, 20}}, {&P::dry_gain, 4, {92, 94}},      {&P::wet_gain, 4, {93, 95}},
};
constexpr q_array<P, 3> kSectionDefaults[] = {
    {&P::input_high_pass, 1, {4, 3, 2}}, {&P::input_low_pass, 2, {7, 6, 5}}, {&P::tone, 4, {11, 10, 9}}};
constexpr q_array<P, 4> kCombDefaults[] = {
    {&P::comb_b0, 2, {21, 24, 28, 32}},        {&P::comb_b1, 2, {22, 25, 29, 33}},
    {&P::comb_a1, 2, {23, 26, 30, 34}},        {&P::comb_input, 1, {27, 31, 35, 82}},
    {&P::out_diffuser_a, 1, {59, 63, 87, 91}}, {&P::out_diffuser_b, 1, {58, 62, 86, 90}},
    {&P::out_diffuser_c, 2, {57, 61, 85, 89}}, {&P::out_diffuser_d, 2, {56, 60, 84, 88}},
};
constexpr q_array<P, 5> kTapDefaults[] = {{&P::tap_gain_l, 1, {49, 50, 51, 52, 53}},
                                          {&P::tap_gain_r, 1, {76, 77, 78, 79, 80}}};

// The record defaults: the field tables and the line lengths, each the distance between two
// address words.
void record_defaults(const record_words &w, P &p)
{
    load_fields(w, p, kDefaults);
    load_fields(w, p, kPairDefaults);
    load_fields(w, p, kSectionDefaults);
    load_fields(w, p, kCombDefaults);
    load_fields(w, p, kTapDefaults);
    p.recirc_delay = w.span(96, 125);
    p.in_diffuser_length[0] = w.span(97, 102);
    p.in_diffuser_length[1] = w.span(98, 103);
    const int comb_lengths[4][2] = {{99, 106}, {100, 107}, {101, 109}, {104, 124}};
    for (int j = 0; j < 4; ++j)
        p.comb_length[j] = w.span(comb_lengths[j][0], comb_lengths[j][1]);
    // The second word of each pair matches the line the kernel reads: tap 0 shares 125 with the
    // recirculation delay, and taps 1 to 4 share their word with combs 0 to 3.
    const int taps_l[5][2] = {{105, 125}, {108, 106}, {110, 107}, {111, 109}, {112, 124}};
    const int taps_r[5][2] = {{115, 125}, {116, 106}, {119, 107}, {120, 109}, {121, 124}};
    for (int k = 0; k < 5; ++k) {
        p.tap_delay_l[k] = w.span(taps_l[k][0], taps_l[k][1]);
        p.tap_delay_r[k] = w.span(taps_r[k][0], taps_r[k][1]);
    }
    const int out_lengths[4][2] = {{113, 117}, {114, 118}, {122, 126}, {123, 127}};
    for (int j = 0; j < 4; ++j)
        p.out_diffuser_length[j] = w.span(out_lengths[j][0], out_lengths[j][1]);
}

// The comb decoder of algorithm 40: combs and tap pairs from the variant's comb row, loop
// gains from its step bytes and the reverb time p1.
void comb_decoder_40(const effect_block &bl, P &p, uint16_t e1, int32_t sp, const damping_design &dd)
{
    const flash_image &f = bl.flash;
    const int64_t H = f.u8(flash_map::kDecaySteps + bl.p(1));
    for (int j = 0; j < 4; ++j) {
        // A row holds pairs of times, the tap first and the comb length second, hence the 2 * j
        // and 2 * j + 1.
        const int64_t rowbase = flash_map::kCombRows + 24 * int64_t{e1};
        p.comb_length[j] = static_cast<int32_t>(time_samples(f.u16(rowbase + 2 * (2 * j + 1))));
        tap_pair(p, j, static_cast<int32_t>(time_samples(f.u16(rowbase + 2 * (2 * j)))), sp);
        // A zero step switches the comb off: it takes no input and feeds nothing back from the
        // line, and only the filter's own tail runs out through a1. Otherwise the steps add up, so
        // 40 and 30 give ladder entry 14.
        const uint8_t s = f.u8(flash_map::kCombSteps + 6 * int64_t{e1} + j);
        if (s != 0) {
            comb_gains(f, p, j, ladder_index(s + H), dd);
        } else {
            p.comb_b0[j] = p.comb_b1[j] = p.comb_input[j] = 0;
            p.comb_a1[j] = dd.J * 0x1p-14f;
        }
    }
}

// The comb decoder of algorithm 41: combs and tap pairs from the dimensions p6-p9, loop gains
// from the reverb time p1 scaled per row and column.
void comb_decoder_41(const effect_block &bl, P &p, int32_t sp, const damping_design &dd)
{
    const flash_image &f = bl.flash;
    const int32_t row = bl.param_row;
    for (int j = 0; j < 4; ++j) {
        int column = j;
        int64_t v = bl.p(6 + j);
        // The fourth comb borrows a dimension and its scale column from one of the first three and
        // adds p9. In row 12, p6 = 20 and p9 = 5 give v = 25 with column 0.
        if (j == 3) {
            column = row == 10 ? 2 : row == 12 ? 0 : 1;
            v = int64_t{bl.p(6 + column)} + bl.p(9);
        }
        const uint32_t t = f.u16(flash_map::kDimensionTimes + 2 * v);
        p.comb_length[j] = static_cast<int32_t>(time_samples(t));
        // The taps sit at half the comb's time: t = 2000 gives a comb of 881 samples and a longer
        // tap of 440.
        tap_pair(p, j, static_cast<int32_t>(time_samples(t >> 1)), sp);
        const float scale = f.u16(flash_map::kDimensionScale + 12 * int64_t{row} + 2 * column);
        const float h =
            static_cast<float>(double(scale) * double(f.f32(flash_map::kReverbTimes + 4 * int64_t{bl.p(1)}))) / 10.0f;
        auto R = [&](int i) { return f.f32(flash_map::kReverbTimes + 4 * int64_t{i}); };
        // The nearer of the two entries around h; the table ends at entry 70.
        int i = kLastReverbTime;
        // Relies on the times rising with the index. Comparing the sum of two neighbours with 2h
        // finds the nearer one, and a tie takes the lower: between 1.0 and 2.0, 1.6 goes up and
        // 1.5 goes down. An h beyond the last entry keeps index 70.
        for (int jj = 0; jj < kLastReverbTime; ++jj)
            if (h <= R(jj + 1)) {
                i = R(jj) + R(jj + 1) < 2.0f * h ? jj + 1 : jj;
                break;
            }
        comb_gains(f, p, j,
                   ladder_index(int64_t{f.u8(flash_map::kDecaySteps + i)} + f.u8(flash_map::kDimensionSteps + v)), dd);
    }
}

// The common decoder of both algorithms: input filters, recirculation, pre-delay, tone filter,
// diffusers, the early/late balance and the dry/wet mix.
void common_decoder(const effect_block &bl, P &p, uint16_t e0, uint16_t e2, int32_t sp)
{
    const flash_image &f = bl.flash;
    const int32_t row = bl.param_row;
    set_first(p.input_high_pass, f, 1, 0, bl.p(4), 64);
    set_first(p.input_low_pass, f, 0, 1, bl.p(5), 64);
    // 64 gives exactly zero, which makes apply turn the recirculation off; lower values feed back
    // with inverted sign.
    p.recirc_gain = s16_q15(500 * int64_t{bl.p(15)} - 32000);
    const uint32_t a = reverb_delay(f, bl.p(3)), b = reverb_delay(f, bl.p(11));
    p.tap_delay_l[0] = static_cast<int32_t>(a & 0xFFFF);
    // The combs are fed from the far end of the input line, so they start b samples after the left
    // early tap: a = 441 and b = 882 give 441 for the tap and 1323 here.
    p.recirc_delay = static_cast<int32_t>((a + b) & 0xFFFF);
    p.tap_delay_r[0] = static_cast<int32_t>((a + static_cast<uint32_t>(sp)) & 0xFFFF);
    const uint8_t z = f.u8(flash_map::kToneFilters + 2 * int64_t{row} + 1);
    // A zero gain byte leaves the tone filter from the record in place.
    if (z != 0)
        set_first(p.tone, f, 2, 2, f.u8(flash_map::kToneFilters + 2 * int64_t{row}), z);
    const int64_t drow = flash_map::kDiffuserRows + 24 * int64_t{e2};
    uint32_t tw[6];
    int16_t gw[6];
    for (int k = 0; k < 6; ++k) {
        tw[k] = f.u16(drow + 4 * k);
        gw[k] = f.s16(drow + 4 * k + 2);
    }
    const uint8_t E = f.u8(flash_map::kDiffuserMasks + 2 * int64_t{bl.p(12)});
    const bool spread = bl.p(2) != 0;
    p.in_diffuser_length[0] = static_cast<int32_t>(diffuser_length(tw[0]));
    p.in_diffuser_length[1] = static_cast<int32_t>(diffuser_length(tw[1]));
    p.out_diffuser_length[0] = static_cast<int32_t>(diffuser_length(tw[2]));
    p.out_diffuser_length[1] = static_cast<int32_t>(diffuser_length(tw[3]));
    // Without spread the right side reuses the left side's lengths, but it still has its own
    // coefficients from gw[4] and gw[5].
    p.out_diffuser_length[2] = static_cast<int32_t>(diffuser_length(spread ? tw[4] : tw[2]));
    p.out_diffuser_length[3] = static_cast<int32_t>(diffuser_length(spread ? tw[5] : tw[3]));
    for (int j = 0; j < 2; ++j)
        set_diffuser(p.in_diffuser_a, p.in_diffuser_b, p.in_diffuser_c, p.in_diffuser_d, j,
                     diffuser_form(gw[j], (E >> j) & 1, false));
    // Mask bits 0 and 1 belong to the input diffusers, bits 2 to 5 to the output ones. The first
    // output diffuser of each side uses the doubling form, and it keeps that gain of about two
    // even when its bit is clear.
    for (int j = 0; j < 4; ++j)
        set_diffuser(p.out_diffuser_a, p.out_diffuser_b, p.out_diffuser_c, p.out_diffuser_d, j,
                     diffuser_form(gw[2 + j], (E >> (2 + j)) & 1, j % 2 == 0));

    const uint32_t p13 = bl.p(13);
    // Early and late levels read the same curve from opposite ends, so at p13 = 64 both use the
    // same entry; the early one is also scaled by the variant's level.
    const float early_scale = static_cast<float>(f.s16(flash_map::kBalanceCurve + 256 - 2 * int64_t{p13})) / 32768.0f;
    const float early = wrap16(double(static_cast<float>(double(early_scale) *
                                                         double(f.s16(flash_map::kEarlyLevels + 36 * int64_t{e0}))))) *
                        0x1p-15f;
    const float late = f.s16(flash_map::kBalanceCurve + 2 * int64_t{p13}) * 0x1p-15f;
    p.tap_gain_l[0] = p.tap_gain_r[0] = early;
    for (int k = 1; k < 5; ++k)
        p.tap_gain_l[k] = p.tap_gain_r[k] = late;
    const dry_wet dw = dry_wet_from(f, flash_map::kBalanceCurve, dry_wet_index(bl, bl.p(10)), output_level(bl));
    p.dry_gain[0] = p.dry_gain[1] = dw.dry;
    p.wet_gain[0] = p.wet_gain[1] = dw.wet;
}

} // namespace

// Algorithms other than 40 and 41 stop after the record values.
void decode_effect(const effect_block &bl, variation_reverb_params &p, effect_result &result)
{
    read_effect_parameters(bl, result);
    record_defaults(effect_record(bl), p);
    if (bl.algorithm != 40 && bl.algorithm != 41)
        return;
    const flash_image &f = bl.flash;
    const int64_t variant = flash_map::kReverbVariants + 6 * int64_t{bl.param_row};
    const uint16_t e0 = f.u16(variant), e1 = f.u16(variant + 2), e2 = f.u16(variant + 4);
    const int32_t sp = f.u8(flash_map::kSpreadTable + bl.p(2));
    const damping_design dd = design_damping(f, bl.p(14));
    if (bl.algorithm == 40)
        comb_decoder_40(bl, p, e1, sp, dd);
    else
        comb_decoder_41(bl, p, sp, dd);
    common_decoder(bl, p, e0, e2, sp);
}

} // namespace zez2000::native_fx
