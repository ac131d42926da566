// Flows run four at once in lanes give each instance the samples and state it has alone, and
// silence into an empty flow gives what the whole kernel gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <random>
#include <string>

#include "modules/mu2000/effects/distortion/distortion.h"

namespace zez2000::native_fx {
namespace {

using group_build = void (*)(effect_flow *const[4], const float *const[4], const float *const[4], float *const[4],
                             float *const[4], int32_t);

// Every float of the record drawn at random on the 24-bit grid (feedback past 1 drives the
// sections to the rails), and the output swap.
distortion_params random_params(std::mt19937 &rng)
{
    std::uniform_real_distribution<float> value(-1.5f, 1.5f);
    distortion_params p{};
    float *v = reinterpret_cast<float *>(&p);
    for (size_t k = 0; k < offsetof(distortion_params, swap_outputs) / sizeof(float); ++k)
        v[k] = round24(value(rng));
    p.swap_outputs = int32_t(rng() & 1);
    return p;
}

// A build of four flows at once; the fused one needs avx2.
struct build_case {
    const char *name;
    group_build build;
    bool narrow;
    bool avx2;
};
const build_case kBuilds[] = {
    {"plain", &flow_runner<distortion_flow>::group_plain, false, false},
    {"fused", &flow_runner<distortion_flow>::group_avx2, false, true},
    {"fused_four_lanes", &flow_runner<distortion_flow>::group_avx2, true, true},
};

// One case per build; a fused build is skipped where the processor does not run avx2.
class EffectGroupBuilds : public ::testing::TestWithParam<build_case> {};

// The builds (the fused one with its gain curve and clipper eight lanes wide and four wide)
// against each flow alone.
TEST_P(EffectGroupBuilds, FourDistortionsAtOnceMatchEachAlone)
{
    const auto &[name, build, narrow, avx2] = GetParam();
    if (avx2 && !vonta::processor_runs(vonta::CpuLevel::avx2))
        GTEST_SKIP() << "this processor does not run avx2";
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> sample(-1.2f, 1.2f);
    for (int trial = 0; trial < 6; ++trial) {
        distortion together[4], alone[4];
        effect_flow *flows[4];
        for (int k = 0; k < 4; ++k) {
            const distortion_params p = random_params(rng);
            together[k].flow().apply(p);
            together[k].flow().narrow_lanes = narrow;
            alone[k].flow().apply(p);
            alone[k].flow().full_blocks = true;
            flows[k] = &together[k];
        }
        ASSERT_NE(together[0].grouped(), nullptr);
        EXPECT_EQ(together[0].grouped(), together[3].grouped());
        // Silence first (resting together), then one lane waking while the others rest.
        for (int block = 0; block < 60; ++block) {
            const int32_t n = std::array{1, 3, 4, 5, 17, 31, 32}[size_t(block) % 7];
            float in[2][4][kMaxBlock], got[2][4][kMaxBlock], want[2][4][kMaxBlock];
            for (auto &channel : in)
                for (auto &lane : channel)
                    for (float &x : lane)
                        x = block < 12 ? (block % 2 ? -0.0f : 0.0f)
                                       : round24(sample(rng) * (block % 5 == 0 ? 0.01f : 1.0f));
            if (block == 12)
                for (int k = 0; k < 3; ++k)
                    std::fill_n(in[0][k], kMaxBlock, 0.0f), std::fill_n(in[1][k], kMaxBlock, 0.0f);
            if (block % 6 == 1)
                in[block % 2][block % 4][n / 2] = std::nanf("");
            const float *const in_l[4] = {in[0][0], in[0][1], in[0][2], in[0][3]};
            const float *const in_r[4] = {in[1][0], in[1][1], in[1][2], in[1][3]};
            float *const out_l[4] = {got[0][0], got[0][1], got[0][2], got[0][3]};
            float *const out_r[4] = {got[1][0], got[1][1], got[1][2], got[1][3]};
            build(flows, in_l, in_r, out_l, out_r, n);
            const float *const none[6] = {};
            for (int k = 0; k < 4; ++k) {
                alone[k].process_plain(in[0][k], in[1][k], none, nullptr, want[0][k], want[1][k], n);
                for (int ch = 0; ch < 2; ++ch)
                    ASSERT_EQ(std::memcmp(got[ch][k], want[ch][k], sizeof(float) * size_t(n)), 0)
                        << name << " trial " << trial << " block " << block << " lane " << k << " ch " << ch;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, EffectGroupBuilds, ::testing::ValuesIn(kBuilds),
                         [](const ::testing::TestParamInfo<build_case> &info) { return std::string(info.param.name); });

// The lanes on the scaled grid against the unit grid and each flow alone: records on it (at
// its edges too), records off it in one lane, and curve values an earlier record left off it.
TEST(EffectGroups, ScaledLanesMatchTheUnitLanesAndEachAlone)
{
    struct lanes_case {
        const char *name;
        void (*edit)(distortion_params p[4], std::mt19937 &rng); // the records, changed
        bool scaled;                                             // the first block on the scaled grid
        void (*later)(distortion_params p[4]);                   // the records from block 20 on (may be null)
    };
    const lanes_case cases[] = {
        {"grid records", [](distortion_params *, std::mt19937 &) {}, true, nullptr},
        {"coefficients at the edges of the scaled grid",
         [](distortion_params p[4], std::mt19937 &rng) {
             for (int k = 0; k < 4; ++k) {
                 float *v = reinterpret_cast<float *>(&p[k]);
                 for (int j = 0; j < 6; ++j) {
                     const size_t at = rng() % (offsetof(distortion_params, swap_outputs) / sizeof(float));
                     v[at] = (rng() & 1 ? 1.0f : -1.0f) * (rng() & 2 ? 0x1p-30f : 0x1p30f - 64.0f);
                 }
             }
         },
         true, nullptr},
        {"one coefficient finer than the scaled grid",
         [](distortion_params p[4], std::mt19937 &) { p[2].shaper.smooth_a = 0x1.8p-31f; }, false, nullptr},
        {"one coefficient too large", [](distortion_params p[4], std::mt19937 &) { p[1].clip_gains[3] = 0x1p30f; },
         false, nullptr},
        {"tiny curve values left behind",
         [](distortion_params p[4], std::mt19937 &) {
             for (int k = 0; k < 4; ++k) {
                 std::fill_n(p[k].shaper.slope, 8, 0.0f);
                 p[k].shaper.base = 0x1p-100f * float(k + 1);
             }
         },
         false,
         [](distortion_params p[4]) {
             for (int k = 0; k < 4; ++k)
                 p[k].shaper.base = 0.25f;
         }},
    };
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> sample(-1.2f, 1.2f);
    const float *const none[6] = {};
    for (const lanes_case &c : cases) {
        distortion_params p[4];
        for (distortion_params &r : p)
            r = random_params(rng);
        c.edit(p, rng);
        distortion scaled[4], unit[4], alone[4];
        effect_flow *scaled_flows[4], *unit_flows[4];
        const distortion_flow *lanes[4];
        for (int k = 0; k < 4; ++k) {
            for (distortion *d : {&scaled[k], &unit[k], &alone[k]})
                d->flow().apply(p[k]);
            unit[k].flow().unit_lanes = true;
            alone[k].flow().full_blocks = true;
            scaled_flows[k] = &scaled[k];
            unit_flows[k] = &unit[k];
            lanes[k] = &scaled[k].flow();
        }
        bool took_scaled = false;
        for (int block = 0; block < 40; ++block) {
            if (block == 20 && c.later) {
                c.later(p);
                for (int k = 0; k < 4; ++k)
                    for (distortion *d : {&scaled[k], &unit[k], &alone[k]})
                        d->flow().apply(p[k]);
            }
            const bool on_scaled = distortion_flow::scaled_ok(lanes);
            if (block == 0) {
                EXPECT_EQ(on_scaled, c.scaled) << c.name;
            }
            took_scaled = took_scaled || on_scaled;
            const int32_t n = std::array{32, 1, 5, 4, 31}[size_t(block) % 5];
            float in[2][4][kMaxBlock], got[2][2][4][kMaxBlock], want[2][4][kMaxBlock];
            for (auto &channel : in)
                for (auto &lane : channel)
                    for (float &x : lane)
                        x = block % 9 == 8 ? 0.0f : round24(sample(rng) * (block % 4 == 0 ? 0.001f : 1.0f));
            if (block % 7 == 3)
                in[block % 2][block % 4][n / 2] = std::nanf("");
            const float *const in_l[4] = {in[0][0], in[0][1], in[0][2], in[0][3]};
            const float *const in_r[4] = {in[1][0], in[1][1], in[1][2], in[1][3]};
            for (int g = 0; g < 2; ++g) {
                float *const out_l[4] = {got[g][0][0], got[g][0][1], got[g][0][2], got[g][0][3]};
                float *const out_r[4] = {got[g][1][0], got[g][1][1], got[g][1][2], got[g][1][3]};
                scaled[0].grouped()(g ? unit_flows : scaled_flows, in_l, in_r, out_l, out_r, n);
            }
            for (int k = 0; k < 4; ++k) {
                alone[k].process_plain(in[0][k], in[1][k], none, nullptr, want[0][k], want[1][k], n);
                for (int g = 0; g < 2; ++g)
                    for (int ch = 0; ch < 2; ++ch)
                        ASSERT_EQ(std::memcmp(got[g][ch][k], want[ch][k], sizeof(float) * size_t(n)), 0)
                            << c.name << (g ? " unit" : " scaled") << " block " << block << " lane " << k << " ch "
                            << ch;
            }
        }
        // Curve values left off the grid are gone two samples after the record that leaves none.
        EXPECT_EQ(took_scaled, c.scaled || c.later != nullptr) << c.name;
    }
}

TEST(EffectGroups, SilenceIntoAnEmptyDistortionGivesTheWholeKernelsSamples)
{
    // Long silences (the gain computer settles), bursts, and silences after them (the flow no
    // longer empty), from reset and after a reset.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    for (int trial = 0; trial < 8; ++trial) {
        distortion resting, full;
        const distortion_params p = random_params(rng);
        resting.flow().apply(p);
        full.flow().apply(p);
        full.flow().full_blocks = true;
        for (int block = 0; block < 700; ++block) {
            if (block == 450) {
                resting.reset();
                full.reset();
            }
            const int32_t n = std::array{32, 7, 32, 1, 32}[size_t(block) % 5];
            const bool loud = (block >= 300 && block < 310) || block >= 690;
            float l[kMaxBlock], r[kMaxBlock], a[2][kMaxBlock], b[2][kMaxBlock];
            for (int32_t i = 0; i < n; ++i) {
                l[i] = loud ? round24(sample(rng)) : (i % 3 ? 0.0f : -0.0f);
                r[i] = loud ? round24(sample(rng)) : 0.0f;
            }
            const float *const none[6] = {};
            resting.process_plain(l, r, none, nullptr, a[0], a[1], n);
            full.process_plain(l, r, none, nullptr, b[0], b[1], n);
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ(std::memcmp(a[ch], b[ch], sizeof(float) * size_t(n)), 0)
                    << "trial " << trial << " block " << block;
        }
        EXPECT_EQ(std::memcmp(resting.flow().shaper_state, full.flow().shaper_state, sizeof(float) * 3), 0);
    }
}

} // namespace
} // namespace zez2000::native_fx
