/*
 * Decodes and runs a phaser that sums both inputs to one signal, filters it twice and sends it
 * through a chain of all-pass stages. One control signal sweeps the coefficient of the chain, and
 * two weighted picks of its stages form the outputs, the second also feeding back into the chain.
 * Filter and chain memory live in the flow between calls, so samples have to arrive in order until
 * reset clears them.
 */
#include "modules/mu2000/effects/system/system_phaser.h"

#include <cmath>

#include "modules/mu2000/effects/framework/decode_util.h"
#include "modules/mu2000/effects/framework/dsp.h"
#include "modules/mu2000/effects/framework/kernel_builds.h"
#include "modules/mu2000/effects/modulation/phaser.h"

namespace zez2000::native_fx {

void decode_system(const system_effect_block &b, system_phaser_params &p, system_effect_result &result)
{
    const record_words w = chorus_record(b, 1);
    p.in_gain_l = 2 * w.q(0);
    p.in_gain_r = 2 * w.q(1);
    p.low_b1 = 2 * w.q(2);
    p.low_fb = 2 * w.q(3);
    p.low_b0 = 2 * w.q(4);
    p.high_b1 = 4 * w.q(5);
    p.high_fb = 4 * w.q(6);
    p.high_b0 = 4 * w.q(7);
    p.sweep_depth = w.q(8);
    p.sweep_offset = w.q(9);
    for (int i = 0; i < 3; ++i) {
        p.tap_a[i] = 2 * w.q(10 + i);
        p.tap_b[i] = 2 * w.q(14 + i);
    }
    p.coef_offset = w.q(17);
    p.chain_in = 2 * w.q(19);
    p.chain_feedback = w.q(20);
    p.out_l_a = 4 * w.q(24);
    p.out_l_b = 4 * w.q(25);
    p.out_r_b = 4 * w.q(28);
    for (int k = 0; k < 4; ++k)
        result.lfo_words[k] = w.u(52 + k);
    // For row 1 the parameters replace much of what was just decoded, but the input gains,
    // coef_offset and chain_in keep their record values.
    if (b.chorus_param_row != 1)
        return;

    const flash_image &f = b.flash;
    result.lfo_words[1] = with_rate(result.lfo_words[1], rate_code(f, b.p(1)));
    // Centred on 64, which gives no feedback; 0 gives -32000 and 127 gives 31500, so the magnitude
    // stays below 32768, or unity.
    p.chain_feedback = s16_q15(int64_t{b.p(4)} * 500 - 32000);
    // The largest parameter, 127, gives 32766 and still fits 16 bits. Depth is a share of the room
    // left above the offset: for 64 the offset is 16512 and the depth at most 16255, which add up
    // to 32767.
    const int16_t s = static_cast<int16_t>(b.p(3) * 258);
    p.sweep_offset = s * 0x1p-15f;
    p.sweep_depth = s16_q15((static_cast<uint32_t>(32767 - s) * b.p(2)) / 127u);
    first_order_triple low, high;
    quantize_first_order(low, f, 2, 1, b.p(6), b.p(7));
    quantize_first_order(high, f, 3, 2, b.p(8), b.p(9));
    p.low_b1 = low.b1;
    p.low_fb = low.f;
    p.low_b0 = low.b0;
    p.high_b1 = high.b1;
    p.high_fb = high.f;
    p.high_b0 = high.b0;
    // Selects a single stage for each pick, B always one stage after A: a parameter of 6 or more
    // takes s[5] for A and s[6] for B.
    const int stage = b.p(11) <= 4 ? 0 : b.p(11) == 5 ? 1 : 2;
    for (int i = 0; i < 3; ++i)
        p.tap_a[i] = p.tap_b[i] = i == stage ? 1.0f : 0.0f;
    const float L = chorus_level(b);
    // Zero puts the same signal B on both sides; any other value gives A on the left and inverted
    // B on the right.
    if (b.p(12) == 0) {
        p.out_l_a = 0;
        p.out_l_b = L;
        p.out_r_b = L;
    } else {
        p.out_l_a = L;
        p.out_l_b = 0;
        p.out_r_b = -L;
    }
}

void system_phaser_flow::kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *,
                                float *out_l, float *out_r, int32_t n)
{
    const system_phaser_params &p = params;
    float x[kMaxBlock], c[kMaxBlock], y2[kMaxBlock];
    const float *control = controls[1];
    // Inputs and control are read in full here, before any output is written. The two later loops
    // depend on the sample before and must run in order.
    for (int32_t i = 0; i < n; ++i) {
        x[i] = mac(p.in_gain_r, in_r[i], p.in_gain_l, in_l[i]);
        const float m1 = round24(fmadd(p.sweep_depth, control[i], p.sweep_offset));
        c[i] = all_pass_coefficient(m1, p.coef_offset);
    }
    for (int32_t i = 0; i < n; ++i) {
        const float y1 = mac(p.low_b1, eq_x, p.low_b0, x[i], p.low_fb, eq_y1);
        // Uses y1 of the previous sample as its delayed input, so the stored copy may be updated
        // only after this line.
        y2[i] = mac(p.high_b1, eq_y1_copy, p.high_b0, y1, p.high_fb, eq_y2);
        eq_x = x[i];
        eq_y1 = eq_y1_copy = y1;
        eq_y2 = y2[i];
    }
    for (int32_t i = 0; i < n; ++i) {
        // Both picks are taken before the chain advances, so the feedback and the outputs see the
        // stages as the previous sample left them.
        const float A = mac(p.tap_a[1], s[4], p.tap_a[0], s[3], p.tap_a[2], s[5]);
        const float B = mac(p.tap_b[1], s[5], p.tap_b[0], s[4], p.tap_b[2], s[6]);
        const float in = mac(p.chain_feedback, B, p.chain_in, y2[i]);
        all_pass_chain(s, c[i], in);
        out_l[i] = mac(p.out_l_b, B, p.out_l_a, A);
        out_r[i] = round24(p.out_r_b * B);
    }
}

void system_phaser_flow::reset()
{
    eq_x = eq_y1 = eq_y1_copy = eq_y2 = 0;
    for (float &v : s)
        v = 0;
}

NATIVE_FX_KERNEL_BUILDS(system_phaser_flow);

} // namespace zez2000::native_fx
