// The engine's arithmetic: pitch steps, tables, the envelope register form, ramp words,
// envelope times, effects ramps, the effect processor and the four-voice path.
#include <gtest/gtest.h>

#include <random>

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

TEST(Sc55Dsp, FourVoicePathEqualsTheOneVoicePath)
{
    std::mt19937 rng(55);
    wave_bank bank(kWaveBankSamples);
    for (int32_t &d : bank)
        d = int32_t(rng() % 4001) - 2000;
    auto random_slot = [&](voice_slot &s) {
        defaultSlot(s);
        s.wave = bank.data();
        s.address_mask = 0xFFFFF;
        s.loop_start = rng() & 0xFFFFF;
        s.end = (s.loop_start + 1 + rng() % 300) & 0xFFFFF;
        s.address = (s.loop_start + rng() % 400) & 0xFFFFF;
        s.alternate = rng() & 1;
        s.reverse = (rng() % 5) == 0;
        s.direction = rng() & 1;
        s.phase = uint16_t(rng() & 0x3FFF);
        s.accumulator = sext20(int64_t(rng()));
        s.low = sext20(int64_t(rng()));
        s.band = sext20(int64_t(rng()));
        s.resonance = int32_t(rng() % 128);
        s.highpass = rng() & 1;
        for (RampRegister &r : s.ramp) {
            r.current = int32_t(rng() & 0x7FFFF);
            loadRampWord(r, uint16_t(rng()));
        }
        for (int32_t &g : s.gain)
            g = int32_t(rng() % 256);
        s.running = 1;
    };
    uint16_t phases[128];
    for (int trial = 0; trial < 2500; ++trial) {
        voice_slot a[4], b[4];
        uint16_t steps[4];
        for (int k = 0; k < 4; ++k) {
            random_slot(a[k]);
            b[k] = a[k];
            steps[k] = uint16_t(rng());
        }
        uint32_t n = 1 + rng() % 128;
        uint16_t start = uint16_t(rng());
        for (uint32_t i = 0; i < n; ++i)
            phases[i] = uint16_t((start - 1 - i) & 0x3FFF);
        int32_t bus_a[4][128] = {}, bus_b[4][128] = {};
        voice_slot *lanes[4] = {&a[0], &a[1], &a[2], &a[3]};
        run_four_voices(lanes, steps, phases, n, bus_a);
        for (int k = 0; k < 4; ++k)
            run_voice(b[k], steps[k], phases, n, bus_b);
        ASSERT_EQ(std::memcmp(bus_a, bus_b, sizeof bus_a), 0) << trial;
        for (int k = 0; k < 4; ++k) {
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
