/*
 * Runs a stereo swept delay with feedback and works out its parameters. decode_effect fills the
 * parameters from the effect record and, for algorithm 51, replaces many of them with values
 * derived from the block parameters and writes the delay curve into the table region; apply loads
 * them, and kernel then renders blocks. The kernel computes the equalized input, sweep, table
 * lookups and delay times for the whole block first, because the delay times decide how far the
 * feedback loop may run at once. Both channels share the phase and the write counter, while
 * filters, sweep and line contents are held per channel and carry over between blocks.
 */
#include "modules/mu2000/effects/modulation/v_flanger.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "modules/mu2000/effects/distortion/auto_wah.h"
#include "modules/mu2000/effects/framework/aux_read.h"
#include "modules/mu2000/effects/framework/decode_util.h"
#include "modules/mu2000/effects/framework/kernel_builds.h"
#include "modules/mu2000/effects/framework/lfo.h"

namespace zez2000::native_fx {

v_flanger_flow::v_flanger_flow() { eq[0].use_biquad = eq[1].use_biquad = 1; }

void v_flanger_flow::apply(const v_flanger_params &p)
{
    // The delay lines, phase, counter and channel_state are not touched here, so a parameter
    // change continues from the sound already in the lines.
    params = p;
    set_cascade(eq[0], p, 0);
    set_cascade(eq[1], p, 1);
}

// n must not exceed kMaxBlock, the size of the work arrays on the stack.
void v_flanger_flow::kernel(const float *in_l, const float *in_r, const float *const[6], const float *aux, float *out_l,
                            float *out_r, int32_t n)
{
    if (n <= 0)
        return;
    const v_flanger_params &p = params;
    float e[2][kMaxBlock];
    filter_cascade_kernel(eq[0], in_l, e[0], n, p.input_gain[0]);
    filter_cascade_kernel(eq[1], in_r, e[1], n, p.input_gain[1]);

    float m[2][kMaxBlock];
    // Phase counts in units of 2^-23. A rate_factor of 0.5 with a rate_scale of 64/32768 gives a
    // step of 8192, which moves phi by 2^-10 per sample.
    const double step = double(p.rate_factor) * double(p.rate_scale) * 8388608.0;
    for (int32_t i = 0; i < n; ++i) {
        phase = next_phase(phase, step);
        const float phi = static_cast<float>(phase) * 0x1p-23f;
        float w = phi + p.r_phase_offset;
        w = wrap_unit(w);
        // The absolute value folds the rising ramp into a triangle. The right channel folds its
        // own offset copy, so the offset has to be added and wrapped before folding.
        const float sweep_in[2] = {std::fabs(phi), std::fabs(w)};
        for (int c = 0; c < 2; ++c) {
            const float t = round24(p.sweep_depth[c] * round24(2.0f * (p.sweep_offset[c] + sweep_in[c])));
            // One-pole smoothing: the sweep moves by the fraction p.smoothing of its distance to
            // the target, so 0 would freeze it and values near 1 track the triangle closely.
            state[c].sweep = round24(fmadd(p.smoothing, t - state[c].sweep, state[c].sweep));
            m[c][i] = state[c].sweep;
        }
    }
    float V[2][kMaxBlock + 1], G[2][kMaxBlock];
    for (int c = 0; c < 2; ++c) {
        // V is shifted by one: slot 0 holds the last lookup of the previous block and the lookup
        // of sample i goes to slot i + 1. The delay at sample i therefore uses the lookup of the
        // sample before, also across block borders.
        V[c][0] = state[c].table_last;
        for (int32_t i = 0; i < n; ++i) {
            float x = fmadd(p.table_depth, m[c][i], p.table_offset) * 0x1p-15f;
            x = clamp_unit(x) * 32768.0f + static_cast<float>(p.table_base[c]);
            float k = std::floor(x);
            // The fraction is taken before k is limited, so it belongs to the unlimited position.
            // The limit of 262142 keeps the second read, at + 1, at or below 262143.
            const float frac = x - k;
            k = k < 0.0f ? 0.0f : k > 262142.0f ? 262142.0f : k;
            const size_t at = static_cast<size_t>(k);
            // Without aux memory both entries read as 0, which makes the delay 0 instead of
            // dereferencing a null pointer.
            const float a0 = aux ? aux[at] : 0.0f, a1 = aux ? aux[at + 1] : 0.0f;
            V[c][i + 1] = round24(fmadd(frac, a1 - a0, a0));
            // The all-pass coefficient follows the sweep of the current sample, not the
            // one-sample-late value that the delay uses.
            G[c][i] = fl15(round24(fmadd(p.all_pass_depth[c], m[c][i], p.all_pass_offset)));
        }
        state[c].table_last = V[c][n];
    }
    // Integer delays: chunks never longer than the shortest, and one sample at a time when a
    // read reaches around the line.
    int32_t j[2][kMaxBlock];
    float frac[2][kMaxBlock];
    int32_t shortest = INT32_MAX, longest = INT32_MIN;
    for (int c = 0; c < 2; ++c)
        for (int32_t i = 0; i < n; ++i) {
            const float t = p.delay_scale[c] * V[c][i];
            j[c][i] = sat_i32(t);
            frac[c][i] = t - static_cast<float>(j[c][i]);
            // One minimum and maximum covers both channels, since they are processed with the same
            // chunk length.
            shortest = std::min(shortest, j[c][i]);
            longest = std::max(longest, j[c][i]);
        }
    // Each chunk does all its line reads before its writes, so a read may not need a sample of its
    // own chunk. With a shortest delay of 20 and n = 64 the chunks are 20, 20, 20 and 4. The first
    // block after reset has a delay of 0 at its first sample and so runs with chunk = 1.
    int32_t chunk = std::max(1, shortest);
    // The interpolation also reads one sample further back than the integer delay, hence the + 1.
    if (int64_t{longest} + 1 > 8192)
        chunk = 1;
    float *out[2] = {out_l, out_r};
    for (int32_t d = 0; d < n; d += chunk) {
        const int32_t len = std::min(chunk, n - d);
        for (int c = 0; c < 2; ++c) {
            delay_ring<8192> &Y = line[c];
            channel_state &s = state[c];
            float Q[kMaxBlock];
            for (int32_t k = 0; k < len; ++k) {
                const int32_t i = d + k;
                // Unsigned arithmetic lets the position wrap below zero; 2^32 is a multiple of
                // 8192, so the place in the line stays right.
                const uint32_t pos = counter + static_cast<uint32_t>(i) - static_cast<uint32_t>(j[c][i]);
                Q[k] = round24(fmadd(frac[c][i], Y[pos - 1] - Y[pos], Y[pos]));
            }
            for (int32_t k = 0; k < len; ++k) {
                const int32_t i = d + k;
                const float A = round24(fmadd(p.damping_gain[c], Q[k], -s.damping));
                // A and B together form a one-pole low-pass: B = (1 - damping) * previous B +
                // damping * damping_gain * Q.
                const float B = round24(fmadd(p.damping[c], A, s.damping));
                const float g = G[c][i];
                // First-order all-pass, C = g * (B + previous C) - previous B. It needs s.damping
                // to hold the previous B still, which is why the state is stored only at the end
                // of the loop.
                const float C = round24(fmadd(g, B, g * s.all_pass) - s.damping);
                const float D = mac(p.out_b1[c], s.all_pass, p.out_b0[c], C, p.out_f[c], s.output);
                // Feedback takes the output section's value from the previous sample, as s.output
                // is not yet replaced by D.
                const float E = mac(p.delay_gain[c], e[c][i], p.feedback[c], s.output);
                // Soft saturation with a sign flip, F = -(2E - E|E|). E = 0.5 gives -0.75 and E =
                // 1 gives -1, where the curve has flattened out.
                const float F = round24(fmadd(std::fabs(E), E, -2.0f * E));
                Y[counter + static_cast<uint32_t>(i)] = round_delay_word(F);
                // The dry part is the equalized input e, not the raw input.
                out[c][i] = mac(p.wet, D, p.dry, e[c][i]);
                s.damping = B;
                s.all_pass = C;
                s.output = D;
            }
        }
    }
    counter += static_cast<uint32_t>(n);
}

// The parameters stay loaded. Zeroing the channel state also sets table_last to 0 and lets the
// smoothed sweep start from 0.
void v_flanger_flow::reset()
{
    line[0].clear();
    line[1].clear();
    eq[0].clear_history();
    eq[1].clear_history();
    std::memset(state, 0, sizeof state);
    phase = 0;
    counter = 0;
}

void decode_effect(const effect_block &b, v_flanger_params &p, effect_result &result)
{
    read_effect_parameters(b, result);
    const flash_image &f = b.flash;
    const record_words w = effect_record(b);
    p.input_gain[0] = w.q(4);
    p.input_gain[1] = w.q(17);
    for (int c = 0; c < 2; ++c) {
        // The right channel's filter words lie 13 after the left's: a_b0 is word 7 on the left and
        // word 20 on the right.
        const int o = 13 * c;
        p.a_b0[c] = 2 * w.q(7 + o);
        p.a_b1[c] = 2 * w.q(6 + o);
        p.a_f[c] = 2 * w.q(5 + o);
        p.b_b0[c] = 4 * w.q(10 + o);
        p.b_b1[c] = 4 * w.q(9 + o);
        p.b_b2[c] = 4 * w.q(8 + o);
        p.b_c1[c] = 4 * w.q(11 + o);
        p.b_c2[c] = 4 * w.q(12 + o);
        p.c_b0[c] = 16 * w.q(15 + o);
        p.c_b1[c] = 16 * w.q(14 + o);
        p.c_f[c] = 16 * w.q(13 + o);
    }
    p.rate_factor = w.q(2);
    p.rate_scale = w.q(16);
    p.r_phase_offset = w.q(33);
    p.sweep_offset[0] = w.q(31);
    p.sweep_offset[1] = w.q(37);
    p.sweep_depth[0] = w.q(36);
    p.sweep_depth[1] = w.q(44);
    p.smoothing = w.q(45);
    p.table_offset = w.s(49);
    p.table_base[0] = w.u(96 + 20);
    p.table_base[1] = w.u(96 + 23);
    p.table_depth = w.s(55);
    p.delay_scale[0] = w.s(0);
    p.delay_scale[1] = w.s(1);
    p.damping_gain[0] = w.q(54);
    p.damping_gain[1] = w.q(60);
    p.damping[0] = w.q(66);
    p.damping[1] = w.q(67);
    p.all_pass_depth[0] = w.q(64);
    p.all_pass_depth[1] = w.q(65);
    p.feedback[0] = w.q(42);
    p.feedback[1] = w.q(63);
    p.delay_gain[0] = w.q(41);
    p.delay_gain[1] = w.q(62);
    p.out_b0[0] = w.q(75);
    p.out_b1[0] = w.q(74);
    p.out_f[0] = w.q(73);
    p.out_b0[1] = w.q(79);
    p.out_b1[1] = w.q(78);
    p.out_f[1] = w.q(77);
    p.all_pass_offset = w.q(61);
    p.wet = 4 * w.q(91);
    p.dry = 4 * w.q(92);
    // Other algorithms run on the record words alone. For 51 the input gains, sweep offsets, delay
    // scales, damping gains and delay gains still come from the record, so the reads above must
    // come first.
    if (b.algorithm != 51)
        return;

    // The delay-time curve, into the block's own region of the aux memory.
    const uint32_t base = table_base_of(b);
    for (int32_t j = 0; j < 2144; ++j)
        put_table_word(result, int64_t{base} - result.table_base + j, f.s16(flash_map::kFlangerCurve + 2 * int64_t{j}));
    const int64_t p1 = b.p(1), p2 = b.p(2), p3 = b.p(3);
    p.rate_factor = f.s16(flash_map::kFlangerRateFactors + 2 * p1) * 0x1p-15f;
    // When p3 is 2 or more the sweep depth is 0, so the target is 0 and the table position settles
    // towards table_offset.
    p.rate_scale = p3 < 2 ? 64 * 0x1p-15f : p3 == 2 ? 512 * 0x1p-15f : 0.0f;
    p.sweep_depth[0] = p.sweep_depth[1] = p3 < 2 ? 32767 * 0x1p-15f : 0.0f;
    int32_t s;
    if (p3 == 0) {
        s = 32767;
    } else if (p3 == 2) {
        if (p1 == 127) {
            s = 412;
        } else {
            // Exponential curve: the shift halves the table value about every 13.5 steps of k and
            // the table covers the part between. p1 = 100 gives k = 27, byte offset 4104 & 0x7F8 =
            // 8 and shift 2052 >> 10 = 2.
            const int64_t k = 127 - p1;
            const int32_t h = f.s16(flash_map::kFlangerSweep + ((152 * k) & 0x7F8));
            int64_t shift = (76 * k) >> 10;
            shift = shift < 0 ? 0 : shift > 31 ? 31 : shift;
            s = wrap16(sat_i64(412.0 * double(h >> shift) / 32768.0));
            // A smoothing of 0 would stop the sweep from moving, so the smallest step is 1.
            if (s == 0 || s == 1)
                s = 1;
        }
    } else {
        s = f.s16(flash_map::kFlangerRateSteps + 2 * p1);
    }
    p.smoothing = s * 0x1p-15f;
    p.table_depth = static_cast<int16_t>(static_cast<uint32_t>(4 * p2));
    // A sweep of -1 to 1 covers the entries 8 * p4 to 8 * (p4 + p2). With p2 = 50 and p4 = 10 that
    // is 80 to 480.
    p.table_offset = static_cast<int16_t>(static_cast<uint32_t>(4 * p2 + 8 * int64_t{b.p(4)}));
    p.r_phase_offset = f.s16(flash_map::kFlangerPhaseOffsets + 2 * int64_t{b.p(14)}) * 0x1p-15f;
    p.all_pass_offset = f.s16(flash_map::kFlangerAllPassOffsets + 2 * int64_t{b.p(16)}) * 0x1p-15f;
    const int32_t apd = (int32_t{f.s16(flash_map::kFlangerAllPassDepths + 2 * int64_t{b.p(16)})} *
                         f.s16(flash_map::kFlangerScale + 2 * p2)) >>
                        15;
    p.all_pass_depth[0] = p.all_pass_depth[1] = static_cast<int16_t>(static_cast<uint32_t>(apd)) * 0x1p-15f;
    const int64_t p5 = b.p(5);
    // p5 = 100 is the centre and the distance from it sets the strength: 130 and 70 read the same
    // entry 30, the second with negative sign.
    const float fb = p5 >= 100 ? f.s16(flash_map::kFlangerScale + 2 * (p5 - 100)) * 0x1p-15f
                               : -(f.s16(flash_map::kFlangerScale + 2 * (100 - p5)) * 0x1p-15f);
    p.feedback[0] = p.feedback[1] = fb;
    p.damping[0] = p.damping[1] = f.s16(flash_map::kFlangerScale + 2 * (100 + int64_t{b.p(15)})) * 0x1p-15f;
    p.table_base[0] = p.table_base[1] = static_cast<int32_t>(base);
    first_pair(p.a_b0, p.a_b1, p.a_f, f, 2, 1, b.p(6), b.p(7));
    first_pair(p.c_b0, p.c_b1, p.c_f, f, 3, 4, b.p(8), b.p(9));
    const section_codes B = quantize_second_order(f, 10, 2, b.p(11), b.p(12) & 0xFF, b.p(13) & 0xFF);
    for (int c = 0; c < 2; ++c) {
        p.b_b0[c] = code_value(B.b0, 2);
        p.b_b1[c] = code_value(B.b1, 2);
        p.b_b2[c] = code_value(B.b2, 2);
        p.b_c1[c] = code_value(B.c1, 2);
        p.b_c2[c] = code_value(B.c2, 2);
    }
    first_pair(p.out_b0, p.out_b1, p.out_f, f, 1, 0, 10, 60);
    const int64_t i = dry_wet_index(b, b.p(10));
    // The dry gain reads the same curve backwards, entry 128 - i against entry i, so both are
    // equal at i = 64.
    const int32_t T_dry = f.s16(flash_map::kDryWetCurve + 256 - 2 * i), T_wet = f.s16(flash_map::kDryWetCurve + 2 * i);
    p.dry = 4.0f * static_cast<float>(T_dry >> 1) * 0x1p-15f;
    // An output level of 64 leaves the wet gain unchanged because of the shift by 6. The sign is
    // applied before the value is narrowed to 16 bits.
    int32_t raw = ((T_wet >> 1) * int32_t{output_level(b)}) >> 6;
    if (b.param14_latch < 100)
        raw = -raw;
    p.wet = 4.0f * static_cast<int16_t>(static_cast<uint32_t>(raw)) * 0x1p-15f;
}

NATIVE_FX_KERNEL_BUILDS(v_flanger_flow);

} // namespace zez2000::native_fx
