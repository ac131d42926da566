/*
 * Runs a stereo chorus in chunks: each channel is filtered, the results are written into two delay
 * lines, and four modulated taps read them back to form the wet signal. decode_effect builds the
 * parameters from the block's record and, for algorithm 32, from its effect parameters. apply
 * stores them and derives the line choice, feedback flags and chunk length that kernel relies on,
 * so it has to run before kernel when parameters change. The lines, the write counter, the filter
 * histories and the last control values carry the state from one chunk to the next.
 */
#include "modules/mu2000/effects/modulation/chorus3.h"

#include <algorithm>
#include <cstring>

#include "modules/mu2000/effects/framework/decode_util.h"
#include "modules/mu2000/effects/framework/kernel_builds.h"

namespace zez2000::native_fx {

chorus3_flow::chorus3_flow() { eq[0].use_biquad = eq[1].use_biquad = 1; }

void chorus3_flow::apply(const chorus3_params &p)
{
    params = p;
    set_cascade(eq[0], p, 0);
    set_cascade(eq[1], p, 1);
    // These are the weights kernel gives taps 0 to 3 when it writes the lines; the order here must
    // match the mixing there.
    const float tap_weight[4] = {p.line_a_in[2], p.line_a_in[3], p.line_b_in[1], p.line_b_in[2]};
    int32_t b = 32;
    for (int k = 0; k < 4; ++k) {
        // Taps 0 and 1 read line_a whatever their tap_line says; only taps 2 and 3 can move to
        // line_b.
        selector[k] = k >= 2 && p.tap_line[k] != 0;
        feedback_on[k] = tap_weight[k] != 0;
        // A fed-back tap is read for the whole chunk before the lines are written, so the chunk
        // may not exceed its delay: a delay of 20 limits it to 20 samples. Other taps set no limit
        // here.
        if (feedback_on[k])
            b = std::min(b, p.tap_delay[k]);
    }
    block = std::max(b, 1);
    // A tap that would read into its own chunk (or around its line into it) runs the flow
    // one sample per chunk.
    for (int k = 0; k < 4; ++k) {
        const tap_reach r =
            p.tap_depth[k] == 0 ? tap_reach{p.tap_delay[k], p.tap_delay[k]} : reach_of(p.tap_delay[k], p.tap_depth[k]);
        if (!chunk_safe(r, block, 4096, feedback_on[k]))
            block = 1;
    }
}

void chorus3_flow::read_tap(int k, const float *M, float *out, int32_t n) const
{
    const delay_ring<4096> &Y = selector[k] ? line_b : line_a;
    const float s = params.tap_depth[k];
    // Unsigned wrap-around is intended: the counter runs modulo 2^32, a multiple of the
    // 4096-sample ring, so positions stay consistent when it overflows.
    const uint32_t base = counter - static_cast<uint32_t>(params.tap_delay[k]);
    // Without depth the delay is a whole number of samples, so the stored word is returned without
    // interpolation and M is not used.
    if (s == 0) {
        for (int32_t i = 0; i < n; ++i)
            out[i] = Y[base + static_cast<uint32_t>(i)];
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        // The modulation lengthens the delay by t samples. With s = 102 and M = 0.25, t is 25.5
        // and j is 25, so the result lies halfway between the words 25 and 26 samples behind the
        // base position.
        const float t = s * M[i];
        const int32_t j = sat_i32(t);
        const uint32_t p = base + static_cast<uint32_t>(i) - static_cast<uint32_t>(j);
        const float a = Y[p], bb = Y[p - 1];
        out[i] = round24(fmadd(t - static_cast<float>(j), bb - a, a));
    }
}

void chorus3_flow::kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *,
                          float *out_l, float *out_r, int32_t n)
{
    const chorus3_params &p = params;
    float eq_l[kMaxBlock], eq_r[kMaxBlock];
    filter_cascade_kernel(eq[0], in_l, eq_l, n, p.input_gain[0]);
    filter_cascade_kernel(eq[1], in_r, eq_r, n, p.input_gain[1]);
    const int feed[4] = {3, 5, 2, 4};
    float M[4][kMaxBlock];
    for (int k = 0; k < 4; ++k) {
        const float *c = controls[feed[k]];
        // Modulation lags its control by one sample. The first value comes from the previous
        // chunk, so the chunk length does not alter the sweep.
        M[k][0] = control_last[feed[k]];
        for (int32_t i = 1; i < n; ++i)
            M[k][i] = c[i - 1];
    }
    // Must follow the loop above, which still needs the old values. It also requires n to be at
    // least 1.
    for (int c = 0; c < 6; ++c)
        control_last[c] = controls[c][n - 1];
    // Zeroed because the line mix below reads all four rows, including those of taps not yet read,
    // whose weights are zero.
    float T[4][kMaxBlock] = {};
    for (int k = 0; k < 4; ++k)
        if (feedback_on[k])
            read_tap(k, M[k], T[k], n);
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t at = counter + static_cast<uint32_t>(i);
        line_a[at] = round_delay_word(
            mac(p.line_a_in[1], eq_r[i], p.line_a_in[0], eq_l[i], p.line_a_in[2], T[0][i], p.line_a_in[3], T[1][i]));
        line_b[at] = round_delay_word(mac(p.line_b_in[1], T[2][i], p.line_b_in[0], eq_r[i], p.line_b_in[2], T[3][i]));
    }
    // Taps without feedback wait until the lines are written, so their delay may be shorter than
    // the chunk: with a delay of 5, sample 10 needs the word just stored for sample 5.
    for (int k = 0; k < 4; ++k)
        if (!feedback_on[k])
            read_tap(k, M[k], T[k], n);
    for (int32_t i = 0; i < n; ++i) {
        const float u = fmadd(p.out_weight[0], T[0][i], p.out_weight[1] * T[1][i]);
        const float v = fmadd(p.out_weight[2], T[2][i], p.out_weight[3] * T[3][i]);
        out_l[i] = mac(p.wet[0], u, p.dry[0], eq_l[i]);
        out_r[i] = mac(p.wet[1], v, p.dry[1], eq_r[i]);
    }
    // Advanced last, since both the tap reads and the line writes count from the start of the
    // chunk.
    counter += static_cast<uint32_t>(n);
}

// Clears the signal history but keeps the parameters and what apply derived from them, so kernel
// can continue without another apply. With control_last at zero, the first sample after a reset is
// read without modulation.
void chorus3_flow::reset()
{
    line_a.clear();
    line_b.clear();
    counter = 0;
    eq[0].clear_history();
    eq[1].clear_history();
    std::memset(control_last, 0, sizeof control_last);
}

namespace {

} // namespace

void decode_effect(const effect_block &b, chorus3_params &p, effect_result &result)
{
    read_effect_parameters(b, result);
    const flash_image &f = b.flash;
    const record_words w = effect_record(b);
    p.input_gain[0] = 2 * w.q(9);
    p.input_gain[1] = 2 * w.q(29);
    // The second channel's words do not sit at one fixed distance: the a section is 20 further on,
    // the b and c sections 19.
    for (int c = 0; c < 2; ++c) {
        const int o = c == 0 ? 0 : 20;
        p.a_b1[c] = 2 * w.q(10 + o);
        p.a_f[c] = 2 * w.q(12 + o);
        p.a_b0[c] = 2 * w.q(14 + o);
        const int ob = c == 0 ? 16 : 35;
        p.b_b1[c] = 2 * w.q(ob);
        p.b_b2[c] = 2 * w.q(ob + 1);
        p.b_c1[c] = 2 * w.q(ob + 2);
        p.b_c2[c] = 2 * w.q(ob + 3);
        p.b_b0[c] = 2 * w.q(ob + 4);
        const int oc = c == 0 ? 21 : 40;
        p.c_b1[c] = 16 * w.q(oc);
        p.c_f[c] = 16 * w.q(oc + 2);
        p.c_b0[c] = 16 * w.q(oc + 4);
    }
    const int address[4] = {2, 4, 6, 10};
    for (int k = 0; k < 4; ++k)
        place_tap(p.tap_delay[k], p.tap_line[k], w.u(96 + address[k]), w.u(96 + 20), w.u(96 + 21));
    p.tap_depth[0] = w.s(0);
    p.tap_depth[1] = w.s(8);
    p.tap_depth[2] = w.s(15);
    p.tap_depth[3] = w.s(26);
    for (int k = 0; k < 4; ++k)
        p.line_a_in[k] = w.q(55 + k);
    for (int k = 0; k < 3; ++k)
        p.line_b_in[k] = w.q(59 + k);
    p.out_weight[0] = w.q(71);
    p.out_weight[1] = w.q(72);
    p.out_weight[2] = w.q(83);
    p.out_weight[3] = w.q(84);
    p.dry[0] = 4 * w.q(86);
    p.dry[1] = 4 * w.q(89);
    p.wet[0] = 4 * w.q(88);
    p.wet[1] = 4 * w.q(91);
    // Other algorithms use the record values as they stand. Below, the parameters replace most of
    // them, but input_gain, out_weight and line_b_in[0] still come from the record.
    if (b.algorithm != 32)
        return;

    const uint8_t R = rate_code(f, b.p(1));
    for (int k = 2; k < 6; ++k)
        result.lfo_words[k] = with_rate(result.lfo_words[k], R);
    const int32_t e = f.s16(flash_map::kChorus3DepthsX + 2 * int64_t{b.p(2) & 0xFF});
    const int32_t fd = f.s16(flash_map::kChorus3DepthsY + 2 * int64_t{b.p(2) & 0xFF});
    p.tap_depth[0] = p.tap_depth[3] = static_cast<float>(e);
    p.tap_depth[1] = p.tap_depth[2] = static_cast<float>(fd);
    const int32_t U = static_cast<int32_t>(delay_samples(f, b.p(4)));
    const int32_t a = w.u(96 + 20);
    // Half the depth difference centres the two sweeps on each other. With e = 100 and fd = 60, G
    // is 20: over a control range of 0 to 1, tap 0 covers V + 1 to V + 101 and tap 1 covers V + 20
    // to V + 80, with middles one sample apart.
    const int32_t G = (e - fd) >> 1;
    const bool S = b.p(15) == 1;
    const int32_t V = static_cast<int16_t>(static_cast<uint32_t>(a + U));
    const int32_t W = S ? U + 32769 : V;
    const uint32_t base_b = S ? 32769 : 0;
    const int32_t t[4] = {V + 1, V + G, G + 1 + W, W + 1};
    for (int k = 0; k < 4; ++k)
        place_tap(p.tap_delay[k], p.tap_line[k], static_cast<uint32_t>(t[k]), static_cast<uint32_t>(a), base_b);
    // Parameter 3 is centred on 64, which gives 0; apply then marks no tap as fed back. A value of
    // 127 gives 15750 before scaling, and 1 gives -15750.
    const float fb = s16_q15(250 * int64_t{b.p(3)} - 16000);
    p.line_a_in[2] = p.line_a_in[3] = p.line_b_in[1] = p.line_b_in[2] = fb;
    // With S set, line A takes the filtered left channel alone; otherwise it takes half of each
    // channel.
    p.line_a_in[0] = S ? 32767 * 0x1p-15f : 0.5f;
    p.line_a_in[1] = S ? 0.0f : 0.5f;
    // The third arguments 1, 4 and 1 return as the second argument of code_value below, so change
    // each pair together. A and C supply three coefficients, B all five.
    const section_codes A = quantize_second_order(f, 2, 1, b.p(6), b.p(7) & 0xFF, 0);
    const section_codes C = quantize_second_order(f, 3, 4, b.p(8), b.p(9) & 0xFF, 0);
    const section_codes B = quantize_second_order(f, 10, 1, b.p(11), b.p(12) & 0xFF, b.p(13) & 0xFF);
    for (int c = 0; c < 2; ++c) {
        p.a_b0[c] = code_value(A.b0, 1);
        p.a_b1[c] = code_value(A.b1, 1);
        p.a_f[c] = code_value(A.c1, 1);
        p.c_b0[c] = code_value(C.b0, 4);
        p.c_b1[c] = code_value(C.b1, 4);
        p.c_f[c] = code_value(C.c1, 4);
        p.b_b0[c] = code_value(B.b0, 1);
        p.b_b1[c] = code_value(B.b1, 1);
        p.b_b2[c] = code_value(B.b2, 1);
        p.b_c1[c] = code_value(B.c1, 1);
        p.b_c2[c] = code_value(B.c2, 1);
    }
    const int64_t i = dry_wet_index(b, b.p(10));
    const dry_wet dw = dry_wet_from(f, flash_map::kDryWetCurve, i, output_level(b));
    p.dry[0] = p.dry[1] = dw.dry;
    p.wet[0] = p.wet[1] = dw.wet;
}

NATIVE_FX_KERNEL_BUILDS(chorus3_flow);

} // namespace zez2000::native_fx
