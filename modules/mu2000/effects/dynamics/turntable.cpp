/*
 * Turns a block of stereo input into a low-passed direct signal, a table-shaped signal and a
 * shared saw, mixed per channel. decode_effect loads the parameters from the flash record, then
 * for algorithm 63 replaces many of them with values computed from the block's own parameters and
 * writes the shaping curve. The kernel first generates noise and saw for the whole block into
 * rings; each channel then reads them back at its own delays. Filter states, last samples and the
 * counter carry over, so consecutive blocks join without a break.
 */
#include "modules/mu2000/effects/dynamics/turntable.h"

#include <cstring>

#include "modules/mu2000/effects/distortion/distortion.h"
#include "modules/mu2000/effects/distortion/distortion_decode.h"
#include "modules/mu2000/effects/framework/aux_read.h"
#include "modules/mu2000/effects/framework/decode_util.h"
#include "modules/mu2000/effects/framework/kernel_builds.h"

namespace zez2000::native_fx {

namespace {

// A delay of 0 or 32 would make the 32-slot saw2 ring read the slot about to be overwritten, hence
// the limit to 1-31.
uint32_t ring_delay(int32_t d) { return static_cast<uint32_t>(d < 1 ? 1 : d > 31 ? 31 : d); }

} // namespace

void turntable_flow::kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *aux,
                            float *out_l, float *out_r, int32_t n)
{
    // An empty block must leave here, since the end of the channel loop reads H[n - 1].
    if (n <= 0)
        return;
    const turntable_params &p = params;
    for (int32_t i = 0; i < n; ++i) {
        // Feedback folded into [-1, 1). With the constants of algorithm 63 the first value after a
        // reset is 11.4028 - 12 = -0.5972.
        noise = wrap_unit(fmadd(p.noise_mult, noise, p.noise_add));
        const float depth = round24(fmadd(p.noise_depth, controls[1][i], p.noise_offset));
        // The whole block is stored before it is read, so n samples plus up to 32 of history must
        // fit in the 128 slots.
        noise_ring[counter + static_cast<uint32_t>(i)] = round_delay_word((p.noise_level * noise) * depth);
    }
    float S[kMaxBlock];
    const uint32_t d2 = ring_delay(p.saw2_delay);
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t k = counter + static_cast<uint32_t>(i);
        const float a = wrap_unit(fmadd(p.saw2_mult, saw2[(k - d2) & 31], p.saw2_step));
        // (k + 3) & 7 is the slot of k - 5, so saw1 is five interleaved accumulators: k = 5 reads
        // the slot written at k = 0. Started from zero, they hold each value for five samples.
        const float b = wrap_unit(fmadd(p.saw1_mult, saw1[(k + 3) & 7], p.saw1_step));
        saw1[k & 7] = b;
        saw2[k & 31] = a;
        S[i] = mac(p.saw2_weight, a, p.saw1_weight, b);
    }
    run_first_order3(p.saw_filter, saw_filter_state, S, n);
    for (int c = 0; c < 2; ++c)
        for (int32_t i = 0; i < n; ++i) {
            // The channel's control scales the saw before it is stored, so the modulation is
            // delayed together with the signal.
            const float m = round24(fmadd(p.saw_depth[c], controls[3 + c][i], p.saw_offset[c]));
            saw_ring[c][counter + static_cast<uint32_t>(i)] = round_delay_word(S[i] * m);
        }

    const float *in[2] = {in_l, in_r};
    float *out[2] = {out_l, out_r};
    for (int c = 0; c < 2; ++c) {
        float I[kMaxBlock + 1], J[kMaxBlock], H[kMaxBlock];
        I[0] = last_input[c];
        for (int32_t i = 0; i < n; ++i)
            I[i + 1] = J[i] = p.in_gain[c] * in[c][i];
        last_input[c] = I[n];
        run_first_order3(p.direct_lp[c], direct_state[c], J, n);
        // The noise is read one sample later than its parameter says: 1 and 3 become 2 and 4
        // samples.
        const uint32_t dn = ring_delay(p.noise_delay[c]) + 1, ds = ring_delay(p.saw_delay[c]);
        for (int32_t i = 0; i < n; ++i) {
            const float K = noise_ring[counter + static_cast<uint32_t>(i) - dn];
            const float u =
                mac(p.previous_weight[c], I[i], p.current_weight[c], I[i + 1], p.noise_weight[c], p.noise_gain[c] * K);
            // x is a fractional table index: u = 0 reads the curve at centre, and drive * u = 1
            // reads it half_width entries higher.
            const float x = fmadd(p.half_width[c], round24(p.drive[c] * u), p.centre[c]);
            H[i] = p.shaper_gain[c] * round24(aux_interp(aux, x));
        }
        run_biquad(p.shaper_lp[c], shaper_state[c], H, n);
        for (int32_t i = 0; i < n; ++i) {
            // The shaped path enters the mix one sample late, so the first sample comes from the
            // previous block.
            const float P = i == 0 ? last_shaped[c] : H[i - 1];
            const float Q = saw_ring[c][counter + static_cast<uint32_t>(i) - ds];
            out[c][i] = round24(p.out_level[c] * mac(p.saw_level[c], Q, p.direct_level[c], J[i], p.shaper_level[c], P));
        }
        last_shaped[c] = H[n - 1];
    }
    // Advanced after both channels, because both index the rings from the block's start.
    counter += static_cast<uint32_t>(n);
}

// Clears signal history and generators but keeps params, so the noise sequence starts over from
// the same point.
void turntable_flow::reset()
{
    noise_ring.clear();
    saw_ring[0].clear();
    saw_ring[1].clear();
    std::memset(direct_state, 0, sizeof direct_state);
    saw_filter_state[0] = saw_filter_state[1] = 0;
    std::memset(shaper_state, 0, sizeof shaper_state);
    last_input[0] = last_input[1] = 0;
    last_shaped[0] = last_shaped[1] = 0;
    noise = 0;
    std::memset(saw1, 0, sizeof saw1);
    std::memset(saw2, 0, sizeof saw2);
    counter = 0;
}

void decode_effect(const effect_block &b, turntable_params &p, effect_result &result)
{
    // Must come first: the code below edits the lfo words and uses the table_base that this fills
    // in.
    read_effect_parameters(b, result);
    const flash_image &f = b.flash;
    const record_words w = effect_record(b);
    for (int c = 0; c < 2; ++c) {
        // The right channel's words follow the left's at a distance that differs by group: 13, 11
        // or 15 words.
        const int o = 13 * c;
        p.in_gain[c] = w.q(0 + o);
        p.current_weight[c] = 2 * w.q(5 + o);
        p.previous_weight[c] = 2 * w.q(1 + o);
        p.noise_weight[c] = 2 * w.q(2 + o);
        const int lp = 11 * c;
        p.direct_lp[c][0] = 2 * w.q(10 + lp);
        p.direct_lp[c][1] = 2 * w.q(11 + lp);
        p.direct_lp[c][2] = 2 * w.q(12 + lp);
        const int s = 15 * c;
        // The record keeps b0 after the other four coefficients, while the filter takes it first.
        const int shaper[5] = {69, 65, 66, 67, 68};
        for (int k = 0; k < 5; ++k)
            p.shaper_lp[c][k] = 2 * w.q(shaper[k] + s);
        p.shaper_gain[c] = w.q(64 + s);
    }
    p.drive[0] = 16 * w.q(41);
    p.drive[1] = 16 * w.q(43);
    p.half_width[0] = w.s(46);
    p.half_width[1] = w.s(61);
    p.centre[0] = static_cast<float>(double(w.u(96 + 17)) + w.s(45));
    p.centre[1] = static_cast<float>(double(w.u(96 + 22)) + w.s(60));
    p.direct_level[0] = 4 * w.q(49);
    p.direct_level[1] = 4 * w.q(54);
    p.saw_level[0] = 4 * w.q(48);
    p.saw_level[1] = 4 * w.q(53);
    p.out_level[0] = 4 * w.q(51);
    p.out_level[1] = 4 * w.q(56);
    p.saw1_mult = 2 * w.q(7);
    p.saw1_step = 2 * w.q(6);
    p.saw2_mult = 2 * w.q(9);
    p.saw2_step = 2 * w.q(8);
    p.saw2_delay = w.span(96, 96 + 4);
    p.saw1_weight = w.q(32);
    p.saw2_weight = w.q(33);
    p.saw_filter[0] = 2 * w.q(36);
    p.saw_filter[1] = 2 * w.q(34);
    p.saw_filter[2] = 2 * w.q(35);
    p.saw_depth[0] = w.q(71);
    p.saw_depth[1] = w.q(73);
    p.saw_offset[0] = w.q(70);
    p.saw_offset[1] = w.q(72);
    p.noise_mult = 16 * w.q(20);
    p.noise_add = 16 * w.q(19);
    p.noise_level = w.q(24);
    p.noise_depth = w.q(39);
    p.noise_offset = w.q(38);
    p.noise_gain[0] = 2 * w.q(93);
    p.noise_gain[1] = 2 * w.q(94);
    p.noise_delay[0] = w.span(96 + 14, 96 + 16);
    p.noise_delay[1] = w.span(96 + 15, 96 + 16);
    p.saw_delay[0] = w.span(96 + 12, 96 + 26);
    p.saw_delay[1] = w.span(96 + 13, 96 + 27);
    p.shaper_level[0] = w.q(62);
    p.shaper_level[1] = w.q(63);
    // Other algorithms run on the record alone. Algorithm 63 still keeps the record's input gains,
    // drive, half widths, saw weights, noise level and gains, saw delays and shaper levels.
    if (b.algorithm != 63)
        return;

    const uint8_t N = output_level(b);
    const int64_t p1 = b.p(1);
    // p1 = 10 gives 6. Above 16 the mask yields a large value, such as 65532 for p1 = 20, which
    // ring_delay cuts to 31.
    p.saw2_delay = static_cast<int32_t>((16 - p1) & 0xFFFF);
    p.saw1_mult = p.saw2_mult = 1.0f;
    // With the multipliers at 1 the saws are plain accumulators. p1 = 0 gives a step of 2^-13, so
    // saw1 crosses its range of 2 in 16384 steps of five samples.
    p.saw1_step = static_cast<float>(wrap16(p1 + 2)) * 0x1p-14f;
    p.saw2_step = 0x1p-12f;
    set_first(p.saw_filter, f, 1, 1, 42, 69);
    p.saw_depth[0] = p.saw_depth[1] = 32767 * 0x1p-15f;
    p.saw_offset[0] = p.saw_offset[1] = 0.125f;
    // Sign-extends the low ten bits: 1023 becomes -1 and 512 becomes -512.
    const int32_t s10 = static_cast<int32_t>(static_cast<uint32_t>(b.p(2)) << 22) >> 22;
    p.direct_level[0] = p.direct_level[1] = 4.0f * s16_q15(int64_t{s10} * N);
    uint16_t *lfo = result.lfo_words;
    lfo[3] = static_cast<uint16_t>((lfo[3] & 0xF000) | 0x0300 | f.u8(flash_map::kRateCodes + 16));
    lfo[4] = static_cast<uint16_t>((lfo[4] & 0xF000) | 0x0300 | f.u8(flash_map::kRateCodes + 12));

    // The transfer curve: a ramp from -1 held in steps of 2^(6 + s) entries (s = p3 mod 64;
    // a step as long as the curve holds it from the first entry), exact around the middle.
    const uint32_t shift = 6 + (b.p(3) & 63);
    int32_t v = -32768;
    for (int32_t i = 0; i < 8192; ++i) {
        const int32_t r = -32768 + 8 * i;
        // With p3 = 0 a step is 64 entries, so v stays at -32768 up to i = 63 and becomes -32256
        // at i = 64. The test on shift comes first because shift can reach 69, too far to shift an
        // int.
        const bool on_step = shift >= 13 ? i == 0 : (i & ((1 << shift) - 1)) == 0;
        const int32_t from_middle = i - 4096;
        // Entries 4081 to 4111 follow the ramp exactly; the last of them, 120, is then held until
        // the next step.
        if (on_step || (from_middle > -16 && from_middle < 16))
            v = r;
        put_table_word(result, i, v);
    }
    lfo[1] = with_rate(lfo[1], rate_code(f, b.p(4)));
    // For depths of 0 to 32767 the exclusive-or gives 32767 - depth, so the two words always add
    // up to 32767: p5 = 64 gives 640 and 32127.
    const int64_t depth = 10 * int64_t{b.p(5)};
    p.noise_depth = s16_q15(depth);
    p.noise_offset = s16_q15(depth ^ 0x7FFF);
    p.noise_mult = 14.42919921875f;
    p.noise_add = 11.40283203125f;
    p.noise_delay[0] = 1;
    p.noise_delay[1] = 3;
    float lp[5];
    set_section(lp, f, 4, 1, b.p(7), 64, b.p(8) & 0xFF);
    std::memcpy(p.shaper_lp[0], lp, sizeof lp);
    std::memcpy(p.shaper_lp[1], lp, sizeof lp);
    // p6 = 64 gives 1024 / 16384 = 0.0625. Current and previous input get the same weight, so the
    // shaper is driven by the sum of two neighbouring samples.
    const float weight = static_cast<float>(wrap16(16 * int64_t{b.p(6)})) * 0x1p-14f;
    p.current_weight[0] = p.current_weight[1] = weight;
    p.previous_weight[0] = p.previous_weight[1] = weight;
    p.noise_weight[0] = p.noise_weight[1] = 0.0078125f;
    // The gain falls as the curve's steps get coarser, from 20480 at p3 = 0 to zero at p3 = 10.
    p.shaper_gain[0] = p.shaper_gain[1] = s16_q15(20480 - 2048 * int64_t{b.p(3)});
    p.centre[0] = static_cast<float>(int64_t{result.table_base} + w.s(45));
    p.centre[1] = static_cast<float>(int64_t{result.table_base} + w.s(60));
    // 129 stretches a 7-bit value over 14 bits: p9 = 127 gives 16383, which N = 64 leaves
    // unchanged after the shift by 6.
    p.out_level[0] = p.out_level[1] = 4.0f * s16_q15((int64_t{wrap16(129 * int64_t{b.p(9)})} * N) >> 6);
    float direct[3];
    set_first(direct, f, 0, 1, b.p(12), 64);
    std::memcpy(p.direct_lp[0], direct, sizeof direct);
    std::memcpy(p.direct_lp[1], direct, sizeof direct);
    p.saw_level[0] = p.saw_level[1] = 4.0f * s16_q15(129 * int64_t{b.p(11)});
}

NATIVE_FX_KERNEL_BUILDS(turntable_flow);

} // namespace zez2000::native_fx
