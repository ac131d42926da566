#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "tests/sc88pro/insertion/host_harness.h"

using insertion_test::Harness;
using insertion_test::leftOf;
using insertion_test::pack;
using insertion_test::rightOf;

namespace {

TEST(InsertionHost, NoProgramUntilTheFirstSwitchRuns) {
    Harness h;
    EXPECT_FALSE(h.probe.hasProgram());
    EXPECT_TRUE(h.host.hasPendingChanges());
    EXPECT_EQ(h.sample(pack(0x100000, 0x100000)), 0u);
    h.host.setInsertionEnabled(true);
    h.settle();
    EXPECT_TRUE(h.probe.hasProgram());
    EXPECT_TRUE(h.probe.runningEnabled());
    EXPECT_FALSE(h.host.hasPendingChanges());
    EXPECT_STREQ(h.probe.runningType().name, "Thru");
}

// The switch's phases: ticks of wait and runs of steps at two steps per sample.
TEST(InsertionHost, TypeSwitchRunsItsTimedSequence) {
    Harness h;
    h.host.setInsertionEnabled(true);
    h.host.beginSwitch();
    std::vector<std::pair<int, uint64_t>> phases; // state, first sample seen
    int last = -1;
    while (h.host.isSwitching()) {
        if (h.probe.switchState() != last) {
            last = h.probe.switchState();
            phases.push_back({last, h.samples});
        }
        h.sample();
    }
    phases.push_back({0, h.samples});
    std::map<int, uint64_t> length;
    for (size_t i = 0; i + 1 < phases.size(); ++i)
        length[phases[i].first] += phases[i + 1].second - phases[i].second;
    // State 2 holds three ticks, state 4 nine and state 8 five (whole ticks, so up to one
    // tick longer than the count).
    EXPECT_GT(length[2], 2u * 256);
    EXPECT_LE(length[2], 3u * 256 + 1);
    EXPECT_GT(length[4], 8u * 256);
    EXPECT_LE(length[4], 9u * 256 + 1);
    EXPECT_GT(length[8], 4u * 256);
    EXPECT_LE(length[8], 5u * 256 + 1);
    // 758 empty steps, 384, then 384 after the program is created.
    EXPECT_EQ(length[3], 379u);
    EXPECT_EQ(length[5] + length[6], 192u);
    EXPECT_EQ(length[7], 192u);
    // Four gain writes, then the output fades 0 -> 127 and the input fades 0 -> 127.
    EXPECT_EQ(length[10] + length[9], 2u);
    EXPECT_EQ(length[11], 127u);
    EXPECT_EQ(length[12], 127u);
    EXPECT_FALSE(h.host.hasPendingChanges());
}

TEST(InsertionHost, SelectTypeLooksUpPairs) {
    Harness h;
    h.host.selectType(0x7F, 0x7F); // not in the table
    EXPECT_STREQ(h.probe.selectedType().name, "Thru");
    h.host.selectType(0x03, 0x00);
    const gs88::InsertionTypeDescriptor *rotaryMulti = &h.probe.selectedType();
    h.host.selectType(0x00, 0x00);
    h.host.selectType(0x02, 0x0C);
    EXPECT_EQ(&h.probe.selectedType(), rotaryMulti);
    EXPECT_STREQ(rotaryMulti->name, "Rotary Multi");
}

TEST(InsertionHost, ThruRefusesEveryParameter) {
    Harness h;
    for (int position : {0, 1, 20, 21})
        EXPECT_FALSE(h.host.setParameter(position, 0)) << position;
}

// Thru is a one-sample delay with the wrapper's running gains and its rounding offset.
TEST(InsertionHost, ThruIsADelayedGainNotUnity) {
    Harness h;
    h.select(0x00, 0x00);
    const struct {
        int32_t input;
        int32_t output;
    } cases[] = {{0, 0},           {0x3F, 0},         {0x40, 0},          {-1, 0},
                 {-0x40, 0},       {1000, 4},         {0x100000, 3969},   {-0x100000, -3969},
                 {0x123456, 4516}, {0x7FFFFF, 31756}, {-0x800000, -31756}};
    for (const auto &c : cases) {
        EXPECT_EQ(h.sample(pack(c.input, c.input)), 0u);
        const uint64_t next = h.sample(0);
        EXPECT_EQ(leftOf(next), c.output) << c.input;
        EXPECT_EQ(rightOf(next), c.output) << c.input;
    }
    // Each channel stays on its own side.
    h.sample(pack(0x100000, 0));
    EXPECT_EQ(h.sample(0), pack(3969, 0));
    h.sample(pack(0, -0x100000));
    EXPECT_EQ(h.sample(0), pack(0, -3969));
}

// With the enable request off the switch loads and creates the program but outputs 0; a
// later enable fades it in through the parameter path.
TEST(InsertionHost, EnableOffKeepsTheOutputSilent) {
    Harness h;
    h.host.beginSwitch();
    h.settle();
    ASSERT_TRUE(h.probe.hasProgram());
    EXPECT_FALSE(h.probe.runningEnabled());
    h.sample(pack(0x100000, 0x100000));
    EXPECT_EQ(h.sample(), 0u);
    h.host.setInsertionEnabled(true);
    EXPECT_TRUE(h.host.hasPendingChanges());
    h.settle();
    EXPECT_TRUE(h.probe.runningEnabled());
    h.sample(pack(0x100000, 0x100000));
    EXPECT_EQ(leftOf(h.sample()), 3969);
    // And off again: the output fades out and stops.
    h.host.setInsertionEnabled(false);
    h.settle();
    EXPECT_FALSE(h.probe.runningEnabled());
    h.sample(pack(0x100000, 0x100000));
    EXPECT_EQ(h.sample(), 0u);
}

TEST(InsertionHost, ZeroInputLatchesSilenceAndIdles) {
    Harness h;
    h.select(0x00, 0x00);
    h.sample(0);
    EXPECT_TRUE(h.host.isIdle());
    uint64_t out = 1;
    EXPECT_EQ(h.host.runIdle(100, out), 100);
    EXPECT_EQ(out, 0u);
    h.sample(pack(0x40, 0)); // 0x40 survives the low-bit clear: not silent
    EXPECT_FALSE(h.host.isIdle());
    h.sample(0x3F0000003Full); // counts as zero
    h.sample(0);
    EXPECT_TRUE(h.host.isIdle());
}

TEST(InsertionHost, ResetTypeAbandonsQueuedWork) {
    Harness h;
    h.select(0x00, 0x00);
    h.host.setInsertionEnabled(false);
    h.host.beginSwitch(); // state 13: the output fade is queued
    h.sample();
    ASSERT_GT(h.probe.queuedCommands(), 0u);
    h.host.resetType();
    EXPECT_EQ(h.probe.queuedCommands(), 0u);
    EXPECT_FALSE(h.host.isSwitching());
    EXPECT_TRUE(h.host.hasPendingChanges()); // a switch to Thru is requested
    EXPECT_TRUE(h.probe.hasProgram());        // the running program keeps running
}

// A completed switch runs the type's start program: the rotary types set both rotor
// accelerations to their largest value, the 3D types let the azimuth interpolation follow.
TEST(InsertionHost, StartProgramsRunWhenASwitchCompletes) {
    struct Case {
        uint8_t msb, lsb;
        std::vector<std::pair<const char *, int>> pairs, bytes;
    };
    const Case cases[] = {
        {0x03, 0x00, {{"lfo_1.gain2", 32767}, {"lfo_2.gain2", 32767}}, {}},
        {0x11, 0x04, {{"lfo_1.gain2", 32767}, {"lfo_2.gain2", 32767}}, {}},
        {0x01, 0x70, {}, {{"offset_6.gain", -128}}},
        {0x01, 0x71, {}, {{"offset_6.gain", -128}}},
    };
    for (const Case &c : cases) {
        Harness h;
        h.select(c.msb, c.lsb);
        const gs88::InsertionTypeDescriptor &t = h.probe.runningType();
        SCOPED_TRACE(t.name);
        const int8_t *coef = h.probe.area().coef;
        for (const auto &[name, value] : c.pairs) {
            const int i = gs88::findCoefficient(t, name);
            ASSERT_GE(i, 0) << name;
            EXPECT_NE(t.coefficients[i].coef * 256 + uint8_t(t.coefficients[i + 1].coef), value) << name;
            EXPECT_EQ(coef[i] * 256 + uint8_t(coef[i + 1]), value) << name;
        }
        for (const auto &[name, value] : c.bytes) {
            const int i = gs88::findCoefficient(t, name);
            ASSERT_GE(i, 0) << name;
            EXPECT_EQ(coef[i], value) << name;
        }
    }
}

// Two hundred random type selections, some landing while a switch runs, with parameter
// messages between them, all under a sounding note: every output stays in range, nothing is
// dropped, each type switch takes the timed sequence's length, and the last selection wins.
TEST(InsertionHost, RandomTypeSwitchesUnderANote) {
    Harness h;
    h.host.setInsertionEnabled(true);
    const gs88::InsertionTypeTable table = gs88::insertionTypeTable();
    std::mt19937 random(2024);
    const gs88::InsertionTypeDescriptor *last = nullptr;
    const gs88::InsertionTypeDescriptor *running = nullptr;
    uint64_t switchStart = 0, sounding = 0, total = 0;
    std::vector<uint64_t> typeSwitches;
    double phase = 0;
    auto step = [&] {
        if (!h.host.isSwitching() && h.host.hasPendingChanges()) {
            h.host.beginSwitch();
            switchStart = h.samples;
            running = h.probe.hasProgram() ? &h.probe.runningType() : nullptr;
        }
        const bool wasSwitching = h.host.isSwitching();
        phase += 2 * 3.14159265358979 * 220.0 / 32000.0;
        const int32_t note = int32_t(std::lround(std::sin(phase) * 0x300000));
        const uint64_t out = h.sample(pack(note, note / 2));
        for (int32_t v : {leftOf(out), rightOf(out)}) {
            ASSERT_GE(v, -0x8000);
            ASSERT_LE(v, 0x7FFF);
        }
        sounding += out != 0;
        ++total;
        if (wasSwitching && !h.host.isSwitching() && &h.probe.runningType() != running)
            typeSwitches.push_back(h.samples - switchStart);
    };
    for (int n = 0; n < 200; ++n) {
        last = table.entries[random() % table.count];
        h.host.selectType(last->msb, last->lsb);
        if (random() % 3 == 0)
            h.host.setParameter(int(random() % 20), int(random() % 128));
        const int hold = int(random() % 8000);
        for (int i = 0; i < hold; ++i)
            ASSERT_NO_FATAL_FAILURE(step());
    }
    for (int i = 0; i < 40000 && (h.host.isSwitching() || h.host.hasPendingChanges()); ++i)
        ASSERT_NO_FATAL_FAILURE(step());
    EXPECT_FALSE(h.host.isSwitching());
    EXPECT_EQ(&h.probe.runningType(), last);
    EXPECT_EQ(h.probe.droppedCommands(), 0u);
    EXPECT_GT(sounding, total / 8); // the switches mute the output for most of their length
    ASSERT_GT(typeSwitches.size(), 50u);
    // The output fade-out, 3 + 9 + 5 ticks of wait (each begun within a tick), 758 + 384 + 384
    // steps at two a sample, the gain writes and the two fade-ins.
    constexpr uint64_t kSteps = 128 + 379 + 192 + 192 + 2 + 2 * 127;
    for (uint64_t length : typeSwitches) {
        EXPECT_GT(length, 14u * 256 + kSteps);
        EXPECT_LE(length, 17u * 256 + kSteps);
    }
}

// processRun against processSample one sample at a time, to the bit: hosts switching, settled
// on a type, latched silent and sounding, a control tick every 256 samples for both.
TEST(InsertionHost, RunsMatchOneSampleAtATime) {
    Harness plain, run;
    const gs88::InsertionTypeTable table = gs88::insertionTypeTable();
    std::mt19937 random(77);
    std::vector<uint64_t> in(256), out(256);
    int settledRuns = 0, latchedRuns = 0, soundingRuns = 0;
    double phase = 0;
    for (int round = 0; round < 3000; ++round) {
        const uint32_t event = random() % 64;
        const gs88::InsertionTypeDescriptor *type = table.entries[random() % 4 ? 0 : random() % table.count];
        const bool enable = random() % 4 != 0;
        const int position = 1 + int(random() % 20), value = int(random() % 128);
        for (Harness *h : {&plain, &run}) {
            if (event == 0)
                h->host.selectType(type->msb, type->lsb);
            else if (event == 1)
                h->host.setInsertionEnabled(enable);
            else if (event == 2)
                h->host.setParameter(position, value);
            if (event < 8 && !h->host.isSwitching() && h->host.hasPendingChanges())
                h->host.beginSwitch();
        }
        // Silence (long stretches of it), words the low-bit clear leaves zero, quiet and loud.
        const int level = int(random() % 5);
        const int n = std::min(1 + int(random() % 256), 256 - int(run.samples % 256));
        for (int k = 0; k < n; ++k) {
            phase += 0.05;
            const int32_t v = level <= 1 ? 0 : int32_t(std::lround(std::sin(phase) * (level == 2 ? 0x3F : level == 3 ? 0x800 : 0x300000)));
            in[size_t(k)] = level == 1 ? pack(int32_t(random() % 64), int32_t(random() % 64)) : pack(v, -v / 2);
        }
        const bool settled = run.host.isSettled(), latched = run.probe.silenceLatched();
        if (run.samples % 256 == 0)
            run.host.tickWait();
        run.host.processRun(in.data(), out.data(), n);
        run.samples += uint64_t(n);
        for (int k = 0; k < n; ++k)
            ASSERT_EQ(out[size_t(k)], plain.sample(in[size_t(k)])) << round << " sample " << k;
        ASSERT_EQ(run.probe.switchState(), plain.probe.switchState()) << round;
        ASSERT_EQ(run.probe.queuedCommands(), plain.probe.queuedCommands()) << round;
        ASSERT_EQ(run.probe.stackDepth(), plain.probe.stackDepth()) << round;
        ASSERT_EQ(run.probe.stepWait(), plain.probe.stepWait()) << round;
        ASSERT_EQ(run.probe.hasProgram(), plain.probe.hasProgram()) << round;
        ASSERT_EQ(run.probe.delayMemory().samplePosition, plain.probe.delayMemory().samplePosition) << round;
        ASSERT_EQ(run.probe.delayMemory().nonZeroCount, plain.probe.delayMemory().nonZeroCount) << round;
        ASSERT_EQ(run.probe.silenceLatched(), plain.probe.silenceLatched()) << round;
        ASSERT_EQ(run.probe.quietCount(), plain.probe.quietCount()) << round;
        ASSERT_EQ(run.probe.residueCount(), plain.probe.residueCount()) << round;
        ASSERT_EQ(run.host.isIdle(), plain.host.isIdle()) << round;
        settledRuns += settled;
        latchedRuns += settled && latched;
        soundingRuns += settled && level >= 3;
    }
    // Each kind of run came up often.
    EXPECT_GT(settledRuns, 1000);
    EXPECT_GT(latchedRuns, 100);
    EXPECT_GT(soundingRuns, 300);
}

} // namespace
