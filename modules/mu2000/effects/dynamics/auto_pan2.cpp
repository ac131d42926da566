/*
 * Equalises the input, writes it to two delay rings and reads each output back with a gain, and in
 * some modes a delay, that follows a periodic curve. decode_effect fills the parameters, apply
 * derives the block limit from their delays, and kernel makes three passes over a chunk: fill the
 * rings, build both curves, read the outputs. Ring position, phase, filter memories and the last
 * curve values carry over, so chunks must arrive in order.
 */
#include "modules/mu2000/effects/dynamics/auto_pan2.h"

#include <cmath>
#include <cstring>

#include "modules/mu2000/effects/distortion/distortion.h"
#include "modules/mu2000/effects/distortion/distortion_decode.h"
#include "modules/mu2000/effects/framework/aux_read.h"
#include "modules/mu2000/effects/framework/decode_util.h"
#include "modules/mu2000/effects/framework/kernel_builds.h"

namespace zez2000::native_fx {

namespace {

constexpr float kTop15 = 32767 * 0x1p-15f;

// Clamps to 0..32767/32768. A NaN fails the first comparison and comes out as 0.
float limit15(float u) { return u > 0.0f ? (u < kTop15 ? u : kTop15) : 0.0f; }

} // namespace

// One failing channel is enough to cut the block to single samples. The kernel fills the rings for
// a whole chunk before reading: with 64 samples and a delay of 8190, the first read would land on
// slot counter + 2, which this chunk has already overwritten.
void auto_pan2_flow::apply(const auto_pan2_params &p)
{
    params = p;
    block_ = kMaxBlock;
    for (int c = 0; c < 2; ++c) {
        const int64_t d = p.base_delay[c] > 1 ? p.base_delay[c] : 1;
        // The curve stays in [0, 1); the swept read also takes the sample before.
        if (!chunk_safe(reach_of(d, p.sweep_depth[c]), kMaxBlock, 8192, false))
            block_ = 1;
    }
}

void auto_pan2_flow::kernel(const float *in_l, const float *in_r, const float *const[6], const float *aux, float *out_l,
                            float *out_r, int32_t n)
{
    if (n <= 0)
        return;
    const auto_pan2_params &p = params;
    const float *in[2] = {in_l, in_r};
    float X[2][kMaxBlock];
    for (int c = 0; c < 2; ++c)
        for (int32_t i = 0; i < n; ++i)
            X[c][i] = round24(p.in_gain[c] * in[c][i]);
    for (int c = 0; c < 2; ++c) {
        run_first_order3(p.low_shelf[c], low_state[c], X[c], n);
        run_biquad(p.peaking[c], peak_state[c], X[c], n);
        run_first_order3(p.high_shelf[c], high_state[c], X[c], n);
    }
    // Ring 0 gets a weighted mix of both channels, ring 1 the right channel only. Filling them
    // ahead of the reads is possible because no output is fed back.
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t at = counter + static_cast<uint32_t>(i);
        line[0][at] = round_delay_word(mac(p.first_line_weight[1], X[1][i], p.first_line_weight[0], X[0][i]));
        line[1][at] = round_delay_word(round24(p.second_line_weight * X[1][i]));
    }

    const double step = (double(p.lfo_step) + double(p.lfo_fine_step)) * 8388608.0;
    float centre[4];
    for (int k = 0; k < 4; ++k)
        centre[k] = static_cast<float>(p.table_centre[k]);
    // Slot 0 holds the previous chunk's last value and sample i fills slot i + 1. The outputs read
    // slot i, so each uses the curve of the sample before it, across chunk borders too.
    float G[2][kMaxBlock + 1];
    G[0][0] = last_curve[0];
    G[1][0] = last_curve[1];
    for (int32_t i = 0; i < n; ++i) {
        const float P = static_cast<float>(phase) * 0x1p-23f;
        phase = next_phase(phase, step);
        float V[4];
        for (int k = 0; k < 4; ++k)
            V[k] = round24(aux_interp(aux, fmadd(p.half_width, wrap_unit(P - p.phase_offset[k]), centre[k])));
        for (int c = 0; c < 2; ++c) {
            const float S = mac(p.second_weight, V[2 + c], p.first_weight, V[c]);
            const float T = fmadd(p.curve_scale[c], S, p.curve_offset[c]);
            const float B = T > 0.0f ? (T < kTop24 ? T : kTop24) : 0.0f;
            // The gain acts twice with a clamp after each: a gain of 1.5 takes 0.4 to 0.6 and then
            // 0.9, but 0.5 to 0.75 and then the ceiling.
            G[c][i + 1] = limit15(p.curve_gain * limit15(p.curve_gain * B));
        }
    }
    last_curve[0] = G[0][n];
    last_curve[1] = G[1][n];

    float *out[2] = {out_l, out_r};
    for (int c = 0; c < 2; ++c) {
        const delay_ring<8192> &Y = line[c == 1 && p.stereo_input != 0 ? 1 : 0];
        const uint32_t d = static_cast<uint32_t>(p.base_delay[c] > 1 ? p.base_delay[c] : 1);
        for (int32_t i = 0; i < n; ++i) {
            const float g = G[c][i];
            const uint32_t at = counter + static_cast<uint32_t>(i) - d;
            float Q;
            if (p.sweep_depth[c] == 0) {
                Q = round24(Y[at]);
            } else {
                // Splits the sweep into whole and fractional samples: depth 64 and curve 0.3 give
                // 19.2, so the read goes 19 samples further back and takes 0.2 of the sample
                // before that.
                const float M = p.sweep_depth[c] * g;
                const float j = std::floor(M);
                const uint32_t r = at - static_cast<uint32_t>(sat_i32(j));
                const float a = Y[r], b = Y[r - 1];
                Q = round24(fmadd(M - j, b - a, a));
            }
            // The gain is 1 + amp_depth * g: a depth of -0.5 with g at 0.8 leaves 0.6 of the
            // delayed sample.
            out[c][i] = round24(p.level[c] * round24(fmadd(p.amp_depth[c] * g, Q, Q)));
        }
    }
    counter += static_cast<uint32_t>(n);
}

// Clears the signal history but keeps params and block_, so the effect can run on without a new
// apply.
void auto_pan2_flow::reset()
{
    line[0].clear();
    line[1].clear();
    std::memset(low_state, 0, sizeof low_state);
    std::memset(high_state, 0, sizeof high_state);
    std::memset(peak_state, 0, sizeof peak_state);
    last_curve[0] = last_curve[1] = 0;
    phase = 0;
    counter = 0;
}

namespace {

constexpr int64_t kWaveCopy[4] = {0, 0x404, 0x808, 0xC0C};

struct phase_pair {
    float l, r;
};
constexpr float kSixth = 0.6666259765625f, kHalfQ = 16383 * 0x1p-15f;

} // namespace

// Fills every field from the record first, then for algorithm 57 replaces most of them with values
// computed from the effect parameters. in_gain and half_width keep their record values in both
// cases.
void decode_effect(const effect_block &b, auto_pan2_params &p, effect_result &result)
{
    read_effect_parameters(b, result);
    const flash_image &f = b.flash;
    const record_words w = effect_record(b);
    for (int c = 0; c < 2; ++c) {
        const int o = 18 * c;
        p.in_gain[c] = 2 * w.q(1 + o);
        p.low_shelf[c][0] = 2 * w.q(6 + o);
        p.low_shelf[c][1] = 2 * w.q(2 + o);
        p.low_shelf[c][2] = 2 * w.q(4 + o);
        const int peak[5] = {11, 7, 8, 9, 10};
        for (int k = 0; k < 5; ++k)
            p.peaking[c][k] = 4 * w.q(peak[k] + o);
        p.high_shelf[c][0] = 16 * w.q(16 + o);
        p.high_shelf[c][1] = 16 * w.q(12 + o);
        p.high_shelf[c][2] = 16 * w.q(14 + o);
        p.sweep_depth[c] = w.s(0 + o);
    }
    p.lfo_step = w.q(59);
    p.lfo_fine_step = w.q(58) * 0x1p-15f;
    const int offsets[4] = {35, 41, 47, 53};
    for (int k = 0; k < 4; ++k) {
        p.phase_offset[k] = w.q(offsets[k]);
        p.table_centre[k] = w.u(96 + 14 + 2 * k);
    }
    p.half_width = w.s(39);
    p.first_weight = w.q(69);
    p.second_weight = w.q(70);
    p.curve_scale[0] = 2 * w.q(73);
    p.curve_scale[1] = 2 * w.q(75);
    p.curve_offset[0] = w.q(74);
    p.curve_offset[1] = w.q(76);
    p.curve_gain = 16 * w.q(78);
    p.amp_depth[0] = w.q(84);
    p.amp_depth[1] = w.q(85);
    const int32_t u7 = w.u(96 + 7), u23 = w.u(96 + 23), u29 = w.u(96 + 29);
    // Differences are taken modulo 65536, so 5 - 65530 gives 11. The right output takes the
    // shorter of its two candidate delays, and stereo_input is set when that is the second one.
    const int32_t right_first = (u7 - u23) & 0xFFFF, right_second = (u7 - u29) & 0xFFFF;
    p.base_delay[0] = (w.u(96 + 1) - u23) & 0xFFFF;
    p.base_delay[1] = right_second < right_first ? right_second : right_first;
    p.stereo_input = right_first > right_second ? 1 : 0;
    p.first_line_weight[0] = w.q(66);
    p.first_line_weight[1] = w.q(65);
    p.second_line_weight = w.q(83);
    p.level[0] = 4 * w.q(91);
    p.level[1] = 4 * w.q(93);
    if (b.algorithm != 57)
        return;

    // Each wave is stored twice, once per channel phase, as 1025 points. The centres set below
    // point at entry 512 of each copy.
    for (int k = 0; k <= 1024; ++k) {
        const int16_t first = f.s16(flash_map::kAutoPanFirstWave + 2 * int64_t{k}),
                      second = f.s16(flash_map::kAutoPanSecondWave + 2 * int64_t{k});
        put_table_word(result, kWaveCopy[0] + k, first);
        put_table_word(result, kWaveCopy[1] + k, first);
        put_table_word(result, kWaveCopy[2] + k, second);
        put_table_word(result, kWaveCopy[3] + k, second);
    }
    for (int k = 0; k < 4; ++k)
        p.table_centre[k] = static_cast<int32_t>(result.table_base + static_cast<uint32_t>(kWaveCopy[k] + 0x200));
    // The step is split at bit 15: W = 65536 gives a coarse step of 2/32768, or 512 phase counts a
    // sample, and no fine part.
    const uint32_t W = f.u32(flash_map::kAutoPanSteps + 4 * int64_t{b.p(1)});
    p.lfo_step = static_cast<int16_t>((W >> 15) & 0xFFFF) * 0x1p-15f;
    p.lfo_fine_step = static_cast<float>(W & 0x7FFF) * 0x1p-30f;
    const uint32_t p4 = b.p(4);
    // The phase runs over 2 units, from -1 to 1, so offsets about 1 apart put the channels half a
    // turn apart, 1/3 apart a sixth of a turn and 0.5 apart a quarter.
    constexpr phase_pair kPhases[5] = {
        {kTop15, 0.0f}, {kSixth, kTop15}, {kTop15, kSixth}, {kHalfQ, kTop15}, {kTop15, kHalfQ}};
    const phase_pair ph = kPhases[p4 <= 4 ? p4 : 0];
    p.phase_offset[0] = p.phase_offset[2] = ph.l;
    p.phase_offset[1] = p.phase_offset[3] = ph.r;
    const int64_t p5 = b.p(5);
    if (p4 <= 4) {
        // p5 = 0 gives a gain of 1, 64 gives 1.5 and 127 about 1.99. The weight just under 0.5 and
        // the scale just under 2 cancel, so the second wave reaches the gain stage nearly
        // unchanged.
        p.curve_gain = 16.0f * s16_q15(16 * p5 + 2048);
        p.first_weight = 0;
        p.second_weight = kHalfQ;
        p.curve_scale[0] = p.curve_scale[1] = 65534 * 0x1p-15f;
        p.curve_offset[0] = p.curve_offset[1] = 0;
    } else {
        const int64_t H = f.u16(flash_map::kAutoPanCurveGains + 2 * p5);
        p.curve_gain = 16.0f * s16_q15((H << 5) + 2730);
        p.curve_scale[0] = p.curve_scale[1] = 0.9375f;
        p.curve_offset[0] = p.curve_offset[1] = -0.4375f;
        // With a non-zero unit and a latch other than 1, both weights stay as the record gave
        // them.
        if (b.unit_number == 0) {
            p.first_weight = kTop15;
            p.second_weight = 0;
        } else if (b.auto_pan_latch == 1) {
            p.first_weight = 0;
            p.second_weight = kHalfQ;
        }
    }
    const int32_t s = static_cast<int8_t>(static_cast<uint8_t>(b.p(2)));
    // 127 gives a depth of -1, so the output fades to almost nothing where the curve nears 1; 64
    // gives about -0.504.
    p.amp_depth[0] = p.amp_depth[1] = s16_q15((-s * 32768) / 127);
    const int64_t bits = (b.p(3) >> 2) & 0x3F;
    // The two lowest bits of p3 are dropped: 64 becomes 16 and then a sweep of 64 samples, and the
    // largest code, 63, gives 253.
    const float sweep = (p4 == 3 || p4 == 4) ? static_cast<float>((bits * 512 * 33027) >> 22) : 0.0f;
    p.sweep_depth[0] = p.sweep_depth[1] = sweep;
    p.base_delay[0] = p.base_delay[1] = 1;
    p.level[0] = p.level[1] = 4.0f * s16_q15((int64_t{output_level(b)} * 16383) >> 6);
    float peak[5], low[5], high[5];
    set_section(peak, f, 10, 2, b.p(11), b.p(12) & 0xFF, b.p(13) & 0xFF);
    set_section(low, f, 2, 1, b.p(6), b.p(7) & 0xFF, 0);
    set_section(high, f, 3, 4, b.p(8), b.p(9) & 0xFF, 0);
    for (int c = 0; c < 2; ++c) {
        std::memcpy(p.peaking[c], peak, sizeof peak);
        p.low_shelf[c][0] = low[0];
        p.low_shelf[c][1] = low[1];
        // The first-order sections use only b0, b1 and c1 of the five values, so slots 2 and 4 are
        // left out.
        p.low_shelf[c][2] = low[3];
        p.high_shelf[c][0] = high[0];
        p.high_shelf[c][1] = high[1];
        p.high_shelf[c][2] = high[3];
    }
    const bool stereo = b.p(15) != 0;
    p.stereo_input = stereo ? 1 : 0;
    // In stereo, ring 0 holds L and ring 1 holds R. Otherwise ring 0 holds half of each and both
    // outputs read it, while ring 1 is filled with silence.
    p.second_line_weight = stereo ? kTop15 : 0.0f;
    p.first_line_weight[0] = stereo ? kTop15 : 0.5f;
    p.first_line_weight[1] = stereo ? 0.0f : 0.5f;
}

NATIVE_FX_KERNEL_BUILDS(auto_pan2_flow);

} // namespace zez2000::native_fx
