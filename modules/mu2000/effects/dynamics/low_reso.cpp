/*
 * Sends the equalised input through a staircase table, equalises it again and feeds it to a delay
 * ring with filtered feedback, then mixes the direct and delayed results with the dry input.
 * decode_effect writes the staircase and the settings; kernel reads the table through aux and
 * takes a delay sweep from controls[0] and a gain swing from controls[2]. Both channels share one
 * ring position, so it moves on only after both are done.
 */
#include "modules/mu2000/effects/dynamics/low_reso.h"

#include <cmath>
#include <cstring>

#include "modules/mu2000/effects/distortion/distortion.h"
#include "modules/mu2000/effects/distortion/distortion_decode.h"
#include "modules/mu2000/effects/framework/aux_read.h"
#include "modules/mu2000/effects/framework/decode_util.h"
#include "modules/mu2000/effects/framework/kernel_builds.h"

namespace zez2000::native_fx {

void low_reso_flow::kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *aux,
                           float *out_l, float *out_r, int32_t n)
{
    if (n <= 0)
        return;
    const low_reso_params &p = params;
    const float *in[2] = {in_l, in_r};
    float *out[2] = {out_l, out_r};
    for (int c = 0; c < 2; ++c) {
        channel_state &s = state[c];
        delay_ring<65536> &Y = line[c];
        float v[kMaxBlock];
        for (int32_t i = 0; i < n; ++i) {
            const float a = round24(p.in_gain[c] * in[c][i]);
            // v gets the previous scaled sample, kept in last_in across calls, so the wet path
            // runs one sample behind the input. last_res adds a second sample further on.
            v[i] = s.last_in;
            s.last_in = a;
        }
        run_biquad(p.pre_eq[c], s.pre, v, n);
        for (int32_t i = 0; i < n; ++i) {
            // The sample becomes a table position around crush_base. The read interpolates, so the
            // output is flat where neighbouring entries are equal and slopes only between two
            // steps.
            const float x = round24(p.crush_in[c] * v[i]);
            v[i] = round24(p.crush_out[c] * round24(aux_interp(aux, fmadd(p.crush_scale[c], x, p.crush_base[c]))));
        }
        run_biquad(p.tone_eq[c], s.tone, v, n);
        // A delay of 0 would read the slot that this sample has yet to write.
        const uint32_t L = static_cast<uint32_t>(p.delay_length[c] < 1 ? 1 : p.delay_length[c]);
        for (int32_t i = 0; i < n; ++i) {
            const float cc = s.last_res;
            s.last_res = round24(p.post_gain[c] * v[i]);
            const uint32_t w = counter + static_cast<uint32_t>(i);
            float d;
            if (p.mod_depth[c] == 0) {
                d = round24(Y[w - L]);
            } else {
                // A depth of 960 and a control of 0.11 give 105.6: k lies 105 samples beyond the
                // base delay, and the read takes 0.6 of the sample before it.
                const float m = p.mod_depth[c] * controls[0][i];
                const float j = std::floor(m);
                const uint32_t k = w - L - static_cast<uint32_t>(sat_i32(j));
                d = round24(fmadd(m - j, Y[k - 1] - Y[k], Y[k]));
            }
            // comb[0] holds the filter's last input and comb[1] its last output, so both are
            // replaced only after t is computed.
            const float t = mac(p.comb_filter[c][1], s.comb[0], p.comb_filter[c][0], d, p.comb_filter[c][2], s.comb[1]);
            s.comb[0] = d;
            s.comb[1] = t;
            // The filtered delay output goes back into the ring. With a short delay one sample
            // depends on another of the same chunk, so this loop can't be split into a read pass
            // and a write pass.
            Y[w] = round_delay_word(mac(p.ring_feedback[c], t, p.ring_in[c], cc));
            const float g = fmadd(p.trem_depth[c], controls[2][i], p.trem_base[c]);
            const float sw = round24(fmadd(p.wet_direct[c], cc, p.wet_comb[c] * d));
            out[c][i] = round24(fmadd(p.dry_gain[c], in[c][i], p.wet_gain[c] * (g * sw)));
        }
    }
    counter += static_cast<uint32_t>(n);
}

void low_reso_flow::reset()
{
    line[0].clear();
    line[1].clear();
    std::memset(state, 0, sizeof state);
    counter = 0;
}

namespace {

// Designs the section once and copies it, so both channels get identical coefficients.
void both(float out[2][5], const flash_image &f, int type, int64_t freq, int64_t gain, int64_t q10)
{
    set_section(out[0], f, type, 1, freq, gain, q10);
    std::memcpy(out[1], out[0], sizeof out[0]);
}

} // namespace

void decode_effect(const effect_block &b, low_reso_params &p, effect_result &result)
{
    read_effect_parameters(b, result);
    const flash_image &f = b.flash;
    const record_words w = effect_record(b);
    p.in_gain[0] = 2 * w.q(79);
    p.in_gain[1] = 2 * w.q(81);
    for (int k = 0; k < 5; ++k) {
        p.pre_eq[0][k] = 2 * w.q(k);
        p.pre_eq[1][k] = 2 * w.q(9 + k);
    }
    p.crush_in[0] = 16 * w.q(21);
    p.crush_in[1] = 16 * w.q(29);
    p.crush_scale[0] = w.s(46);
    p.crush_scale[1] = w.s(63);
    p.crush_base[0] = static_cast<float>(double(w.s(45)) + w.u(113));
    p.crush_base[1] = static_cast<float>(double(w.s(62)) + w.u(118));
    p.crush_out[0] = 2 * w.q(70);
    p.crush_out[1] = 2 * w.q(82);
    const int tone[2][5] = {{76, 72, 73, 74, 75}, {89, 85, 86, 87, 88}};
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 5; ++k)
            p.tone_eq[c][k] = 2 * w.q(tone[c][k]);
    p.post_gain[0] = 2 * w.q(91);
    p.post_gain[1] = 2 * w.q(93);
    p.dry_gain[0] = 4 * w.q(64);
    p.dry_gain[1] = 4 * w.q(67);
    p.wet_gain[0] = 4 * w.q(66);
    p.wet_gain[1] = 4 * w.q(69);
    p.trem_depth[0] = w.q(36);
    p.trem_depth[1] = w.q(39);
    p.trem_base[0] = w.q(35);
    p.trem_base[1] = w.q(38);
    p.wet_direct[0] = 2 * w.q(41);
    p.wet_direct[1] = 2 * w.q(43);
    p.wet_comb[0] = 2 * w.q(42);
    p.wet_comb[1] = 2 * w.q(44);
    for (int k = 0; k < 3; ++k) {
        p.comb_filter[0][k] = 2 * w.q(47 + k);
        p.comb_filter[1][k] = 2 * w.q(52 + k);
    }
    p.ring_in[0] = 2 * w.q(55);
    p.ring_in[1] = 2 * w.q(58);
    p.ring_feedback[0] = 2 * w.q(56);
    p.ring_feedback[1] = 2 * w.q(59);
    p.mod_depth[0] = w.s(5);
    p.mod_depth[1] = w.s(19);
    p.delay_length[0] = w.span(99, 116);
    p.delay_length[1] = w.span(104, 117);
    const int alg = b.algorithm;
    // Other algorithms run on the record alone. These two replace part of it, and in both in_gain
    // and crush_scale keep their record values.
    if (alg != 58 && alg != 59)
        return;

    // The staircase, into the block's window (centre at entry 4096).
    const uint32_t base = table_base_of(b);
    // Table words are written relative to the window, while crush_base is an absolute position, so
    // both forms of the base are needed.
    const int64_t o = int64_t{base} - result.table_base;
    // The step of algorithm 59 is 32 x 2^p4, held below the table's length.
    const uint32_t p4 = b.p(4) < 8 ? b.p(4) : 8;
    const int32_t S = 32 << p4;
    // r lives outside the loop and keeps its value wherever no branch sets it, which makes the
    // flat steps. k = 0 passes the step test in both algorithms, so a table value is in place from
    // the first entry.
    int32_t r = 0;
    for (int32_t k = 0; k < 8192; ++k) {
        const int32_t i = k - 4096;
        const int32_t mag = i < 0 ? -i : i;
        if (alg == 58) {
            const int32_t s = i < 0 ? -1 : 1;
            // Within 16 entries of the centre each entry has its own value; beyond that a step
            // lasts 32 entries. From 1024 on it follows 8 * i: entries 1024 to 1055 hold 8192 and
            // 1056 starts 8448.
            if (mag <= 16)
                r = s * static_cast<int8_t>(f.u8(flash_map::kStairFine58 + mag));
            else if (i % 32 == 0)
                r = mag <= 1023 ? s * f.s16(flash_map::kStairCoarse58 + 2 * (mag / 32)) : 8 * i;
        } else {
            // p4 widens only the steps outside the centre: 0 gives 32 entries and 2 gives 128.
            if (mag <= 16)
                r = f.s16(flash_map::kStairFine59 + 2 * int64_t{k}) + 16384;
            else if (k % S == 0)
                r = k < 7104 ? f.s16(flash_map::kStairCoarse59 + 2 * int64_t{k / 32}) + 16384 : 32767;
        }
        // Narrowing wraps and does not clamp: 36384 would be stored, and held, as -29152.
        r = static_cast<int16_t>(static_cast<uint32_t>(r));
        put_table_word(result, o + k, r);
    }
    const int16_t word45 = w.s(45), word62 = w.s(62);
    p.crush_base[0] = static_cast<float>(int64_t{base} + word45);
    p.crush_base[1] = static_cast<float>(int64_t{base} + word62);
    const int64_t i = dry_wet_index(b, b.p(10));
    // Wet and dry come from the same curve, at entries i and 128 - i. Only the wet part follows
    // the output level; at 64 it stays W >> 1.
    const int32_t W = f.s16(flash_map::kDryWetCurve + 2 * i), D = f.s16(flash_map::kDryWetCurve + 256 - 2 * i);
    const int32_t e = static_cast<int16_t>(((W >> 1) * int32_t{output_level(b)}) >> 6);
    const int32_t d = D >> 1;
    if (alg == 58) {
        uint16_t *lfo = result.lfo_words;
        // Both words keep their top four bits. This one gets bits 8 and 9 set, while the next
        // keeps its own.
        lfo[0] = static_cast<uint16_t>((lfo[0] & 0xF000) | 0x0300 | rate_code(f, b.p(3)));
        lfo[2] = static_cast<uint16_t>((lfo[2] & 0xF300) | rate_code(f, b.p(5)));
        const int64_t p6 = b.p(6);
        // The channels swing in opposite directions: with p6 = 64, a control of 1 gives the left a
        // gain of about 1 and the right about 0.496, and a control of 0 swaps them.
        p.trem_depth[0] = s16_q15(258 * p6);
        p.trem_depth[1] = s16_q15(-258 * p6);
        p.trem_base[0] = s16_q15(32767 - 258 * p6);
        p.trem_base[1] = 0.999969482421875f;
        p.wet_direct[0] = p.wet_direct[1] = 0;
        p.wet_comb[0] = p.wet_comb[1] = 1.5f;
        p.ring_in[0] = p.ring_in[1] = 1.0f;
        const int64_t p1 = b.p(1);
        // More drive into the table is met by less output: p1 = 64 gives about 7.03 in and 0.217
        // out, 127 about 13.95 and 0.094.
        p.crush_in[0] = p.crush_in[1] = 16.0f * s16_q15(225 * p1);
        p.crush_out[0] = p.crush_out[1] = 2.0f * s16_q15(5600 - 32 * p1);
        p.mod_depth[0] = p.mod_depth[1] = static_cast<int16_t>(static_cast<uint32_t>(96 * b.p(4)));
        both(p.tone_eq, f, 10, b.p(7), b.p(8) & 0xFF, b.p(9) & 0xFF);
        both(p.pre_eq, f, 5, b.p(11), 64, 9);
        p.dry_gain[0] = p.dry_gain[1] = 4.0f * d * 0x1p-15f;
        p.wet_gain[0] = p.wet_gain[1] = 4.0f * e * 0x1p-15f;
        p.delay_length[0] = p.delay_length[1] = tenths_length(b.p(2));
    } else {
        both(p.pre_eq, f, 6, 25, 62, 10);
        both(p.tone_eq, f, 7, 53, 70, 0);
        float comb[3];
        set_first(comb, f, 1, 1, 26, 70);
        for (int c = 0; c < 2; ++c)
            std::memcpy(p.comb_filter[c], comb, sizeof comb);
        p.crush_in[0] = p.crush_in[1] = 4.0f;
        p.crush_out[0] = p.crush_out[1] = 2.0f * s16_q15(16384 - 1792 * int64_t{b.p(4)});
        p.post_gain[0] = p.post_gain[1] = 0.5f;
        // Feedback is signed around 64: p3 = 64 gives 0, 127 about 0.496 and 0 about -0.504.
        p.ring_feedback[0] = p.ring_feedback[1] = 2.0f * s16_q15(129 * int64_t{b.p(3)} - 8256);
        p.mod_depth[0] = p.mod_depth[1] = static_cast<int16_t>(static_cast<uint32_t>(2 * b.p(1)));
        const int64_t p5 = b.p(5);
        const int32_t D5 = f.s16(flash_map::kDryWetCurve + 256 - 2 * p5), W5 = f.s16(flash_map::kDryWetCurve + 2 * p5);
        p.wet_direct[0] = p.wet_direct[1] = 2.0f * static_cast<float>(D5 >> 2) * 0x1p-15f;
        p.wet_comb[0] = p.wet_comb[1] = 2.0f * static_cast<float>(W5 >> 2) * 0x1p-15f;
        const uint32_t p6 = b.p(6);
        p.dry_gain[0] = 4.0f * d * 0x1p-15f;
        // p6 = 2 inverts the whole right output, since the wet gain below turns negative as well.
        // Other non-zero values invert only the right wet signal.
        p.dry_gain[1] = 4.0f * (p6 == 2 ? -d : d) * 0x1p-15f;
        p.wet_gain[0] = 4.0f * e * 0x1p-15f;
        p.wet_gain[1] = 4.0f * (p6 != 0 ? -e : e) * 0x1p-15f;
        // Adding 1 turns p2 = 0 into the shortest delay the kernel accepts.
        p.delay_length[0] = p.delay_length[1] = static_cast<int32_t>((b.p(2) + 1) & 0xFFFF);
    }
}

NATIVE_FX_KERNEL_BUILDS(low_reso_flow);

} // namespace zez2000::native_fx
