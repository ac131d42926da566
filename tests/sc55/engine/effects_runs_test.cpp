// The effects network taking runs of samples (returns read ahead, then the network) against the
// network one sample at a time, inside the voice generator's render.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "modules/sc55/voicegen/effects_lanes.h"
#include "modules/sc55/voicegen/voice_generator.h"

using namespace sc55;

namespace {

// The whole network state, line word by word, apart from the choice of path.
::testing::AssertionResult sameEffects(const effects_state &a, const effects_state &b)
{
    if (std::memcmp(&a, &b, offsetof(effects_state, runs)) != 0)
        return ::testing::AssertionFailure() << "taps, cells, modulator or states differ";
    for (uint32_t k = 0; k < kEffectsLineLength; ++k)
        if (std::memcmp(&a.line[k], &b.line[k], sizeof(float)) != 0)
            return ::testing::AssertionFailure() << "line word " << k << ": " << a.line[k] << " vs " << b.line[k];
    return ::testing::AssertionSuccess();
}

// A tap up to four samples either side of a random write tap, or up to 140 after or before one.
uint16_t nearTap(std::mt19937 &rng, const uint16_t *taps)
{
    static const int kWrites[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 21};
    const uint32_t kind = rng() % 4;
    const uint32_t near = kind < 2 ? 16384 - 4 + rng() % 9 : kind == 2 ? rng() % 140 : 16384 - rng() % 140;
    return uint16_t((taps[kWrites[rng() % 13]] + near) & 0x3FFF);
}

} // namespace

namespace vonta {
void PrintTo(CpuLevel level, std::ostream *os) { *os << cpu_level_name(level); }
} // namespace vonta

// Random taps (one to three placed a few samples from a write, so that runs are cut short or refused),
// random cells with and without feedback into the inputs, random modulators (some reading just
// behind the chorus write, some jumping back), bursts of input and long silences that reach the
// look for sleep; random block lengths; the runs with the kernels of each level, one sample at a
// time with the plain ones. Every block's output, the generator's state and the whole network
// state must match.
class Sc55EffectRunsAtLevel : public ::testing::TestWithParam<vonta::CpuLevel> {};

TEST_P(Sc55EffectRunsAtLevel, RunsRenderAsOneSampleAtATime)
{
    const vonta::CpuLevel level = GetParam();
    if (!vonta::processor_runs(level))
        GTEST_SKIP() << "this processor runs at most " << vonta::cpu_level_name(vonta::processor_cpu_level());
    const uint8_t silence[256] = {};
    const uint8_t *const waves[3] = {silence, silence, silence};
    const size_t sizes[3] = {256, 256, 256};
    std::mt19937 rng(2024);
    int32_t a[256], b[256];
    auto runs = construct_voice_generator(waves, sizes, 24, kernels_for(level));
    auto single = construct_voice_generator(waves, sizes, 24, kernels_for(vonta::CpuLevel::plain));
    for (int trial = 0; trial < 160; ++trial) {
        effects_state &fx = *runs->effects;
        initEffectsState(fx, level);
        initEffectsState(*single->effects, vonta::CpuLevel::plain);
        single->effects->runs = 0;
        runs->input_a = runs->input_b = single->input_a = single->input_b = 0;
        for (int k = 0; k < 22; ++k)
            fx.tap[k] = uint16_t(rng() & 0x3FFF);
        for (int placed = 0; placed < 1 + trial % 3; ++placed)
            fx.tap[rng() % 22] = nearTap(rng, fx.tap);
        const bool feedback = trial % 3 != 2;
        for (int k = 0; k < 26; ++k) {
            const uint16_t word = uint16_t(rng());
            if (!feedback && k >= 15 && k % 2)
                continue;
            if (rng() % 2)
                writeCellHigh(fx.cell[k], word);
            else
                writeCellLow(fx.cell[k], word);
        }
        ChorusModulator &m = fx.mod;
        const uint32_t base = rng() % 2 ? fx.tap[21] + 1 + rng() % 40 : rng() & 0x3FFF;
        m.lower = base;
        m.upper = base + rng() % 300;
        m.delay = m.lower + rng() % (m.upper - m.lower + 1);
        m.phase = uint16_t(rng() & 0x3FFF);
        m.rate = uint16_t(rng() % 4 ? rng() % 3000 : rng() % 0x6000);
        m.bounce = rng() % 3 != 0;
        m.rising = rng() & 1;
        m.ramp_control = uint16_t(rng());
        m.ramp_value = uint16_t(rng() & 0x7FFF);
        std::memcpy(single->effects.get(), &fx, offsetof(effects_state, runs));

        for (int block = 0; block < 180; ++block) {
            if (rng() % 20 == 0) {
                single->input_a = runs->input_a = int32_t(rng() % 1000000) - 500000;
                single->input_b = runs->input_b = int32_t(rng() % 1000000) - 500000;
            }
            if (!feedback && block % 60 == 0)
                single->effects->quiet = runs->effects->quiet = kEffectsLineLength - 1 - rng() % 200;
            const uint32_t n = render_voices(*runs, a, 1 + rng() % 128);
            ASSERT_EQ(render_voices(*single, b, n), n);
            ASSERT_EQ(std::memcmp(a, b, 2 * n * sizeof *a), 0) << "trial " << trial << " block " << block;
            ASSERT_TRUE(sameEffects(*runs->effects, *single->effects)) << "trial " << trial << " block " << block;
            ASSERT_EQ(runs->input_a, single->input_a);
            ASSERT_EQ(runs->input_b, single->input_b);
            ASSERT_EQ(runs->noise, single->noise);
            ASSERT_EQ(runs->sample_count, single->sample_count);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sc55EffectRuns, Sc55EffectRunsAtLevel, ::testing::ValuesIn(vonta::kCpuLevels),
                         [](const auto &info) { return std::string(vonta::cpu_level_name(info.param)); });

// The network in lanes against the network one sample at a time, over runs of 4-23 samples
// from random phases (some across the line's end) and random lines, cells and states: for
// every tap placed up to four samples either side of every write tap, wherever the lanes'
// order is found to hold. The line and the states must match word for word.
TEST(Sc55EffectRuns, LanesMatchTheNetworkWhereverTheirOrderHolds)
{
    if (!vonta::processor_runs(vonta::CpuLevel::sse2))
        GTEST_SKIP() << "no network lanes on this processor";
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> value(-600000.0f, 600000.0f);
    auto lanes = std::make_unique<effects_state>(), single = std::make_unique<effects_state>();
    auto run = std::make_unique<EffectsRun>();
    static const int kWrites[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 21};
    int held = 0, refused = 0;
    for (int k = 0; k < 22; ++k)
        for (int w : kWrites)
            for (int offset = -4; offset <= 4; ++offset) {
                initEffectsState(*lanes, vonta::CpuLevel::sse2);
                for (uint16_t &tap : lanes->tap)
                    tap = uint16_t(rng() & 0x3FFF);
                // Half the time taps 6 and 10 read one sample behind writes 5 and 9.
                if (rng() % 2) {
                    lanes->tap[6] = uint16_t((lanes->tap[5] + 1) & 0x3FFF);
                    lanes->tap[10] = uint16_t((lanes->tap[9] + 1) & 0x3FFF);
                }
                lanes->tap[k] = uint16_t((lanes->tap[w] + offset) & 0x3FFF);
                if (!network_lanes_hold(lanes->tap)) {
                    ++refused;
                    continue;
                }
                ++held;
                for (float &x : lanes->line)
                    x = rng() % 8 ? value(rng) : 0.0f;
                for (int c = 0; c < 26; ++c)
                    (rng() % 2 ? writeCellHigh : writeCellLow)(lanes->cell[c], uint16_t(rng()));
                lanes->input_a_state = value(rng);
                lanes->input_b_state = value(rng);
                lanes->comb1_state = value(rng);
                lanes->comb2_state = value(rng);
                *single = *lanes;
                single->kernels = &effects_kernels_for(vonta::CpuLevel::plain);
                const uint32_t n = 4 + rng() % 20;
                uint16_t phases[32];
                const uint32_t start = rng() % 3 ? rng() : rng() % 8;
                for (uint32_t i = 0; i < n; ++i) {
                    phases[i] = uint16_t((start - i) & 0x3FFF);
                    run->in_a[i] = float(int32_t(rng() % 1000000) - 500000);
                    run->in_b[i] = float(int32_t(rng() % 1000000) - 500000);
                    run->feedback[i] = float(int8_t(rng())) / 32.0f;
                }
                effects_run_network(*lanes, phases, n, *run);
                effects_run_network(*single, phases, n, *run);
                ASSERT_TRUE(sameEffects(*lanes, *single)) << "tap " << k << " at write " << w << " + " << offset;
            }
    // Both outcomes of the order check are met.
    EXPECT_GT(held, 1000);
    EXPECT_GT(refused, 100);
}
