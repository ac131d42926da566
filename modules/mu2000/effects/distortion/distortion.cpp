#include "modules/mu2000/effects/distortion/distortion.h"

#include <cmath>
#include <cstring>

#include "modules/mu2000/effects/framework/decode_util.h"
#include "modules/mu2000/effects/framework/dsp.h"
#include "modules/mu2000/effects/framework/kernel_builds.h"

namespace zez2000::native_fx {

void distortion_flow::kernel(const float *in_l, const float *in_r, const float *const[6], const float *, float *out_l,
                             float *out_r, int32_t n)
{
    if (n <= 0)
        return;
    const distortion_params &p = params;
    float main[kMaxBlock], side[kMaxBlock];
    for (int32_t i = 0; i < n; ++i) {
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
        hold = round24(r > h ? r : h);
        const float s = fmadd(p.smooth_hold, hold, p.smooth_keep * smooth);
        smooth = round24(r > s ? r : s);
        env[i] = round24(p.curve_gain * smooth);
    }
    float g[kMaxBlock];
    distortion_shaper_kernel(p.shaper, shaper_state, env, g, n);
    for (int32_t i = 0; i < n; ++i) {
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
    float *first = p.swap_outputs ? out_r : out_l;
    float *second = p.swap_outputs ? out_l : out_r;
    const float dry_first = 4.0f * p.dry_to_first, dry_second = 4.0f * p.dry_to_second;
    for (int32_t i = 0; i < n; ++i) {
        first[i] = mac(dry_first, dryr[i], p.wet_to_first, wet[i]);
        second[i] = mac(p.side_to_second, sided[i], p.wet_to_second, wet[i], dry_second, dryl[i]);
    }
}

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
