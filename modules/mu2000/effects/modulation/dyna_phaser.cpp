/*
 * Feeds both channels through all-pass chains whose shared coefficient is the envelope control.
 * For each sample the kernel forms one tap sum from the stored chain values, feeds it back into
 * the chain, advances the chain, and mixes the same sum with the equalised input. decode_effect
 * takes its values from the record first and overrides many of them for one algorithm.
 */
#include "modules/mu2000/effects/modulation/dyna_phaser.h"

#include <cstring>

#include "modules/mu2000/effects/distortion/auto_wah.h"
#include "modules/mu2000/effects/framework/kernel_builds.h"
#include "modules/mu2000/effects/modulation/phaser.h"

namespace zez2000::native_fx {

void dyna_phaser_flow::kernel(const float *in_l, const float *in_r, const float *const[6], const float *, float *out_l,
                              float *out_r, int32_t n)
{
    if (n <= 0)
        return;
    const dyna_phaser_params &p = params;
    float eq[2][kMaxBlock], C[kMaxBlock];
    dyna_flanger_kernel(coefficients, state, in_l, in_r, eq[0], eq[1], C, n, true);
    float *out[2] = {out_l, out_r};
    for (int32_t i = 0; i < n; ++i) {
        const float a = fl15(C[i]);
        for (int c = 0; c < 2; ++c) {
            float *s = chain[c];
            // T must be taken before all_pass_chain changes s: these are the previous sample's
            // values, which gives the feedback its one-sample delay.
            const float T = mac(p.tap5[c], s[5], p.tap4[c], s[4], p.tap6[c], s[6]);
            const float x0 = mac(p.feedback[c], T, p.chain_in[c], eq[c][i]);
            all_pass_chain(s, a, x0);
            out[c][i] = mac(p.wet[c], T, p.dry[c], eq[c][i]);
        }
    }
}

void dyna_phaser_flow::reset()
{
    state = {};
    std::memset(chain, 0, sizeof chain);
}

void decode_effect(const effect_block &b, dyna_phaser_params &p, effect_result &result)
{
    read_effect_parameters(b, result);
    const flash_image &f = b.flash;
    const record_words w = effect_record(b);
    dyna_defaults(w, p.envelope, 54, 55, 52);
    p.tap4[0] = 2 * w.q(23);
    p.tap4[1] = 2 * w.q(24);
    p.tap5[0] = 2 * w.q(32);
    p.tap5[1] = 2 * w.q(41);
    p.tap6[0] = 2 * w.q(42);
    p.tap6[1] = 2 * w.q(45);
    p.chain_in[0] = 2 * w.q(56);
    p.chain_in[1] = 2 * w.q(76);
    p.feedback[0] = w.q(57);
    p.feedback[1] = w.q(77);
    p.dry[0] = 4 * w.q(46);
    p.dry[1] = 4 * w.q(48);
    p.wet[0] = 4 * w.q(49);
    p.wet[1] = 4 * w.q(53);
    if (b.algorithm != 54)
        return;

    dyna_envelope_fields &e = p.envelope;
    const bool p7 = b.p(7) != 0;
    e.sensitivity = dyna_sensitivity(f, flash_map::kDynaThresholds, b.p(1), p7 ? 17103.8515625 : 21532.595703125);
    // Steps of 258 spread 0 to 127 over 0 to 32766, nearly the full range.
    e.envelope_offset = s16_q15(258 * int64_t{b.p(2)});
    p.feedback[0] = p.feedback[1] = s16_q15(516 * int64_t{b.p(3)} + 32512);
    dyna_timing(b, e, 4);
    e.threshold = dyna_threshold(f, b.p(8));
    // Negative, so a rising A drives the control down, to about -0.997 at most, instead of up.
    e.direct_gain = p7 ? -32672 * 0x1p-15f : 0.0f;
    e.inverted_gain = p7 ? 0.0f : 32767 * 0x1p-15f;
    const int64_t i = dry_wet_index(b, b.p(10));
    const dry_wet dw = dry_wet_from(f, flash_map::kDryWetCurve, i, output_level(b));
    p.dry[0] = p.dry[1] = dw.dry;
    p.wet[0] = p.wet[1] = dw.wet;
    const uint32_t p11 = b.p(11);
    for (int c = 0; c < 2; ++c) {
        // At most one tap is switched on; with parameter 11 outside 4 to 6 the sum T is 0 and just
        // the dry part remains.
        p.tap4[c] = p11 == 4 ? 1.0f : 0.0f;
        p.tap5[c] = p11 == 5 ? 1.0f : 0.0f;
        p.tap6[c] = p11 == 6 ? 1.0f : 0.0f;
    }
    dyna_sections(b, e);
}

NATIVE_FX_KERNEL_BUILDS(dyna_phaser_flow);

} // namespace zez2000::native_fx
