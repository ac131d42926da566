#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <random>

#include "modules/cm64/front.h"
#include "modules/cm64/resample_lanes.h"
#include "modules/common/fma_policy.h"

namespace {

using namespace cm64;

#if VONTA_X86
TEST(OutputStage, FusedFilterFrameMatchesThePlainOne)
{
    if (!vonta::processor_runs(vonta::CpuLevel::avx2))
        GTEST_SKIP() << "no avx2 level here";
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> c0(145), c1(145), h(2 * 400);
    for (float &v : c0)
        v = u(rng);
    for (float &v : c1)
        v = u(rng);
    for (float &v : h)
        v = u(rng) * 30000.0f;
    for (uint64_t k : {0u, 7u, 144u, 399u})
        for (float w : {0.0f, 0.3f, 0.999f}) {
            float a[2], b[2];
            cm64_filter_frame_plain(c0.data(), c1.data(), w, h.data(), k, 145, a);
            cm64_filter_frame_avx2(c0.data(), c1.data(), w, h.data(), k, 145, b);
            EXPECT_EQ(a[0], b[0]);
            EXPECT_EQ(a[1], b[1]);
        }
}
#endif

// The 32 kHz to 48 kHz resampler twice over one history of 3,000 frames: one filtered in lanes,
// one frame by frame.
struct ResamplerTwins {
    MinPhaseResamplerState lanes, plain;
    std::unique_ptr<Cm64ResampleScratch> scratch = std::make_unique<Cm64ResampleScratch>();

    explicit ResamplerTwins(const std::function<float(size_t)> &sample)
    {
        EXPECT_TRUE(configure_min_phase_resampler(lanes, 0, 32000.0, 48000.0));
        lanes.history.resize(2 * 3000);
        for (size_t i = 0; i < lanes.history.size(); ++i)
            lanes.history[i] = sample(i);
        plain.filter = std::make_unique<MinPhaseFilter>(*lanes.filter);
        plain.history = lanes.history;
        plain.step = lanes.step;
    }
    // m frames from both; the frames and the positions they leave agree to the bit.
    ::testing::AssertionResult same(uint32_t m)
    {
        float la[32], ra[32], lb[32], rb[32];
        cm64_resample(lanes, la, ra, m, scratch.get());
        cm64_resample(plain, lb, rb, m);
        if (lanes.read_position != plain.read_position)
            return ::testing::AssertionFailure() << "positions " << lanes.read_position << " " << plain.read_position;
        for (uint32_t i = 0; i < m; ++i)
            if (std::bit_cast<uint32_t>(la[i]) != std::bit_cast<uint32_t>(lb[i]) ||
                std::bit_cast<uint32_t>(ra[i]) != std::bit_cast<uint32_t>(rb[i]))
                return ::testing::AssertionFailure() << "frame " << i << " of " << m << " at " << lanes.read_position;
        return ::testing::AssertionSuccess();
    }
};

// The lane filter against the frame-by-frame one over a whole history: its start (sums shorter
// than the filter), its middle and its end (frames past it are zeros), in runs of several lengths.
TEST(OutputStage, LaneResamplerMatchesTheFrameByFrameOne)
{
    if (!cm64_have_resample_lanes())
        GTEST_SKIP() << "no AVX2 here";
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    ResamplerTwins t([&](size_t) { return u(rng); });
    for (uint32_t m : {32u, 7u, 1u, 19u, 4u}) {
        t.lanes.read_position = t.plain.read_position = 0.25;
        while (t.lanes.read_position < 3000.0 - 1.0)
            ASSERT_TRUE(t.same(m));
        EXPECT_EQ(cm64_history_frames(t.lanes), 3000u);
    }
    EXPECT_GT(t.lanes.filter->taps, 16);
}

// The lane filter keeps the coefficients of recent groups of frames. Positions that drift (a
// long silence moves the position in one step, other pitches space the frames otherwise) make
// new groups all the time, so entries are replaced while a call still reads others: calls of
// every length (every count of groups) from a few phases of several steps, against the
// frame-by-frame filter to the bit.
TEST(OutputStage, LaneResamplerMatchesTheFrameByFrameOneWhileItsCacheChurns)
{
    if (!cm64_have_resample_lanes())
        GTEST_SKIP() << "no AVX2 here";
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    // Loud, quiet and silent stretches.
    ResamplerTwins t([&](size_t i) { return (i / 600) % 3 == 2 ? 0.0f : u(rng) * ((i / 600) % 3 == 1 ? 1e-6f : 1.0f); });
    const double steps[] = {2.0 / 3.0, 0.5, 0.75, 0.9, 1.0};
    for (int call = 0; call < 20000; ++call) {
        t.lanes.step = t.plain.step = steps[rng() % 5];
        // A few phases, each a little off from the last time it came round.
        const double phase = double(rng() % 6) / 6.0 + double(rng() % 3) * 0x1p-30;
        t.lanes.read_position = t.plain.read_position = 150.0 + double(rng() % 2800) + phase;
        ASSERT_TRUE(t.same(1 + uint32_t(call) % 32)) << call;
    }
}

TEST(OutputStage, FilterRingsOutThenGivesExactZeros)
{
    OutputFilter f;
    cm64_init_output_filter(f);
    float in[32], zero[32] = {}, l[32], r[32];
    for (float &v : in)
        v = 10000.0f;
    cm64_output_filter_run(f, in, in, zero, zero, l, r, 32, kernels().outputLanes);
    EXPECT_NE(l[5], r[5]); // the left and right filters differ
    int blocks = 0;
    bool zeros = false;
    while (!zeros && blocks < 100000) {
        cm64_output_filter_run(f, zero, zero, zero, zero, l, r, 32, kernels().outputLanes);
        zeros = true;
        for (int i = 0; i < 32; ++i)
            zeros = zeros && l[i] == 0.0f && r[i] == 0.0f;
        ++blocks;
    }
    EXPECT_TRUE(zeros);
    EXPECT_GT(blocks, 1);
    for (double s : f.state)
        EXPECT_EQ(s, 0.0);
}

// The paired filter against the plain one, to the bit: each input alone, all four, loud and tiny
// values, short blocks, and quiet blocks that ring out to exact zeros and start again.
TEST(OutputStage, PairedFilterMatchesThePlainOne)
{
    const Kernels &best = kernels_for(vonta::processor_cpu_level());
    OutputFilter a, b;
    cm64_init_output_filter(a);
    cm64_init_output_filter(b);
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    int quiet = 0;
    // Phases 0-3 one input, 4 all, 5 tiny values, 6 silence until the filter has rung out.
    for (int round = 0, block = 0; round < 2; ++round)
        for (int phase = 0; phase < 7; ++phase)
            for (int left = 60, ended = 0; phase == 6 ? ended < 3 && left > -100000 : left > 0; --left, ++block) {
                const uint32_t count = block % 9 == 8 ? uint32_t(1 + rng() % 31) : 32;
                float in[4][32] = {};
                for (int k = 0; k < 4; ++k)
                    for (uint32_t i = 0; i < count; ++i)
                        if (phase == k || phase == 4)
                            in[k][i] = u(rng) * 32768.0f;
                        else if (phase == 5)
                            in[k][i] = u(rng) * 1e-30f;
                float la[32], ra[32], lb[32], rb[32];
                const bool qa = cm64_output_filter_run_plain(a, in[0], in[1], in[2], in[3], la, ra, count);
                const bool qb = cm64_output_filter_run(b, in[0], in[1], in[2], in[3], lb, rb, count, best.outputLanes);
                ASSERT_EQ(qa, qb) << block;
                quiet += qa;
                ended += qa;
                for (uint32_t i = 0; i < count; ++i) {
                    ASSERT_EQ(std::bit_cast<uint32_t>(la[i]), std::bit_cast<uint32_t>(lb[i])) << block << " " << i;
                    ASSERT_EQ(std::bit_cast<uint32_t>(ra[i]), std::bit_cast<uint32_t>(rb[i])) << block << " " << i;
                }
                for (int k = 0; k < 20; ++k)
                    ASSERT_EQ(std::bit_cast<uint64_t>(a.state[k]), std::bit_cast<uint64_t>(b.state[k]))
                        << block << " " << k;
            }
    EXPECT_EQ(quiet, 6);
}

TEST(OutputStage, SamplesSaturateAtFullScale)
{
    EXPECT_EQ(cm64_output_sample(10.0f), 32767);
    EXPECT_EQ(cm64_output_sample(-10.0f), -32768);
    EXPECT_EQ(cm64_output_sample(0.5f), int16_t(0.5f * 0.501187f * 32767.0f));
    EXPECT_EQ(cm64_output_sample(-0.5f), int16_t(-0.5f * 0.501187f * 32767.0f));
}

} // namespace
