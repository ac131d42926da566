/*
 * Filters each input channel through two first-order sections, then runs the result through two
 * all-pass chains whose coefficients follow the first LFO control signal. Weighted sums of chain
 * stages supply both the wet output and the feedback into the chains. decode_effect fills the
 * parameters from the record and, for algorithms 38 and 39, replaces the sweep, tap, feedback and
 * mix fields. The filter and chain states carry over from one kernel call to the next until reset
 * clears them.
 */
#include "modules/mu2000/effects/modulation/phaser.h"

#include <cmath>
#include <cstring>

#include "modules/mu2000/effects/distortion/auto_wah.h"
#include "modules/mu2000/effects/framework/decode_util.h"
#include "modules/mu2000/effects/framework/kernel_builds.h"

namespace zez2000::native_fx {

void phaser_flow::kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *,
                         float *out_l, float *out_r, int32_t n)
{
    if (n <= 0)
        return;
    const phaser_params &p = params;
    // Holds the filtered input of the whole block, so n must not exceed kMaxBlock.
    float E[2][kMaxBlock];
    const float *in[2] = {in_l, in_r};
    for (int c = 0; c < 2; ++c) {
        float *st = input_state[c];
        for (int32_t i = 0; i < n; ++i) {
            const float x = round24(p.input_gain[c] * in[c][i]);
            const float y1 = mac(p.s1_b1[c], st[0], p.s1_b0[c], x, p.s1_f[c], st[1]);
            const float y2 = mac(p.s2_b1[c], st[2], p.s2_b0[c], y1, p.s2_f[c], st[3]);
            // The four histories change after both sections have run, because y2 still needs the
            // previous y1 from st[2].
            st[0] = x;
            st[1] = st[2] = y1;
            st[3] = y2;
            E[c][i] = y2;
        }
    }
    const float *control = controls[0];
    for (int32_t i = 0; i < n; ++i) {
        const float cv = control[i];
        float w = cv + p.r_phase_offset;
        // Wraps the shifted phase back into -1 up to but not including 1: 1.25 becomes -0.75.
        w = fmadd(std::floor((w + 1.0f) * 0.5f), -2.0f, w);
        const float m_l = round24(std::fabs(round24(p.sweep_depth[0] * cv)) + p.sweep_offset[0]);
        const float m_r = round24(std::fabs(round24(p.sweep_depth[1] * w)) + p.sweep_offset[1]);
        const float a_l = all_pass_coefficient(m_l, p.bias[0]);
        const float a_r = all_pass_coefficient(m_r, p.bias[1]);
        const float *wa = p.taps_a, *wb = p.taps_b;
        // The taps are read before either chain advances, so they hold the previous sample's
        // stages. That one-sample delay is what makes the feedback in X and Y computable; moving a
        // chain call above these sums would change the sound.
        const float tap_a = mac(wa[1], A[3], wa[0], A[2], wa[2], A[4], wa[3], A[5], wa[4], A[6]);
        const float tap_b = mac(wb[1], B[3], wb[0], B[2], wb[2], B[4], wb[3], B[5], wb[4], B[6]);
        const float OL = mac(p.left_out[1], tap_b, p.left_out[0], tap_a, p.left_out[2], B[1], p.left_out[3], B[5]);
        const float X =
            mac(p.chain_a_in[1], E[1][i], p.chain_a_in[0], E[0][i], p.chain_a_in[2], tap_a, p.chain_a_in[3], tap_b);
        all_pass_chain(A, a_l, X);
        const float Y = mac(p.chain_b_in[1], tap_b, p.chain_b_in[0], E[1][i], p.chain_b_in[2], tap_a);
        all_pass_chain(B, a_r, Y);
        out_l[i] = mac(p.wet[0], OL, p.dry[0], E[0][i]);
        out_r[i] = mac(p.wet[1], tap_b, p.dry[1], E[1][i]);
    }
}

void phaser_flow::reset()
{
    std::memset(input_state, 0, sizeof input_state);
    std::memset(A, 0, sizeof A);
    std::memset(B, 0, sizeof B);
}

void decode_effect(const effect_block &b, phaser_params &p, effect_result &result)
{
    read_effect_parameters(b, result);
    const flash_image &f = b.flash;
    const record_words w = effect_record(b);
    for (int c = 0; c < 2; ++c) {
        // Left uses words 3 to 9 and right 12 to 18; word 11 in between is the phase offset.
        const int o = 9 * c;
        p.input_gain[c] = 2 * w.q(3 + o);
        p.s1_b1[c] = 2 * w.q(4 + o);
        p.s1_f[c] = 2 * w.q(5 + o);
        p.s1_b0[c] = 2 * w.q(6 + o);
        p.s2_b1[c] = 4 * w.q(7 + o);
        p.s2_f[c] = 4 * w.q(8 + o);
        p.s2_b0[c] = 4 * w.q(9 + o);
    }
    p.r_phase_offset = w.q(11);
    p.sweep_depth[0] = w.q(19);
    p.sweep_depth[1] = w.q(21);
    p.sweep_offset[0] = w.q(20);
    p.sweep_offset[1] = w.q(22);
    for (int k = 0; k < 5; ++k) {
        p.taps_a[k] = 2 * w.q(23 + k);
        p.taps_b[k] = 2 * w.q(30 + k);
    }
    p.bias[0] = w.q(35);
    p.bias[1] = w.q(41);
    for (int k = 0; k < 4; ++k)
        p.left_out[k] = 2 * w.q(37 + k);
    p.chain_a_in[0] = 2 * w.q(43);
    p.chain_a_in[1] = 2 * w.q(44);
    p.chain_a_in[2] = w.q(45);
    p.chain_a_in[3] = w.q(46);
    p.chain_b_in[0] = 2 * w.q(65);
    p.chain_b_in[1] = w.q(66);
    p.chain_b_in[2] = w.q(67);
    p.dry[0] = 4 * w.q(86);
    p.dry[1] = 4 * w.q(88);
    p.wet[0] = 4 * w.q(87);
    p.wet[1] = 4 * w.q(89);
    const int alg = b.algorithm;
    if (alg != 38 && alg != 39)
        return;

    const int64_t p2 = b.p(2), p3 = b.p(3);
    for (int c = 0; c < 2; ++c) {
        // Algorithm 39 gives the right channel a slightly lower offset: at p3 = 127 the codes are
        // 32766 and 30734.
        const int32_t k = c == 0 || alg == 38 ? 258 : 242;
        const int16_t s = static_cast<int16_t>(static_cast<uint32_t>(k * p3));
        p.sweep_offset[c] = s * 0x1p-15f;
        // Depth is a share of the room left above the offset, so the two codes never add up to
        // more than 32767. With p3 = 64 the offset is 16512, and p2 = 127 takes the remaining
        // 16255.
        p.sweep_depth[c] = s16_q15(((32767 - int64_t{s}) * p2) / 127);
    }
    const int64_t i = dry_wet_index(b, b.p(10));
    const dry_wet dw = dry_wet_from(f, flash_map::kDryWetCurve, i, output_level(b));
    p.dry[0] = p.dry[1] = dw.dry;
    p.wet[0] = p.wet[1] = dw.wet;
    const float fb = s16_q15(500 * int64_t{b.p(4)} - 32000);
    const int64_t p11 = b.p(11);
    if (alg == 38) {
        result.lfo_words[0] = with_rate(result.lfo_words[0], rate_code(f, b.p(1)));
        // Picks one stage of chain A: p11 up to 4 gives A[2], 5 to 8 give A[3] to A[6], and from 9
        // the count restarts at A[3].
        const int64_t m = p11 < 5 ? 0 : p11 < 9 ? p11 - 4 : p11 - 8;
        for (int k = 0; k < 5; ++k)
            p.taps_a[k] = k == m ? 1.0f : 0.0f;
        for (int k = 0; k < 5; ++k)
            p.taps_b[k] = (k == 0 && p11 <= 8) || (k == 4 && p11 > 8) ? 1.0f : 0.0f;
        // When p12 is zero both outputs take the chain B tap. Otherwise left takes the stage just
        // before that tap, B[1] or B[5].
        const bool p12 = b.p(12) != 0;
        p.left_out[1] = !p12 ? 1.0f : 0.0f;
        p.left_out[2] = p12 && p11 < 9 ? 1.0f : 0.0f;
        p.left_out[3] = p12 && p11 > 8 ? 1.0f : 0.0f;
        p.chain_a_in[3] = fb;
        if (p12) {
            // The right wet gain is rebuilt as an integer code so that it can be negated: a raw
            // value of 8192 gives -1.0.
            const int32_t raw = ((f.s16(flash_map::kDryWetCurve + 2 * i) >> 1) * int32_t{output_level(b)}) >> 6;
            p.wet[1] = 4.0f * static_cast<int16_t>(static_cast<uint32_t>(-raw)) * 0x1p-15f;
        }
    } else {
        if (b.param_row == 6) {
            const float G = f.f32(flash_map::kTempoTable + 4 * int64_t{b.p(1)});
            result.lfo_words[0] = with_rate(result.lfo_words[0], tempo_rate_code(960.0f / (2.0f * G) / 10.0f));
        } else {
            result.lfo_words[0] = with_rate(result.lfo_words[0], rate_code(f, b.p(1)));
        }
        // p11 from 2 to 6 selects the stage of that same index, so 4 reads A[4] and B[4]. Other
        // values leave both taps at zero.
        for (int k = 0; k < 5; ++k)
            p.taps_a[k] = p.taps_b[k] = k == p11 - 2 ? 1.0f : 0.0f;
        // Each chain feeds back from its own tap, while algorithm 38 feeds chain A from chain B.
        p.chain_a_in[2] = fb;
        p.chain_b_in[1] = fb;
        // p13 = 64 makes the sum 65536, a full turn of the phase and so no shift; each step adds
        // about 3 degrees.
        p.r_phase_offset = s16_q15(546 * int64_t{b.p(13) & 0xFF} + 30592);
    }
    first_pair(p.s1_b0, p.s1_b1, p.s1_f, f, 2, 1, b.p(6), b.p(7));
    first_pair(p.s2_b0, p.s2_b1, p.s2_f, f, 3, 2, b.p(8), b.p(9));
}

NATIVE_FX_KERNEL_BUILDS(phaser_flow);

} // namespace zez2000::native_fx
