/*
 * Multiplies a filtered copy of the signal by a table oscillator whose speed follows the input
 * level, then mixes it with the unfiltered signal. In kernel the envelope stage first delivers
 * both audio channels and a phase step for each sample; one carrier is built from those steps and
 * shared by both channels, which are then filtered and mixed. Envelope state, phase and filter
 * memories run on between calls.
 */
#include "modules/mu2000/effects/dynamics/dyna_ring.h"

#include <cstring>

#include "modules/mu2000/effects/distortion/auto_wah.h"
#include "modules/mu2000/effects/distortion/distortion.h"
#include "modules/mu2000/effects/distortion/distortion_decode.h"
#include "modules/mu2000/effects/framework/aux_read.h"
#include "modules/mu2000/effects/framework/decode_util.h"
#include "modules/mu2000/effects/framework/kernel_builds.h"

namespace zez2000::native_fx {

// coefficients are derived from the envelope settings, so the two must be renewed together.
// Writing to params alone would leave the envelope stage on its old values.
void dyna_ring_flow::apply(const dyna_ring_params &p)
{
    params = p;
    coefficients = dyna_coefficients_of(p.envelope);
}

void dyna_ring_flow::kernel(const float *in_l, const float *in_r, const float *const[6], const float *aux, float *out_l,
                            float *out_r, int32_t n)
{
    if (n <= 0)
        return;
    const dyna_ring_params &p = params;
    float E[2][kMaxBlock], V[kMaxBlock], K[kMaxBlock];
    dyna_flanger_kernel(coefficients, state, in_l, in_r, E[0], E[1], V, n);
    const float centre = static_cast<float>(p.table_centre);
    for (int32_t i = 0; i < n; ++i) {
        // The table is read before the phase moves, so the step of sample i is first heard at
        // sample i + 1. A step of 0.25 adds 2097152 to the phase, which moves C by 0.25.
        const float C = static_cast<float>(phase) * 0x1p-23f;
        const float o = round24(aux_interp(aux, fmadd(p.half_width, C, centre)));
        K[i] = fl15(round24(p.carrier_level * o));
        phase = next_phase(phase, double(V[i]) * 8388608.0);
    }
    float *out[2] = {out_l, out_r};
    for (int c = 0; c < 2; ++c) {
        float x[kMaxBlock], z[kMaxBlock];
        for (int32_t i = 0; i < n; ++i)
            x[i] = z[i] = round24(p.ring_gain[c] * E[c][i]);
        // The filters work in place on z, while x keeps the unfiltered signal for the dry path.
        // The carrier is applied after them, so the new frequencies it creates are not filtered.
        run_biquad(p.low_pass[c], low_state[c], z, n);
        run_biquad(p.high_pass[c], high_state[c], z, n);
        for (int32_t i = 0; i < n; ++i)
            out[c][i] = round24(fmadd(p.dry[c], x[i], p.wet[c] * (K[i] * z[i])));
    }
}

void dyna_ring_flow::reset()
{
    state = {};
    phase = 0;
    std::memset(low_state, 0, sizeof low_state);
    std::memset(high_state, 0, sizeof high_state);
}

// The record supplies the starting values and algorithm 56 overrides most of them. half_width,
// carrier_level and ring_gain stay as the record gives them.
void decode_effect(const effect_block &b, dyna_ring_params &p, effect_result &result)
{
    read_effect_parameters(b, result);
    const flash_image &f = b.flash;
    const record_words w = effect_record(b);
    dyna_defaults(w, p.envelope, 55, 56, 53);
    p.half_width = w.s(57);
    p.table_centre = w.u(96 + 20);
    p.carrier_level = w.q(75);
    p.ring_gain[0] = 2 * w.q(58);
    p.ring_gain[1] = 2 * w.q(76);
    const int lp[5] = {63, 59, 60, 61, 62}, hp[5] = {68, 64, 65, 66, 67};
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 5; ++k) {
            p.low_pass[c][k] = 2 * w.q(lp[k] + 18 * c);
            p.high_pass[c][k] = 2 * w.q(hp[k] + 18 * c);
        }
    p.dry[0] = 4 * w.q(92);
    p.dry[1] = 4 * w.q(95);
    p.wet[0] = 4 * w.q(90);
    p.wet[1] = 4 * w.q(93);
    if (b.algorithm != 56)
        return;

    // The 257-point carrier shared with the ring modulator, at the start of the block's window.
    for (int k = 0; k <= 256; ++k)
        put_table_word(result, k, f.s16(flash_map::kCarrierTable + 2 * int64_t{k}));
    // Entry 128 is the middle of the 257 points, so a phase of 0 reads the middle and both ends
    // lie 128 entries away.
    p.table_centre = static_cast<int32_t>(result.table_base + 128);
    dyna_envelope_fields &e = p.envelope;
    const bool p7 = b.p(7) != 0;
    // p9 = 64 gives an offset of about 0.252, and 127 just under 0.5.
    e.envelope_offset = s16_q15(129 * int64_t{b.p(9)});
    e.sensitivity = dyna_sensitivity(f, flash_map::kDynaThresholds, b.p(1), p7 ? 14650.974609375 : 12010.6435546875);
    dyna_timing(b, e, 4);
    // The carrier rises with the level unless p7 turns it around.
    e.direct_gain = p7 ? 0.0f : 32767 * 0x1p-15f;
    e.inverted_gain = p7 ? 32767 * 0x1p-15f : 0.0f;
    e.threshold = dyna_threshold(f, b.p(8), true);
    dyna_sections(b, e);
    const dry_wet dw = dry_wet_from(f, flash_map::kDryWetCurve, dry_wet_index(b, b.p(10)), output_level(b));
    p.dry[0] = p.dry[1] = dw.dry;
    p.wet[0] = p.wet[1] = dw.wet;
    float hp_codes[5], lp_codes[5];
    set_section(hp_codes, f, 5, 1, b.p(2), 64, 7);
    set_section(lp_codes, f, 4, 1, b.p(3), 64, 7);
    for (int c = 0; c < 2; ++c) {
        std::memcpy(p.high_pass[c], hp_codes, sizeof hp_codes);
        std::memcpy(p.low_pass[c], lp_codes, sizeof lp_codes);
    }
}

NATIVE_FX_KERNEL_BUILDS(dyna_ring_flow);

} // namespace zez2000::native_fx
