/*
 * Decodes and renders chorus kind 3, four modulated taps over two memories. decode_system fills
 * the parameters from the record and overrides most of them for row 1; apply copies them into the
 * flow and picks the chunk size. For each chunk the kernel filters both channels, reads the taps
 * that feed back, writes both memories, reads the other taps and mixes taps 0 and 1 to the left, 2
 * and 3 to the right. The chunk size is part of correctness: a longer chunk could read words not
 * yet written.
 */
#include "modules/mu2000/effects/system/system_chorus3.h"

#include <algorithm>

#include "modules/mu2000/effects/framework/decode_util.h"
#include "modules/mu2000/effects/framework/kernel_builds.h"

namespace zez2000::native_fx {

void decode_system(const system_effect_block &b, system_chorus3_params &p, system_effect_result &result)
{
    const record_words w = chorus_record(b, 3);
    p.in_gain[0] = 2 * w.q(1);
    p.in_gain[1] = 2 * w.q(9);
    for (int c = 0; c < 2; ++c) {
        p.low_b1[c] = 2 * w.q(2 + 8 * c);
        p.low_fb[c] = 2 * w.q(3 + 8 * c);
        p.low_b0[c] = 2 * w.q(4 + 8 * c);
        p.high_b1[c] = 4 * w.q(5 + 8 * c);
        p.high_fb[c] = 4 * w.q(6 + 8 * c);
        p.high_b0[c] = 4 * w.q(7 + 8 * c);
    }
    const int address[4] = {40, 43, 45, 49};
    // A tap's address is measured from two write addresses, and the nearer one gives both delay
    // and memory. With word 51 at 0x4000 and word 48 at 0, address 0x4064 is 100 away from word
    // 51, so it reads memory 2 at delay 100; a tie goes to memory 1.
    for (int k = 0; k < 4; ++k) {
        const uint32_t a = w.u(address[k]);
        const uint32_t d1 = (a - w.u(51)) & 0xFFFF, d2 = (a - w.u(48)) & 0xFFFF;
        p.delay[k] = std::min(d1, d2);
        p.use_memory_2[k] = d2 > d1 ? 1 : 0;
    }
    p.depth[0] = w.u(0);
    p.depth[1] = w.u(8);
    p.depth[2] = w.u(16);
    p.depth[3] = w.u(28);
    p.send_l = w.q(22);
    p.send_r = w.q(23);
    p.feedback_12[0] = w.q(24);
    p.feedback_12[1] = w.q(25);
    p.send_r2 = w.q(33);
    p.feedback_34[0] = w.q(34);
    p.feedback_34[1] = w.q(35);
    p.tap_mix[0] = w.q(31);
    p.tap_mix[1] = w.q(32);
    p.tap_mix[2] = w.q(38);
    p.tap_mix[3] = w.q(39);
    p.out_scale[0] = p.out_scale[1] = 4.0f;
    for (int k = 0; k < 4; ++k)
        result.lfo_words[k] = w.u(52 + k);
    // Rows other than 1 play the record as it stands.
    if (b.chorus_param_row != 1)
        return;

    const flash_image &f = b.flash;
    const int32_t s = b.p(15) == 1 ? 1 : 0;
    const uint8_t R = rate_code(f, b.p(1));
    for (int k = 0; k < 4; ++k)
        result.lfo_words[k] = with_rate(result.lfo_words[k], R);
    const float fb = s16_q15(int64_t{b.p(3)} * 250 - 16000);
    p.feedback_12[0] = p.feedback_12[1] = p.feedback_34[0] = p.feedback_34[1] = fb;
    const uint8_t level = f.u8(flash_map::kChorusLevels + 25 * int64_t{b.chorus_kind} + b.chorus_param_row);
    // The level byte becomes the high byte of a Q15 value: 64 gives 16384, or 0.5.
    std::fill(p.tap_mix, p.tap_mix + 4, static_cast<float>(static_cast<int16_t>(level << 8)) * 0x1p-15f);
    const int32_t X = f.s16(flash_map::kChorus3DepthsX + 2 * int64_t{b.p(2) & 0xFF});
    const int32_t Y = f.s16(flash_map::kChorus3DepthsY + 2 * int64_t{b.p(2) & 0xFF});
    p.depth[0] = p.depth[2] = static_cast<float>(X);
    p.depth[1] = p.depth[3] = static_cast<float>(Y);
    p.send_l = s ? 0.999969482421875f : 0.5f;
    p.send_r = s ? 0.0f : 0.5f;
    const int32_t T = f.u16(flash_map::kDelayTimes + 2 * int64_t{b.p(4)});
    const int32_t u = static_cast<int32_t>(tenths_to_samples(static_cast<uint32_t>(T)));
    const int32_t h = (X - Y) >> 1;
    // D lengthens all four delays by one sample in stereo at time 0 with nearly equal depths. h is
    // 0 there, so the last tap's u + h would otherwise be just u.
    const int32_t D = s == 1 && T == 0 && (X - Y == 0 || X - Y == 1) ? 1 : 0;
    const int32_t A = s ? u + 0x4000 : u + 1;
    const int32_t B = s ? -0x4000 : 0;
    // E holds the distances for memory 2 and F those for memory 1; the smaller wins. With u = 100,
    // h = 10 and D = 0 the delays are 101, 111, 101 and 110 in both modes, but in stereo the last
    // two taps come from E and so read memory 2.
    const int32_t E[4] = {(u + D - 0x4000 * s + 2) & 0xFFFF, (((D + 1) | B) + u + 1 + h) & 0xFFFF,
                          (A + D + B + 1) & 0xFFFF, (A + D + h - 0x4000 * s) & 0xFFFF};
    const int32_t F[4] = {(u + D + 1) & 0xFFFF, (u + 1 + h + D) & 0xFFFF, (A + D) & 0xFFFF, (A + D + h - 1) & 0xFFFF};
    for (int k = 0; k < 4; ++k) {
        p.delay[k] = static_cast<uint32_t>(std::min(E[k], F[k]));
        p.use_memory_2[k] = E[k] < F[k] ? 1 : 0;
    }
    first_pair(p.low_b0, p.low_b1, p.low_fb, f, 2, 1, b.p(6), b.p(7));
    first_pair(p.high_b0, p.high_b1, p.high_fb, f, 3, 2, b.p(8), b.p(9));
}

void system_chorus3_flow::apply(const system_chorus3_params &p)
{
    filter_cascade_state *eq[2] = {&eq_l, &eq_r};
    for (int c = 0; c < 2; ++c) {
        filter_cascade_state &e = *eq[c];
        e.a_b0 = p.low_b0[c];
        e.a_b1 = p.low_b1[c];
        e.a_f = p.low_fb[c];
        e.c_b0 = p.high_b0[c];
        e.c_b1 = p.high_b1[c];
        e.c_f = p.high_fb[c];
        e.b_b0 = e.b_b1 = e.b_b2 = e.b_c1 = e.b_c2 = 0;
        e.use_biquad = 0;
        in_gain[c] = p.in_gain[c];
        out_scale[c] = p.out_scale[c];
        dry[c] = 0;
    }
    for (int k = 0; k < 4; ++k) {
        delay[k] = p.delay[k];
        // Taps 0 and 1 read memory 1 whatever the decoded flag says.
        use_memory_2[k] = k >= 2 && p.use_memory_2[k] != 0;
        depth[k] = p.depth[k];
        tap_mix[k] = p.tap_mix[k];
    }
    send_l = p.send_l;
    send_r = p.send_r;
    send_r2 = p.send_r2;
    feedback[0] = p.feedback_12[0];
    feedback[1] = p.feedback_12[1];
    feedback[2] = p.feedback_34[0];
    feedback[3] = p.feedback_34[1];
    block = 32;
    // A tap that feeds back is read before its chunk is written, so its delay limits the chunk: a
    // delay of 20 allows 20 samples. The floor of 1 covers a delay of 0.
    for (int k = 0; k < 4; ++k) {
        feedback_on[k] = feedback[k] != 0;
        if (feedback_on[k] && static_cast<int32_t>(delay[k]) < block)
            block = static_cast<int32_t>(delay[k]);
    }
    block = std::max(block, 1);
    for (int k = 0; k < 4; ++k) {
        // An unswept tap reaches exactly one word, because tap() then copies without
        // interpolating.
        const tap_reach r = depth[k] == 0 ? tap_reach{delay[k], delay[k]} : reach_of(delay[k], depth[k]);
        if (!chunk_safe(r, block, 4096, feedback_on[k]))
            block = 1;
    }
}

void system_chorus3_flow::tap(int k, const float *control, float *out, int32_t n) const
{
    const delay_ring<4096> &mem = use_memory_2[k] ? memory_2 : memory_1;
    const uint32_t base = write_pos - delay[k];
    if (depth[k] == 0) {
        for (int32_t i = 0; i < n; ++i)
            out[i] = mem[base + static_cast<uint32_t>(i)];
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        const float x = depth[k] * control[i];
        // Truncation splits the sweep: 2.5 reads two samples further back and mixes in half of the
        // next older word.
        const int32_t l = static_cast<int32_t>(x);
        const uint32_t at = base + static_cast<uint32_t>(i) - static_cast<uint32_t>(l);
        const float A = mem[at], B = mem[at - 1];
        out[i] = round24(fmadd(x - static_cast<float>(l), B - A, A));
    }
}

void system_chorus3_flow::kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *,
                                 float *out_l, float *out_r, int32_t n)
{
    float EL[kMaxBlock], ER[kMaxBlock];
    filter_cascade_kernel(eq_l, in_l, EL, n, in_gain[0]);
    filter_cascade_kernel(eq_r, in_r, ER, n, in_gain[1]);
    float T[4][kMaxBlock + 1] = {};
    // Fills one tap's buffer, the last tap one sample late. For n = 3 that tap gets tap4_prev,
    // raw[0] and raw[1], and raw[2] waits for the next call. n must be at least 1, as raw[n - 1]
    // is read.
    auto run_tap = [&](int k) {
        if (k < 3) {
            tap(k, controls[k], T[k], n);
            return;
        }
        float raw[kMaxBlock];
        tap(3, controls[3], raw, n);
        T[3][0] = tap4_prev;
        for (int32_t i = 1; i < n; ++i)
            T[3][i] = raw[i - 1];
        tap4_prev = raw[n - 1];
    };
    // The write below sums these taps, so they come first. The others wait until after it, so that
    // a delay shorter than the chunk finds the chunk's own samples.
    for (int k = 0; k < 4; ++k)
        if (feedback_on[k])
            run_tap(k);
    const uint32_t w = write_pos;
    for (int32_t i = 0; i < n; ++i) {
        memory_1[w + i] =
            round_delay_word(mac(send_r, ER[i], send_l, EL[i], feedback[0], T[0][i], feedback[1], T[1][i]));
        memory_2[w + i] = round_delay_word(mac(feedback[2], T[2][i], send_r2, ER[i], feedback[3], T[3][i]));
    }
    for (int k = 0; k < 4; ++k)
        if (!feedback_on[k])
            run_tap(k);
    for (int32_t i = 0; i < n; ++i) {
        const float left = out_scale[0] * fmadd(tap_mix[0], T[0][i], tap_mix[1] * T[1][i]);
        const float right = out_scale[1] * fmadd(tap_mix[2], T[2][i], tap_mix[3] * T[3][i]);
        out_l[i] = round24(fmadd(dry[0], EL[i], left));
        out_r[i] = round24(fmadd(dry[1], ER[i], right));
    }
    // Moves on only now, because tap() counts its delays from the chunk's first sample, before and
    // after the write.
    write_pos += static_cast<uint32_t>(n);
}

void system_chorus3_flow::reset()
{
    memory_1.clear();
    memory_2.clear();
    write_pos = 0;
    eq_l.clear_history();
    eq_r.clear_history();
    tap4_prev = 0;
}

NATIVE_FX_KERNEL_BUILDS(system_chorus3_flow);

} // namespace zez2000::native_fx
