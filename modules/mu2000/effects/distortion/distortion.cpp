/*
 * Splits the input into a main and a side path, lets a level follower drive a gain curve that
 * bends both through a polynomial, clips the main path and mixes it with the side and dry signals
 * one sample late. kernel does this for one flow; kernel4 takes four flows at once through lanes4,
 * whose stages have to stay in step with kernel's. apply judges from the record whether a flow may
 * rest and whether it may use the scaled grid. When input and state are zero, rest replaces the
 * kernel and moves just the gain computer. The state members link one block to the next.
 */
#include "modules/mu2000/effects/distortion/distortion.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <type_traits>
#include <cstring>

#include "modules/mu2000/effects/framework/decode_util.h"
#include "modules/mu2000/effects/framework/dsp.h"
#include "modules/mu2000/effects/framework/kernel_builds.h"
#include "modules/mu2000/effects/framework/lanes.h"

namespace zez2000::native_fx {

#if VONTA_X86

namespace {

// Stages of lanes4 eight lanes wide (AVX2 and FMA, in the fused build): two samples of the
// four flows a vector, each lane's arithmetic that of the four-lane stage (the same min, max,
// conversions and fused multiply-adds in the same order).
using f8 = float __attribute__((vector_size(32)));
using i8 = int32_t __attribute__((vector_size(32)));

__attribute__((target("avx2,fma"))) inline f8 wide8(f4 v) { return __builtin_shufflevector(v, v, 0, 1, 2, 3, 0, 1, 2, 3); }

// Rounds to the 24-bit grid by truncation toward zero. On the unit grid 0.3 becomes 2516582 steps
// of 2^-23; on the scaled grid a step is already a whole number, so the two multiplications drop
// out. The limit has to precede the conversion, because a float outside the int32 range has no
// usable integer result. A NaN leaves the max as its second operand, here the lower limit.
template <class G> __attribute__((target("avx2,fma"))) inline f8 round8(f8 v)
{
    if constexpr (G::kUnit == 1.0f) {
        v = _mm256_min_ps(_mm256_max_ps(v, _mm256_set1_ps(-1.0f)), _mm256_set1_ps(kTop24));
        v = __builtin_convertvector(__builtin_convertvector(v * _mm256_set1_ps(8388608.0f), i8), f8);
        return v * _mm256_set1_ps(0x1p-23f);
    } else {
        v = _mm256_min_ps(_mm256_max_ps(v, _mm256_set1_ps(-8388608.0f)), _mm256_set1_ps(8388607.0f));
        return __builtin_convertvector(__builtin_convertvector(v, i8), f8);
    }
}

// The clipper, four vectors interleaved: wet[s] for s < n from the main path one sample late (sample s reads main[s - 1], sample 0
// main_d): the stages' gains cg, the tap weights cw, the post gain pg.
template <class G>
__attribute__((target("avx2,fma"), noinline)) void clip8(const f4 *main, f4 main_d, const f4 cg4[8], const f4 cw4[5],
                                                         f4 pg4, f4 *wet, int32_t n)
{
    f8 cg[8], cw[5];
    for (int s = 0; s < 8; ++s)
        cg[s] = wide8(cg4[s]);
    for (int s = 0; s < 5; ++s)
        cw[s] = wide8(cw4[s]);
    const f8 pg = wide8(pg4);
    // Samples at n and beyond read as zero, which lets the loop run in whole groups of eight. With
    // n = 5 the third vector holds samples 4 and 5, and the checks at the end store just sample 4.
    auto input = [&](int32_t s) { return s < n ? (s ? main[s - 1] : main_d) : f4{}; };
    for (int32_t at = 0; at < n; at += 8) {
        f8 x[4], acc[4];
        for (int j = 0; j < 4; ++j)
            x[j] = __builtin_shufflevector(input(at + 2 * j), input(at + 2 * j + 1), 0, 1, 2, 3, 4, 5, 6, 7);
#pragma GCC unroll 4
        for (int s = 0; s < 4; ++s)
#pragma GCC unroll 4
            for (int j = 0; j < 4; ++j)
                x[j] = round8<G>(cg[s] * x[j]);
        // The first tap sits after the fourth stage; the stages before it shape the signal but do
        // not enter the sum directly.
        for (int j = 0; j < 4; ++j)
            acc[j] = cw[0] * x[j];
#pragma GCC unroll 4
        for (int s = 0; s < 4; ++s)
#pragma GCC unroll 4
            for (int j = 0; j < 4; ++j) {
                x[j] = round8<G>(cg[4 + s] * x[j]);
                acc[j] = _mm256_fmadd_ps(cw[1 + s], x[j], acc[j]);
            }
        for (int j = 0; j < 4; ++j) {
            // The sum is rounded before and after the post gain. Both steps also limit, so leaving
            // one out would change the output for large sums.
            const f8 y = round8<G>(pg * round8<G>(acc[j]));
            const int32_t s = at + 2 * j;
            if (s < n)
                wet[s] = __builtin_shufflevector(y, y, 0, 1, 2, 3);
            if (s + 1 < n)
                wet[s + 1] = __builtin_shufflevector(y, y, 4, 5, 6, 7);
        }
    }
}

// The gain curve of lanes4 eight lanes wide, two samples a vector: c[k] for k < n, the
// curve of env[k] limited to [0, top], each lane's arithmetic that of the four-lane curve.
template <class G>
__attribute__((target("avx2,fma"), noinline)) void curve8(const f4 *env, const f4 offset4[8], const f4 slope4[8],
                                                          f4 base4, f4 *c, int32_t n)
{
    f8 offset[8], slope[8];
    for (int s = 0; s < 8; ++s) {
        offset[s] = wide8(offset4[s]);
        slope[s] = wide8(slope4[s]);
    }
    const f8 base = wide8(base4), zero = _mm256_setzero_ps(), top = wide8(G::top());
    for (int32_t k = 0; k < n; k += 2) {
        const f4 second = k + 1 < n ? env[k + 1] : f4{};
        const f8 e = __builtin_shufflevector(env[k], second, 0, 1, 2, 3, 4, 5, 6, 7);
        // Eight ramps on a base: each adds nothing until the level passes minus its offset, and
        // stops growing at top. In unit values, base 0.1 and a single ramp with offset -0.5 and
        // slope 0.4 give 0.1 + 0.4 * 0.25 = 0.2 at level 0.75. The result is limited but not
        // rounded to the grid.
        f8 curve = base;
        for (int s = 0; s < 8; ++s)
            curve = _mm256_fmadd_ps(slope[s], _mm256_min_ps(_mm256_max_ps(e + offset[s], zero), top), curve);
        const f8 y = _mm256_min_ps(_mm256_max_ps(curve, zero), top);
        c[k] = __builtin_shufflevector(y, y, 0, 1, 2, 3);
        if (k + 1 < n)
            c[k + 1] = __builtin_shufflevector(y, y, 4, 5, 6, 7);
    }
}

} // namespace

#endif

// Replaces the parameters and leaves the signal states running, so new settings take over in the
// middle of a sound. The scan settles two facts the block code relies on: finite permits resting,
// scalable permits the scaled grid.
void distortion_flow::apply(const distortion_params &p)
{
    params = p;
    // The record is floats up to the output swap.
    static_assert(std::is_standard_layout_v<distortion_params>);
    static_assert(offsetof(distortion_params, swap_outputs) % sizeof(float) == 0);
    float v[offsetof(distortion_params, swap_outputs) / sizeof(float)];
    std::memcpy(v, &params, sizeof v);
    finite = true;
    scalable = true;
    for (float x : v) {
        finite = finite && std::isfinite(x);
        scalable = scalable && multiple_of_pow2(x, 30) && std::fabs(x) < 0x1p30f;
    }
}

// True when the filter states, followers and delayed samples are zero of either sign. A NaN
// compares unequal to zero, so it sticks in any and counts as content. shaper_state is not looked
// at, since rest brings it forward itself.
bool distortion_flow::empty() const
{
    float any = 0.0f;
    for (float x : main_pre_state)
        any = any != 0.0f ? any : x;
    for (float x : side_pre_state)
        any = any != 0.0f ? any : x;
    for (const auto &s : post_state)
        for (float x : s)
            any = any != 0.0f ? any : x;
    for (float x : {main_tone_state[0], main_tone_state[1], side_tone_state[0], side_tone_state[1], hold, smooth,
                    main_last, side_last, left_last, right_last})
        any = any != 0.0f ? any : x;
    return any == 0.0f;
}

// Every stage of the kernel turns zeros into +0 (each output is rounded to the 24-bit grid,
// every coefficient finite), so its states stay as they are; the gain computer runs on the
// level +0 (the kernel's arithmetic) until it stops moving.
bool distortion_flow::can_rest(const float *in_l, const float *in_r, int32_t n) const
{
    // finite is needed because zero times an infinite or NaN coefficient is NaN, not silence.
    if (full_blocks || !finite || n <= 0)
        return false;
    for (int32_t i = 0; i < n; ++i)
        if (in_l[i] != 0.0f || in_r[i] != 0.0f)
            return false;
    return empty();
}

void distortion_flow::rest(const float *in_l, const float *in_r, float *out_l, float *out_r, int32_t n)
{
    const distortion_shaper &r = params.shaper;
    // Evaluates the gain curve at level zero and the smoother's next output from it. If both
    // stored curve values and the stored output already equal these bit for bit, another run would
    // change nothing and is skipped. Otherwise the shaper runs n samples of level zero for the
    // sake of its state, and g is thrown away.
    float curve = r.base;
    for (int k = 0; k < 8; ++k)
        curve = fmadd(r.slope[k], clamp_unit(0.0f + r.ramp_offset[k]), curve);
    const float c = clamp_unit(curve);
    const float y = round24(fmadd(r.feedback, shaper_state[2], fmadd(r.smooth_a, c, r.smooth_b * c)));
    auto same = [](float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); };
    if (!same(shaper_state[0], c) || !same(shaper_state[1], c) || !same(shaper_state[2], y)) {
        const float zero[kMaxBlock] = {};
        float g[kMaxBlock];
        distortion_shaper_kernel(r, shaper_state, zero, g, n);
    }
    std::fill_n(out_l, n, 0.0f);
    std::fill_n(out_r, n, 0.0f);
    left_last = in_l[n - 1];
    right_last = in_r[n - 1];
}

void distortion_flow::kernel(const float *in_l, const float *in_r, const float *const[6], const float *, float *out_l,
                             float *out_r, int32_t n)
{
    if (n <= 0)
        return;
    if (can_rest(in_l, in_r, n)) {
        rest(in_l, in_r, out_l, out_r, n);
        return;
    }
    const distortion_params &p = params;
    float main[kMaxBlock], side[kMaxBlock];
    for (int32_t i = 0; i < n; ++i) {
        // The main path takes both inputs, the side path the left one alone. The inner product is
        // formed before the multiply-add, so swapping left and right could change the last bit in
        // a fused build.
        main[i] = round24(fmadd(p.main_gain_r, in_r[i], p.main_gain_l * in_l[i]));
        side[i] = round24(p.side_gain_l * in_l[i]);
    }
    run_biquad_pair(p.main_pre_eq, main_pre_state, main, p.side_pre_eq, side_pre_state, side, n);
    float env[kMaxBlock];
    for (int32_t i = 0; i < n; ++i) {
        main[i] = round24(p.main_level * main[i]);
        side[i] = round24(p.side_level * side[i]);
        const float level = std::fabs(fmadd(p.detect_main, main[i], p.detect_side * side[i]));
        const float r = level < kTop24 ? level : kTop24;
        const float h = p.hold_decay * hold;
        // Rises at once and falls by decay: with hold 0.8, hold_decay 0.5 and r 0.1 the new hold
        // is 0.4, while r 0.9 would be taken directly. smooth follows the same pattern and must
        // come after hold, whose new value it uses.
        hold = round24(r > h ? r : h);
        const float s = fmadd(p.smooth_hold, hold, p.smooth_keep * smooth);
        smooth = round24(r > s ? r : s);
        env[i] = round24(p.curve_gain * smooth);
    }
    float g[kMaxBlock];
    distortion_shaper_kernel(p.shaper, shaper_state, env, g, n);
    for (int32_t i = 0; i < n; ++i) {
        // Sums k[1] x, k[0] g x and k[2] g x x. The last term has the same sign for both halves of
        // a wave: with k = {1, 0.5, 0.2} and g = 0.5, x = 0.5 gives 0.525 and x = -0.5 gives
        // -0.475. The order of the multiply-adds decides the rounding.
        auto poly = [&](const float k[3], float x) {
            float acc = k[1] * x;
            acc = fmadd(k[0], g[i] * x, acc);
            acc = fmadd(k[2] * g[i] * x, x, acc);
            return round24(acc);
        };
        main[i] = poly(p.main_poly, main[i]);
        side[i] = poly(p.side_poly, side[i]);
    }
    run_first_order3_pair(p.main_tone, main_tone_state, main, p.side_tone, side_tone_state, side, n);

    float maind[kMaxBlock], sided[kMaxBlock], dryl[kMaxBlock], dryr[kMaxBlock];
    // Builds copies delayed by one sample, with the last value of the previous block in front. The
    // first elements must be taken before the four last values are overwritten below; the inputs
    // are not read again after that.
    maind[0] = main_last;
    sided[0] = side_last;
    dryl[0] = left_last;
    dryr[0] = right_last;
    for (int32_t i = 1; i < n; ++i) {
        maind[i] = main[i - 1];
        sided[i] = side[i - 1];
        dryl[i] = in_l[i - 1];
        dryr[i] = in_r[i - 1];
    }
    main_last = main[n - 1];
    side_last = side[n - 1];
    left_last = in_l[n - 1];
    right_last = in_r[n - 1];

    float wet[kMaxBlock];
    distortion_kernel(p.clip_gains, p.clip_weights, maind, wet, n);
    for (int32_t i = 0; i < n; ++i)
        wet[i] = round24(p.post_gain * wet[i]);
    const float *const post_eq[3] = {p.post_eq_a, p.post_eq_b, p.post_eq_c};
    float *const post[3] = {post_state[0], post_state[1], post_state[2]};
    run_biquad_series<3>(post_eq, post, wet, n);
    // first mixes the clipped signal with the delayed right input, second mixes it with the side
    // path and the delayed left input. With swap_outputs set, first goes to the right output.
    float *first = p.swap_outputs ? out_r : out_l;
    float *second = p.swap_outputs ? out_l : out_r;
    const float dry_first = 4.0f * p.dry_to_first, dry_second = 4.0f * p.dry_to_second;
    for (int32_t i = 0; i < n; ++i) {
        first[i] = mac(dry_first, dryr[i], p.wet_to_first, wet[i]);
        second[i] = mac(p.side_to_second, sided[i], p.wet_to_second, wet[i], dry_second, dryl[i]);
    }
}

// The four flows' values of one member in lanes, and back.
#define DISTORTION_LANES(m) f4{f[0]->m, f[1]->m, f[2]->m, f[3]->m}
#define DISTORTION_PUT(m, v)                                                                                            \
    do {                                                                                                               \
        const f4 put_ = (v);                                                                                           \
        for (int k_ = 0; k_ < 4; ++k_)                                                                                 \
            f[k_]->m = put_[k_];                                                                                       \
    } while (0)

// One flow that fails sends all four to the unit grid. The two curve values in shaper_state are
// tested separately because the curve is limited but not rounded to the 24-bit grid, so their low
// bits can reach further down.
bool distortion_flow::scaled_ok(const distortion_flow *const f[4])
{
    for (int k = 0; k < 4; ++k)
        if (f[k]->unit_lanes || !f[k]->scalable || !multiple_of_pow2(f[k]->shaper_state[0], 60) ||
            !multiple_of_pow2(f[k]->shaper_state[1], 60))
            return false;
    return true;
}

template <class F>
void distortion_flow::kernel4(distortion_flow *const f[4], const float *const in_l[4], const float *const in_r[4],
                              float *const out_l[4], float *const out_r[4], int32_t n)
{
    if (n <= 0)
        return;
    // All four resting, or all four through the kernel.
    bool resting = true;
    // A single flow with signal keeps the other three in lanes4 too, where their zeros pass
    // through the arithmetic.
    for (int k = 0; k < 4; ++k)
        resting = resting && f[k]->can_rest(in_l[k], in_r[k], n);
    if (resting) {
        for (int k = 0; k < 4; ++k)
            f[k]->rest(in_l[k], in_r[k], out_l[k], out_r[k], n);
        return;
    }
    if (scaled_ok(f))
        lanes4<F, scaled_grid>(f, in_l, in_r, out_l, out_r, n);
    else
        lanes4<F, unit_grid>(f, in_l, in_r, out_l, out_r, n);
}

// kernel's stages in the same order, each lane one flow, the path's samples and states on the
// grid G (framework/lanes.h). On the scaled grid a coefficient that multiplies a product of
// two grid values is taken 2^-23 times, one that multiplies three 2^-46 times, and the
// weights of the outputs (unit values) 2^-23 times; the offsets and base the curve adds to
// grid values are taken 2^23 times; the dry inputs stay as they are.
template <class F, class G>
void distortion_flow::lanes4(distortion_flow *const f[4], const float *const in_l[4], const float *const in_r[4],
                             float *const out_l[4], float *const out_r[4], int32_t n)
{
    const f4 unit = splat4(G::kUnit), inverse = splat4(1.0f / G::kUnit);
    // The curve and the clipper eight lanes wide (the fused build, taken at the avx2 level, only).
    bool wide = false;
#if VONTA_X86
    if constexpr (std::is_same_v<F, fma_instruction>)
        wide = !f[0]->narrow_lanes;
#endif
    f4 il[kMaxBlock], ir[kMaxBlock], main[kMaxBlock], side[kMaxBlock], env[kMaxBlock];
    {
        const f4 gr = DISTORTION_LANES(params.main_gain_r), gl = DISTORTION_LANES(params.main_gain_l);
        const f4 sg = DISTORTION_LANES(params.side_gain_l);
        int32_t i = 0;
        for (; i + 4 <= n; i += 4) {
            // Four samples of one flow load as a row; the transpose turns the rows into one vector
            // per sample with flow k in lane k. The last one to three samples are gathered one by
            // one.
            for (int k = 0; k < 4; ++k) {
                il[i + k] = load4(in_l[k] + i);
                ir[i + k] = load4(in_r[k] + i);
            }
            transpose4(il + i);
            transpose4(ir + i);
        }
        for (; i < n; ++i) {
            il[i] = gather4(in_l, i);
            ir[i] = gather4(in_r, i);
        }
        for (i = 0; i < n; ++i) {
            main[i] = G::up(mac4<F>(gl, il[i], gr, ir[i]));
            // The inputs are unit values, so the product is rounded on the unit grid and scaled up
            // afterwards.
            side[i] = G::up(round24(sg * il[i]));
        }
    }
    {
        biquad4<F, G> a, b;
        for (int j = 0; j < 5; ++j) {
            a.c[j] = DISTORTION_LANES(params.main_pre_eq[j]);
            b.c[j] = DISTORTION_LANES(params.side_pre_eq[j]);
        }
        for (int j = 0; j < 4; ++j) {
            a.s[j] = G::up(DISTORTION_LANES(main_pre_state[j]));
            b.s[j] = G::up(DISTORTION_LANES(side_pre_state[j]));
        }
        const f4 ml = DISTORTION_LANES(params.main_level), sl = DISTORTION_LANES(params.side_level);
        const f4 dm = DISTORTION_LANES(params.detect_main), ds = DISTORTION_LANES(params.detect_side);
        const f4 hd = DISTORTION_LANES(params.hold_decay), sk = DISTORTION_LANES(params.smooth_keep);
        const f4 sh = DISTORTION_LANES(params.smooth_hold), cg = DISTORTION_LANES(params.curve_gain);
        const f4 top = G::top();
        f4 held = G::up(DISTORTION_LANES(hold)), smoothed = G::up(DISTORTION_LANES(smooth));
        // The equalisers at sample k beside the level detector at k - 1.
        for (int32_t k = 0; k <= n; ++k) {
            if (k < n) {
                main[k] = a.step(main[k]);
                side[k] = b.step(side[k]);
            }
            if (k == 0)
                continue;
            const int32_t i = k - 1;
            main[i] = G::round(ml * main[i]);
            side[i] = G::round(sl * side[i]);
            const f4 level = fabs4(F::fma(dm, main[i], ds * side[i]));
            const f4 r = min4(level, top);
            held = G::round(max4(r, hd * held));
            smoothed = G::round(max4(r, F::fma(sh, held, sk * smoothed)));
            env[i] = G::round(cg * smoothed);
        }
        // States go back in unit values, so the next block may use the other grid or the
        // single-flow kernel.
        DISTORTION_PUT(hold, G::down(held));
        DISTORTION_PUT(smooth, G::down(smoothed));
        for (int j = 0; j < 4; ++j) {
            DISTORTION_PUT(main_pre_state[j], G::down(a.s[j]));
            DISTORTION_PUT(side_pre_state[j], G::down(b.s[j]));
        }
    }
    f4 g[kMaxBlock];
    {
        f4 offset[8], slope[8];
        for (int k = 0; k < 8; ++k) {
            // An offset of -0.5 becomes -4194304 on the scaled grid. The slopes stay as they are,
            // since a plain factor times a grid value keeps that value's scale.
            offset[k] = DISTORTION_LANES(params.shaper.ramp_offset[k]) * unit;
            slope[k] = DISTORTION_LANES(params.shaper.slope[k]);
        }
        const f4 base = DISTORTION_LANES(params.shaper.base) * unit, sa = DISTORTION_LANES(params.shaper.smooth_a);
        const f4 sb = DISTORTION_LANES(params.shaper.smooth_b), fb = DISTORTION_LANES(params.shaper.feedback);
        f4 c1 = G::up(DISTORTION_LANES(shaper_state[0])), c2 = G::up(DISTORTION_LANES(shaper_state[1]));
        f4 y1 = G::up(DISTORTION_LANES(shaper_state[2]));
        f4 mp[3], sp[3];
        first_order4<F, G> ta, tb;
        // The polynomial's terms: k1 x, k0 (g x), (k2 g) x x.
        const f4 poly_scale[3] = {inverse, splat4(1.0f), inverse * inverse};
        for (int j = 0; j < 3; ++j) {
            // On the scaled grid g x x carries 2^69; the factor 2^-46 in the third coefficient
            // brings the term back to 2^23, the scale k1 x already has.
            mp[j] = DISTORTION_LANES(params.main_poly[j]) * poly_scale[j];
            sp[j] = DISTORTION_LANES(params.side_poly[j]) * poly_scale[j];
            ta.c[j] = DISTORTION_LANES(params.main_tone[j]);
            tb.c[j] = DISTORTION_LANES(params.side_tone[j]);
        }
        for (int j = 0; j < 2; ++j) {
            ta.s[j] = G::up(DISTORTION_LANES(main_tone_state[j]));
            tb.s[j] = G::up(DISTORTION_LANES(side_tone_state[j]));
        }
        auto poly = [](const f4 k[3], f4 gain, f4 x) {
            f4 acc = k[1] * x;
            acc = F::fma(k[0], gain * x, acc);
            acc = F::fma(k[2] * gain * x, x, acc);
            return G::round(acc);
        };
        // The gain curve (eight lanes wide ahead of the loop where it can be) at sample k beside
        // the polynomials and tone filters at k - 1.
        f4 curves[kMaxBlock];
#if VONTA_X86
        if (wide)
            curve8<G>(env, offset, slope, base, curves, n);
#endif
        for (int32_t k = 0; k <= n; ++k) {
            if (k < n) {
                f4 c;
                if (wide)
                    c = curves[k];
                else {
                    f4 curve = base;
                    for (int s = 0; s < 8; ++s)
                        curve = F::fma(slope[s], clamp_unit_on<G>(env[k] + offset[s]), curve);
                    c = clamp_unit_on<G>(curve);
                }
                // Uses the curve values of the two samples before k, so the gain answers a change
                // of level one sample later. c1 and c2 may be shifted only after this, c2 first.
                const f4 d = F::fma(sa, c1, sb * c2);
                y1 = G::round(F::fma(fb, y1, d));
                g[k] = y1;
                c2 = c1;
                c1 = c;
            }
            if (k == 0)
                continue;
            const int32_t i = k - 1;
            main[i] = ta.step(poly(mp, g[i], main[i]));
            side[i] = tb.step(poly(sp, g[i], side[i]));
        }
        DISTORTION_PUT(shaper_state[0], G::down(c1));
        DISTORTION_PUT(shaper_state[1], G::down(c2));
        DISTORTION_PUT(shaper_state[2], G::down(y1));
        for (int j = 0; j < 2; ++j) {
            DISTORTION_PUT(main_tone_state[j], G::down(ta.s[j]));
            DISTORTION_PUT(side_tone_state[j], G::down(tb.s[j]));
        }
    }
    f4 first[kMaxBlock], second[kMaxBlock];
    {
        f4 cg[8], cw[5];
        for (int s = 0; s < 8; ++s)
            cg[s] = DISTORTION_LANES(params.clip_gains[s]);
        for (int s = 0; s < 5; ++s)
            cw[s] = DISTORTION_LANES(params.clip_weights[s]);
        biquad4<F, G> post[3];
        for (int j = 0; j < 5; ++j) {
            post[0].c[j] = DISTORTION_LANES(params.post_eq_a[j]);
            post[1].c[j] = DISTORTION_LANES(params.post_eq_b[j]);
            post[2].c[j] = DISTORTION_LANES(params.post_eq_c[j]);
        }
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 4; ++j)
                post[k].s[j] = G::up(DISTORTION_LANES(post_state[k][j]));
        const f4 pg = DISTORTION_LANES(params.post_gain);
        // The dry inputs stay in unit values, so their weights get the factor 4 but not inverse.
        const f4 df = splat4(4.0f) * DISTORTION_LANES(params.dry_to_first);
        const f4 ds = splat4(4.0f) * DISTORTION_LANES(params.dry_to_second);
        const f4 wf = DISTORTION_LANES(params.wet_to_first) * inverse;
        const f4 ws = DISTORTION_LANES(params.wet_to_second) * inverse;
        const f4 ss = DISTORTION_LANES(params.side_to_second) * inverse;
        f4 main_d = G::up(DISTORTION_LANES(main_last)), side_d = G::up(DISTORTION_LANES(side_last));
        f4 left_d = DISTORTION_LANES(left_last), right_d = DISTORTION_LANES(right_last);
        // The clipper (fed forward: each sample from the main path one sample late), then the
        // three post sections a sample apart, so each step waits on one section only.
        // Four samples at once, their chains interleaved.
        f4 wet[kMaxBlock];
        // Handles K samples starting at at. main is only read here, and main_d still holds the
        // last sample of the previous block, which is why the mixing loop that moves main_d has to
        // come after the clipper.
        auto clip = [&]<int K>(int32_t at) {
            f4 x[K], acc[K];
            for (int j = 0; j < K; ++j)
                x[j] = at + j ? main[at + j - 1] : main_d;
#pragma GCC unroll 4
            for (int s = 0; s < 4; ++s)
#pragma GCC unroll 4
                for (int j = 0; j < K; ++j)
                    x[j] = G::round(cg[s] * x[j]);
            for (int j = 0; j < K; ++j)
                acc[j] = cw[0] * x[j];
#pragma GCC unroll 4
            for (int s = 0; s < 4; ++s)
#pragma GCC unroll 4
                for (int j = 0; j < K; ++j) {
                    x[j] = G::round(cg[4 + s] * x[j]);
                    acc[j] = F::fma(cw[1 + s], x[j], acc[j]);
                }
            for (int j = 0; j < K; ++j)
                wet[at + j] = G::round(pg * G::round(acc[j]));
        };
#if VONTA_X86
        if (wide)
            clip8<G>(main, main_d, cg, cw, pg, wet, n);
        else
#endif
        {
            int32_t at = 0;
            for (; at + 4 <= n; at += 4)
                clip.template operator()<4>(at);
            for (; at < n; ++at)
                clip.template operator()<1>(at);
        }
        f4 a = {}, b = {};
        // The third section runs first in a pass, then the second, then the first, so each takes
        // the value the pass before left for it. With n = 1, pass 0 fills a, pass 1 turns it into
        // b and pass 2 writes wet[0]; hence n + 2 passes.
        for (int32_t k = 0; k < n + 2; ++k) {
            if (k >= 2)
                wet[k - 2] = post[2].step(b);
            if (k >= 1 && k <= n)
                b = post[1].step(a);
            if (k < n)
                a = post[0].step(wet[k]);
        }
        for (int32_t i = 0; i < n; ++i) {
            // Mix first, then shift: the delayed values belong to sample i - 1 until both outputs
            // of sample i are formed. After the loop they hold the block's last sample, which the
            // lines below store.
            first[i] = mac4<F>(df, right_d, wf, wet[i]);
            second[i] = mac4<F>(ss, side_d, ws, wet[i], ds, left_d);
            main_d = main[i];
            side_d = side[i];
            left_d = il[i];
            right_d = ir[i];
        }
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 4; ++j)
                DISTORTION_PUT(post_state[k][j], G::down(post[k].s[j]));
        DISTORTION_PUT(main_last, G::down(main_d));
        DISTORTION_PUT(side_last, G::down(side_d));
        DISTORTION_PUT(left_last, left_d);
        DISTORTION_PUT(right_last, right_d);
    }
    float *a[4], *b[4];
    for (int k = 0; k < 4; ++k) {
        // swap_outputs can differ between the four flows, so the swap is made per flow through the
        // output pointers and not in the lanes.
        const bool swap = f[k]->params.swap_outputs != 0;
        a[k] = swap ? out_r[k] : out_l[k];
        b[k] = swap ? out_l[k] : out_r[k];
    }
    int32_t i = 0;
    // The transpose works in place and turns four sample vectors back into one row per flow, so
    // first and second no longer hold samples in lanes afterwards.
    for (; i + 4 <= n; i += 4) {
        transpose4(first + i);
        transpose4(second + i);
        for (int k = 0; k < 4; ++k) {
            store4(a[k] + i, first[i + k]);
            store4(b[k] + i, second[i + k]);
        }
    }
    for (; i < n; ++i)
        for (int k = 0; k < 4; ++k) {
            a[k][i] = first[i][k];
            b[k][i] = second[i][k];
        }
}

#undef DISTORTION_LANES
#undef DISTORTION_PUT

// Leaves params and what apply derived from them. shaper_state starts from zero as well, so in a
// silent block after this rest may have to run the shaper until the gain has settled again.
void distortion_flow::reset()
{
    std::memset(main_pre_state, 0, sizeof main_pre_state);
    std::memset(side_pre_state, 0, sizeof side_pre_state);
    std::memset(post_state, 0, sizeof post_state);
    main_tone_state[0] = main_tone_state[1] = side_tone_state[0] = side_tone_state[1] = 0;
    shaper_state[0] = shaper_state[1] = shaper_state[2] = 0;
    hold = smooth = 0;
    main_last = side_last = left_last = right_last = 0;
}

NATIVE_FX_KERNEL_BUILDS(distortion_flow);

} // namespace zez2000::native_fx
