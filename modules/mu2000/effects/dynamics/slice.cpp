/*
 * Chops the equalised input with a looping gate pattern, pans the pieces between two paths, shapes
 * their level and adds the dry signal. One phase drives four table reads: the pattern, the pan,
 * the level shape and a shifted second copy of the pattern. decode_effect writes those tables and
 * fills the params, which apply stores before kernel runs. The phase and filter states carry over
 * between blocks, and reset sends the phase back to 0.
 */
#include "modules/mu2000/effects/dynamics/slice.h"

#include <cmath>
#include <cstring>

#include "modules/mu2000/effects/distortion/auto_wah.h"
#include "modules/mu2000/effects/distortion/distortion.h"
#include "modules/mu2000/effects/framework/aux_read.h"
#include "modules/mu2000/effects/framework/decode_util.h"
#include "modules/mu2000/effects/framework/kernel_builds.h"

namespace zez2000::native_fx {

void slice_flow::kernel(const float *in_l, const float *in_r, const float *const[6], const float *aux, float *out_l,
                        float *out_r, int32_t n)
{
    if (n <= 0)
        return;
    const slice_params &p = params;
    const float *in[2] = {in_l, in_r};
    const double step = 8388608.0 * double(p.phase_step);
    const float centre[4] = {static_cast<float>(p.table_centre[0]), static_cast<float>(p.table_centre[1]),
                             static_cast<float>(p.table_centre[2]), static_cast<float>(p.table_centre[3])};
    for (int32_t i = 0; i < n; ++i) {
        float x[2];
        for (int c = 0; c < 2; ++c) {
            const float a = round24(p.in_gain[c] * in[c][i]);
            const float lo[3] = {p.low_b0[c], p.low_b1[c], p.low_a1[c]};
            const float hi[3] = {p.high_b0[c], p.high_b1[c], p.high_a1[c]};
            x[c] = round24(p.eq_gain[c] * first_order_step(hi, high_state[c], first_order_step(lo, low_state[c], a)));
        }
        // The phase is read before it advances, so the first sample after a reset reads the first
        // two tables exactly at their centres.
        const float ph = static_cast<float>(phase) * 0x1p-23f;
        phase = next_phase(phase, step);
        const float J = round24(aux_interp(aux, fmadd(p.table_span, ph, centre[0]))) * p.pattern_scale;
        const float W = round24(aux_interp(aux, fmadd(p.table_span, ph, centre[1]))) * p.pan_scale;
        // The two path weights always add up to pan_total, so what one path gains the other loses.
        const float V = p.pan_total - W;
        const float m = round24(aux_interp(aux, fmadd(p.table_span, wrap_unit(ph - p.shape_offset), centre[2])));
        const float r = round24(aux_interp(aux, fmadd(p.table_span, wrap_unit(ph - p.pattern_offset), centre[3])));
        const float amp = round24(fmadd(p.amp_depth, m, p.amp_base));
        // The sum of the pattern and its shifted copy is clamped before gate_floor is added, so
        // the floor lifts the closed gate without using up the clamp range.
        const float gate = round24(p.gate_floor + clamp_unit(fmadd(p.pattern_mix, r, round24(J))));
        const float g0[3] = {p.gate_b0[0], p.gate_b1[0], p.gate_a1[0]};
        const float g1[3] = {p.gate_b0[1], p.gate_b1[1], p.gate_a1[1]};
        // Smoothing acts on the finished product of pan and gate, so steps from either are rounded
        // off before they reach the sound.
        const float s1 = first_order_step(g0, gate_state[0], round24(W * fl15(gate)));
        const float s2 = first_order_step(g1, gate_state[1], round24(V * fl15(gate)));
        const float s3 = first_order_step(p.amp_smooth, amp_state, amp);
        float *out[2] = {out_l, out_r};
        for (int c = 0; c < 2; ++c) {
            const float part2 = round24(fl15(s2) * x[c]), part1 = round24(fl15(s1) * x[c]);
            // The left output uses route gains 0 and 1, the right 2 and 3. Both parts come from
            // the channel's own input, so routing changes levels but never mixes left into right.
            const float g = c == 0 ? mac(p.route_gain[1], part2, p.route_gain[0], part1)
                                   : mac(p.route_gain[3], part2, p.route_gain[2], part1);
            float v = round24(fl15(s3) * g);
            // The gains are applied one by one with rounding after each; folding them into one
            // factor would change the result.
            v = round24(p.clip_gain1[c] * v);
            v = round24(p.clip_gain2[c] * v);
            v = round24(p.clip_out[c] * v);
            out[c][i] = round24(fmadd(p.dry_gain[c], x[c], p.wet_gain[c] * v));
        }
    }
}

void slice_flow::reset()
{
    std::memset(low_state, 0, sizeof low_state);
    std::memset(high_state, 0, sizeof high_state);
    std::memset(gate_state, 0, sizeof gate_state);
    amp_state[0] = amp_state[1] = 0;
    phase = 0;
}

namespace {

int64_t pattern_table(int64_t p1)
{
    // The tables lie in flash in the reverse order of p1: 11 takes the first, 8 to 10 the second,
    // 5 to 7 the third. A return of 0 tells decode_effect that p1 names no pattern.
    if (p1 >= 5 && p1 <= 7)
        return flash_map::kSlicePatterns + 2 * flash_map::kShapeTableBytes;
    if (p1 >= 8 && p1 <= 10)
        return flash_map::kSlicePatterns + flash_map::kShapeTableBytes;
    return p1 == 11 ? flash_map::kSlicePatterns : 0;
}

void copy_table(effect_result &r, const flash_image &f, int64_t source, int64_t at)
{
    // Copies 513 words, so entry 256 is the middle with 256 on both sides.
    for (int k = 0; k <= 512; ++k)
        put_table_word(r, at + k, f.s16(source + 2 * int64_t{k}));
}

} // namespace

void decode_effect(const effect_block &b, slice_params &p, effect_result &result)
{
    read_effect_parameters(b, result);
    const flash_image &f = b.flash;
    const record_words w = effect_record(b);
    p.in_gain[0] = 2 * w.q(43);
    p.in_gain[1] = 2 * w.q(54);
    for (int c = 0; c < 2; ++c) {
        const int o = 11 * c;
        p.low_b0[c] = 2 * w.q(46 + o);
        p.low_b1[c] = 2 * w.q(44 + o);
        p.low_a1[c] = 2 * w.q(45 + o);
        p.high_b0[c] = 4 * w.q(49 + o);
        p.high_b1[c] = 4 * w.q(47 + o);
        p.high_a1[c] = 4 * w.q(48 + o);
    }
    p.eq_gain[0] = 2 * w.q(65);
    p.eq_gain[1] = 2 * w.q(66);
    p.phase_step = w.q(19) * 0x1p-15f;
    p.table_span = w.s(0);
    p.table_centre[0] = w.u(97);
    p.table_centre[1] = w.u(99);
    p.table_centre[2] = w.u(101);
    p.table_centre[3] = w.u(103);
    p.shape_offset = w.q(8);
    p.pattern_offset = w.q(14);
    p.pan_scale = w.q(25);
    p.pan_total = w.q(32);
    p.amp_base = w.q(36);
    p.amp_depth = w.q(35);
    p.amp_smooth[0] = 2 * w.q(39);
    p.amp_smooth[1] = 2 * w.q(37);
    p.amp_smooth[2] = 2 * w.q(38);
    p.pattern_scale = w.q(40);
    p.pattern_mix = w.q(41);
    p.gate_floor = w.q(42);
    // These words sit between the shelf words of the two channels and share their stride of 11.
    for (int c = 0; c < 2; ++c) {
        const int o = 11 * c;
        p.gate_b0[c] = 2 * w.q(53 + o);
        p.gate_b1[c] = 2 * w.q(51 + o);
        p.gate_a1[c] = 2 * w.q(52 + o);
    }
    for (int k = 0; k < 4; ++k)
        p.route_gain[k] = 16 * w.q(18 + k);
    p.clip_gain1[0] = 16 * w.q(79);
    p.clip_gain1[1] = 16 * w.q(81);
    p.clip_gain2[0] = 16 * w.q(82);
    p.clip_gain2[1] = 16 * w.q(84);
    p.clip_out[0] = w.q(87);
    p.clip_out[1] = w.q(88);
    p.dry_gain[0] = 4 * w.q(93);
    p.dry_gain[1] = 4 * w.q(95);
    p.wet_gain[0] = 4 * w.q(92);
    p.wet_gain[1] = 4 * w.q(94);
    if (b.algorithm != 61)
        return;

    const int64_t o = int64_t{table_base_of(b)} - result.table_base;
    const int64_t p1 = b.p(1);
    int64_t pattern = pattern_table(p1);
    // When p1 names no pattern, the first word of the parameter row in the defaults table is tried
    // instead. The bounds on type_index guard the array lookup. If that fails too, both pattern
    // copies are skipped, but the pan and level shapes are still written.
    if (!pattern && b.type_index >= 0 && b.type_index < 32) {
        const flash_map::record_table_entry &e = flash_map::kRecordTables[record_set_of(b)][b.type_index];
        pattern = pattern_table(f.u16(int64_t{e.defaults} + 32 * int64_t{b.param_row}));
    }
    if (pattern) {
        copy_table(result, f, pattern, o);
        // The second copy feeds table read 3, the one shifted by pattern_offset.
        copy_table(result, f, pattern, o + 3072);
    }
    copy_table(result, f, flash_map::kSlicePanShapes + flash_map::kShapeTableBytes * int64_t{b.p(7)}, o + 1024);
    copy_table(result, f, flash_map::kSliceAmpShapes + flash_map::kShapeTableBytes * int64_t{b.p(3)}, o + 2048);
    for (int k = 0; k < 4; ++k)
        p.table_centre[k] = static_cast<int32_t>(result.table_base + 256 + 1024 * static_cast<uint32_t>(k));
    const int64_t p2 = b.p(2);
    const int64_t offsets = flash_map::kSliceOffsets + flash_map::kSliceOffsetRun * (p1 > 10 ? 0 : p1 >= 8 ? 1 : 2);
    // Values 0 to 49 and 50 upward use the same offsets with opposite sign of mix: p2 = 10 and p2
    // = 60 both take entry 10, but the first subtracts the shifted pattern and the second adds it.
    p.pattern_offset = f.s16(offsets + 2 * (p2 > 49 ? p2 - 50 : p2)) * 0x1p-15f;
    p.pattern_mix = p2 <= 49 ? -1.0f : 32767 * 0x1p-15f;
    p.gate_floor = f.s16(flash_map::kDryWetCurve + 2 * (int64_t{b.p(6)} + 1)) * 0x1p-15f;
    // A fixed step, so for this algorithm no parameter changes the speed of the pattern.
    p.phase_step = std::bit_cast<float>(0x37BE3600u);
    const uint16_t a = static_cast<uint16_t>(258 * b.p(4));
    p.amp_base = static_cast<int16_t>(a) * 0x1p-15f;
    // For values up to 0x7FFF the XOR gives 32767 - a, so base and depth trade off: p(4) = 0 gives
    // words 0 and 32767, p(4) = 64 gives 16512 and 16255.
    p.amp_depth = static_cast<int16_t>(a ^ 0x7FFF) * 0x1p-15f;
    p.shape_offset = f.s16(flash_map::kSliceShapePhase + 2 * int64_t{b.p(9)}) * 0x1p-15f;
    const int64_t p5 = b.p(5);
    // The curve is read from both ends: D5 at word 128 - p5 and W5 at word p5. Path 1 reaches the
    // left with D5 and the right with W5, and path 2 the other way round, so p5 sets how far the
    // paths cross over.
    const int32_t D5 = f.s16(flash_map::kDryWetCurve + 256 - 2 * p5), W5 = f.s16(flash_map::kDryWetCurve + 2 * p5);
    p.route_gain[0] = p.route_gain[3] = 16.0f * static_cast<float>(D5 >> 4) * 0x1p-15f;
    p.route_gain[1] = p.route_gain[2] = 16.0f * static_cast<float>(W5 >> 4) * 0x1p-15f;
    first_order_triple t;
    // One smoothing filter serves the level shape and both gate paths, so all three lag by the
    // same amount.
    quantize_first_order(t, f, 0, 1, 34, 64);
    p.amp_smooth[0] = t.b0;
    p.amp_smooth[1] = t.b1;
    p.amp_smooth[2] = t.f;
    for (int c = 0; c < 2; ++c) {
        p.gate_b0[c] = t.b0;
        p.gate_b1[c] = t.b1;
        p.gate_a1[c] = t.f;
    }
    const int64_t F = 241 * int64_t{b.p(8)} + 2160;
    const float clip = 16.0f * s16_q15(F);
    p.clip_gain1[0] = p.clip_gain1[1] = p.clip_gain2[0] = p.clip_gain2[1] = clip;
    // The output gain undoes the square of the drive, since clip is applied twice and 4665600 is
    // 2160 squared. p(8) = 0 gives F = 2160, a drive of about 1.05 and a ratio of 1; p(8) = 127
    // gives F = 32767, a drive of about 16 and a ratio of about 230. The product of the three
    // gains stays near 1.11 at both ends.
    const float ratio = static_cast<float>(double(F) * double(F)) / 4665600.0f;
    p.clip_out[0] = p.clip_out[1] = s16_q15(sat_i64(double(32767.0f / ratio)));
    first_pair(p.low_b0, p.low_b1, p.low_a1, f, 2, 1, b.p(13), b.p(14));
    first_pair(p.high_b0, p.high_b1, p.high_a1, f, 3, 2, b.p(15), b.p(16));
    const int64_t i = dry_wet_index(b, b.p(10));
    const dry_wet dw = dry_wet_from(f, flash_map::kDryWetCurve, i, output_level(b));
    p.dry_gain[0] = p.dry_gain[1] = dw.dry;
    p.wet_gain[0] = p.wet_gain[1] = dw.wet;
}

NATIVE_FX_KERNEL_BUILDS(slice_flow);

} // namespace zez2000::native_fx
