/*
 * Coarsens the signal in time and in level, then shapes its tone and mixes it with the dry input.
 * decode_effect reads the record and, for algorithm 17, replaces most values from the effect
 * parameters. kernel first runs filters, sample and hold and slew limiter sample by sample for
 * both channels, then the gain chain and tone sections channel by channel. The hold phase is
 * shared, so both channels capture at the same moment. In mono use, channel 0 carries the mix of
 * both inputs and feeds both outputs.
 */
#include "modules/mu2000/effects/distortion/lo_fi.h"

#include <cstring>

#include "modules/mu2000/effects/distortion/distortion.h"
#include "modules/mu2000/effects/distortion/distortion_decode.h"
#include "modules/mu2000/effects/distortion/v_distortion.h"
#include "modules/mu2000/effects/framework/kernel_builds.h"

namespace zez2000::native_fx {

// n may not exceed kMaxBlock, the size of the local buffers. The outputs are mixed last because
// the right one can need both finished channels.
void lo_fi_flow::kernel(const float *in_l, const float *in_r, const float *const[6], const float *, float *out_l,
                        float *out_r, int32_t n)
{
    if (n <= 0)
        return;
    const lo_fi_params &p = params;
    float y[2][kMaxBlock];
    for (int32_t i = 0; i < n; ++i) {
        // Channel 0 can take a mix of both inputs, channel 1 takes the right input only.
        float x[2] = {round24(fmadd(p.input_weight_l, in_l[i], p.input_weight_r * in_r[i])),
                      p.right_input_gain * in_r[i]};
        for (int c = 0; c < 2; ++c) {
            // Filters every sample, including those the hold drops, so that the section states see
            // the full-rate signal.
            run_first_order3(p.emphasis[c], chain[c].emphasis, &x[c], 1);
            run_biquad(p.anti_alias[c], chain[c].anti_alias, &x[c], 1);
        }
        phase = round24(phase + p.hold_step);
        // Phase restarts at 0 rather than keeping the excess, so the hold lasts a whole number of
        // samples: step 0.25 and threshold 0.6 capture on every third sample.
        if (phase - p.hold_threshold >= 0) {
            chain[0].held = x[0];
            chain[1].held = x[1];
            phase = 0;
        }
        for (int c = 0; c < 2; ++c) {
            chain_state &s = chain[c];
            // With a slew_feedback of -1, d is the distance from the current output to the held
            // value.
            float d = round24(fmadd(p.slew_feedback, s.slew, s.held));
            // Limits the move per sample. The downward step is slew_limit * slew_floor_factor, so
            // a factor of -1 makes both directions alike.
            if (d >= p.slew_limit)
                d = p.slew_limit;
            else if (d + p.slew_limit < 0)
                d = p.slew_limit * p.slew_floor_factor;
            s.slew = round24(s.slew + d);
            y[c][i] = s.slew;
        }
    }
    float z[2][kMaxBlock];
    for (int c = 0; c < 2; ++c) {
        chain_state &s = chain[c];
        float *v = y[c];
        // Rounds after each of the three gains; folding them into one product would change the
        // result.
        for (int32_t i = 0; i < n; ++i)
            v[i] = round24(p.post_gains[2] * round24(p.post_gains[1] * round24(p.post_gains[0] * v[i])));
        run_first_order3(p.tone_1[c], s.tone_1, v, n);
        run_biquad(p.tone_2[c], s.tone_2, v, n);
        run_first_order3(p.tone_3[c], s.tone_3, v, n);
        run_first_order3(p.deemphasis[c], s.deemphasis, v, n);
        for (int32_t i = 0; i < n; ++i) {
            // Sends out the previous sample before storing the new one, a delay of one sample that
            // carries across calls through last.
            z[c][i] = round24(p.final_gain * s.last);
            s.last = v[i];
        }
    }
    for (int32_t i = 0; i < n; ++i) {
        out_l[i] = mac(p.wet_l, z[0][i], p.dry_l, in_l[i]);
        // wet_l_to_r lets the right output use channel 0, as mono mode needs.
        out_r[i] = mac(p.wet_r, z[1][i], p.dry_r, in_r[i], p.wet_l_to_r, z[0][i]);
    }
}

// Clears the history of both channels and the hold phase; params stay in force.
void lo_fi_flow::reset()
{
    std::memset(chain, 0, sizeof chain);
    phase = 0;
}

namespace {

// Designs the section once and copies it, so both channels are bound to match.
void first_pair(float out[2][3], const flash_image &f, int type, int shift, int64_t freq, int64_t gain)
{
    set_first(out[0], f, type, shift, freq, gain);
    std::memcpy(out[1], out[0], sizeof out[0]);
}

void second_pair(float out[2][5], const flash_image &f, int type, int shift, int64_t freq, int64_t gain, int64_t q10)
{
    set_section(out[0], f, type, shift, freq, gain, q10);
    std::memcpy(out[1], out[0], sizeof out[0]);
}

// Maps a parameter to a slew limit in 16-bit steps: linear up to 47 (62), then segments of 16
// whose slope doubles each time. 63 gives 94, 64 gives 98 and 126 gives 1022; 127 jumps to full
// scale, which all but lifts the limit.
int32_t slew_step(int64_t p)
{
    if (p <= 47)
        return static_cast<int32_t>(p + 15);
    if (p >= 127)
        return 32767;
    int64_t k = p - 47, S = 62, slope = 2;
    while (k > 16) {
        k -= 16;
        S += 16 * slope;
        slope *= 2;
    }
    return static_cast<int32_t>(S + k * slope);
}

} // namespace

// The record pass sets every field. For algorithm 17 hold_step, slew_floor_factor, slew_feedback,
// post_gains[1] and final_gain keep those values; the rest is overwritten.
void decode_effect(const effect_block &b, lo_fi_params &p, effect_result &result)
{
    read_effect_parameters(b, result);
    const flash_image &f = b.flash;
    const record_words w = effect_record(b);
    p.input_weight_l = w.q(6);
    p.input_weight_r = w.q(7);
    p.right_input_gain = w.q(16);
    for (int c = 0; c < 2; ++c) {
        // The words of channel 1 follow 9 later for the input sections and 15 later for the tone
        // sections: emphasis b0 is word 10, then 19.
        const int o = 9 * c;
        p.emphasis[c][0] = 4 * w.q(10 + o);
        p.emphasis[c][1] = 4 * w.q(9 + o);
        p.emphasis[c][2] = 4 * w.q(8 + o);
        p.anti_alias[c][0] = 2 * w.q(13 + o);
        p.anti_alias[c][1] = 2 * w.q(12 + o);
        p.anti_alias[c][2] = 2 * w.q(11 + o);
        p.anti_alias[c][3] = 2 * w.q(14 + o);
        p.anti_alias[c][4] = 2 * w.q(15 + o);
        const int t = 15 * c;
        p.tone_1[c][0] = 2 * w.q(69 + t);
        p.tone_1[c][1] = 2 * w.q(68 + t);
        p.tone_1[c][2] = 2 * w.q(67 + t);
        p.tone_2[c][0] = 4 * w.q(72 + t);
        p.tone_2[c][1] = 4 * w.q(71 + t);
        p.tone_2[c][2] = 4 * w.q(70 + t);
        p.tone_2[c][3] = 4 * w.q(73 + t);
        p.tone_2[c][4] = 4 * w.q(74 + t);
        p.tone_3[c][0] = 4 * w.q(77 + t);
        p.tone_3[c][1] = 4 * w.q(76 + t);
        p.tone_3[c][2] = 4 * w.q(75 + t);
        p.deemphasis[c][0] = 4 * w.q(80 + t);
        p.deemphasis[c][1] = 4 * w.q(79 + t);
        p.deemphasis[c][2] = 4 * w.q(78 + t);
    }
    p.hold_step = w.q(0);
    p.hold_threshold = w.q(2);
    p.slew_limit = w.q(1);
    p.slew_floor_factor = w.q(43);
    p.slew_feedback = w.q(29);
    p.post_gains[0] = 16 * w.q(57);
    p.post_gains[1] = 16 * w.q(63);
    p.post_gains[2] = 16 * w.q(66);
    p.final_gain = 4 * w.q(4);
    p.dry_l = 4 * w.q(31);
    p.wet_l = 4 * w.q(32);
    p.dry_r = 4 * w.q(34);
    p.wet_r = 4 * w.q(35);
    p.wet_l_to_r = 4 * w.q(36);
    if (b.algorithm != 17)
        return;

    const bool stereo = b.p(15) == 1;
    p.hold_threshold = static_cast<int16_t>(b.p(1)) * 0x1p-15f;
    p.slew_limit = static_cast<float>(slew_step(b.p(2))) * 0x1p-15f;
    second_pair(p.anti_alias, f, 4, 1, b.p(4), 64, b.p(6) & 0xFF);
    // Ten bytes per row: three for tone_1, four for tone_2 with its q10, three for tone_3.
    const int64_t T = flash_map::kLoFiToneRows + 10 * int64_t{b.p(5)};
    auto t = [&](int k) { return int64_t{f.u8(T + k)}; };
    first_pair(p.tone_1, f, static_cast<int>(t(0)), 1, t(1), t(2));
    second_pair(p.tone_2, f, static_cast<int>(t(3)), 2, t(4), t(5), t(6));
    first_pair(p.tone_3, f, static_cast<int>(t(7)), 2, t(8), t(9));
    // The gains 76 and 52 lie 12 above and 12 below 64, so the last section undoes the boost of
    // the first. Otherwise both get the same setting with gain 64.
    if (b.p(8) == 1) {
        first_pair(p.emphasis, f, 3, 2, 44, 76);
        first_pair(p.deemphasis, f, 3, 2, 44, 52);
    } else {
        first_pair(p.emphasis, f, 11, 2, 0, 64);
        first_pair(p.deemphasis, f, 11, 2, 0, 64);
    }
    const uint32_t bits = b.p(7);
    const uint32_t shift = bits % 64;
    // Lowers the input by whole bits ahead of the rounding stages: bits = 5 gives 1023. The test
    // keeps the result at 0 from 15 on.
    const int32_t l = shift < 15 ? 32767 >> shift : 0;
    p.right_input_gain = l * 0x1p-15f;
    if (stereo) {
        p.input_weight_l = l * 0x1p-15f;
        p.input_weight_r = 0;
    } else {
        // Each side gets half, so the sum of two full inputs stays within l.
        p.input_weight_l = p.input_weight_r = (l >> 1) * 0x1p-15f;
    }
    // Makes up for the input shift: bits = 3 gives 16384, a gain of 8 against an input of about
    // 1/8. A shift by 4 would reach 32768, past 16 bits, hence the cap.
    const int32_t G = bits < 4 ? 2048 << bits : 32767;
    p.post_gains[2] = 16.0f * G * 0x1p-15f;
    // Byte offset into the gain table: 5 moves on by 6 entries and 6 by 12.
    const int64_t o = bits == 5 ? 12 : bits == 6 ? 24 : 0;
    p.post_gains[0] = 16.0f * f.s16(flash_map::kLoFiPostGains + 2 * int64_t{b.p(3)} + o) * 0x1p-15f;
    const dry_wet dw = v_dry_and_wet(b);
    p.dry_l = p.dry_r = dw.dry;
    p.wet_l = dw.wet;
    // Exactly one of the two routes to the right output is open: channel 1 in stereo, channel 0 in
    // mono.
    p.wet_r = stereo ? dw.wet : 0.0f;
    p.wet_l_to_r = stereo ? 0.0f : dw.wet;
}

NATIVE_FX_KERNEL_BUILDS(lo_fi_flow);

} // namespace zez2000::native_fx
