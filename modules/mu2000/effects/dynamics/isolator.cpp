/*
 * Splits each channel into low, middle and high bands with two filters in series and sums them,
 * each at its own level, with the unfiltered input. The first filter's low output becomes the low
 * band, and its high output feeds the second filter, which yields the other two. decode_effect
 * sets coefficients and levels, and apply turns the fractional low-band delay into the whole one
 * that kernel reads. Each channel has its own state, carried from call to call.
 */
#include "modules/mu2000/effects/dynamics/isolator.h"

#include <cmath>
#include <cstring>

#include "modules/mu2000/effects/distortion/distortion.h"
#include "modules/mu2000/effects/distortion/distortion_decode.h"
#include "modules/mu2000/effects/framework/decode_util.h"
#include "modules/mu2000/effects/framework/kernel_builds.h"

namespace zez2000::native_fx {

void isolator_flow::apply(const isolator_params &p)
{
    params = p;
    for (int c = 0; c < 2; ++c) {
        // Rounds to the nearest sample within 1 to 15: 5.4 gives 5 and 0.2 gives 1. The kernel
        // reads the 16-slot ring before writing it, so a delay of 0 would return a sample 16 steps
        // old. NaN fails d == d and becomes 1.
        const double d = std::floor(double(p.low_delay[c]) + 0.5);
        low_delay_n[c] = d == d ? static_cast<int32_t>(d < 1 ? 1 : d > 15 ? 15 : d) : 1;
    }
}

void isolator_flow::kernel(const float *in_l, const float *in_r, const float *const[6], const float *, float *out_l,
                           float *out_r, int32_t n)
{
    if (n <= 0)
        return;
    const isolator_params &p = params;
    const float *in[2] = {in_l, in_r};
    float *out[2] = {out_l, out_r};
    for (int c = 0; c < 2; ++c) {
        channel_state &st = state[c];
        float *s = st.s;
        for (int32_t i = 0; i < n; ++i) {
            const float x = in[c][i];
            // Finds the filter's high output from the old integrator states. With svf1_in at -1
            // and a constant input of 0.5, s[0] settles at 0 and s[1] at 0.25, which makes t zero
            // and lowraw 0.25 + 0.25 = 0.5.
            float t = mac(2.0f, s[1], p.svf1_fb[c], s[0], p.svf1_damp[c], s[0]);
            t = round24(fmadd(p.svf1_in[c], t, x));
            float h = round24(p.svf1_norm[c] * t);
            const float v = mac(2.0f, s[3], p.svf2_fb[c], s[2], p.svf2_damp[c], s[2]);
            float hb = h;
            // Filtered one sample at a time, since the second filter needs the result in the same
            // pass.
            run_biquad(p.hp1[c], st.hp1, &hb, 1);
            const float r = round24(fmadd(p.svf1_g[c], h, s[0]));
            // The integrator's output is the sum of its old and new value, so s[0] may be
            // overwritten only after that sum is taken. The other three integrators follow the
            // same order.
            const float a = round24(s[0] + r);
            s[0] = r;
            const float nn = round24(fmadd(p.svf1_g2[c], a, s[1]));
            float lowraw = round24(s[1] + nn);
            s[1] = nn;
            float m = round24(p.svf2_norm[c] * round24(fmadd(p.svf2_in[c], v, hb)));
            const float r2 = round24(fmadd(p.svf2_g[c], m, s[2]));
            const float a2 = round24(s[2] + r2);
            s[2] = r2;
            const float n2 = round24(fmadd(p.svf2_g2[c], a2, s[3]));
            const float midraw = round24(s[3] + n2);
            s[3] = n2;
            run_biquad(p.lp1[c], st.lp1, &lowraw, 1);
            const float *q = p.lp2[c]; // b0, a1, a2, b1, b2
            // This section keeps two internal values instead of four past samples, and both must
            // be used before they shift.
            const float g = mac(q[1], st.lp2[0], q[0], midraw, q[2], st.lp2[1]);
            const float mid = round24(fmadd(q[4], st.lp2[1], fmadd(q[3], st.lp2[0], g)));
            st.lp2[1] = st.lp2[0];
            st.lp2[0] = g;
            run_biquad(p.hp2[c], st.hp2, &m, 1);
            // The index runs freely and wraps at 2^32, a multiple of 16, so the masked position
            // stays continuous.
            const float d = st.ring[(st.index - static_cast<uint32_t>(low_delay_n[c])) & 15];
            st.ring[st.index & 15] = round_delay_word(lowraw);
            ++st.index;
            out[c][i] = mac(p.low_level[c], d, p.dry_level[c], x, p.mid_level[c], mid, p.high_level[c], m);
        }
    }
}

// Clears the signal history only; params and low_delay_n stay valid.
void isolator_flow::reset() { std::memset(state, 0, sizeof state); }

void decode_effect(const effect_block &b, isolator_params &p, effect_result &result)
{
    read_effect_parameters(b, result);
    const flash_image &f = b.flash;
    const record_words w = effect_record(b);
    p.svf1_damp[0] = 4 * w.q(1);
    p.svf1_damp[1] = 4 * w.q(4);
    p.svf1_fb[0] = 2 * w.q(3);
    p.svf1_fb[1] = 2 * w.q(6);
    p.svf2_damp[0] = 4 * w.q(7);
    p.svf2_damp[1] = 4 * w.q(10);
    p.svf2_fb[0] = 2 * w.q(9);
    p.svf2_fb[1] = 2 * w.q(12);
    p.svf1_in[0] = w.q(13);
    p.svf1_in[1] = w.q(14);
    p.svf1_norm[0] = w.q(16);
    p.svf1_norm[1] = w.q(23);
    // The record holds b2, b1, b0 in rising order, and these tables turn them round into the order
    // the filter takes.
    const int hp1[2][5] = {{19, 18, 17, 20, 21}, {26, 25, 24, 27, 28}};
    const int lp1[2][5] = {{40, 39, 38, 41, 42}, {49, 48, 47, 50, 51}};
    const int hp2[2][5] = {{55, 54, 53, 56, 57}, {61, 60, 59, 62, 63}};
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 5; ++k) {
            p.hp1[c][k] = 2 * w.q(hp1[c][k]);
            p.lp1[c][k] = 2 * w.q(lp1[c][k]);
            p.hp2[c][k] = 2 * w.q(hp2[c][k]);
        }
    p.svf1_g[0] = w.q(22);
    p.svf1_g[1] = w.q(29);
    p.svf1_g2[0] = w.q(34);
    p.svf1_g2[1] = w.q(43);
    p.svf2_in[0] = w.q(31);
    p.svf2_in[1] = w.q(32);
    p.svf2_norm[0] = w.q(52);
    p.svf2_norm[1] = w.q(58);
    p.svf2_g[0] = w.q(64);
    p.svf2_g[1] = w.q(65);
    p.svf2_g2[0] = w.q(72);
    p.svf2_g2[1] = w.q(76);
    for (int c = 0; c < 2; ++c) {
        const int o = 5 * c;
        p.lp2[c][0] = 2 * w.q(80 + o);
        p.lp2[c][1] = 2 * w.q(81 + o);
        p.lp2[c][2] = 2 * w.q(82 + o);
        p.lp2[c][3] = w.q(83 + o);
        p.lp2[c][4] = w.q(84 + o);
    }
    p.dry_level[0] = 32 * w.q(44);
    p.dry_level[1] = 32 * w.q(73);
    p.low_level[0] = 32 * w.q(90);
    p.low_level[1] = 32 * w.q(93);
    p.mid_level[0] = 32 * w.q(91);
    p.mid_level[1] = 32 * w.q(94);
    p.high_level[0] = 16 * w.q(92);
    p.high_level[1] = 16 * w.q(95);
    // The product is a delay in samples: 0.5 times 10/32768 gives 5. Algorithm 60 keeps both
    // delays as set here.
    p.low_delay[0] = static_cast<float>(32768.0 * (double(w.q(0)) * w.q(15)));
    p.low_delay[1] = static_cast<float>(32768.0 * (double(w.q(0)) * w.q(35)) - w.span(114, 111));
    if (b.algorithm != 60)
        return;

    const float k1 = s16_q15(
        static_cast<int64_t>(sat_i64(std::floor(double(f.f32(flash_map::kFrequencyTable + 4 * 26)) * 32768.0))));
    const float k2 = s16_q15(
        static_cast<int64_t>(sat_i64(std::floor(double(f.f32(flash_map::kFrequencyTable + 4 * 45)) * 32768.0))));
    // k1 tunes the first filter and k2 the second, and the sections use the same entries, 26 and
    // 45. The norm constants are tied to them too: with svf_in at -1 the loop is solved by 1 / (1
    // + R*k + k*k), where R is half of damp. Moving an entry means working out its norm again.
    for (int c = 0; c < 2; ++c) {
        p.svf1_damp[c] = p.svf2_damp[c] = 2.8199462890625f;
        p.svf1_fb[c] = 2.0f * k1;
        p.svf2_fb[c] = 2.0f * k2;
        p.svf1_in[c] = p.svf2_in[c] = -1.0f;
        p.svf1_norm[c] = 0.96044921875f;
        p.svf2_norm[c] = 0.694580078125f;
        p.svf1_g[c] = p.svf1_g2[c] = k1;
        p.svf2_g[c] = p.svf2_g2[c] = k2;
        set_section(p.hp1[c], f, 5, 1, 26, 64, 7);
        set_section(p.lp1[c], f, 4, 1, 26, 64, 7);
        set_section(p.hp2[c], f, 5, 1, 45, 64, 7);
        const section_codes l2 = quantize_second_order(f, 4, 1, 45, 64, 7);
        p.lp2[c][0] = 2.0f * l2.b0 * 0x1p-15f;
        p.lp2[c][1] = 2.0f * l2.c1 * 0x1p-15f;
        p.lp2[c][2] = 2.0f * l2.c2 * 0x1p-15f;
        p.lp2[c][3] = s16_q15(2 * int64_t{l2.b1});
        p.lp2[c][4] = s16_q15(2 * int64_t{l2.b2});
    }
    // The lowest bit of p1 picks opposite ends of the curve: W scales the three bands and D the
    // unfiltered input.
    const int64_t bit = b.p(1) & 1;
    const int32_t W = f.s16(flash_map::kBalanceCurve + 2 * 127 * bit),
                  D = f.s16(flash_map::kBalanceCurve + 2 * 127 * (1 - bit));
    const double c = static_cast<double>(((W >> 1) * int32_t{output_level(b)}) >> 6);
    auto F = [&](int64_t i) { return double(f.f32(flash_map::kIsolatorGains + 4 * i)); };
    const float dry = 32.0f * static_cast<float>(D >> 4) * 0x1p-15f;
    // A non-zero switch only zeroes the level; the filters keep running, so the band comes back
    // without a restart. Each band is scaled by 64/32768 in total, as 32 x 2 or 16 x 4.
    const float low = b.p(5) != 0 ? 0.0f : 32.0f * s16_q15(2 * sat_i64(0.2865 * static_cast<float>(c * F(b.p(2)))));
    const float mid = b.p(6) != 0 ? 0.0f : 32.0f * s16_q15(2 * sat_i64(double(static_cast<float>(c * F(b.p(3))))));
    const float high = b.p(7) != 0 ? 0.0f : 16.0f * s16_q15(4 * sat_i64(0.2942 * static_cast<float>(c * F(b.p(4)))));
    for (int ch = 0; ch < 2; ++ch) {
        p.dry_level[ch] = dry;
        p.low_level[ch] = low;
        p.mid_level[ch] = mid;
        p.high_level[ch] = high;
    }
}

NATIVE_FX_KERNEL_BUILDS(isolator_flow);

} // namespace zez2000::native_fx
