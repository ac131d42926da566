// Distortion: the shared shaper and clipper kernels, the flow's paths and the decoders.
#include "tests/mu2000/effects/fx_fixture.h"

#include <array>
#include <cmath>
#include <random>

#include "modules/mu2000/effects/distortion/distortion.h"
#include "modules/mu2000/effects/distortion/distortion_decode.h"

namespace zez2000::native_fx {
namespace {

using Distortion = FxFixture;

// Every stage passes its input: unit sections, unit gains, the first clip tap only.
distortion_params transparent()
{
    distortion_params p{};
    // Two halves make equal left and right inputs add up to the input itself.
    p.main_gain_l = p.main_gain_r = p.side_gain_l = 0.5f;
    p.main_pre_eq[0] = p.side_pre_eq[0] = 1.0f;
    p.main_level = p.side_level = 1.0f;
    p.main_poly[1] = p.side_poly[1] = 1.0f;
    p.main_tone[0] = p.side_tone[0] = 1.0f;
    for (float &g : p.clip_gains)
        g = 1.0f;
    p.clip_weights[0] = 1.0f;
    p.post_gain = 1.0f;
    p.post_eq_a[0] = p.post_eq_b[0] = p.post_eq_c[0] = 1.0f;
    p.wet_to_first = 1.0f;
    return p;
}

TEST_F(Distortion, MainMixFusesTheRightProductIntoTheRoundedLeftOne)
{
    // Values whose two orders differ after the 24-bit truncation.
    distortion_params p = transparent();
    // The products are about 0.6962 and 0.3011, so the sum of 0.9973 stays below full scale and
    // only the rounding order decides the last bits.
    p.main_gain_l = 0x1.fb0284p-1f;
    p.main_gain_r = 0x1.8f2dap-1f;
    distortion e;
    e.flow().apply(p);
    const std::vector<float> l(2, 0x1.67f7p-1f), r(2, 0x1.8b73a8p-2f);
    const stereo out = run(e, l, r);
    EXPECT_EQ(out.l[0], 0.0f); // the wet path is one sample late
    EXPECT_EQ(out.l[1], 0x1.fe9cccp-1f);
}

TEST_F(Distortion, OutputsAndSwap)
{
    // Wet 0: the left output is the right input one sample late (times 4 dry_to_first), the
    // right output the left input.
    distortion_params p = transparent();
    p.wet_to_first = 0;
    p.dry_to_first = p.dry_to_second = 0.25f;
    distortion e;
    e.flow().apply(p);
    std::vector<float> l(40), r(40);
    // Different waves on the two sides, so that exchanged channels cannot pass.
    for (size_t i = 0; i < l.size(); ++i) {
        l[i] = round24(std::sin(i * 0.3) * 0.5);
        r[i] = round24(std::cos(i * 0.7) * 0.5);
    }
    stereo out = run(e, l, r, 7);
    // Starts at 1 because output i is compared with input i - 1.
    for (size_t i = 1; i < l.size(); ++i) {
        EXPECT_EQ(out.l[i], round24(r[i - 1])) << i;
        EXPECT_EQ(out.r[i], round24(l[i - 1])) << i;
    }
    // Swapped outputs put the side path (never clipped) on the left; no side gain, no left.
    p = transparent();
    p.swap_outputs = 1;
    p.side_to_second = 1.0f;
    p.side_gain_l = 0;
    // Without the reset, samples held from the first run could reach the left output, which must
    // be exactly 0 from the first sample.
    e.reset();
    e.flow().apply(p);
    out = run(e, l, r);
    for (size_t i = 0; i < l.size(); ++i)
        EXPECT_EQ(out.l[i], 0.0f);
    // The right output must still sound, so the silence on the left is not just an effect that
    // puts out nothing.
    EXPECT_NE(first_nonzero(out.r), -1);
    // n = 0 changes nothing.
    const distortion_flow before = e.flow();
    // A marker value: any write to either output would replace it.
    float o = 5.0f;
    const float *c[6] = {};
    e.process(l.data(), r.data(), c, nullptr, &o, &o, 0);
    EXPECT_EQ(o, 5.0f);
    EXPECT_EQ(e.flow().main_last, before.main_last);
}

TEST(DistortionKernels, ShaperAndClipper)
{
    distortion_shaper s{};
    // With slopes and ramp offsets at 0 the curve gives 0.5 for every input, so the results below
    // depend only on the two delayed taps and the feedback.
    s.base = 0.5f;
    s.smooth_a = s.smooth_b = 0.25f;
    s.feedback = 0.5f;
    float state[3] = {}, in[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}, out[6];
    distortion_shaper_kernel(s, state, in, out, 6);
    EXPECT_EQ(out[0], 0.0f);                                // c[-1], c[-2] are zero
    EXPECT_EQ(out[1], round24(0.25f * 0.5f));               // c[-2] still zero
    // 0.25 * 0.5 from each tap plus 0.5 * 0.125 of feedback makes 0.3125.
    EXPECT_EQ(out[2], round24(fmadd(0.5f, out[1], 0.25f))); // both taps see the base
    // The first state word is the newest curve value, the last one the newest output. An empty
    // call must leave them as they are.
    EXPECT_EQ(state[0], 0.5f);
    distortion_shaper_kernel(s, state, in, out, 0);
    EXPECT_EQ(state[2], out[5]);

    // A gain of 16 takes 0.25 to 4, which clips before the weight halves it. The two limits differ
    // by a step, hence kTop24 above and an exact -0.5 below.
    const float g[8] = {16, 1, 1, 1, 1, 1, 1, 1}, w[5] = {0.5f, 0, 0, 0, 0};
    const float x[2] = {0.25f, -0.25f};
    float y[2];
    distortion_kernel(g, w, x, y, 2);
    EXPECT_EQ(y[0], round24(0.5f * kTop24));
    EXPECT_EQ(y[1], -0.5f);
}

TEST(DistortionKernels, BlockFormsMatchOneSampleAtATime)
{
    // The clipper and the shaper over whole blocks against one-sample calls, and the paired and
    // chained sections against one section at a time, for block lengths around the lanes.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(-1.5f, 1.5f), coefficient(-0.9f, 0.9f);
    const float g[8] = {3.0f, 1.5f, 2.0f, 1.25f, 1.75f, 1.1f, 2.5f, 1.3f}, w[5] = {0.3f, -0.2f, 0.4f, 0.1f, -0.25f};
    distortion_shaper sh{};
    for (int k = 0; k < 8; ++k) {
        sh.ramp_offset[k] = coefficient(rng);
        sh.slope[k] = coefficient(rng);
    }
    sh.base = 0.25f;
    sh.smooth_a = 0.5f;
    sh.smooth_b = 0.25f;
    sh.feedback = 0.75f;
    float c[5][5];
    for (auto &row : c)
        for (float &v : row)
            v = round24(coefficient(rng) * 0.5f);
    for (int trial = 0; trial < 400; ++trial) {
        // The eight lengths take turns, 50 trials each.
        const int32_t n = std::array{1, 3, 4, 5, 17, 31, 32, 45}[size_t(trial) % 8];
        const size_t len = size_t(n);
        std::vector<float> in(len + 1), x(len), y(len);
        // About a third of the draws lie outside -1 to 1, and round24 puts those on the limits.
        for (float &v : in)
            v = round24(value(rng));
        // The clipper keeps no state between calls, so a NaN in mid-block may affect only its own
        // sample.
        in[size_t(n) / 2] = std::nanf("");
        distortion_kernel(g, w, in.data(), x.data(), n);
        for (int32_t i = 0; i < n; ++i)
            distortion_kernel(g, w, in.data() + i, y.data() + i, 1);
        EXPECT_EQ(std::memcmp(x.data(), y.data(), sizeof(float) * size_t(n)), 0) << "clipper " << n;

        // The NaN has to go before the stages with feedback: it would stay in their state, and the
        // vector comparisons below would fail on it even with equal bits.
        in[size_t(n) / 2] = 0.5f;
        // Both runs start from the same nonzero history, so the first samples of a block test how
        // the state is read.
        float block_state[3] = {0.1f, 0.2f, 0.3f}, one_state[3] = {0.1f, 0.2f, 0.3f};
        distortion_shaper_kernel(sh, block_state, in.data(), x.data(), n);
        for (int32_t i = 0; i < n; ++i)
            distortion_shaper_kernel(sh, one_state, in.data() + i, y.data() + i, 1);
        EXPECT_EQ(std::memcmp(x.data(), y.data(), sizeof(float) * size_t(n)), 0) << "shaper " << n;
        EXPECT_EQ(std::memcmp(block_state, one_state, sizeof block_state), 0) << n;

        // The copies of the input keep its extra element past n, so comparing b with b1 covers
        // that element too.
        std::vector<float> a = x, b = in, a1 = a, b1 = b;
        float s[5][4] = {}, t[5][4] = {};
        // One section starts with history, the same in both runs; the other sections start from
        // silence.
        s[0][2] = t[0][2] = 0.125f;
        run_biquad_pair(c[0], s[0], a.data(), c[1], s[1], b.data(), n);
        run_biquad(c[0], t[0], a1.data(), n);
        run_biquad(c[1], t[1], b1.data(), n);
        EXPECT_EQ(a, a1) << "pair " << n;
        EXPECT_EQ(b, b1) << "pair " << n;
        const float *const cs[3] = {c[2], c[3], c[4]};
        float *const ss[3] = {s[2], s[3], s[4]};
        // Continues on the output of the pair. The reference runs each section over the whole
        // block before the next, in the same order.
        run_biquad_series<3>(cs, ss, a.data(), n);
        for (int k = 2; k < 5; ++k)
            run_biquad(c[k], t[k], a1.data(), n);
        EXPECT_EQ(a, a1) << "series " << n;
        // Compared once, after both steps, to cover the history of all five sections.
        EXPECT_EQ(std::memcmp(s, t, sizeof s), 0) << n;
        float f[2][2] = {{0.1f, 0.2f}, {0.0f, -0.3f}}, h[2][2] = {{0.1f, 0.2f}, {0.0f, -0.3f}};
        // Works on in place from the biquad results, which are already known to match, with
        // coefficients from the same rows as the pair.
        run_first_order3_pair(c[0], f[0], a.data(), c[1], f[1], b.data(), n);
        run_first_order3(c[0], h[0], a1.data(), n);
        run_first_order3(c[1], h[1], b1.data(), n);
        EXPECT_EQ(a, a1) << "first order " << n;
        EXPECT_EQ(b, b1) << "first order " << n;
        EXPECT_EQ(std::memcmp(f, h, sizeof f), 0) << n;
    }
}

TEST_F(Distortion, DriveStage)
{
    effect_block b = block(5, 1, 3);
    kit.put_f32(fx_kit::table::drive_level, 5, 0.5f);
    // a = 0: d = 704, the d-dependent denominator is 1; o = 0.5 x 8192 x 0.5 x sqrt 2.
    drive_values v = drive_stage(b, 0, 5, 0);
    // 16 * 704 / 32768 is 0.34375.
    EXPECT_EQ(v.clip_gains[1], 16.0f * 704 * 0x1p-15f);
    // 2048 times the square root of two is 2896.3, cut to code 2896 before scaling by 2^-15.
    EXPECT_EQ(v.post_gain, wrap16(double(static_cast<float>(2048.0 * 1.414213562373095))) * 0x1p-15f);
    v = drive_stage(b, 127, 5, 127);
    EXPECT_EQ(v.clip_gains[1], 16.0f * 32767 * 0x1p-15f);
    // Clearing the bits of 127 << 4 from 0xFF0 leaves 0x800, and 16 * 2048 / 32768 is exactly 1.
    EXPECT_EQ(v.clip_gains[4], 16.0f * (0xFF0 & ~(127 << 4)) * 0x1p-15f);
    const float o = static_cast<float>(0.5 * 8192.0 / 21.032699584960938) * 0.5f;
    // 4096 / 21.0327 is 194.74; half of that times the square root of two is 137.7, which gives
    // code 137.
    EXPECT_EQ(v.post_gain, wrap16(double(static_cast<float>(double(o) * 1.414213562373095))) * 0x1p-15f);
    // A small nonzero compensation never becomes 0.
    kit.put_f32(fx_kit::table::drive_level, 5, 1e-6f);
    // 1e-6 * 8192 * 0.5 * 1.414 is about 0.006, which would truncate to code 0 and mute the
    // output; the result is held at one code step.
    EXPECT_EQ(drive_stage(b, 50, 5, 0).post_gain, 0x1p-15f);
    // The variation block as a system effect skips the square-root-of-two factor.
    b.is_variation = 1;
    b.settings[9] = 1;
    // Restores the level that the check before replaced with 1e-6.
    kit.put_f32(fx_kit::table::drive_level, 5, 0.5f);
    EXPECT_EQ(drive_stage(b, 0, 5, 0).post_gain, 2048 * 0x1p-15f);
}

TEST_F(Distortion, SwappedAlgorithmsAndWetOnly)
{
    for (int algorithm : {5, 7, 8}) {
        distortion_params p{};
        auto r = std::make_unique<effect_result>();
        // Zeroed first, so that the decoder never starts from leftover memory.
        std::memset(r.get(), 0, sizeof(effect_result));
        decode_effect(block(5, 4, algorithm), p, *r);
        EXPECT_EQ(p.swap_outputs, 1) << algorithm;
    }
    effect_block b = block(5, 1, 3);
    b.params[9] = 0;
    b.is_variation = 1;
    b.settings[9] = 1;
    distortion_params p{};
    auto r = std::make_unique<effect_result>();
    std::memset(r.get(), 0, sizeof(effect_result));
    decode_effect(b, p, *r);
    // The wet level is the one for 127, although params[9] is 0.
    EXPECT_EQ(p.wet_to_first, wet_and_dry(b, 127).wet);
    // Coefficient 1 at unity and coefficient 0 at zero are also what transparent() uses to let the
    // signal through.
    EXPECT_EQ(p.main_poly[1], 1.0f);
    EXPECT_EQ(p.main_poly[0], 0.0f);
}

} // namespace
} // namespace zez2000::native_fx
