/*
 * Runs a state-variable filter per channel whose coefficients are recomputed for each sample from
 * the envelope control. The kernel first lets dyna_flanger_kernel fill the equalised inputs and
 * the control row, turns that row into K1, K2 and K3, which both channels share, then filters the
 * two channels in turn. decode_effect loads the parameters from the record and, for one algorithm,
 * replaces part of them from the block's parameters.
 */
#include "modules/mu2000/effects/modulation/dyna_filter.h"

#include <cstring>

#include "modules/mu2000/effects/distortion/auto_wah.h"
#include "modules/mu2000/effects/framework/kernel_builds.h"

namespace zez2000::native_fx {

void dyna_filter_flow::kernel(const float *in_l, const float *in_r, const float *const[6], const float *, float *out_l,
                              float *out_r, int32_t n)
{
    if (n <= 0)
        return;
    const dyna_filter_params &p = params;
    float eq[2][kMaxBlock], C[kMaxBlock], K1[kMaxBlock], K2[kMaxBlock], K3[kMaxBlock];
    dyna_flanger_kernel(coefficients, state, in_l, in_r, eq[0], eq[1], C, n);
    for (int32_t i = 0; i < n; ++i) {
        const float c = C[i];
        // Damping moves with the control through a: slope -0.1 and c = 0.5 give a = 0.95, so d is
        // 0.95 of damping_base plus the offset.
        const float a = round24(fmadd(p.sweep_slope, c, 1.0f));
        const float d = round24(fmadd(p.damping_base, a, p.damping_offset));
        const float q = round24(-2.0f * d);
        const float r = round24(p.frequency_trim * q);
        const float g = round24(c * fl15(c));
        const float s = clamp_unit(fmadd(fl15(r), g, c));
        K1[i] = fl15(s);
        // Algebraically this is d, but round24 rounds and limits each step, so it can end
        // elsewhere: s = -0.9 and d = 0.5 give a difference limited to about 1 and a sum near 0.1.
        K2[i] = fl15(round24(s + round24(d - s)));
        K3[i] = fl15(clamp_unit(4.0f * fmadd(p.smoothing_trim, g, c)));
    }
    float *out[2] = {out_l, out_r};
    for (int ch = 0; ch < 2; ++ch) {
        channel_state &s = filter[ch];
        for (int32_t i = 0; i < n; ++i) {
            // The output is mixed from the state the previous sample left, so even the dry part
            // comes one sample late. This has to happen before s is replaced at the end of the
            // loop.
            float v = round24(p.dry[ch] * s.x_prev);
            v = round24(fmadd(p.w_sum[ch], s.sum, v));
            v = round24(fmadd(p.w_high[ch], s.high, v));
            v = round24(fmadd(p.w_band[ch], s.band, v));
            v = round24(fmadd(p.w_low[ch], s.low, v));
            v = round24(fmadd(p.w_smooth1[ch], s.smooth1, v));
            out[ch][i] = round24(4.0f * fmadd(p.w_smooth2[ch], s.smooth2, v));
            const float x = eq[ch][i];
            const float sum = round24(fmadd(K2[i], s.band, x));
            const float high = round24(sum - s.low);
            const float band = round24(fmadd(4.0f * K1[i], high, p.band_feedback * s.band));
            const float low = round24(fmadd(K1[i], band, s.low));
            const float smooth1 = fmadd(K3[i], low - s.smooth1, s.smooth1);
            const float smooth2 = fmadd(K3[i], smooth1 - s.smooth2, s.smooth2);
            s = {x, sum, high, band, low, smooth1, smooth2};
        }
    }
}

void dyna_filter_flow::reset()
{
    state = {};
    std::memset(filter, 0, sizeof filter);
}

void decode_effect(const effect_block &b, dyna_filter_params &p, effect_result &result)
{
    read_effect_parameters(b, result);
    const flash_image &f = b.flash;
    const record_words w = effect_record(b);
    dyna_defaults(w, p.envelope, 56, 57, 53);
    p.sweep_slope = w.q(60);
    p.damping_base = w.q(63);
    p.damping_offset = w.q(45);
    p.frequency_trim = w.q(67);
    p.band_feedback = 4 * w.q(81);
    p.smoothing_trim = w.q(85);
    p.dry[0] = w.q(75);
    p.dry[1] = w.q(76);
    const int weights[2][6] = {{23, 24, 58, 59, 65, 66}, {48, 49, 61, 62, 69, 70}};
    for (int c = 0; c < 2; ++c) {
        p.w_sum[c] = w.q(weights[c][0]);
        p.w_high[c] = w.q(weights[c][1]);
        p.w_band[c] = w.q(weights[c][2]);
        p.w_low[c] = w.q(weights[c][3]);
        p.w_smooth1[c] = w.q(weights[c][4]);
        p.w_smooth2[c] = w.q(weights[c][5]);
    }
    // Other algorithms play the record as it stands; from here on its values are overwritten.
    if (b.algorithm != 55)
        return;

    dyna_envelope_fields &e = p.envelope;
    const bool p8 = b.p(8) != 0;
    e.sensitivity = dyna_sensitivity(f, flash_map::kDynaThresholds, b.p(2), p8 ? 17103.8515625 : 9521.9521484375);
    e.envelope_offset = s16_q15(129 * int64_t{b.p(3)});
    p.damping_base = f.s16(flash_map::kDynaDampingBase + 2 * int64_t{b.p(4)}) * 0x1p-15f;
    dyna_timing(b, e, 5);
    // A nonzero parameter 8 hands the control to the inverted level alone; the flanger's switch
    // works the other way round.
    e.direct_gain = p8 ? 0.0f : 32767 * 0x1p-15f;
    e.inverted_gain = p8 ? 32767 * 0x1p-15f : 0.0f;
    e.threshold = dyna_threshold(f, b.p(9));
    dyna_sections(b, e);
    const uint32_t p1 = b.p(1);
    // Slope 0 holds a at 1 and so keeps d fixed for the high and sum outputs.
    p.sweep_slope = p1 == 3 || p1 == 5 ? 0.0f : -0.100006103515625f;
    const dry_wet dw = dry_wet_from(f, flash_map::kDryWetCurve, dry_wet_index(b, b.p(10)), output_level(b));
    // Quarter levels, since the kernel multiplies its mix by 4.
    p.dry[0] = p.dry[1] = 0.25f * dw.dry;
    const float wet = 0.25f * dw.wet;
    for (int c = 0; c < 2; ++c) {
        p.w_sum[c] = p.w_high[c] = p.w_band[c] = p.w_low[c] = p.w_smooth1[c] = p.w_smooth2[c] = 0;
        // Just one output gets the wet level; a value outside 1 to 5 selects low.
        float *chosen = p1 == 1   ? p.w_smooth1
                        : p1 == 2 ? p.w_smooth2
                        : p1 == 3 ? p.w_high
                        : p1 == 4 ? p.w_band
                        : p1 == 5 ? p.w_sum
                                  : p.w_low;
        chosen[c] = wet;
    }
}

NATIVE_FX_KERNEL_BUILDS(dyna_filter_flow);

} // namespace zez2000::native_fx
