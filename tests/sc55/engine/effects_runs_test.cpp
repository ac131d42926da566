// The effects network taking runs of samples (returns read ahead, then the network) against the
// network one sample at a time, inside the voice generator's render.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <random>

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

// A tap at 'near' samples after (or at) a random write tap, or anywhere.
uint16_t randomTap(std::mt19937 &rng, const uint16_t *taps)
{
    static const int kWrites[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 21};
    if (rng() % 3)
        return uint16_t(rng() & 0x3FFF);
    const uint32_t near = rng() % 4 ? rng() % 140 : 16384 - rng() % 140;
    return uint16_t((taps[kWrites[rng() % 13]] + near) & 0x3FFF);
}

} // namespace

// Random taps (many placed a few samples after a write, so that runs are cut short or refused),
// random cells with and without feedback into the inputs, random modulators (some reading just
// behind the chorus write, some jumping back), bursts of input and long silences that reach the
// look for sleep; random block lengths. Every block's output, the generator's state and the
// whole network state must match.
TEST(Sc55EffectRuns, RunsRenderAsOneSampleAtATime)
{
    const uint8_t silence[256] = {};
    const uint8_t *const waves[3] = {silence, silence, silence};
    const size_t sizes[3] = {256, 256, 256};
    std::mt19937 rng(2024);
    int32_t a[256], b[256];
    for (int trial = 0; trial < 24; ++trial) {
        auto runs = construct_voice_generator(waves, sizes, 24);
        auto single = construct_voice_generator(waves, sizes, 24);
        single->effects->runs = 0;
        effects_state &fx = *runs->effects;
        for (int k = 0; k < 22; ++k)
            fx.tap[k] = uint16_t(rng() & 0x3FFF);
        for (int k = 0; k < 22; ++k)
            if (rng() % 2)
                fx.tap[k] = randomTap(rng, fx.tap);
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

        for (int block = 0; block < 1200; ++block) {
            if (rng() % 40 == 0) {
                single->input_a = runs->input_a = int32_t(rng() % 1000000) - 500000;
                single->input_b = runs->input_b = int32_t(rng() % 1000000) - 500000;
            }
            if (!feedback && block % 400 == 0)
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
