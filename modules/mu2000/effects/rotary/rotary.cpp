/*
 * Decodes algorithms 27 to 31 and runs two equalised paths into two memories read by four moving
 * taps. decode_effect loads the record defaults, then one algorithm replaces part of them and may
 * change LFO words. apply has to run before the kernel can use new settings: it packs the filter
 * coefficients, sets the shapers and decides which taps sound and how large a block may be. The
 * kernel filters, writes both memories and then reads the taps, whose delay and amplitude follow
 * the shaped controls. write_count is common to both memories and advances last.
 */
#include "modules/mu2000/effects/rotary/rotary.h"

#include <cmath>
#include <cstring>

#include "modules/mu2000/effects/distortion/distortion.h"
#include "modules/mu2000/effects/framework/decode_util.h"
#include "modules/mu2000/effects/framework/kernel_builds.h"

namespace zez2000::native_fx {

// Gives the shapers a defined curve before the first apply. The arguments are offset, scale,
// linear, cubic and bias, in the order apply uses.
rotary_flow::rotary_flow()
{
    for (control_shaper &s : shaper)
        s.set(-1.0f, 1.0f, 0.5f, 0.0f, 0.5f);
}

// Replaces settings and leaves filter states, memories and last_shape alone, so a change carries
// on from the current sound.
void rotary_flow::apply(const rotary_params &p)
{
    params = p;
    for (int c = 0; c < 2; ++c) {
        first[c][0] = p.eq_first_b0[c];
        first[c][1] = p.eq_first_b1[c];
        first[c][2] = p.eq_first_f[c];
        middle[c][0] = p.eq_middle_b0[c];
        middle[c][1] = p.eq_middle_b1[c];
        middle[c][2] = p.eq_middle_b2[c];
        middle[c][3] = p.eq_middle_c1[c];
        middle[c][4] = p.eq_middle_c2[c];
        last[c][0] = p.eq_last_b0[c];
        last[c][1] = p.eq_last_b1[c];
        last[c][2] = p.eq_last_f[c];
    }
    for (int h = 0; h < 4; ++h)
        shaper[h].set(p.shape_offset[h], p.shape_scale[h], p.shape_linear[h], p.shape_cubic[h], p.shape_bias[h]);
    // Tap 0 feeds the left sum alone, tap 3 the right alone, and taps 1 and 2 both, so wet_right
    // is indexed one lower than the tap. A tap is off when its gains are zero or its delay is not
    // positive.
    tap_enabled[0] = p.tap_delay[0] > 0 && p.wet_left[0] != 0;
    tap_enabled[1] = (p.wet_left[1] != 0 || p.wet_right[0] != 0) && p.tap_delay[1] > 0;
    tap_enabled[2] = (p.wet_left[2] != 0 || p.wet_right[1] != 0) && p.tap_delay[2] > 0;
    tap_enabled[3] = p.tap_delay[3] > 0 && p.wet_right[2] != 0;
    // The taps read after the block's writes: one that reaches ahead of them or around its
    // memory runs the flow one sample per chunk.
    block = 32;
    for (int h = 0; h < 4; ++h) {
        if (!tap_enabled[h])
            continue;
        // A tap without depth reads a single fixed sample in the kernel, so its reach is the delay
        // itself with no margin for interpolation.
        const tap_reach r =
            p.tap_depth[h] == 0 ? tap_reach{p.tap_delay[h], p.tap_delay[h]} : reach_of(p.tap_delay[h], p.tap_depth[h]);
        // One failing tap is enough to slow the whole flow, since the block size is shared. Taps
        // that are off were skipped and cannot cause it.
        if (!chunk_safe(r, 32, 65536, false))
            block = 1;
    }
}

// n must not exceed largest_block(), because the taps are read after the whole block has been
// written and apply checked their reach for that size.
void rotary_flow::kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *,
                         float *out_l, float *out_r, int32_t n)
{
    const rotary_params &p = params;
    float A[kMaxBlock], B[kMaxBlock];
    for (int32_t i = 0; i < n; ++i) {
        // Gains 0 and 2 take left and right into path A, 1 and 3 into path B.
        A[i] = round24(fmadd(p.input_gain[0], in_l[i], p.input_gain[2] * in_r[i]));
        B[i] = round24(fmadd(p.input_gain[1], in_l[i], p.input_gain[3] * in_r[i]));
    }
    float *path[2] = {A, B};
    for (int c = 0; c < 2; ++c) {
        run_first_order3(first[c], first_state[c], path[c], n);
        run_biquad(middle[c], middle_state[c], path[c], n);
        run_first_order3(last[c], last_state[c], path[c], n);
    }
    const uint32_t w = write_count;
    for (int32_t i = 0; i < n; ++i) {
        // The first memory can hold a blend of both paths, the second holds path B alone.
        delay_first[w + static_cast<uint32_t>(i)] =
            round_delay_word(round24(fmadd(p.write_first_a, A[i], p.write_first_b * B[i])));
        delay_second[w + static_cast<uint32_t>(i)] = round_delay_word(round24(p.write_second_b * B[i]));
    }
    // Taps 0 to 3 follow controls 0, 2, 3 and 1. The decoders depend on this order: changing LFO
    // word 1 moves tap 3, not tap 1.
    const float *feed[4] = {controls[0], controls[2], controls[3], controls[1]};
    float T[4][kMaxBlock];
    for (int h = 0; h < 4; ++h) {
        // One longer than the block because a tap uses the shaped value of the sample before. The
        // last value goes into last_shape, which also happens for a tap that is off, so it resumes
        // in step when switched on.
        float S[kMaxBlock + 1];
        S[0] = last_shape[h];
        for (int32_t i = 0; i < n; ++i)
            S[i + 1] = shaper[h].shape(feed[h][i]);
        last_shape[h] = S[n];
        if (!tap_enabled[h]) {
            // The mix below reads all four buffers, so a silent tap has to supply zeros.
            std::memset(T[h], 0, sizeof(float) * n);
            continue;
        }
        const delay_ring<65536> &X = p.tap_second[h] ? delay_second : delay_first;
        const uint32_t base = w - static_cast<uint32_t>(p.tap_delay[h]);
        for (int32_t i = 0; i < n; ++i) {
            float r;
            if (p.tap_depth[h] == 0) {
                r = round24(X[base + static_cast<uint32_t>(i)]);
            } else {
                // Rounding down keeps fr between 0 and 1 for negative sweeps too. Depth 10 and
                // shape -0.25 give m = -2.5, k = -3 and fr = 0.5, halfway between 3 and 2 samples
                // short of the base delay.
                const float m = p.tap_depth[h] * S[i];
                const float k = std::floor(m);
                const float fr = m - k;
                const uint32_t at = base + static_cast<uint32_t>(i) - static_cast<uint32_t>(sat_i32(k));
                r = round24(fmadd(fr, X[at - 1] - X[at], X[at]));
            }
            // The same shaped value drives amplitude as r * (1 + am * S): am = -0.5 and S = 0.5
            // leave 0.75 of r.
            T[h][i] = round24(fmadd(p.tap_am[h] * S[i], r, r));
        }
    }
    for (int32_t i = 0; i < n; ++i) {
        // The left sum uses taps 0 to 2 and the right sum taps 1 to 3, matching the test for
        // enabled taps in apply.
        const float WL = mac(p.wet_left[1], T[1][i], p.wet_left[0], T[0][i], p.wet_left[2], T[2][i]);
        const float WR = mac(p.wet_right[1], T[2][i], p.wet_right[0], T[1][i], p.wet_right[2], T[3][i]);
        // The dry part is the equalised path, not the raw input.
        out_l[i] = mac(p.wet_left_out, WL, p.dry_left, A[i]);
        out_r[i] = mac(p.wet_right_out, WR, p.dry_right, B[i]);
    }
    write_count += static_cast<uint32_t>(n);
}

// Forgets the sound but keeps coefficients, shaper curves, tap flags and block size, so no new
// apply is needed.
void rotary_flow::reset()
{
    delay_first.clear();
    delay_second.clear();
    std::memset(first_state, 0, sizeof first_state);
    std::memset(last_state, 0, sizeof last_state);
    std::memset(middle_state, 0, sizeof middle_state);
    for (float &v : last_shape)
        v = 0;
    write_count = 0;
}

namespace {

float code(int16_t c, int shift) { return code_value(c, shift); }

// A quantised section into path c of the first, middle or last equaliser stage.
void first_section(rotary_params &p, int c, const section_codes &s, int shift, bool last_stage)
{
    // These stages are first order, so b2 and c2 of the section are dropped and c1 becomes f.
    // Despite the name it also fills the last stage, chosen by last_stage.
    float *b1 = last_stage ? p.eq_last_b1 : p.eq_first_b1;
    float *f = last_stage ? p.eq_last_f : p.eq_first_f;
    float *b0 = last_stage ? p.eq_last_b0 : p.eq_first_b0;
    b0[c] = code(s.b0, shift);
    b1[c] = code(s.b1, shift);
    f[c] = code(s.c1, shift);
}

void middle_section(rotary_params &p, int c, const section_codes &s, int shift)
{
    p.eq_middle_b0[c] = code(s.b0, shift);
    p.eq_middle_b1[c] = code(s.b1, shift);
    p.eq_middle_b2[c] = code(s.b2, shift);
    p.eq_middle_c1[c] = code(s.c1, shift);
    p.eq_middle_c2[c] = code(s.c2, shift);
}

section_codes S(const flash_image &f, int type, int shift, int64_t freq, int64_t gain, int64_t q10)
{
    return quantize_second_order(f, type, shift, static_cast<int32_t>(freq), static_cast<int32_t>(gain),
                                 static_cast<int32_t>(q10));
}

// Low shelf in the first stage, high shelf in the last, equal for both paths. Shifts 1 and 4 go
// with the factors 2 and 16 those stages have in kPairDefaults.
void shelves(const effect_block &b, rotary_params &p)
{
    const section_codes low = S(b.flash, 2, 1, b.p(6), b.p(7) & 0xFF, 0);
    const section_codes high = S(b.flash, 3, 4, b.p(8), b.p(9) & 0xFF, 0);
    for (int c = 0; c < 2; ++c) {
        first_section(p, c, low, 1, false);
        first_section(p, c, high, 4, true);
    }
}

void mid(const effect_block &b, rotary_params &p)
{
    const section_codes m = S(b.flash, 10, 1, b.p(11), b.p(12) & 0xFF, b.p(13) & 0xFF);
    middle_section(p, 0, m, 1);
    middle_section(p, 1, m, 1);
}

void dry_wet_outputs(const effect_block &b, rotary_params &p)
{
    const int64_t i = dry_wet_index(b, b.p(10));
    const dry_wet dw = dry_wet_from(b.flash, flash_map::kDryWetCurve, i, output_level(b));
    p.dry_left = p.dry_right = dw.dry;
    p.wet_left_out = p.wet_right_out = dw.wet;
}

// The division is done in integers, so the depth is a whole number: 31 gives 124 and 63 gives 253.
float modulation_depth(int64_t a) { return static_cast<float>((a * 512) / 127); }

// L is the distance to the tap from the second memory's base and O from the first's, both wrapped
// to 16 bits. The shorter one selects the memory, and a tie goes to the first.
void place(rotary_params &p, int h, uint32_t L, uint32_t O)
{
    p.tap_delay[h] = static_cast<int32_t>(L < O ? L : O);
    p.tap_second[h] = L < O ? 1 : 0;
}

using P = rotary_params;

// The addresses of taps 0-3 and the bases of the two memories, in record words.
constexpr int kTapAddress[4] = {97, 100, 102, 104};
constexpr int kFirstBase = 117, kSecondBase = 118;

constexpr q_array<P, 2> kPairDefaults[] = {
    {&P::eq_first_b1, 2, {25, 43}},  {&P::eq_first_f, 2, {27, 45}},   {&P::eq_first_b0, 2, {29, 47}},
    {&P::eq_middle_b1, 2, {30, 48}}, {&P::eq_middle_b2, 2, {31, 49}}, {&P::eq_middle_c1, 2, {32, 50}},
    {&P::eq_middle_c2, 2, {33, 51}}, {&P::eq_middle_b0, 2, {34, 52}}, {&P::eq_last_b1, 16, {35, 53}},
    {&P::eq_last_f, 16, {37, 55}},   {&P::eq_last_b0, 16, {39, 57}},
};
constexpr q_array<P, 3> kWetDefaults[] = {{&P::wet_left, 1, {69, 70, 71}}, {&P::wet_right, 1, {73, 74, 75}}};
// The words of a row stand in tap order, except for input_gain, whose entries are left to A, left
// to B, right to A and right to B.
constexpr q_array<P, 4> kTapDefaults[] = {
    {&P::input_gain, 2, {23, 42, 24, 41}},  {&P::tap_am, 1, {9, 18, 61, 65}},
    {&P::shape_offset, 2, {8, 80, 81, 79}}, {&P::shape_scale, 2, {12, 83, 84, 82}},
    {&P::shape_linear, 16, {76, 1, 4, 15}}, {&P::shape_cubic, 1, {77, 2, 5, 16}},
    {&P::shape_bias, 1, {78, 3, 6, 17}},
};
constexpr q_field<P> kDefaults[] = {
    {&P::write_first_a, 1, 59}, {&P::write_first_b, 1, 60}, {&P::write_second_b, 1, 64}, {&P::dry_left, 4, 85},
    {&P::dry_right, 4, 87},     {&P::wet_left_out, 4, 86},  {&P::wet_right_out, 4, 88},
};

// The record defaults: the field tables, the taps placed against the two bases and their raw
// depths.
void record_defaults(const record_words &w, P &p)
{
    load_fields(w, p, kPairDefaults);
    load_fields(w, p, kWetDefaults);
    load_fields(w, p, kTapDefaults);
    load_fields(w, p, kDefaults);
    // Each tap address is compared with both bases to find its memory and delay.
    for (int h = 0; h < 4; ++h)
        place_tap(p.tap_delay[h], p.tap_second[h], w.u(kTapAddress[h]), w.u(kFirstBase), w.u(kSecondBase));
    p.tap_depth[0] = w.s(0);
    p.tap_depth[1] = w.s(7);
    p.tap_depth[2] = w.s(13);
    p.tap_depth[3] = w.s(21);
}

// Four LFOs at the rate of p1, amplitude and pitch depths from p2, the three sections and the
// dry/wet mix.
void algorithm_27(const effect_block &b, P &p, uint16_t *lfo)
{
    const uint8_t R = rate_code(b.flash, b.p(1));
    const uint32_t P2 = b.p(2);
    for (int k = 0; k < 4; ++k)
        lfo[k] = with_rate(lfo[k], R);
    // Deepens with P2 and stops at a fixed value above 31. P2 = 10 gives -5160/32768, about
    // -0.157, as the integer division drops the fraction.
    const float am = P2 <= 31 ? static_cast<float>((-int64_t{P2} * 65536) / 127) * 0x1p-15f : -16513 * 0x1p-15f;
    p.tap_am[0] = p.tap_am[1] = p.tap_am[3] = am;
    // P2 = 127 becomes 31 after the shift, which limits the depth to 124 samples.
    for (float &d : p.tap_depth)
        d = modulation_depth((P2 >> 2) & 63);
    shelves(b, p);
    mid(b, p);
    dry_wet_outputs(b, p);
}

// Horn and rotor: LFO phases from p12, depths from p2 (horn) and p3 (rotor), their balance from
// p4, the crossover from p11.
void algorithm_28(const effect_block &b, P &p, uint16_t *lfo)
{
    const flash_image &f = b.flash;
    const uint8_t R = rate_code(f, b.p(1));
    const uint32_t P2 = b.p(2), P3 = b.p(3), P4 = b.p(4);
    for (int k = 0; k < 4; ++k)
        lfo[k] = with_rate(lfo[k], R);
    // Word 2 drives tap 1 and word 1 drives tap 3, so p12 turns the second tap of the horn and of
    // the rotor, while the first taps keep their record phase.
    lfo[2] = with_phase(lfo[2], f, (b.p(12) + 64) % 256);
    lfo[1] = with_phase(lfo[1], f, (b.p(12) + 4) % 256);
    p.tap_am[0] = p.tap_am[1] = signed_depth(P2 & 0xFF);
    p.tap_depth[0] = p.tap_depth[1] = modulation_depth((P2 >> 2) & 63);
    p.tap_am[2] = p.tap_am[3] = signed_depth(P3 & 0xFF);
    // One more bit is shifted out than for the horn, so the rotor sweeps about half as far: 127
    // gives 60 samples against 124.
    p.tap_depth[2] = p.tap_depth[3] = modulation_depth((P3 >> 3) & 31);
    // The balance reads one curve from both ends. P4 = 64 uses entry 64 for horn and rotor alike;
    // moving it raises one index and lowers the other.
    p.wet_left[0] = p.wet_right[0] = f.s16(flash_map::kDryWetCurve + 256 - 2 * int64_t{P4}) * 0x1p-15f;
    p.wet_left[2] = p.wet_right[2] = f.s16(flash_map::kDryWetCurve + 2 * int64_t{P4}) * 0x1p-15f;
    p.wet_left_out = p.wet_right_out = output_level_gain(b);
    // Both filters share the frequency p11, so path 0 keeps what lies below the crossover and path
    // 1 what lies above.
    first_section(p, 0, S(f, 0, 1, b.p(11), 64, 7), 1, false);
    first_section(p, 1, S(f, 1, 1, b.p(11), 64, 7), 1, false);
    // The middle stages are fixed and ignore the block's parameters.
    middle_section(p, 0, S(f, 5, 1, 8, 64, 7), 1);
    middle_section(p, 1, S(f, 10, 1, 45, 70, 10), 1);
    // The low shelf sits in the last stage here, so it needs shift 4 and not the shift 1 it has in
    // shelves().
    first_section(p, 0, S(f, 2, 4, b.p(6), b.p(7) & 0xFF, 0), 4, true);
    first_section(p, 1, S(f, 3, 4, b.p(8), b.p(9) & 0xFF, 0), 4, true);
}

// Two LFOs on taps 0 and 3: 29 with the phase of p14 and mono or stereo taps by p15; 30 with
// the phase pair and the shapes of the mode p4.
void algorithms_29_30(const effect_block &b, const record_words &w, P &p, uint16_t *lfo)
{
    const flash_image &f = b.flash;
    const uint8_t R = rate_code(f, b.p(1));
    const uint32_t P2 = b.p(2), P3 = b.p(3), P4 = b.p(4);
    // Algorithm 30 sweeps the delay in modes 3 and 4 alone. In its other modes the depth is 0, and
    // the kernel reads taps 0 and 3 at a fixed delay with amplitude modulation left.
    const int64_t a = b.algorithm == 29 || P4 == 3 || P4 == 4 ? int64_t{(P3 >> 2) & 63} : 0;
    lfo[0] = with_rate(lfo[0], R);
    lfo[1] = with_rate(lfo[1], R);
    p.tap_am[3] = p.tap_am[0] = signed_depth(P2 & 0xFF);
    p.tap_depth[0] = p.tap_depth[3] = modulation_depth(a);
    p.wet_left_out = p.wet_right_out = output_level_gain(b);
    shelves(b, p);
    mid(b, p);
    if (b.algorithm == 29) {
        lfo[1] = with_phase(lfo[1], f, b.p(14) & 0xFF);
        const bool stereo = b.p(15) != 0;
        // Stereo keeps path A alone in the first memory, while mono stores the average of both
        // paths there.
        p.write_first_a = stereo ? 0.999969482421875f : 0.5f;
        p.write_first_b = stereo ? 0.0f : 0.5f;
        // Adding 0xFC00 in 16 bits subtracts 1024, so in stereo the second memory's distances are
        // measured from address 0x400 instead of 0.
        const uint32_t H = stereo ? 0xFC00 : 0;
        const uint32_t B1 = w.u(kFirstBase);
        for (int h = 0; h < 3; ++h) {
            const uint32_t ad = w.u(kTapAddress[h]);
            place(p, h, (ad + H) & 0xFFFF, (ad - B1) & 0xFFFF);
        }
        // Mono puts tap 3 one past the first base, stereo at address 0x401, one past the base used
        // for the second memory. place() still picks the shorter distance, so both depend on B1.
        if (!stereo)
            place(p, 3, (B1 + 1) & 0xFFFF, 1);
        else
            place(p, 3, 1, (0x401 - B1) & 0xFFFF);
    } else {
        static constexpr int64_t table[5][2] = {{64, 124}, {84, 64}, {64, 84}, {94, 64}, {64, 94}};
        // Modes above 4 would run past the table, so they use the phases of row 0 and get their
        // own shape below.
        const int e = P4 > 4 ? 0 : static_cast<int>(P4);
        lfo[0] = with_phase(lfo[0], f, table[e][0]);
        lfo[1] = with_phase(lfo[1], f, table[e][1]);
        for (int h : {0, 3}) {
            p.shape_linear[h] = P4 <= 4 ? 0.75f : 7.5f;
            p.shape_cubic[h] = P4 <= 4 ? -0.25f : 0.0f;
        }
    }
}

// Taps 0 and 3 at the delay of p1, their wet signs by p2, the shelves and the dry/wet mix.
void algorithm_31(const effect_block &b, const record_words &w, P &p)
{
    // The added 1 keeps the delay above zero at a table time of 0; apply would switch off a tap
    // with delay 0.
    const uint32_t d = tenths_to_samples(b.flash.u16(flash_map::kDelayTimes + 2 * int64_t{b.p(1)})) + 1;
    // The same address seen from the second base. With d = 101 and bases 0 and 1000 it wraps to
    // 64637, so the shorter 101 in the first memory wins.
    const uint32_t L = (d + w.u(kFirstBase) - w.u(kSecondBase)) & 0xFFFF;
    for (int h : {0, 3}) {
        p.tap_delay[h] = static_cast<int32_t>(L < (d & 0xFFFF) ? L : (d & 0xFFFF));
        p.tap_second[h] = L < d ? 1 : 0;
    }
    // The two channels get opposite signs in either mode, and p2 chooses which side is inverted.
    // 32767/32768 is the largest positive value of a 16-bit fraction.
    if (b.p(2) == 1) {
        p.wet_left[0] = -1.0f;
        p.wet_right[2] = 32767 * 0x1p-15f;
    } else {
        p.wet_left[0] = 32767 * 0x1p-15f;
        p.wet_right[2] = -1.0f;
    }
    shelves(b, p);
    dry_wet_outputs(b, p);
}

} // namespace

// The defaults go in first because the algorithms replace only some of them. The record words are
// kept at hand since 29, 30 and 31 work out tap positions from the base addresses again.
void decode_effect(const effect_block &b, rotary_params &p, effect_result &result)
{
    read_effect_parameters(b, result);
    const record_words w = effect_record(b);
    record_defaults(w, p);
    uint16_t *lfo = result.lfo_words;
    switch (b.algorithm) {
    case 27: algorithm_27(b, p, lfo); break;
    case 28: algorithm_28(b, p, lfo); break;
    case 29:
    case 30: algorithms_29_30(b, w, p, lfo); break;
    case 31: algorithm_31(b, w, p); break;
    default: break;
    }
}

NATIVE_FX_KERNEL_BUILDS(rotary_flow);

} // namespace zez2000::native_fx
