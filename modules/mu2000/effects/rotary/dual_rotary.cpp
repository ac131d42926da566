/*
 * Mixes both inputs to mono, splits the signal into a low and a high band, and writes each band to
 * its own delay line. Eight taps, four per line, have their delay and level moved by six control
 * signals and are then mixed into left and right. Decoding fills the parameters, and apply decides
 * from them whether the kernel may run 32 samples at a time or only one. The kernel saves the last
 * controls, delay modulations and tap values, because it uses them one sample late and the next
 * chunk needs them.
 */
#include "modules/mu2000/effects/rotary/dual_rotary.h"

#include <cmath>
#include <cstring>

#include "modules/mu2000/effects/distortion/distortion.h"
#include "modules/mu2000/effects/distortion/distortion_decode.h"
#include "modules/mu2000/effects/framework/decode_util.h"
#include "modules/mu2000/effects/framework/kernel_builds.h"

namespace zez2000::native_fx {

void dual_rotary_flow::apply(const dual_rotary_params &p)
{
    params = p;
    // Taps read after the block's writes; bounds of the modulation signals decide whether a
    // tap can reach ahead of them or around its memory, in which case the flow runs one
    // sample per chunk.
    const float low = std::fabs(p.shape_offset_low) + std::fabs(p.shape_scale_low);
    const float high = std::fabs(p.shape_offset_high) + std::fabs(p.shape_scale_high);
    // Each bound is the largest size of the matching mod[s] in the kernel for controls between -1
    // and 1, so the two have to be changed together.
    const float bound[8] = {std::fabs(p.mod_gain[0]), std::fabs(p.mod_gain[0]) + std::fabs(p.mod_gain[1]) * low,
                            std::fabs(p.mod_gain[2]), std::fabs(p.mod_gain[2]) + std::fabs(p.mod_gain[3]),
                            std::fabs(p.mod_gain[4]), std::fabs(p.mod_gain[5]) * high,
                            std::fabs(p.mod_gain[6]), std::fabs(p.mod_gain[7])};
    block = 32;
    for (int s = 0; s < 8; ++s) {
        // Delays below 1 count as 1, as they do in the kernel.
        const int64_t d = p.tap_delay[s] < 1 ? 1 : p.tap_delay[s];
        const float reach = std::fabs(p.tap_depth[s]) * bound[s];
        // The extra 1 at the far end covers the second word used for interpolation. A delay of 300
        // with a reach of 50 gives 250 to 351.
        const tap_reach r = p.tap_depth[s] == 0 ? tap_reach{d, d}
                                                : tap_reach{d + static_cast<int64_t>(std::floor(-reach)),
                                                            d + static_cast<int64_t>(std::ceil(reach)) + 1};
        // A reach that is not a number fails the comparison with itself and selects single
        // samples.
        if (!(reach == reach) || !chunk_safe(r, 32, 8192, false))
            block = 1;
    }
}

void dual_rotary_flow::kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *,
                              float *out_l, float *out_r, int32_t n)
{
    const dual_rotary_params &p = params;
    float X[kMaxBlock], low[kMaxBlock], high[kMaxBlock];
    for (int32_t i = 0; i < n; ++i)
        low[i] = high[i] = X[i] = round24(fmadd(p.mono_gain[0], in_l[i], p.mono_gain[1] * in_r[i]));
    run_first_order3(p.low_first, low_state[0], low, n);
    run_first_order3(p.low_second, low_state[1], low, n);
    run_first_order3(p.low_third, low_state[2], low, n);
    run_biquad(p.high_first, high_state[0], high, n);
    run_biquad(p.high_second, high_state[1], high, n);
    run_first_order3(p.high_third, high_third_state, high, n);
    const uint32_t w = write_count;
    // Both bands are stored before any tap is read, so a tap shorter than the chunk finds the
    // samples of this chunk.
    for (int32_t i = 0; i < n; ++i) {
        delay_first[w + static_cast<uint32_t>(i)] = round_delay_word(round24(p.write_low * low[i]));
        delay_second[w + static_cast<uint32_t>(i)] = round_delay_word(round24(p.write_high * high[i]));
    }
    // Controls now (c) and one sample late (cp).
    float cp[6][kMaxBlock];
    for (int k = 0; k < 6; ++k) {
        cp[k][0] = last_control[k];
        for (int32_t i = 1; i < n; ++i)
            cp[k][i] = controls[k][i - 1];
    }
    const float *const *c = controls;
    // mod has one more entry than the chunk: sample i fills entry i + 1 and the taps read entry i,
    // so the delay follows its control a sample later than the expression shows. am is used in the
    // same sample. Tap 2, for example, takes its level from control 4 now but its delay from that
    // control two samples ago.
    float mod[8][kMaxBlock + 1], am[8][kMaxBlock];
    for (int s = 0; s < 8; ++s)
        mod[s][0] = last_mod[s];
    for (int32_t i = 0; i < n; ++i) {
        const float DL = fmadd(p.shape_scale_low, cp[3][i], p.shape_offset_low);
        const float DH = fmadd(p.shape_scale_high, c[0][i], p.shape_offset_high);
        mod[0][i + 1] = p.mod_gain[0] * cp[3][i];
        mod[1][i + 1] = fmadd(p.mod_gain[1], DL, p.mod_gain[0] * cp[3][i]);
        mod[2][i + 1] = p.mod_gain[2] * cp[4][i];
        mod[3][i + 1] = fmadd(p.mod_gain[3], cp[5][i], p.mod_gain[2] * cp[4][i]);
        mod[4][i + 1] = p.mod_gain[4] * c[0][i];
        mod[5][i + 1] = p.mod_gain[5] * DH;
        mod[6][i + 1] = p.mod_gain[6] * c[1][i];
        mod[7][i + 1] = p.mod_gain[7] * c[2][i];
        am[0][i] = cp[3][i];
        am[1][i] = DL;
        am[2][i] = c[4][i];
        am[3][i] = c[5][i];
        am[4][i] = c[0][i];
        am[5][i] = DH;
        am[6][i] = c[1][i];
        am[7][i] = c[2][i];
    }
    float T[8][kMaxBlock + 1];
    for (int s = 0; s < 8; ++s) {
        last_mod[s] = mod[s][n];
        const delay_ring<8192> &M = s < 4 ? delay_first : delay_second;
        const uint32_t d = static_cast<uint32_t>(p.tap_delay[s] < 1 ? 1 : p.tap_delay[s]);
        T[s][0] = last_tap[s];
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t base = w + static_cast<uint32_t>(i) - d;
            float r;
            if (p.tap_depth[s] == 0) {
                r = round24(M[base]);
            } else {
                // The offset splits into whole samples and a fraction that blends towards the
                // older word. With m = 2.25 the tap reads 2 further back and mixes 0.75 of that
                // word with 0.25 of the one before. Because of the floor, m = -0.25 gives k = -1
                // and a fraction of 0.75, so the blend stays right for negative offsets.
                const float m = p.tap_depth[s] * mod[s][i];
                const float k = std::floor(m);
                const uint32_t at = base - static_cast<uint32_t>(sat_i32(k));
                r = round24(fmadd(m - k, M[at - 1] - M[at], M[at]));
            }
            // The level is r times one plus the scaled control. It lands in entry i + 1, so the
            // mix below hears every tap one sample late.
            T[s][i + 1] = fmadd(p.tap_am[s] * am[s][i], r, r);
        }
        last_tap[s] = T[s][n];
    }
    const float *ml = p.mix_left, *mr = p.mix_right;
    // Taps 0, 1, 4 and 5 feed both sides; 2 and 6 go only to the left, 3 and 7 only to the right.
    for (int32_t i = 0; i < n; ++i) {
        const float SL =
            mac(ml[1], T[1][i], ml[0], T[0][i], ml[2], T[2][i], ml[3], T[4][i], ml[4], T[5][i], ml[5], T[6][i]);
        const float SR =
            mac(mr[1], T[1][i], mr[0], T[0][i], mr[2], T[3][i], mr[3], T[4][i], mr[4], T[5][i], mr[5], T[7][i]);
        out_l[i] = round24(p.out_gain[0] * SL);
        out_r[i] = round24(p.out_gain[1] * SR);
    }
    // Done last because the start of the chunk still needed the old values; n has to be at least
    // 1.
    for (int k = 0; k < 6; ++k)
        last_control[k] = controls[k][n - 1];
    write_count += static_cast<uint32_t>(n);
}

// Clears both lines and all carried samples, while params and block stay as apply left them.
void dual_rotary_flow::reset()
{
    delay_first.clear();
    delay_second.clear();
    std::memset(low_state, 0, sizeof low_state);
    std::memset(high_state, 0, sizeof high_state);
    high_third_state[0] = high_third_state[1] = 0;
    std::memset(last_control, 0, sizeof last_control);
    std::memset(last_mod, 0, sizeof last_mod);
    std::memset(last_tap, 0, sizeof last_tap);
    write_count = 0;
}

namespace {

// Designs a five-coefficient section and keeps entries 0, 1 and 3, the three that a first-order
// filter takes.
void first_from_section(float out[3], const flash_image &f, int type, int shift, int64_t freq, int64_t gain,
                        int64_t q10)
{
    float s[5];
    set_section(s, f, type, shift, freq, gain, q10);
    out[0] = s[0];
    out[1] = s[1];
    out[2] = s[3];
}

// Maps 0 to 127 onto 0 to -1, so that a rising control lowers the tap's level. 64 gives -16512,
// about -0.504, and 127 gives -32768, which still fits 16 bits because the sign is negative.
float negative_depth(int64_t a) { return s16_q15(-((32768 * a) / 127)); }

} // namespace

// Loads every parameter from the record, then replaces the filters, depths, mix and output gains
// for algorithms 42 and 43; others return with the record values.
void decode_effect(const effect_block &b, dual_rotary_params &p, effect_result &result)
{
    read_effect_parameters(b, result);
    const flash_image &f = b.flash;
    const record_words w = effect_record(b);
    p.mono_gain[0] = 2 * w.q(38);
    p.mono_gain[1] = 2 * w.q(39);
    p.low_first[0] = 2 * w.q(44);
    p.low_first[1] = 2 * w.q(40);
    p.low_first[2] = 2 * w.q(42);
    p.low_second[0] = 2 * w.q(49);
    p.low_second[1] = 2 * w.q(45);
    p.low_second[2] = 2 * w.q(47);
    p.low_third[0] = 16 * w.q(52);
    p.low_third[1] = 16 * w.q(50);
    p.low_third[2] = 16 * w.q(51);
    const int h1[5] = {66, 62, 63, 64, 65}, h2[5] = {71, 67, 68, 69, 70};
    for (int k = 0; k < 5; ++k) {
        p.high_first[k] = 2 * w.q(h1[k]);
        p.high_second[k] = 2 * w.q(h2[k]);
    }
    p.high_third[0] = 16 * w.q(74);
    p.high_third[1] = 16 * w.q(72);
    p.high_third[2] = 16 * w.q(73);
    p.write_low = 2 * w.q(59);
    p.write_high = 2 * w.q(79);
    const int address[8] = {98, 100, 102, 104, 107, 109, 118, 120};
    // Taps 0 to 3 are measured from word 117 and 4 to 7 from 123, in line with the two delay lines
    // they read.
    for (int s = 0; s < 8; ++s)
        p.tap_delay[s] = w.span(address[s], s < 4 ? 117 : 123);
    const int depth[8] = {2, 4, 15, 16, 30, 36, 60, 61}, amp[8] = {3, 25, 82, 83, 84, 85, 86, 87},
              gain[8] = {5, 6, 17, 18, 53, 54, 75, 76};
    for (int s = 0; s < 8; ++s) {
        // The depth stays a plain number of samples, since the kernel multiplies it by the
        // modulation to get an offset.
        p.tap_depth[s] = w.s(depth[s]);
        p.tap_am[s] = w.q(amp[s]);
        p.mod_gain[s] = w.q(gain[s]);
    }
    for (int k = 0; k < 6; ++k) {
        p.mix_left[k] = w.q(7 + k);
        p.mix_right[k] = w.q(19 + k);
    }
    p.out_gain[0] = 4 * w.q(90);
    p.out_gain[1] = 4 * w.q(91);
    p.shape_scale_low = w.q(0);
    p.shape_offset_low = w.q(1);
    p.shape_scale_high = w.q(28);
    p.shape_offset_high = w.q(29);
    if (b.algorithm != 42 && b.algorithm != 43)
        return;

    const bool a42 = b.algorithm == 42;
    // In order: the frequency of the first low filter; type, frequency and gain of the second; and
    // the frequencies of the two high filters.
    const int T[6] = {a42 ? 22 : 28, a42 ? 0 : 3, a42 ? 34 : 38, a42 ? 60 : 52, a42 ? 32 : 38, 44};
    first_from_section(p.low_first, f, 0, 1, T[0], 64, 7);
    first_from_section(p.low_second, f, T[1], 1, T[2], T[3], 7);
    set_section(p.high_first, f, 5, 1, T[4], 64, 13);
    set_section(p.high_second, f, 4, 1, T[5], 64, 13);
    set_first(p.low_third, f, 2, 4, b.p(11), b.p(12));
    set_first(p.high_third, f, 3, 4, b.p(13), b.p(14));
    const bool second_pair = b.p(16) != 0;
    const uint8_t low_rate = rate_code(f, b.p(second_pair ? 3 : 1));
    const uint8_t high_rate = rate_code(f, b.p(second_pair ? 4 : 2));
    uint16_t *lfo = result.lfo_words;
    // Words 3 to 5 take the low band's rate and 0 to 2 the high band's, as the kernel uses the
    // controls.
    for (int k = 0; k < 3; ++k) {
        lfo[3 + k] = with_rate(lfo[3 + k], low_rate);
        lfo[k] = with_rate(lfo[k], high_rate);
    }
    // Moves two phases apart around a centre: p15 = 40 gives 44 and 84 for the high band, 74 and
    // 114 for the low one. Words 0 and 3 keep their phase.
    const int64_t h = b.p(15) >> 1;
    lfo[1] = with_phase(lfo[1], f, (64 - h) & 0xFF);
    lfo[2] = with_phase(lfo[2], f, (64 + h) & 0xFF);
    lfo[4] = with_phase(lfo[4], f, (94 - h) & 0xFF);
    lfo[5] = with_phase(lfo[5], f, (94 + h) & 0xFF);
    const int32_t r = f.s16(flash_map::kDryWetCurve + 256 - 2 * int64_t{b.p(9)});
    const int32_t v = f.s16(flash_map::kDryWetCurve + 2 * int64_t{b.p(9)});
    // Entries 0 to 2 weight the low band's taps and 3 to 5 the high band's. Dividing before
    // multiplying drops the remainder early: v = 16384 gives 819 * 9 = 7371 for entry 3.
    const int64_t mix[6] = {int64_t{r / 4} * 3, r / -8, r, int64_t{v / 20} * 9, int64_t{v / 80} * -9,
                            int64_t{v / 10} * 9};
    for (int k = 0; k < 6; ++k)
        p.mix_left[k] = p.mix_right[k] = s16_q15(mix[k]);
    p.out_gain[0] = p.out_gain[1] = output_level_gain(b);

    const int64_t P7 = b.p(7), P8 = b.p(8);
    if (a42) {
        const bool alt = second_pair;
        const int64_t e = alt ? (P7 > 33 ? 127 : (15 * P7) / 2) : (P7 > 17 ? 127 : (57 * P7) / 8);
        const int64_t g = alt ? (13 * e) / 20 : (25 * e) / 38;
        // Linear in P7: 127 gives 4096 samples with the second rate pair and 5120 with the first.
        const float d03 = static_cast<float>(wrap16((alt ? 4096 * P7 : 5120 * P7) / 127));
        for (int s = 0; s < 4; ++s)
            p.tap_depth[s] = d03;
        p.tap_am[0] = p.tap_am[1] = negative_depth(e);
        p.tap_am[2] = p.tap_am[3] = negative_depth(g);
        const int64_t sv = alt ? (P8 <= 51 ? (15 * P8) / 12 : 64) : (P8 <= 22 ? (19 * P8) / 6 : 70);
        // The second pair modulates taps 6 and 7 more deeply than 4 and 5, the first pair less:
        // the limits 64 and 70 for sv give 110 and 55.
        const int64_t k = alt ? (26 * sv) / 15 : (15 * sv) / 19;
        const float d47 = static_cast<float>(wrap16((alt ? 4096 * P8 : (14336 * P8) / 3) / 127));
        for (int s = 4; s < 8; ++s)
            p.tap_depth[s] = d47;
        p.tap_am[4] = p.tap_am[5] = negative_depth(sv);
        p.tap_am[6] = p.tap_am[7] = negative_depth(k);
    } else {
        for (int s = 0; s < 4; ++s)
            p.tap_depth[s] = static_cast<float>(wrap16((4096 * P7) / 127));
        for (int s = 4; s < 8; ++s)
            p.tap_depth[s] = static_cast<float>(wrap16((4096 * P8) / 127));
        // Here the level depth doesn't depend on the rate pair. It rises by 3 per step to 126 at
        // P7 = 42 and then holds 127; the high band reaches 62 at P8 = 31 and then holds 64.
        const int64_t a = P7 > 42 ? 127 : 3 * P7;
        const int64_t bb = P8 > 31 ? 64 : 2 * P8;
        for (int s = 0; s < 4; ++s)
            p.tap_am[s] = negative_depth(a);
        for (int s = 4; s < 8; ++s)
            p.tap_am[s] = negative_depth(bb);
    }
}

NATIVE_FX_KERNEL_BUILDS(dual_rotary_flow);

} // namespace zez2000::native_fx
