// Internal type 5: distortion. A main path (both inputs) and a side path (the left input),
// a level detector driving a gain curve, a gain-dependent polynomial on both paths, a
// multi-stage clipper on the main path, three equaliser sections and a one-sample-late dry
// mix. The gain curve and the clipper are shared with other distortion types.
#pragma once

#include "modules/mu2000/effects/framework/effect_flow.h"
#include "modules/mu2000/effects/framework/sections.h"

namespace zez2000::native_fx {

// The gain computer's piecewise-linear curve with its smoother.
struct distortion_shaper {
    float ramp_offset[8];
    float slope[8];
    float base;
    float smooth_a, smooth_b;
    float feedback;
};
// One sample through the clipper with Lead gain stages before the four tapped ones: the tap
// sum, not yet rounded. The first tap weighs the last lead stage, the others the tapped stages.
template <int Lead> inline float clipper_sum(const float *gains, const float weights[5], float x)
{
    for (int s = 0; s < Lead; ++s)
        x = round24(gains[s] * x);
    float acc = weights[0] * x;
    for (int s = 0; s < 4; ++s) {
        x = round24(gains[Lead + s] * x);
        acc = fmadd(weights[1 + s], x, acc);
    }
    return acc;
}

// state: last curve value, the one before it, last output.
inline void distortion_shaper_kernel(const distortion_shaper &r, float state[3], const float *in, float *out, int32_t n)
{
    if (n <= 0)
        return;
    float c1 = state[0], c2 = state[1], y1 = state[2];
    // The curve values first, segment by segment over the block (each sample's sum in the
    // order of the segments), then the smoother sample by sample.
    float curve[kMaxBlock];
    for (int32_t at = 0; at < n; at += kMaxBlock) {
        const int32_t m = n - at < kMaxBlock ? n - at : kMaxBlock;
        for (int32_t i = 0; i < m; ++i)
            curve[i] = r.base;
        for (int k = 0; k < 8; ++k)
            for (int32_t i = 0; i < m; ++i)
                curve[i] = fmadd(r.slope[k], clamp_unit(in[at + i] + r.ramp_offset[k]), curve[i]);
        for (int32_t j = 0; j < m; ++j) {
            const int32_t i = at + j;
            const float c = clamp_unit(curve[j]);
            const float d = fmadd(r.smooth_a, c1, r.smooth_b * c2);
            y1 = round24(fmadd(r.feedback, y1, d));
            out[i] = y1;
            c2 = c1;
            c1 = c;
        }
    }
    state[0] = c1;
    state[1] = c2;
    state[2] = y1;
}

// The multi-stage clipper: eight stage gains, five tap weights. Stage by stage over the block
// in lanes of four, each sample's arithmetic that of clipper_sum<4>.
inline void distortion_kernel(const float g[8], const float w[5], const float *in, float *out, int32_t n)
{
    constexpr int kLanes = kMaxBlock / 4;
    f4 x[kLanes], acc[kLanes];
    int32_t at = 0;
    for (; at + 4 <= n; at += 4 * kLanes) {
        const int m = (n - at) / 4 < kLanes ? (n - at) / 4 : kLanes;
        for (int j = 0; j < m; ++j)
            std::memcpy(&x[j], in + at + 4 * j, sizeof(f4));
        for (int s = 0; s < 4; ++s)
            for (int j = 0; j < m; ++j)
                x[j] = round24(splat4(g[s]) * x[j]);
        for (int j = 0; j < m; ++j)
            acc[j] = splat4(w[0]) * x[j];
        for (int s = 0; s < 4; ++s)
            for (int j = 0; j < m; ++j) {
                x[j] = round24(splat4(g[4 + s]) * x[j]);
                acc[j] = fma_by_lane::fma(splat4(w[1 + s]), x[j], acc[j]);
            }
        for (int j = 0; j < m; ++j) {
            const f4 y = round24(acc[j]);
            std::memcpy(out + at + 4 * j, &y, sizeof(f4));
        }
        if (m < kLanes) {
            at += 4 * m;
            break;
        }
    }
    for (; at < n; ++at)
        out[at] = round24(clipper_sum<4>(g, w, in[at]));
}

struct distortion_params {
    float main_gain_r, main_gain_l, side_gain_l;
    float main_pre_eq[5], side_pre_eq[5];
    float main_level, side_level;
    float detect_main, detect_side;
    float hold_decay, smooth_keep, smooth_hold;
    float curve_gain;
    distortion_shaper shaper;
    float main_poly[3], side_poly[3];
    float main_tone[3], side_tone[3];
    float clip_gains[8], clip_weights[5];
    float post_gain;
    float post_eq_a[5], post_eq_b[5], post_eq_c[5];
    float wet_to_first, wet_to_second, side_to_second;
    float dry_to_first, dry_to_second;
    int32_t swap_outputs;
};

void decode_effect(const effect_block &block, distortion_params &p, effect_result &result);

class distortion_flow {
public:
    static constexpr bool kChunked = false;
    void apply(const distortion_params &p);
    void kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *aux, float *out_l,
                float *out_r, int32_t n);
    void reset();
    // Four instances at once, one lane each, each with its kernel's results; F gives the
    // lanes' fused multiply-add (framework/lanes.h).
    template <class F = fma_by_lane>
    static void kernel4(distortion_flow *const f[4], const float *const in_l[4], const float *const in_r[4],
                        float *const out_l[4], float *const out_r[4], int32_t n);
    static constexpr bool kReadsControls = false;
    // Whether a block is silent into an empty flow; then rest gives its zeros, and only the
    // gain computer moves (its state, on zeros, settles to a fixed point, after which nothing
    // moves).
    bool can_rest(const float *in_l, const float *in_r, int32_t n) const;
    void rest(const float *in_l, const float *in_r, float *out_l, float *out_r, int32_t n);
    bool full_blocks = false; // every block through the whole kernel (rest's twin)
    bool unit_lanes = false;  // kernel4 on the unit grid only (the scaled grid's twin)
    // kernel4's gain curve and clipper four lanes wide where they could take eight (the wide
    // stages' twin; read of the first of the four flows).
    bool narrow_lanes = false;
    // Whether four flows run on the scaled grid (framework/lanes.h): each record scalable, the
    // gain computer's curve values multiples of 2^-60 (as the kernels leave them with such a
    // record), so that no value in the lanes is subnormal or overflows either way.
    static bool scaled_ok(const distortion_flow *const f[4]);

    distortion_params params{};
    float main_pre_state[4] = {}, side_pre_state[4] = {};
    float post_state[3][4] = {};
    float main_tone_state[2] = {}, side_tone_state[2] = {};
    float shaper_state[3] = {};
    float hold = 0, smooth = 0;
    float main_last = 0, side_last = 0, left_last = 0, right_last = 0;
    bool finite = true; // every float parameter finite: zeros in give zeros out
    // Every float parameter a multiple of 2^-30 below 2^30 in size.
    bool scalable = false;

private:
    bool empty() const;
    template <class F, class G>
    static void lanes4(distortion_flow *const f[4], const float *const in_l[4], const float *const in_r[4],
                       float *const out_l[4], float *const out_r[4], int32_t n);
};

using distortion = effect_flow_of<distortion_flow, distortion_params>;

} // namespace zez2000::native_fx
