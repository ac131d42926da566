// The engine's arithmetic: pitch steps, tables, the envelope register form, ramp words,
// envelope times, effects ramps, the effect processor, its sleep and the voice lanes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "modules/sc55/engine/slot_load.h"
#include "modules/sc55/engine/tick_stages.h"
#include "modules/sc55/engine/voice_dsp.h"
#include "modules/sc55/voicegen/effects_table.h"
#include "tests/sc55/engine/engine_fixture.h"

using namespace sc55;
using namespace sc55_test;

TEST(Sc55Dsp, TablesAndPitchSteps)
{
    engine_fixture f;
    const engine_state &e = *f.e;
    EXPECT_EQ(e.coarse_exp[0], 32768);
    EXPECT_EQ(e.coarse_exp[1], 33256);
    EXPECT_EQ(e.coarse_exp[2], 33752);
    EXPECT_EQ(e.coarse_exp[46], 64694);
    EXPECT_EQ(e.fine_exp[0], 0u);
    EXPECT_EQ(e.fine_exp[1], 242u);
    EXPECT_EQ(e.fine_exp[255], 62237u);
    EXPECT_EQ(e.sine[0], 0);
    EXPECT_EQ(e.sine[64], 255);
    EXPECT_EQ(e.sine[128], 0);
    EXPECT_EQ(e.sine[129], 0xFA);

    const ExpTables x{e.coarse_exp, e.fine_exp};
    struct Case {
        int32_t pitch;
        uint16_t step;
    } cases[] = {{60000, 16384}, {72000, 32768}, {84000, 0xFFFF}, {90000, 0xFFFF}, {48000, 8192}, {0, 512}};
    for (const Case &c : cases) {
        PitchEnvelope p{};
        p.mixed = c.pitch;
        p.comp_byte = 128;
        EXPECT_EQ(pitch_to_step(p, 60000, 128, x), c.step) << c.pitch;
    }
    EXPECT_EQ(stepOfDifference(-12000 * 15, x), 1);
    EXPECT_EQ(stepOfDifference(-12000 * 15 - 1, x), 0);
    // A pitch offset in hertz adds its compensation word.
    PitchEnvelope p{};
    p.mixed = 60000;
    uint16_t up = pitch_to_step(p, 60000, 200, x), down = pitch_to_step(p, 60000, 56, x);
    EXPECT_GT(up, 16384);
    EXPECT_EQ(up - 16384, 16384 - down);
}

TEST(Sc55Dsp, KernelRows)
{
    const int32_t expected[3][3] = {{3392, 709, 5}, {3990, 2048, 106}, {4091, 3371, 689}};
    const uint32_t rows[3] = {0, 64, 127};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(interpolationRow(rows[i])[k], expected[i][k]) << rows[i];
}

TEST(Sc55Dsp, EnvelopeRegisterForm)
{
    // Ending exactly on the current level: no change.
    EXPECT_EQ(encode_env_segment(100, 1, 0, 0x40, 0x40, false, 0x4000).word, 0xFF00);
    // Rising within the current high byte aims at the next one.
    EXPECT_EQ(encode_env_segment(100, 1, 0, 0x40, 0x41, false, 0x4000).word, 0x4101);
    // Falling aims at the new level's own high byte; a step too small for a rate holds.
    EXPECT_EQ(encode_env_segment(100, 1, 0, 0x40, 0x3F, false, 0x4000).word, 0x3F01);
    EXPECT_EQ(encode_env_segment(1000, 1, 0, 0x40, 0x41, false, 0x4000).word, 0xFF00);
    SegmentState jump = encode_env_segment(0, 1, 0x00030000, 0, 0x36, false, 0);
    EXPECT_EQ(jump.word, 0x36AF);
    EXPECT_EQ(jump.position, 0xFFFF);
    EXPECT_EQ(jump.carry, 3);
    EXPECT_EQ(rateCode(255, 7), 8); // below 256: the unnormalised path
    EXPECT_EQ(rateCode(256, 7), 0); // exactly 256: code 0, the word 0xFF00
    EXPECT_EQ(rateCode(0x8000, 7), 0x70);
    EXPECT_EQ(rateCode(0xFC00, 7), 0x70); // a mantissa of 16 stays in exponent 7's bits
    EXPECT_EQ(rateCode(0x7E00, 7), 0x70); // and carries exponent 6 up
    // A time value D lasts ceil(65536 / floor(0x80000 / D)) ticks.
    for (auto [d, ticks] : {std::pair<int, int>{100, 13}, {800, 101}}) {
        uint32_t carry = 0;
        int n = 0;
        SegmentState s{};
        while (s.position != 0xFFFF && n < 1000) {
            s = encode_env_segment(uint16_t(d), 1, carry, 0, 255, false, s.level);
            carry = s.position;
            ++n;
        }
        EXPECT_EQ(n, ticks) << d;
    }
}

TEST(Sc55Dsp, RampControlWords)
{
    struct Case {
        uint16_t word;
        int32_t target, rate;
        uint8_t shift, mask, linear;
    } cases[] = {
        {0x00B6, 0, 0x2C00, 4, 0, 0},
        {0xFF00, 0x7F800, 0, 9, 0, 1},
        {0x36AF, 0x1B000, 0x3E00, 0, 0, 1},
        {0x20C3, 0x10000, 0x2600, 7, 3, 0},
    };
    for (const Case &c : cases) {
        RampRegister r{};
        r.current = 12345;
        loadRampWord(r, c.word);
        EXPECT_EQ(r.target, c.target) << std::hex << c.word;
        EXPECT_EQ(r.rate, c.rate) << std::hex << c.word;
        EXPECT_EQ(r.shift, c.shift) << std::hex << c.word;
        EXPECT_EQ(r.step_mask, c.mask) << std::hex << c.word;
        EXPECT_EQ(r.linear, c.linear) << std::hex << c.word;
        EXPECT_EQ(r.current, 12345);
    }
}

TEST(Sc55Dsp, EffectsRampsAndAFreshProcessor)
{
    engine_fixture f;
    engine_state &e = *f.e;
    for (auto [from, to, steps] : {std::tuple<int, int, int>{100, 40, 20}, {40, 100, 30}}) {
        ReverbLatch l = e.reverb;
        ChorusLatch c{};
        l.state = 12;
        l.change = 2;
        l.levels = uint16_t(from << 8);
        l.level = uint8_t(to);
        int n = 0;
        while ((l.change & 2) && n < 100) {
            ASSERT_TRUE(run_effect_latches(l, c, e.effects_table, 0, *f.g));
            ++n;
        }
        EXPECT_EQ(n, steps);
        EXPECT_EQ(l.levels >> 8, to);
        EXPECT_FLOAT_EQ(f.g->effects->cell[14].value, to / 32.0f);
    }
    ReverbLatch bad{};
    bad.state = 3;
    ChorusLatch c{};
    EXPECT_FALSE(run_effect_latches(bad, c, e.effects_table, 0, *f.g));

    auto fx = std::make_unique<effects_state>();
    initEffectsState(*fx);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-500000.0f, 500000.0f);
    for (uint32_t t = 0; t < 2000; ++t) {
        float a[6], b[6];
        effects_step(*fx, (t & 0x3FFF) | 0x10000, t > 0, a, b, u(rng), u(rng));
        for (int k = 0; k < 6; ++k) {
            ASSERT_EQ(a[k], 0.0f);
            ASSERT_EQ(b[k], 0.0f);
        }
    }
}

// One case per level; a level this processor does not run is skipped.
class Sc55DspAtLevel : public ::testing::TestWithParam<vonta::CpuLevel> {};

// The effects' returns round as nearbyint rounds them (ties to even), NaN to 0, at every level.
TEST_P(Sc55DspAtLevel, ReturnsRoundAsNearbyint)
{
    const vonta::CpuLevel level = GetParam();
    if (!vonta::processor_runs(level))
        GTEST_SKIP() << "this processor does not run " << vonta::cpu_level_name(level);
    const float nan = std::nanf("");
    const float x[] = {0.5f, 1.5f, 2.5f, -0.5f, -1.5f, -2.5f, 0.49999997f, -0.0f, nan, -nan, 524287.5f, -524288.0f,
                       3.75f, -3.25f, 1e-30f, 123456.5f};
    int32_t out[16];
    roundReturns(x, out, effects_kernels_for(level).roundLanes);
    roundReturns(x + 8, out + 8, effects_kernels_for(level).roundLanes);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(out[k], x[k] == x[k] ? int32_t(std::nearbyint(x[k])) : 0) << x[k];
}

INSTANTIATE_TEST_SUITE_P(Levels, Sc55DspAtLevel, ::testing::ValuesIn(vonta::kCpuLevels),
                         [](const ::testing::TestParamInfo<vonta::CpuLevel> &info) {
                             return std::string(vonta::cpu_level_name(info.param));
                         });

// Every lane path, in 32-bit lanes (four or eight to a group) where the values fit and in
// 64-bit lanes, against the plain path, over group counts and sizes that fill and leave lanes
// over; in one trial in three every slot walks a short forward loop (some up to the bank's
// last word, some from before the loop); in one in four most cutoffs hold at zero; in one in
// three the buses' gains come in equal pairs.
TEST(Sc55Dsp, VoiceLanesEqualTheOneVoicePath)
{
    std::mt19937 rng(55);
    wave_bank bank(kWaveBankSamples);
    for (int32_t &d : bank)
        d = int32_t(rng() % 4001) - 2000;
    bool flat_cutoffs = false, paired_gains = false;
    auto random_slot = [&](voice_slot &s, bool forward) {
        defaultSlot(s);
        s.wave = bank.data();
        s.address_mask = 0xFFFFF;
        s.loop_start = rng() & 0xFFFFF;
        s.end = (s.loop_start + 1 + rng() % 300) & 0xFFFFF;
        s.address = (s.loop_start + rng() % 400) & 0xFFFFF;
        s.alternate = rng() & 1;
        s.reverse = (rng() % 5) == 0;
        s.direction = rng() & 1;
        if (forward) {
            const uint32_t length = 1 + rng() % 70;
            s.end = rng() % 4 ? 0x100 + rng() % 0xFFE00 : 0xFFFFF;
            s.loop_start = s.end - (length - 1);
            s.address = s.end - rng() % (length + 8);
            s.alternate = s.reverse = s.direction = 0;
        }
        s.phase = uint16_t(rng() & 0x3FFF);
        s.accumulator = sext20(int64_t(rng()));
        s.low = sext20(int64_t(rng()));
        s.band = sext20(int64_t(rng()));
        s.resonance = int32_t(rng() % 128);
        s.highpass = rng() & 1;
        for (RampRegister &r : s.ramp) {
            r.current = int32_t(rng() & 0x7FFFF);
            loadRampWord(r, uint16_t(rng()));
            // One ramp in four close to its target: a rising rate-0 or a short exponential
            // step holds it where it is, other words move it by a little.
            if (rng() % 4 == 0) {
                if (rng() & 1)
                    loadRampWord(r, uint16_t(rng() & 0xFF00));
                r.current = r.target - int32_t(rng() % 96) + 16;
            }
        }
        // Cutoffs that hold at a factor of zero, most of them: the filter then stands still.
        if (flat_cutoffs && rng() % 8) {
            loadRampWord(s.ramp[CUTOFF_RAMP], uint16_t(rng() & 0xFF00));
            s.ramp[CUTOFF_RAMP].current = int32_t(rng() % 16);
        }
        // One slot in eight has gains too wide for 32-bit lanes.
        const uint32_t widest = rng() % 8 ? 256 : 1u << 20;
        for (int32_t &g : s.gain)
            g = int32_t(rng() % widest);
        // Buses in pairs of equal gains, the second pair in most slots.
        if (paired_gains) {
            s.gain[1] = s.gain[0];
            if (rng() % 8)
                s.gain[3] = s.gain[2];
        }
        s.running = 1;
    };
    uint16_t phases[128];
    for (VoicePath path : {VoicePath::sse2, VoicePath::avx2}) {
        if (!voicePathAvailable(path))
            continue;
        for (int trial = 0; trial < 5000; ++trial) {
            const bool narrow = trial % 2;
            flat_cutoffs = trial % 4 == 1;
            paired_gains = trial % 3 == 1;
            constexpr uint32_t kMost = 17;
            const uint32_t count = 1 + uint32_t(trial / 2) % kMost;
            voice_slot a[kMost], b[kMost];
            uint16_t steps[kMost];
            for (uint32_t k = 0; k < count; ++k) {
                random_slot(a[k], trial % 3 == 0);
                b[k] = a[k];
                steps[k] = uint16_t(rng());
            }
            uint32_t n = 1 + rng() % 128;
            uint16_t start = uint16_t(rng());
            for (uint32_t i = 0; i < n; ++i)
                phases[i] = uint16_t((start - 1 - i) & 0x3FFF);
            int32_t bus_a[4][128] = {}, bus_b[4][128] = {};
            voice_slot *lanes[kMost];
            for (uint32_t k = 0; k < count; ++k)
                lanes[k] = &a[k];
            run_voices(path, lanes, steps, count, phases, n, bus_a, narrow);
            for (uint32_t k = 0; k < count; ++k)
                run_voice(b[k], steps[k], phases, n, bus_b);
            ASSERT_EQ(std::memcmp(bus_a, bus_b, sizeof bus_a), 0) << int(path) << " trial " << trial;
            for (uint32_t k = 0; k < count; ++k) {
                ASSERT_EQ(a[k].address, b[k].address);
                ASSERT_EQ(a[k].phase, b[k].phase);
                ASSERT_EQ(a[k].accumulator, b[k].accumulator);
                ASSERT_EQ(a[k].low, b[k].low);
                ASSERT_EQ(a[k].band, b[k].band);
                ASSERT_EQ(a[k].direction, b[k].direction);
                for (int r = 0; r < 3; ++r)
                    ASSERT_EQ(a[k].ramp[r].current, b[k].ramp[r].current);
            }
    }
    }
}

// A network that falls silent sleeps and wakes at the next input, with the output of one that
// never sleeps: bursts of input into the reverb and chorus, each followed by silence.
TEST(Sc55Dsp, EffectsSleepKeepsTheOutput)
{
    const uint8_t silence[256] = {};
    const uint8_t *const waves[3] = {silence, silence, silence};
    const size_t sizes[3] = {256, 256, 256};
    auto sleeping = construct_voice_generator(waves, sizes, 24);
    auto awake = construct_voice_generator(waves, sizes, 24);
    awake->effects_sleep = 0;
    std::mt19937 rng(7);
    for (voice_generator *g : {sleeping.get(), awake.get()}) {
        std::mt19937 same(rng);
        for (uint16_t &tap : g->effects->tap)
            tap = uint16_t(same() & 0x3FFF);
        // Input and output gains only: with no feedback the line clears within two lengths.
        for (int k : {0, 1, 2, 3, 6, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25})
            writeCellHigh(g->effects->cell[k], uint16_t(0x0800 | (same() & 0x0700)));
        g->effects->mod = {40, 20, 60, 0, 300, 0, 1, 1, 0, 0x4321, 0, 0, 0};
    }
    int32_t a[256], b[256];
    int slept = 0, woke = 0;
    for (uint32_t block = 0; block < 30000; ++block) {
        if (block % 6000 == 0) {
            sleeping->input_a = awake->input_a = int32_t(block / 6000 * 30000 + 1000);
            sleeping->input_b = awake->input_b = -7000;
            woke += sleeping->effects->asleep;
        }
        const uint32_t n = 1 + block % 128;
        ASSERT_EQ(render_voices(*sleeping, a, n), render_voices(*awake, b, n));
        ASSERT_EQ(std::memcmp(a, b, 2 * n * sizeof *a), 0) << "block " << block;
        ASSERT_EQ(sleeping->effects->mod.delay, awake->effects->mod.delay);
        ASSERT_EQ(sleeping->effects->mod.ramp_value, awake->effects->mod.ramp_value);
        ASSERT_EQ(sleeping->noise, awake->noise);
        ASSERT_EQ(sleeping->sample_count, awake->sample_count);
        slept += sleeping->effects->asleep;
    }
    EXPECT_GT(slept, 0);
    EXPECT_GT(woke, 0);
}

// A network that does not decay (a loop of unity gain) rings unchanged until no voice has fed
// it for the silence time, then fades out over the fade time, is cleared and sleeps.
TEST(Sc55Dsp, UndecayingEffectsFallSilentAfterTheSilenceTime)
{
    const uint8_t silence[256] = {};
    const uint8_t *const waves[3] = {silence, silence, silence};
    const size_t sizes[3] = {256, 256, 256};
    auto g = construct_voice_generator(waves, sizes, 24);
    effects_state &fx = *g->effects;
    // Comb 1's all-pass alone, its gain 2 (a loop of exactly unity), T4 to T5; the reverb's
    // returns read along it; every other tap writes at 0.
    std::memset(fx.tap, 0, sizeof fx.tap);
    fx.tap[4] = 100;
    fx.tap[5] = 300;
    for (int t = 13; t <= 20; ++t)
        fx.tap[t] = 200;
    writeCellHigh(fx.cell[4], 0x4000);
    writeCellHigh(fx.cell[14], 0x2000);
    std::mt19937 rng(3);
    for (float &x : fx.line)
        x = float(int32_t(rng() % 2001) - 1000);

    int32_t pairs[256];
    uint64_t at = 0;
    // The loudest left output over the samples from 'at' to 'to'.
    auto peakTo = [&](uint64_t to) {
        int32_t peak = 0;
        while (at < to) {
            const uint32_t n = render_voices(*g, pairs, uint32_t(std::min<uint64_t>(128, to - at)));
            for (uint32_t i = 0; i < n; ++i)
                peak = std::max(peak, std::abs(pairs[2 * i] >> 12));
            at += n;
        }
        return peak;
    };
    peakTo(kEffectsLineLength);
    const int32_t early = peakTo(2 * kEffectsLineLength);
    ASSERT_GT(early, 0);
    peakTo(kEffectsSilenceTime - kEffectsLineLength);
    EXPECT_EQ(peakTo(kEffectsSilenceTime), early);
    // The fade: each quarter quieter than the one before.
    int32_t last = early;
    for (uint32_t q = 1; q <= 4; ++q) {
        const int32_t peak = peakTo(kEffectsSilenceTime + q * kEffectsFadeTime / 4);
        EXPECT_LT(peak, last) << "quarter " << q;
        last = peak;
    }
    EXPECT_EQ(peakTo(kEffectsUnfedMax + 4 * kEffectsLineLength), 0);
    EXPECT_TRUE(fx.asleep);
    EXPECT_TRUE(std::all_of(fx.line, fx.line + kEffectsLineLength, [](float x) { return x == 0.0f; }));
}

// The idle network's modulator over a block moves as it does one sample at a time, for ramps
// that move and ramps that hold (random control words and values, run for long enough that
// many come to hold).
TEST(Sc55Dsp, IdleBlocksStepTheModulatorAsSingleSamples)
{
    auto block = std::make_unique<effects_state>(), single = std::make_unique<effects_state>();
    initEffectsState(*block);
    initEffectsState(*single);
    std::mt19937 rng(11);
    uint16_t phases[128];
    for (int trial = 0; trial < 400; ++trial) {
        ChorusModulator m{};
        m.lower = rng() % 200;
        m.upper = m.lower + rng() % 300;
        m.delay = m.lower + rng() % 300;
        m.phase = uint16_t(rng() & 0x3FFF);
        m.rate = uint16_t(rng() % 2000);
        m.bounce = rng() & 1;
        m.rising = rng() & 1;
        m.ramp_control = uint16_t(rng());
        m.ramp_value = uint16_t(rng() % 8 ? rng() & 0x7FFF : rng());
        block->mod = single->mod = m;
        const bool settled = rng() % 4 != 0;
        uint16_t start = uint16_t(rng());
        for (int b = 0; b < 40; ++b) {
            const uint32_t n = 1 + rng() % 128;
            for (uint32_t i = 0; i < n; ++i)
                phases[i] = uint16_t((start - 1 - i) & 0x3FFF);
            start = uint16_t(start - n);
            effects_idle_steps(*block, phases, n, settled);
            for (uint32_t i = 0; i < n; ++i)
                effects_idle_step(*single, phases[i] | 0x10000u, settled);
            ASSERT_EQ(std::memcmp(&block->mod, &single->mod, sizeof m), 0) << "trial " << trial << " block " << b;
        }
    }
}

// The engine's render with the fastest voice path and a sleeping effects network taking runs
// equals the render with the plain path and a network that never sleeps and steps one sample
// at a time: two-partial notes with bends, modulation, full reverb sends, chorus sends and pans
// that differ by channel, their release, and the silence after.
TEST(Sc55Dsp, FastPathsRenderAsThePlainPath)
{
    engine_fixture fast, plain;
    plain.g->voice_path = VoicePath::plain;
    plain.g->effects_sleep = 0;
    plain.g->effects->runs = 0;
    auto both = [&](std::vector<uint8_t> bytes) {
        fast.send(bytes);
        plain.send(bytes);
    };
    for (int c = 0; c < 4; ++c) {
        both({uint8_t(0xC0 | c), 1});
        both({uint8_t(0xB0 | c), 91, 127});
        both({uint8_t(0xB0 | c), 93, uint8_t(127 - 30 * c)});
        both({uint8_t(0xB0 | c), 10, uint8_t(20 + 30 * c)});
    }
    for (int i = 0; i < 12; ++i)
        both({uint8_t(0x90 | (i % 4)), uint8_t(40 + 3 * i), uint8_t(60 + 5 * i)});
    for (int ms = 0; ms < 1500; ms += 10) {
        for (int c = 0; c < 4; ++c) {
            const int bend = 8192 + ((ms * 37 + c * 500) % 4096) - 2048;
            both({uint8_t(0xE0 | c), uint8_t(bend & 127), uint8_t(bend >> 7)});
            both({uint8_t(0xB0 | c), 1, uint8_t(ms / 12 % 128)});
        }
        fast.run_ms(10, true);
        plain.run_ms(10, true);
    }
    for (int i = 0; i < 12; ++i)
        both({uint8_t(0x80 | (i % 4)), uint8_t(40 + 3 * i), 0});
    fast.run_ms(3000, true);
    plain.run_ms(3000, true);
    ASSERT_EQ(fast.out.size(), plain.out.size());
    EXPECT_TRUE(fast.out == plain.out);
    EXPECT_NE(std::count(fast.out.begin(), fast.out.end(), 0), std::ptrdiff_t(fast.out.size()));
}
