/*
 * Checks the 2:3 resampler, which turns two stereo frames at 32 kHz into three at 48 kHz. Input
 * enters through push_2to3 and each output frame is computed from the history by phase, so the
 * calls for a pair must run push, phase 0, phase 2, push, phase 1. The tests cover the
 * coefficients, level, clipping and frequency response, then hold the pair helper and the avx2
 * build to exactly the same samples as the plain step.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "modules/common/resampler_2to3.h"

using namespace modules;

namespace {

// Feeds 'pairs' pairs of the same frame through the plain calling pattern; returns the last frame.
std::vector<int16_t> run_constant(resampler_2to3_state &s, float value, int pairs)
{
    // Room for three stereo frames; each pair overwrites the last, so the caller sees the output
    // of the final pair.
    std::vector<int16_t> out(6);
    for (int k = 0; k < pairs; ++k) {
        push_2to3(s, value, -value);
        resample_2to3(s, 0, &out[0]);
        resample_2to3(s, 2, &out[2]);
        push_2to3(s, value, -value);
        // Output frames lie 2/3 of an input frame apart, at 0, 2/3 and 4/3. The third is 1/3 past
        // the second input frame, hence phase 1 after the second push.
        resample_2to3(s, 1, &out[4]);
    }
    return out;
}

// Amplitude of a 48 kHz output for a 32 kHz sine input of frequency hz.
double gain_at(double hz)
{
    resampler_2to3_state s;
    init_resampler_2to3(&s);
    const int pairs = 3200;
    std::vector<float> in(2 * pairs);
    for (int n = 0; n < 2 * pairs; ++n)
        in[n] = float(0.5 * std::sin(2 * M_PI * hz * n / 32000.0));
    std::vector<int16_t> out(6 * pairs);
    resample_pairs_2to3(s, in.data(), in.data(), pairs, out.data());
    double sum = 0;
    int count = 0;
    // Skips the first 300 output frames, where the history is still filling, and reads the left
    // channel of the interleaved output.
    for (int i = 2 * 300; i < 6 * pairs; i += 2, ++count)
        sum += double(out[i]) * out[i];
    // A sine of amplitude A has mean square A*A/2, so sqrt(2 * mean) recovers A; dividing by the
    // input's 0.5 at full scale makes 1.0 mean unity gain.
    return std::sqrt(2 * sum / count) / (0.5 * 32767);
}

} // namespace

TEST(Resampler2to3, DesignSumsToOneAndStartsSilent)
{
    resampler_2to3_state s;
    init_resampler_2to3(&s);
    EXPECT_EQ(s.newest, 0);
    for (int j = 0; j < 3; ++j) {
        // A phase whose 32 coefficients sum to one passes a constant at its own level.
        double sum = 0;
        for (int k = 0; k < 32; ++k)
            sum += s.coefficients[j][k];
        EXPECT_NEAR(sum, 1.0, 1e-6) << "phase " << j;
    }
    // The history starts at zero, so the output ramps in from silence.
    int16_t out[2];
    push_2to3(s, 0.5f, 0.5f);
    resample_2to3(s, 0, out);
    EXPECT_LT(std::abs(out[0]), 16384);
}

TEST(Resampler2to3, ConstantsSettleAndSaturate)
{
    struct Case {
        float in;
        int16_t left, right; // right channel carries -in
    } cases[] = {
        {0.0f, 0, 0},          {0.25f, 8192, -8192}, {1.0f, 32767, -32767},
        {1.5f, 32767, -32768}, {1.00003f, 32767, -32768},
    };
    for (const Case &c : cases) {
        resampler_2to3_state s;
        init_resampler_2to3(&s);
        // 20 pairs push 40 frames, more than the 32 coefficients span, so no initial zero is left
        // in the last outputs.
        std::vector<int16_t> out = run_constant(s, c.in, 20);
        for (int f = 0; f < 3; ++f) {
            EXPECT_NEAR(out[2 * f], c.left, 1) << c.in;
            EXPECT_NEAR(out[2 * f + 1], c.right, 1) << c.in;
        }
    }
}

TEST(Resampler2to3, PassesTheBandAndHalvesAtFifteenKilohertz)
{
    EXPECT_NEAR(gain_at(1000), 1.0, 0.01);
    EXPECT_NEAR(gain_at(5000), 1.0, 0.02);
    EXPECT_NEAR(gain_at(15000), 0.5, 0.08);
}

TEST(Resampler2to3, PairHelperMatchesThePlainPatternAcrossSilence)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    const int pairs = 400;
    std::vector<float> l(2 * pairs), r(2 * pairs);
    for (int n = 0; n < 2 * pairs; ++n) {
        // Each stretch lasts 50 frames, longer than the 32 coefficients, so the history becomes
        // wholly silent before sound returns.
        bool silent = (n / 50) % 2 == 1; // long silent stretches as well as sound
        l[n] = silent ? 0.0f : u(rng);
        r[n] = silent ? (n % 3 ? 0.0f : -0.0f) : u(rng);
    }
    resampler_2to3_state a, b;
    init_resampler_2to3(&a);
    init_resampler_2to3(&b);
    std::vector<int16_t> fast(6 * pairs), plain(6 * pairs);
    resample_pairs_2to3(a, l.data(), r.data(), pairs, fast.data());
    for (int k = 0; k < pairs; ++k) {
        push_2to3(b, l[2 * k], r[2 * k]);
        resample_2to3(b, 0, &plain[6 * k]);
        resample_2to3(b, 2, &plain[6 * k + 2]);
        push_2to3(b, l[2 * k + 1], r[2 * k + 1]);
        resample_2to3(b, 1, &plain[6 * k + 4]);
    }
    EXPECT_EQ(fast, plain);

    // The order of pushes and phases counts.
    resampler_2to3_state c;
    init_resampler_2to3(&c);
    std::vector<int16_t> swapped(6 * pairs);
    for (int k = 0; k < pairs; ++k) {
        push_2to3(c, l[2 * k], r[2 * k]);
        resample_2to3(c, 0, &swapped[6 * k]);
        push_2to3(c, l[2 * k + 1], r[2 * k + 1]);
        resample_2to3(c, 2, &swapped[6 * k + 2]);
        resample_2to3(c, 1, &swapped[6 * k + 4]);
    }
    EXPECT_NE(swapped, plain);
}

#if VONTA_X86
TEST(Resampler2to3, FusedBuildMatchesThePlainOne)
{
    if (!vonta::processor_runs(vonta::CpuLevel::avx2))
        GTEST_SKIP() << "no avx2 level here";
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1.2f, 1.2f);
    resampler_2to3_state s;
    init_resampler_2to3(&s);
    for (int n = 0; n < 2000; ++n) {
        // Values up to 1.2 go past full scale, so clipping is compared too.
        push_2to3(s, u(rng), u(rng) * (n % 7 == 0 ? 1e-4f : 1.0f));
        for (int phase = 0; phase < 3; ++phase) {
            int16_t plain[2], fused[2];
            resample_2to3_plain(s, phase, plain);
            resample_2to3_avx2(s, phase, fused);
            ASSERT_EQ(plain[0], fused[0]) << n << " " << phase;
            ASSERT_EQ(plain[1], fused[1]) << n << " " << phase;
        }
    }
}
#endif
