/*
 * Distorts a mono mix of the input, splits it into two equalised paths and reads them back through
 * four modulated delay taps. decode_effect first fills the parameters from the effect record, then
 * overrides many of them for algorithms 11 to 14. apply stores the result and picks the chunk
 * length from the reach of the taps. kernel writes the whole chunk into both memories before it
 * reads a tap, so that chunk length must be respected. Section states, last samples, last control
 * values and the write position carry over between calls until reset clears them.
 */
#include "modules/mu2000/effects/distortion/distortion_rotary.h"

#include <cmath>
#include <cstring>

#include "modules/mu2000/effects/distortion/distortion.h"
#include "modules/mu2000/effects/distortion/distortion_decode.h"
#include "modules/mu2000/effects/distortion/v_distortion.h"
#include "modules/mu2000/effects/framework/kernel_builds.h"

namespace zez2000::native_fx {

// Must run before kernel whenever tap delays or depths change, since the chunk length depends on
// them. The running state is kept.
void distortion_rotary_flow::apply(const distortion_rotary_params &p)
{
    params = p;
    // The taps read after the call's writes: one that reaches ahead of the write or around the
    // memory makes the flow run one sample per chunk.
    block = 32;
    for (int k = 0; k < 4; ++k) {
        // Same clamp and mask as in kernel, so the test sees the distance that will really be
        // read; change both together. A length of 0 becomes 1.
        const int64_t dk = (p.tap_delay[k] < 1 ? 1 : p.tap_delay[k]) & 8191;
        const tap_reach r = p.tap_depth[k] == 0 ? tap_reach{dk, dk} : reach_of(dk, p.tap_depth[k]);
        // A single unsafe tap is enough to set 1 for the whole flow, as all four share one write
        // pass.
        if (!chunk_safe(r, 32, 8192, false))
            block = 1;
    }
}

// Each stage handles the whole chunk before the next starts, which works because the stages only
// feed forward. The local buffers limit n to kMaxBlock, and the taps limit it further to
// largest_block().
void distortion_rotary_flow::kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *,
                                    float *out_l, float *out_r, int32_t n)
{
    const distortion_rotary_params &p = params;
    float x[kMaxBlock];
    mix_to_mono(p.input_weight_l, p.input_weight_r, in_l, in_r, x, n);
    run_first_order3(p.pre_section_1, pre_state[0], x, n);
    run_first_order3(p.pre_section_2, pre_state[1], x, n);
    for (int32_t i = 0; i < n; ++i)
        x[i] = round24(p.clip_level * clipper_sum<4>(p.clip_gains, p.clip_weights, x[i]));
    run_biquad(p.post_section_1, post_state[0], x, n);
    run_biquad(p.post_section_2, post_state[1], x, n);
    run_biquad(p.post_section_3, post_state[2], x, n);
    float a[kMaxBlock], b[kMaxBlock];
    // Both paths take the signal one sample late: post_last gives the first sample of this chunk
    // the last one of the previous call.
    for (int32_t i = 0; i < n; ++i) {
        const float d = post_last;
        post_last = x[i];
        a[i] = round24(p.split_gain_a * d);
        b[i] = round24(p.split_gain_b * d);
    }
    run_biquad(p.eq_a_1, eq_state[0], a, n);
    run_biquad(p.eq_a_2, eq_state[1], a, n);
    run_biquad(p.eq_b_1, eq_state[2], b, n);
    run_biquad(p.eq_b_2, eq_state[3], b, n);
    // Held fixed for the chunk, so the tap loops below index from the same origin as the writes;
    // the member moves on only at the end.
    const uint32_t W = write;
    for (int32_t i = 0; i < n; ++i) {
        memory_1[W + static_cast<uint32_t>(i)] = round_delay_word(round24(p.write_gain_a * a[i]));
        memory_2[W + static_cast<uint32_t>(i)] = round_delay_word(round24(p.write_gain_b * b[i]));
    }
    float T[4][kMaxBlock];
    for (int k = 0; k < 4; ++k) {
        const delay_ring<8192> &M = p.tap_second[k] ? memory_2 : memory_1;
        const uint32_t dk = static_cast<uint32_t>(p.tap_delay[k] < 1 ? 1 : p.tap_delay[k]) & 8191;
        const float *c = controls[k];
        float u = control_last[k];
        for (int32_t i = 0; i < n; ++i) {
            // Unsigned arithmetic may wrap below zero here; 2^32 is a multiple of 8192, so the
            // position in the ring stays right.
            const uint32_t base = W - dk + static_cast<uint32_t>(i);
            float t;
            if (p.tap_depth[k] == 0) {
                t = round24(M[base]);
            } else {
                // The sweep uses the control value of the previous sample, while the amplitude
                // below uses the current one. With depth 4 and u = 0.6, m is 2.4: at lies 2
                // samples behind base and the result is 0.6 * M[at] + 0.4 * M[at - 1].
                const float m = p.tap_depth[k] * u;
                // floor, not truncation, keeps r in 0 to 1 for negative sweeps too: m = -0.5 gives
                // fj = -1 and r = 0.5, halfway between base + 1 and base. Such forward reads are
                // why apply checks the reach.
                const float fj = std::floor(m);
                const float r = m - fj;
                const uint32_t at = base - static_cast<uint32_t>(sat_i32(fj));
                t = round24(fmadd(r, M[at - 1] - M[at], M[at]));
            }
            // Scales the tap by 1 + am * control, so an am of 0 leaves it unchanged.
            T[k][i] = fmadd(p.tap_am[k] * c[i], t, t);
            u = c[i];
        }
        // Saved even when the depth is 0, so a later depth change starts from the true last
        // control value.
        control_last[k] = u;
    }
    for (int32_t i = 0; i < n; ++i) {
        // Tap 0 feeds only the left and tap 1 only the right, while taps 2 and 3 can reach both.
        // Slots out_mix_l[1] and out_mix_r[0] are not read.
        out_l[i] = mac(p.out_mix_l[2], T[2][i], p.out_mix_l[0], T[0][i], p.out_mix_l[3], T[3][i], p.out_mix_l[4], a[i]);
        out_r[i] = mac(p.out_mix_r[3], T[3][i], p.out_mix_r[1], T[1][i], p.out_mix_r[2], T[2][i], p.out_mix_r[4], b[i]);
    }
    write += static_cast<uint32_t>(n);
}

// Clears signal history only. params and block stay, so the flow can run on with the same
// settings.
void distortion_rotary_flow::reset()
{
    memory_1.clear();
    memory_2.clear();
    std::memset(pre_state, 0, sizeof pre_state);
    std::memset(post_state, 0, sizeof post_state);
    std::memset(eq_state, 0, sizeof eq_state);
    post_last = 0;
    for (float &c : control_last)
        c = 0;
    write = 0;
}

namespace {

// Filled by position: frequency comes before gain here, while the flash rows hold gain first.
struct section_row {
    int type, frequency, gain, q10;
};

// Sets four of the five sections around the clipper; the caller must set post_section_1 itself.
// The first two rows have three coefficients and no use for q10. The shift of 1 or 4 agrees with
// the factor 2 or 16 that decode_effect uses for the same section.
void section_set(const flash_image &f, distortion_rotary_params &p, const section_row X[4])
{
    set_first(p.pre_section_1, f, X[0].type, 1, X[0].frequency, X[0].gain);
    set_first(p.pre_section_2, f, X[1].type, 1, X[1].frequency, X[1].gain);
    set_section(p.post_section_2, f, X[2].type, 1, X[2].frequency, X[2].gain, X[2].q10);
    set_section(p.post_section_3, f, X[3].type, 4, X[3].frequency, X[3].gain, X[3].q10);
}

void flash_section_set(const flash_image &f, distortion_rotary_params &p, int64_t row)
{
    // Rows lie 14 bytes apart but only the first 13 bytes are used.
    uint8_t B[13];
    for (int k = 0; k < 13; ++k)
        B[k] = f.u8(flash_map::kAmpRows + 14 * row + k);
    // Swaps gain and frequency into struct order. Only the last section has its q10 in flash, at
    // byte 12; the third gets 0.
    const section_row X[4] = {
        {B[0], B[2], B[1], 0}, {B[3], B[5], B[4], 0}, {B[6], B[8], B[7], 0}, {B[9], B[11], B[10], B[12]}};
    section_set(f, p, X);
}

// Derives clipper gains and level from parameters 14 and 16. clip_gains[0] is not touched and
// keeps the value from the record, so the record must be read first.
void clipper(const effect_block &b, distortion_rotary_params &p, int32_t c, bool connected)
{
    const flash_image &f = b.flash;
    const int64_t k = b.p(14);
    // Maps 0 to 127 onto 704 to 32767, so the top value just fits 16 bits.
    const int16_t e = wrap16(int64_t{704} + (32063 * k) / 127);
    p.clip_gains[1] = p.clip_gains[2] = 16.0f * e * 0x1p-15f;
    // Clears the bits of 16 * c from 0xFF0. For c = 112 that is 4080 - 1792 = 2288, and h becomes
    // 2288 / 2048 = 1.1171875.
    const int32_t g = 0xFF0 & ~(16 * c);
    const float h = static_cast<float>(g) / 2048.0f;
    // Horner steps for 1 + h + h^2 + h^3 + h^4, then the mean of the five terms. Gain 3 is divided
    // by this mean, which offsets the growth from gains 4 to 7, each equal to h.
    float P = h + 1.0f;
    P = P * h + 1.0f;
    P = P * h + 1.0f;
    P = P * h + 1.0f;
    P = P / 5.0f;
    p.clip_gains[3] = 16.0f * wrap16(double(32767.0f / P)) * 0x1p-15f;
    for (int j = 4; j < 8; ++j)
        p.clip_gains[j] = 16.0f * static_cast<float>(g) * 0x1p-15f;
    // 6553 / 32768, just under a fifth, so the five weights add up to slightly less than 1.
    for (float &wt : p.clip_weights)
        wt = 0.199981689453125f;
    const float F = f.f32(flash_map::kDriveLevels + 4 * int64_t{b.p(16)});
    // 495616 is 704 squared, so D is 1 at k = 0 and grows with the square of the gain word, about
    // 21.02 at k = 10. From there on it is constant, and more drive no longer lowers the level.
    const float D = k <= 10 ? static_cast<float>(int32_t{e} * e) / 495616.0f : 21.032699584960938f;
    float m = (F * 8192.0f) / D * 0.5f;
    // Without the connection the level is raised by the square root of 2.
    if (!connected)
        m = static_cast<float>(double(m) * 1.414213562373095);
    // A positive level below one 16-bit step is held at one step, while exactly 0 stays silent.
    p.clip_level = m < 1.0f && m != 0.0f ? 0x1p-15f : wrap16(double(m)) * 0x1p-15f;
}

} // namespace

// Works in two passes: the record gives every coefficient a value, then the algorithm's own
// parameters replace a part of them. What a branch does not write therefore keeps the record's
// value.
void decode_effect(const effect_block &b, distortion_rotary_params &p, effect_result &result)
{
    // Comes first because the LFO words in result are modified further down, not built anew.
    read_effect_parameters(b, result);
    const flash_image &f = b.flash;
    const record_words w = effect_record(b);
    p.input_weight_l = w.q(2);
    p.input_weight_r = w.q(3);
    w.fill(p.pre_section_1, 2, {6, 4, 5});
    w.fill(p.pre_section_2, 2, {9, 7, 8});
    w.fill(p.clip_gains, 16, {15, 19, 25, 31, 34, 37, 43, 49});
    w.fill(p.clip_weights, 1, {55, 56, 57, 58, 59});
    p.clip_level = w.q(62);
    w.fill(p.post_section_1, 2, {67, 64, 63, 66, 65});
    w.fill(p.post_section_2, 2, {72, 68, 69, 71, 70});
    w.fill(p.post_section_3, 16, {77, 73, 74, 75, 76});
    p.split_gain_a = 4 * w.q(85);
    p.split_gain_b = 4 * w.q(87);
    w.fill(p.eq_a_1, 2, {24, 21, 20, 23, 22});
    w.fill(p.eq_a_2, 16, {30, 26, 27, 29, 28});
    w.fill(p.eq_b_1, 2, {42, 39, 38, 41, 40});
    w.fill(p.eq_b_2, 16, {48, 44, 45, 47, 46});
    p.write_gain_a = w.q(52);
    p.write_gain_b = w.q(60);
    const int address[4] = {1, 3, 5, 7};
    // Each tap has its own address word (97, 99, 101, 103); words 115 and 117 are shared.
    // place_tap yields both the delay and the choice of memory.
    for (int k = 0; k < 4; ++k)
        place_tap(p.tap_delay[k], p.tap_second[k], w.u(96 + address[k]), w.u(96 + 19), w.u(96 + 21));
    p.tap_depth[0] = w.s(0);
    p.tap_depth[1] = w.s(1);
    p.tap_depth[2] = w.s(12);
    p.tap_depth[3] = w.s(13);
    p.tap_am[0] = w.q(14);
    p.tap_am[1] = w.q(50);
    p.tap_am[2] = w.q(51);
    p.tap_am[3] = w.q(61);
    p.out_mix_l[0] = 4 * w.q(88);
    p.out_mix_l[2] = 4 * w.q(89);
    p.out_mix_l[3] = 4 * w.q(90);
    p.out_mix_l[4] = 4 * w.q(91);
    p.out_mix_r[1] = 4 * w.q(92);
    p.out_mix_r[2] = 4 * w.q(94);
    p.out_mix_r[3] = 4 * w.q(93);
    p.out_mix_r[4] = 4 * w.q(95);

    const int32_t row = b.param_row;
    const int alg = b.algorithm;
    // Other algorithms run on the record alone.
    if (alg < 11 || alg > 14)
        return;
    if (alg == 11) {
        const section_row first[4] = {{1, 0, 64, 0}, {0, 47, 64, 0}, {10, 34, 68, 10}, {10, 40, 68, 15}};
        const section_row other[4] = {{1, 0, 64, 0}, {0, 56, 64, 0}, {10, 41, 72, 10}, {2, 24, 68, 0}};
        section_set(f, p, row == 1 ? first : other);
        set_section(p.post_section_1, f, 4, 1, b.p(15), 64, 7);
    } else if (alg == 12) {
        const uint32_t p3 = b.p(3);
        // Value 1 has its rows here; other values index the flash table.
        if (p3 == 1) {
            const section_row X[4] = {{1, 25, 64, 0}, {0, 46, 64, 0}, {2, 25, 76, 0}, {10, 34, 67, 10}};
            section_set(f, p, X);
        } else {
            flash_section_set(f, p, p3);
        }
        // Must agree with the row chosen above: value 1 gives gain 56 and q10 15, value 2 gives 64
        // and 15, the rest 64 and 7.
        set_section(p.post_section_1, f, 4, 1, b.p(15), p3 == 1 ? 56 : 64, p3 == 1 || p3 == 2 ? 15 : 7);
    } else if (alg == 13) {
        const section_row first[4] = {{1, 0, 64, 0}, {0, 43, 64, 0}, {10, 32, 68, 10}, {2, 27, 69, 0}};
        const section_row other[4] = {{11, 0, 64, 0}, {0, 57, 64, 0}, {10, 34, 70, 11}, {2, 26, 71, 0}};
        section_set(f, p, row == 4 ? first : other);
        set_section(p.post_section_1, f, 4, 1, b.p(15), 64, 8);
    } else {
        const uint32_t p13 = b.p(13);
        // Here value 3 is the built-in one, and the others come from flash.
        if (p13 == 3) {
            const section_row X[4] = {{11, 0, 64, 0}, {0, 43, 64, 0}, {6, 25, 73, 0}, {10, 40, 72, 10}};
            section_set(f, p, X);
        } else {
            flash_section_set(f, p, p13);
        }
        const int64_t g = p13 == 1 ? 56 : 64;
        const int64_t q = p13 == 3 ? 7 : p13 == 1 || p13 == 2 ? 15 : 7;
        set_section(p.post_section_1, f, 4, 1, b.p(15), g, q);
    }
    const uint8_t R = rate_code(f, b.p(1));
    // Algorithms 11 and 12 run all LFOs at one rate with one amplitude depth, and this branch
    // returns by itself.
    if (alg == 11 || alg == 12) {
        for (int k = 0; k < 4; ++k)
            result.lfo_words[k] = with_rate(result.lfo_words[k], R);
        const uint32_t p2 = b.p(2);
        for (float &am : p.tap_am)
            am = signed_depth(p2 & 0xFF);
        // Integer steps of 4 samples: p2 = 127 gives 4 * 3 = 12 for taps 0 and 1, and 4 * (127 /
        // 15) = 32 for taps 2 and 3.
        p.tap_depth[0] = p.tap_depth[1] = static_cast<float>(4 * ((p2 >> 5) & 7));
        p.tap_depth[2] = p.tap_depth[3] = static_cast<float>(4 * ((p2 & 0xFF) / 15));
        set_section(p.eq_a_1, f, 2, 1, b.p(6), b.p(7) & 0xFF, 0);
        // Both paths get the same equaliser, so the copy must follow the set_section call.
        std::memcpy(p.eq_b_1, p.eq_a_1, sizeof p.eq_a_1);
        set_section(p.eq_a_2, f, 7, 4, b.p(8), b.p(9) & 0xFF, 0);
        std::memcpy(p.eq_b_2, p.eq_a_2, sizeof p.eq_a_2);
        const dry_wet dw = v_dry_and_wet(b);
        // Dry is the distorted path ahead of the delay memories, not the raw input; wet is the
        // level of the taps.
        p.out_mix_l[4] = p.out_mix_r[4] = dw.dry;
        p.out_mix_l[0] = p.out_mix_l[2] = p.out_mix_l[3] = dw.wet;
        p.out_mix_r[1] = p.out_mix_r[2] = p.out_mix_r[3] = dw.wet;
        clipper(b, p, alg == 11 ? (row == 1 ? 48 : 104) : 112, (b.is_variation & b.system_connection() & 1) != 0);
        return;
    }
    result.lfo_words[0] = with_rate(result.lfo_words[0], R);
    result.lfo_words[3] = with_rate(result.lfo_words[3], R);
    const uint32_t p12 = b.p(12);
    for (int k = 1; k <= 2; ++k) {
        // LFOs 1 and 2 get phases 60 steps apart, wrapped to 8 bits: p12 = 200 gives 204 and 8.
        // LFOs 0 and 3 keep theirs.
        const uint32_t at = (p12 + (k == 1 ? 4 : 64)) & 0xFF;
        result.lfo_words[k] = with_rate(with_phase(result.lfo_words[k], f, at), R);
    }
    const uint32_t p2 = b.p(2), p3 = b.p(3);
    p.tap_am[0] = p.tap_am[2] = signed_depth(p2 & 0xFF);
    p.tap_am[1] = p.tap_am[3] = signed_depth(p3 & 0xFF);
    // Integer scaling by about 4.03, cut down: p2 = 127 gives 31 * 33027 >> 13 = 124. The other
    // pair follows p3, where 127 gives 60.
    p.tap_depth[0] = p.tap_depth[2] = static_cast<float>((((p2 >> 2) & 63) * 33027) >> 13);
    p.tap_depth[1] = p.tap_depth[3] = static_cast<float>((((p3 >> 3) & 31) * 8257) >> 11);
    const int64_t bal = b.p(4);
    // The two levels read one curve of 16-bit entries from opposite ends: balance 0 takes entries
    // 128 and 0, balance 64 takes entry 64 for both.
    const float bd = 4.0f * f.s16(flash_map::kDryWetCurve + 256 - 2 * bal) * 0x1p-15f;
    const float bw = 4.0f * f.s16(flash_map::kDryWetCurve + 2 * bal) * 0x1p-15f;
    // Each side hears one tap at bd and one at bw. The explicit zeros remove the record's values
    // for the remaining taps; the direct slots [4] are left as the record set them.
    p.out_mix_l[0] = bd;
    p.out_mix_l[2] = 0;
    p.out_mix_l[3] = bw;
    p.out_mix_r[1] = bw;
    p.out_mix_r[2] = bd;
    p.out_mix_r[3] = 0;
    const bool four = alg == 13 && row == 4;
    const int o[4] = {four ? -2 : 1, 10, four ? 3 : -1, four ? 15 : 13};
    const int64_t x = b.p(11);
    // The two paths split around parameter 11 with small offsets: x = 40 gives 38 and 43 when four
    // is set, otherwise 41 and 39.
    set_section(p.eq_a_1, f, 4, 1, (x + o[0]) & 0xFF, 64, o[1]);
    set_section(p.eq_b_1, f, 5, 1, (x + o[2]) & 0xFF, 64, o[3]);
    set_section(p.eq_a_2, f, 2, 4, b.p(6), b.p(7) & 0xFF, 0);
    set_section(p.eq_b_2, f, 7, 4, b.p(8), b.p(9) & 0xFF, 0);
    clipper(b, p, alg == 13 ? (four ? 48 : 104) : 112, (b.is_variation & b.system_connection_copy & 1) != 0);
}

NATIVE_FX_KERNEL_BUILDS(distortion_rotary_flow);

} // namespace zez2000::native_fx
