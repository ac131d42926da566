// The system effects: parameter conversions and the update queue's timing, the level ramps,
// the fixed-point rules, the processor's quirks, reverb tails and idle handling.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "modules/sc88pro/effects/effect_math.h"
#include "tests/sc88pro/fixtures.h"

namespace {

using namespace gs88;
using namespace sc88test;

// Effect parameters over a processor without an insertion host; settle() runs the update queue
// until it has no work left.
struct Effects : ::testing::Test {
    RomSet rom = romSet(audibleFiles());
    EffectProcessor processor{rom};
    EffectParameters params{rom, processor};
    void settle()
    {
        for (int i = 0; i < 2000 && params.hasPendingWork(); ++i)
            params.tick();
    }
    void set(uint32_t address, uint8_t value, int module = 0)
    {
        EXPECT_TRUE(params.handleEffectSysex(address, value, module));
        settle();
    }
    const EffectCoefficients &c() const { return params.coefficients(); }
};

// Every line keeps its own words, from the first to the last, through the line pointers the
// lanes use and through read, and clearing one line leaves its neighbours alone.
TEST(Sc88proEffectMemory, LinesKeepTheirOwnWords)
{
    auto memory = std::make_unique<EffectMemory>();
    auto word = [](int line, uint32_t i) { return int32_t(uint32_t(line) << 24 | i); };
    for (int line = 0; line < kEffectLines; ++line)
        for (uint32_t i = 0; i < kLineWords; ++i)
            memory->store(line, i, word(line, i));
    for (int line = 0; line < kEffectLines; ++line) {
        const int32_t *words = memory->lineWords(line);
        for (uint32_t i = 0; i < kLineWords; ++i) {
            ASSERT_EQ(words[i], word(line, i)) << line << " " << i;
            ASSERT_EQ(memory->read(line, (memory->position - i) & 0xFFFF), word(line, i)) << line << " " << i;
        }
    }
    memory->clearLine(7);
    for (int line : {6, 7, 8})
        for (uint32_t i : {0u, 1u, kLineWords - 1})
            EXPECT_EQ(memory->lineWords(line)[i], line == 7 ? 0 : word(line, i)) << line << " " << i;
}

TEST(Sc88proEffectMath, TruncationTowardZero)
{
    EXPECT_EQ(mulg(-1, 8191), 0);
    EXPECT_EQ(mulg(-16, 8128), -15); // -15.875: toward zero, not -16
    EXPECT_EQ(mulg(16, 8128), 15);
    EXPECT_EQ(mulg(-3, -131072), 48);
    EXPECT_EQ(mulr(-1, 16383), 0);
    EXPECT_EQ(mulr(-16384, 16384), -16384);
    EXPECT_EQ(wrap29(int64_t(1) << 28), -(int64_t(1) << 28));
    EXPECT_EQ(sw(int64_t(1) << 28), -0x800000);
    EXPECT_EQ(sw(0x900000), 0x7FFFFF);
}

TEST(Sc88proEffectMath, ChorusReadWeightsTheTapBy32767)
{
    EffectMemory m;
    m.write(13, 40000);
    ++m.position;
    m.write(13, 1000);
    // Fraction 0 weights the tap by 32767/32768: the formula, not the exact tap.
    EXPECT_EQ(interpolatedRead(m, 13, 1 << 12), 40000 * 32767 / 32768);
    EXPECT_EQ(interpolatedRead(m, 13, 0), 1000 * 32767 / 32768);
    // Half way: each word weighted by about one half.
    EXPECT_EQ(interpolatedRead(m, 13, 0x800), 1000 * (32767 - 16384) / 32768 + 40000 * 16384 / 32768);
}

TEST(Sc88proEffectMath, LevelRampsEndAt64TimesTheTarget)
{
    struct Case {
        int16_t target;
        int32_t from, end;
    };
    for (const Case &k : {Case{256, 0, 16384}, Case{508, 0, 32512}, Case{0, 16384, 0}, Case{1, 0, 64},
                          Case{511, 0, 32704}, Case{128, 30000, 8192}}) {
        int32_t v = k.from;
        uint32_t counter = 0;
        for (int i = 0; i < 20000; ++i, counter += 2)
            v = stepLevelRamp(v, k.target, counter);
        EXPECT_EQ(v, k.end) << k.target;
    }
    EXPECT_EQ(stepLevelRamp(1234, -512, 0), 1234); // -512 holds
    // Each step covers 1000/131072 of the remaining distance.
    EXPECT_EQ(stepLevelRamp(0, 256, 0), 125);
}

TEST_F(Effects, ConversionsOfTheGsValues)
{
    settle();
    for (int t : {0, 27, 64, 107, 108, 127}) {
        set(0x400134, uint8_t(t));
        EXPECT_EQ(c().ramp[0][kRampReverbFeedback], t <= 107 ? t * 95 / 27 : 380) << t;
    }
    for (int v : {0, 64, 80, 127}) {
        set(0x400159, uint8_t(v));
        EXPECT_EQ(c().delay.feedback, (v - 64) * 124) << v;
    }
    set(0x40013C, 100);
    set(0x40013E, 30);
    EXPECT_EQ(c().chorus[0].centre[0], 100 * 0x6000);
    EXPECT_EQ(c().chorus[0].centre[1], 100 * 0x6000);
    EXPECT_EQ(c().chorus[0].depth[0], 30 * 40 + 40);
    set(0x40013D, 0);
    EXPECT_EQ(processor.chorusState(0).phase, 0x400000);
    // Reverb level 127: output target 508; values are clamped to their ranges.
    set(0x400133, 127);
    EXPECT_EQ(c().ramp[0][kRampReverbOutput], 508);
    set(0x400152, 0);
    EXPECT_EQ(params.values(0).v[kDelayTimeCenter], 1);
    EXPECT_TRUE(params.handleEffectSysex(0x40031F, 2, 0)); // accepted, nothing stored
    EXPECT_EQ(params.values(0).v[kEfxSendEq], 1);
    EXPECT_FALSE(params.handleEffectSysex(0x400301, 0, 0)); // no insertion host attached
    EXPECT_TRUE(params.handleEffectSysex(0x400317, 90, 0));
    settle();
    EXPECT_EQ(c().reverb[0].efxGain, 90 * 128);
}

TEST_F(Effects, DelayTimesTakeTheirLowBytesFromElsewhere)
{
    settle();
    // Default: centre 97, ratios 1. The left time's low byte is bits 8-15 of the pre-LPF word
    // (the kit's flat pre-LPF word is 5000h), the right one's from the left time.
    const int32_t centre = 97 * 278;
    const int32_t ratio = int32_t(std::lround(256.0 / 24.0));
    const int32_t left = ((centre * ratio) >> 16) * 256 + 0x50;
    EXPECT_EQ(c().delay.tapD.delay, uint32_t(centre));
    EXPECT_EQ(c().delay.tapC.delay, uint32_t(left));
    EXPECT_EQ(c().delay.tapE.delay, uint32_t((((centre * ratio) >> 16) & 0xFF) * 256 + ((left + 0x8000) >> 8)));
    set(0x400152, 115);
    set(0x400153, 120);
    EXPECT_EQ(c().delay.tapC.delay, 32000u);
}

TEST_F(Effects, GsResetTimeline)
{
    // Without an insertion host a GS reset waits 5 ticks, then 24 more, then the reverb,
    // chorus, delay and EQ sequences run in that order.
    settle();
    params.gsReset();
    const int16_t input = c().ramp[0][kRampReverbInput];
    ASSERT_NE(input, 0);
    for (int t = 1; t <= 28; ++t) {
        params.tick();
        ASSERT_EQ(c().ramp[0][kRampReverbInput], input) << t;
    }
    params.tick();
    EXPECT_EQ(c().ramp[0][kRampReverbInput], 0); // the reverb's mute, its first item
    EXPECT_EQ(c().ramp[0][kRampChorusInput], 256); // the chorus comes after the whole reverb sequence
    settle();
    EXPECT_EQ(c().ramp[0][kRampReverbInput], 96);
}

TEST_F(Effects, SameCharacterQueuesLevelsOnly)
{
    settle();
    set(0x400131, 4);
    EXPECT_EQ(params.queuedItems(), 0);
    params.handleEffectSysex(0x400133, 100, 0);
    // Levels only: no character change, so no mute of the reverb input.
    EXPECT_NE(c().ramp[0][kRampReverbInput], 0);
}

TEST_F(Effects, SecondOutputQuirk)
{
    settle();
    EffectCoefficients k = c();
    k.ramp[0][kRampMaster] = 200; // x 1.5625
    MixCell cell = {};
    cell[48] = cell[49] = 0x7FFFFF;
    EffectOutput o;
    for (int i = 0; i < 40000; ++i)
        o = processor.process(k, cell, 0);
    // Left saturates the scaled sum before adding its offset; right adds the offset first.
    EXPECT_EQ(o.secondLeft, -0x800000 + 32);
    EXPECT_EQ(o.secondRight, -0x800000);
}

TEST_F(Effects, SilenceSettlesAtTheOutputOffset)
{
    settle();
    MixCell silence = {};
    EffectOutput o;
    for (int i = 0; i < 4; ++i)
        o = processor.process(c(), silence, 0);
    EXPECT_EQ(o.left, 32);
    EXPECT_EQ(o.right, 32);
    EXPECT_EQ(o.insertionSend, packStereo(32, 32));
}

// Output energy of the left channel over [from, to) samples.
double energy(const std::vector<float> &x, size_t from, size_t to)
{
    double s = 0;
    for (size_t i = from; i < to && i < x.size(); ++i)
        s += double(x[i]) * x[i];
    return s;
}

TEST(Sc88proEffectTail, ReverbSendLeavesATail)
{
    for (int send : {127, 0}) {
        auto e = audibleEngine();
        e->handleControlChange(0, 91, send, 0);
        e->handleNoteOn(0, 69, 100, 0);
        render(*e, 16000);
        e->handleNoteOff(0, 69, 0);
        std::vector<float> after = render(*e, 32000);
        ASSERT_EQ(e->layer().activeVoiceCount(), 0);
        // After the partial's own release (well under 0.2 s) only the reverb is left.
        const double tail = energy(after, 8000, 16000);
        if (send)
            EXPECT_GT(tail, 1e-4);
        else
            EXPECT_EQ(tail, 0.0);
    }
}

TEST(Sc88proEffectTail, DoubleModuleModeCutsTheTails)
{
    auto e = audibleEngine();
    e->handleControlChange(0, 91, 127, 0);
    e->handleNoteOn(0, 69, 100, 0);
    render(*e, 16000);
    e->handleNoteOff(0, 69, 0);
    render(*e, 4000);
    EXPECT_NE(e->processor().memory(0).allZero, 1);
    send(*e, dataSet(0x00007F, {1}));
    EXPECT_EQ(e->processor().memory(0).allZero, 1);
}

} // namespace
