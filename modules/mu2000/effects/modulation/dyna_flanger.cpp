/*
 * Delays each channel's equalised input by a time that follows the envelope control and mixes the
 * result with the undelayed signal. apply works out how far a sweep can move the read position and
 * from that whether several samples may be read before they are written. The kernel then goes
 * chunk by chunk: reads, feedback and output, writes. The ring, the carried feedback sample and
 * the counter persist between calls, and reset clears them together.
 */
#include "modules/mu2000/effects/modulation/dyna_flanger.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "modules/mu2000/effects/framework/kernel_builds.h"

namespace zez2000::native_fx {

void dyna_flanger_flow::apply(const dyna_flanger_params &p)
{
    params = p;
    coefficients = dyna_coefficients_of(p.envelope);
    // The control lies within the sum of the two gains' magnitudes.
    const float control = std::fabs(p.envelope.direct_gain) + std::fabs(p.envelope.inverted_gain);
    // Must stay the same bound as the kernel's chunk, since the test below is made for that
    // length.
    const int32_t chunk = std::min(std::max(p.base_delay[0], 1), std::max(p.base_delay[1], 1));
    one_sample = false;
    for (int c = 0; c < 2; ++c) {
        const int64_t B = std::max(p.base_delay[c], 1);
        const float reach = std::fabs(p.sweep_depth[c]) * control;
        // Nearest and furthest reads in words back, the latter with one more for the older
        // neighbour used in interpolation. Depth 112, a control just under 1 and base 500 give 388
        // to 613.
        const tap_reach r{B + static_cast<int64_t>(std::floor(-reach)), B + static_cast<int64_t>(std::ceil(reach)) + 1};
        if (!(reach == reach) || !chunk_safe(r, chunk, 4096, true))
            one_sample = true;
    }
}

void dyna_flanger_flow::kernel(const float *in_l, const float *in_r, const float *const[6], const float *, float *out_l,
                               float *out_r, int32_t n)
{
    if (n <= 0)
        return;
    const dyna_flanger_params &p = params;
    float eq[2][kMaxBlock], C[kMaxBlock];
    dyna_flanger_kernel(coefficients, state, in_l, in_r, eq[0], eq[1], C, n);
    const int32_t BL = std::max(p.base_delay[0], 1), BR = std::max(p.base_delay[1], 1);
    const int32_t chunk = one_sample ? 1 : std::min(BL, BR);
    float *out[2] = {out_l, out_r};
    for (int32_t s = 0; s < n; s += chunk) {
        const int32_t m = std::min(chunk, n - s);
        for (int c = 0; c < 2; ++c) {
            delay_ring<4096> &Y = line[c];
            const uint32_t B = static_cast<uint32_t>(c == 0 ? BL : BR);
            float Q[kMaxBlock], W[kMaxBlock];
            for (int32_t k = 0; k < m; ++k) {
                const float t = p.sweep_depth[c] * C[s + k];
                // The whole part picks the word and the rest blends towards the older neighbour: t
                // = 2.25 reads B + 2 back and goes a quarter of the way to B + 3.
                const int32_t j = sat_i32(t);
                const uint32_t pos = counter + static_cast<uint32_t>(s + k) - B - static_cast<uint32_t>(j);
                const float a = Y[pos], b = Y[pos - 1];
                Q[k] = round24(fmadd(t - static_cast<float>(j), b - a, a));
            }
            // Feedback takes the read of the sample before, which at a chunk's start is the one
            // carried over.
            float prev = carried[c];
            for (int32_t k = 0; k < m; ++k) {
                W[k] = round_delay_word(mac(p.feedback[c], prev, p.delay_gain[c], eq[c][s + k]));
                out[c][s + k] = mac(p.wet[c], Q[k], p.dry[c], eq[c][s + k]);
                prev = Q[k];
            }
            // The chunk is written after its reads, so the ring still holds the older words they
            // need.
            for (int32_t k = 0; k < m; ++k)
                Y[counter + static_cast<uint32_t>(s + k)] = W[k];
            carried[c] = Q[m - 1];
        }
    }
    counter += static_cast<uint32_t>(n);
}

void dyna_flanger_flow::reset()
{
    state = {};
    line[0].clear();
    line[1].clear();
    carried[0] = carried[1] = 0;
    counter = 0;
}

void decode_effect(const effect_block &b, dyna_flanger_params &p, effect_result &result)
{
    read_effect_parameters(b, result);
    const flash_image &f = b.flash;
    const record_words w = effect_record(b);
    dyna_defaults(w, p.envelope, 55, 56, 53);
    p.delay_gain[0] = w.q(66);
    p.delay_gain[1] = w.q(69);
    p.feedback[0] = w.q(67);
    p.feedback[1] = w.q(70);
    p.sweep_depth[0] = w.s(72);
    p.sweep_depth[1] = w.s(78);
    p.base_delay[0] = w.span(96 + 25, 96 + 23);
    p.base_delay[1] = w.span(96 + 27, 96 + 24);
    p.dry[0] = 4 * w.q(90);
    p.dry[1] = 4 * w.q(92);
    p.wet[0] = 4 * w.q(91);
    p.wet[1] = 4 * w.q(93);
    if (b.algorithm != 53)
        return;

    dyna_envelope_fields &e = p.envelope;
    const bool p7 = b.p(7) != 0;
    e.sensitivity = dyna_sensitivity(f, flash_map::kDynaSensitivity, b.p(1), p7 ? 23401.783203125 : 38196.01171875);
    p.base_delay[0] = p.base_delay[1] = static_cast<int32_t>(delay_samples(f, b.p(2)) + 1);
    // Feedback centres on 64: 516 * 64 + 32512 is 65536, zero in 16 bits, while 127 gives 98044,
    // which is 32508 there.
    p.feedback[0] = p.feedback[1] = s16_q15(516 * int64_t{b.p(3)} + 32512);
    dyna_timing(b, e, 4);
    // A nonzero parameter 7 selects the direct level, zero the inverted one.
    e.direct_gain = p7 ? 32767 * 0x1p-15f : 0.0f;
    e.inverted_gain = p7 ? 0.0f : 32767 * 0x1p-15f;
    e.threshold = dyna_threshold(f, b.p(8));
    e.envelope_offset = s16_q15(129 * int64_t{b.p(9)});
    dyna_sections(b, e);
    const int64_t i = dry_wet_index(b, b.p(10));
    const dry_wet dw = dry_wet_from(f, flash_map::kDryWetCurve, i, output_level(b));
    p.dry[0] = p.dry[1] = dw.dry;
    p.wet[0] = p.wet[1] = dw.wet;
    // Peak sweep in samples, approached as the control nears 1.
    p.sweep_depth[0] = p.sweep_depth[1] = 112.0f;
}

NATIVE_FX_KERNEL_BUILDS(dyna_flanger_flow);

} // namespace zez2000::native_fx
