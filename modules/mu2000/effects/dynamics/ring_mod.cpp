/*
 * Multiplies a filtered copy of the input by an oscillator read from a table and mixes the product
 * with the equalised input. decode_effect fills the params, the carrier table and an LFO word;
 * apply must then run before kernel, because it also works out the largest block the params allow.
 * In kernel the oscillator is written to a delay line and read back at a moving distance, which
 * bends its pitch. Phase, counter, line and filter states carry over between blocks.
 */
#include "modules/mu2000/effects/dynamics/ring_mod.h"

#include <cmath>
#include <cstring>

#include "modules/mu2000/effects/distortion/auto_wah.h"
#include "modules/mu2000/effects/distortion/distortion.h"
#include "modules/mu2000/effects/distortion/distortion_decode.h"
#include "modules/mu2000/effects/framework/aux_read.h"
#include "modules/mu2000/effects/framework/decode_util.h"
#include "modules/mu2000/effects/framework/kernel_builds.h"

namespace zez2000::native_fx {

void ring_mod_flow::apply(const ring_mod_params &p)
{
    params = p;
    // The smoothed modulation stays in [-1, 1); the read also takes the sample before.
    const float reach = std::fabs(p.delay_scale);
    const int64_t B = p.base_delay;
    // The range covers the delays the read can ask for: base_delay 4096 with delay_scale 100 gives
    // 3996 to 4197. The self-comparison comes first because it fails for NaN, which then never
    // reaches the integer casts, and the block drops to 1.
    const bool ok = reach == reach && chunk_safe({B + static_cast<int64_t>(std::floor(-reach)),
                                                  B + static_cast<int64_t>(std::ceil(reach)) + 1},
                                                 kMaxBlock, 65536, false);
    block_ = ok ? kMaxBlock : 1;
}

void ring_mod_flow::kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *aux,
                           float *out_l, float *out_r, int32_t n)
{
    if (n <= 0)
        return;
    const ring_mod_params &p = params;
    const float *in[2] = {in_l, in_r};
    float A[2][kMaxBlock], B[2][kMaxBlock];
    for (int c = 0; c < 2; ++c) {
        for (int32_t i = 0; i < n; ++i)
            B[c][i] = round24(p.in_gain[c] * in[c][i]);
        run_first_order3(p.low_shelf[c], low_state[c], B[c], n);
        run_first_order3(p.high_shelf[c], high_state[c], B[c], n);
        // From here B stays as the dry signal, while A goes on through the ring path filters.
        for (int32_t i = 0; i < n; ++i)
            A[c][i] = B[c][i] = round24(p.level[c] * B[c][i]);
        run_biquad(p.low_pass[c], low_pass_state[c], A[c], n);
        run_first_order3(p.high_pass[c], pass_state[c], A[c], n);
        for (int32_t i = 0; i < n; ++i)
            A[c][i] = round24(p.ring_gain[c] * A[c][i]);
    }

    const float centre = static_cast<float>(p.table_centre);
    const float span = p.half_width * 32768.0f;
    const double step = double(p.increment) * 8388608.0;
    // The oscillator fills the whole chunk before any of it is read back. That equals working
    // sample by sample only while no read lands ahead of its own sample or on an old word this
    // chunk has overwritten, which is what block_ ensures.
    for (int32_t i = 0; i < n; ++i) {
        const float C = static_cast<float>(phase) * 0x1p-23f;
        line[counter + static_cast<uint32_t>(i)] = round_delay_word(round24(aux_interp(aux, fmadd(span, C, centre))));
        phase = next_phase(phase, step);
    }

    float K[kMaxBlock];
    const float *m = controls[1];
    for (int32_t i = 0; i < n; ++i) {
        const float e = round24(p.mod_depth * m[i]);
        const float s = mac(p.smoothing[1], smooth_state[0], p.smoothing[0], e, p.smoothing[2], smooth_state[1]);
        smooth_state[0] = e;
        smooth_state[1] = s;
        const float M = s * p.delay_scale;
        const float g = std::floor(M);
        // Rounding down keeps the fraction in 0 to 1 for negative sweeps too. With base_delay
        // 4096, M = 2.25 mixes the words 4098 and 4099 back at 0.75 and 0.25; M = -0.25 mixes
        // those 4095 and 4096 back at 0.25 and 0.75.
        const uint32_t r = counter + static_cast<uint32_t>(i) - static_cast<uint32_t>(p.base_delay) -
                           static_cast<uint32_t>(sat_i32(g));
        const float a = line[r], b = line[r - 1];
        K[i] = round24(fmadd(M - g, b - a, a));
    }
    run_first_order3(p.carrier_filter, carrier_state, K, n);

    float *out[2] = {out_l, out_r};
    for (int c = 0; c < 2; ++c)
        for (int32_t i = 0; i < n; ++i)
            out[c][i] = round24(fmadd(p.dry[c], B[c][i], p.wet[c] * round24(A[c][i] * fl15(K[i]))));
    // Moved on last, since both the write and the read loop index from the same start.
    counter += static_cast<uint32_t>(n);
}

void ring_mod_flow::reset()
{
    // After this the carrier is read from cleared words until the counter has covered the delay.
    line.clear();
    std::memset(low_state, 0, sizeof low_state);
    std::memset(high_state, 0, sizeof high_state);
    std::memset(pass_state, 0, sizeof pass_state);
    std::memset(low_pass_state, 0, sizeof low_pass_state);
    smooth_state[0] = smooth_state[1] = 0;
    carrier_state[0] = carrier_state[1] = 0;
    phase = 0;
    counter = 0;
}

namespace {

// A first-order triple (f, b1, b0) into b0, b1, f order.
void first_both(float out[2][3], const flash_image &f, int type, int shift, int64_t freq, int64_t gain)
{
    set_first(out[0], f, type, shift, freq, gain);
    std::memcpy(out[1], out[0], sizeof out[0]);
}

} // namespace

void decode_effect(const effect_block &b, ring_mod_params &p, effect_result &result)
{
    read_effect_parameters(b, result);
    const flash_image &f = b.flash;
    const record_words w = effect_record(b);
    for (int c = 0; c < 2; ++c) {
        const int o = c == 0 ? 0 : 11; // input section words
        // The record keeps each first-order filter as b1, f, b0, while the kernel arrays want b0,
        // b1, f, hence the crossed indices.
        p.in_gain[c] = 2 * w.q(1 + o);
        p.low_shelf[c][0] = 2 * w.q(4 + o);
        p.low_shelf[c][1] = 2 * w.q(2 + o);
        p.low_shelf[c][2] = 2 * w.q(3 + o);
        p.high_shelf[c][0] = 4 * w.q(7 + o);
        p.high_shelf[c][1] = 4 * w.q(5 + o);
        p.high_shelf[c][2] = 4 * w.q(6 + o);
        const int q = c == 0 ? 0 : 19; // ring path words
        p.level[c] = 2 * w.q(23 + q);
        const int lp[5] = {28, 24, 25, 26, 27};
        for (int k = 0; k < 5; ++k)
            p.low_pass[c][k] = 4 * w.q(lp[k] + q);
        p.high_pass[c][0] = 4 * w.q(33 + q);
        p.high_pass[c][1] = 4 * w.q(29 + q);
        p.high_pass[c][2] = 4 * w.q(31 + q);
        p.ring_gain[c] = 16 * w.q(38 + q);
    }
    p.increment = w.q(9);
    p.half_width = w.q(0);
    p.mod_depth = w.q(19);
    p.smoothing[0] = w.q(22);
    p.smoothing[1] = w.q(20);
    p.smoothing[2] = w.q(21);
    p.table_centre = w.u(96 + 1);
    p.base_delay = w.span(96 + 14, 96 + 5);
    p.delay_scale = w.s(39);
    p.carrier_filter[0] = w.q(62);
    p.carrier_filter[1] = w.q(60);
    p.carrier_filter[2] = w.q(61);
    p.wet[0] = 4 * w.q(70);
    p.wet[1] = 4 * w.q(72);
    p.dry[0] = 4 * w.q(71);
    p.dry[1] = 4 * w.q(73);
    if (b.algorithm != 62)
        return;

    // These 257 words leave 128 entries on both sides of the centre set below.
    for (int k = 0; k <= 256; ++k)
        put_table_word(result, k, f.s16(flash_map::kCarrierTable + 2 * int64_t{k}));
    p.table_centre = static_cast<int32_t>(result.table_base + 128);
    p.base_delay = 4096;
    const int64_t p1 = b.p(1);
    const int32_t t0 = f.s16(flash_map::kRingIncrements + 2 * p1),
                  t16 = f.s16(flash_map::kRingIncrements + 2 * (p1 + 16));
    // Blends two entries 16 apart by p(2): 0 gives t0 and 127 gives t16. With 1000 and 2000, a
    // p(2) of 64 gives 1000 + 503 = 1503.
    p.increment = s16_q15(t0 + (int64_t{t16 - t0} * b.p(2)) / 127);
    p.mod_depth = s16_q15(32 * int64_t{b.p(4)});
    uint16_t &lfo = result.lfo_words[1];
    // lfo is a reference, so this changes word 1 in the result, the LFO kernel reads as
    // controls[1].
    lfo = with_rate(with_wave(lfo, b.p(3) == 0 ? 1 : 0), rate_code(f, b.p(5)));
    const double k = f.f32(flash_map::kFrequencyTable + 4 * 6);
    // A one-pole smoother with unity gain for a steady input: k = 0.25 gives 0.2, 0.2 and 0.6, and
    // 0.4 / (1 - 0.6) = 1. Flooring the words can only lower that gain slightly, which helps keep
    // the sweep inside the reach assumed in apply.
    const float pass = s16_q15(sat_i64(std::floor(32768.0 * k / (1.0 + k))));
    p.smoothing[0] = p.smoothing[1] = pass;
    p.smoothing[2] = s16_q15(sat_i64(std::floor(32768.0 * (1.0 - k) / (1.0 + k))));
    float hp[5], lp[5];
    set_section(hp, f, 1, 2, b.p(6), 64, 7);
    set_section(lp, f, 4, 2, b.p(7), 64, 7);
    for (int c = 0; c < 2; ++c) {
        p.high_pass[c][0] = hp[0];
        p.high_pass[c][1] = hp[1];
        // The section is laid out as b0, b1, b2, c1, c2, so the feedback term of a first-order
        // filter is entry 3, not 2.
        p.high_pass[c][2] = hp[3];
        std::memcpy(p.low_pass[c], lp, sizeof lp);
    }
    first_both(p.low_shelf, f, 2, 1, b.p(13), b.p(14));
    first_both(p.high_shelf, f, 3, 2, b.p(15), b.p(16));
    const dry_wet dw = dry_wet_from(f, flash_map::kDryWetCurve, dry_wet_index(b, b.p(10)), output_level(b));
    p.wet[0] = p.wet[1] = dw.wet;
    p.dry[0] = p.dry[1] = dw.dry;
}

NATIVE_FX_KERNEL_BUILDS(ring_mod_flow);

} // namespace zez2000::native_fx
