// The effect processor's fast paths against their plain twins, to the bit: the part send sums
// and the runs that take the reverb network four or eight samples at a time in lanes.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "modules/sc88pro/effects/effect_lanes.h"
#include "modules/sc88pro/effects/part_sends.h"
#include "modules/sc88pro/kernels.h"
#include "tests/sc88pro/fixtures.h"

namespace {

using namespace gs88;

// One case per level; a level this processor does not run is skipped.
class Sc88proPartSendsAtLevel : public ::testing::TestWithParam<vonta::CpuLevel> {};

TEST_P(Sc88proPartSendsAtLevel, MaskedSumsMatchEveryPartInTurn)
{
    const vonta::CpuLevel level = GetParam();
    if (!vonta::processor_runs(level))
        GTEST_SKIP() << "this processor does not run " << vonta::cpu_level_name(level);
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        int32_t cells[32], chorus[32], delay[32];
        for (int p = 0; p < 32; ++p) {
            // Mostly zeros, as in a mix where a few parts sound and send.
            cells[p] = rng() % 3 ? 0 : int32_t(rng()) >> (rng() % 8);
            chorus[p] = rng() % 2 ? 0 : int32_t(rng() % 262144) - 131072;
            delay[p] = rng() % 2 ? 0 : int32_t(rng() % 262144) - 131072;
        }
        const int64_t startA = int64_t(rng()) - 0x80000000LL, startD = int64_t(rng() % 1000);
        int64_t pa = startA, pd = startD;
        partSendSumsAll(cells, chorus, delay, pa, pd);
        int64_t a = startA, d = startD;
        kernelsFor(level).partSendSums(cells, chorus, delay, a, d);
        ASSERT_EQ(a, pa) << round;
        ASSERT_EQ(d, pd) << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, Sc88proPartSendsAtLevel, ::testing::ValuesIn(vonta::kCpuLevels),
                         [](const ::testing::TestParamInfo<vonta::CpuLevel> &info) {
                             return std::string(vonta::cpu_level_name(info.param));
                         });

#if VONTA_X86
TEST(Sc88proPartSends, LaneSumsMatchEveryPartInTurn)
{
    if (!vonta::processor_runs(vonta::CpuLevel::avx2))
        GTEST_SKIP() << "no avx2 level here";
    std::mt19937 rng(11);
    constexpr int32_t kLimit = (1 << 21) - 1;
    for (int round = 0; round < 4000; ++round) {
        int32_t cells[32], chorus[32], delay[32];
        // Whole groups of four without weights, weights up to the lanes' bound, and cells of
        // every width up to the extremes.
        const uint32_t silentGroups = rng();
        for (int p = 0; p < 32; ++p) {
            const int kind = int(rng() % 8);
            cells[p] = kind == 0 ? INT32_MIN : kind == 1 ? INT32_MAX : int32_t(rng()) >> (rng() % 31);
            const bool weighted = (silentGroups >> (p / 4) & 1) != 0;
            auto weight = [&] {
                const uint32_t k = rng() % 4;
                return !weighted || k == 0 ? 0 : k == 1 ? (rng() % 2 ? kLimit : -kLimit) : int32_t(rng() % (2u * kLimit + 1)) - kLimit;
            };
            chorus[p] = weight();
            delay[p] = weight();
        }
        PartSendWeights w;
        ASSERT_TRUE(preparePartSendWeights(chorus, delay, w)) << round;
        const int64_t startA = int64_t(rng()) - 0x80000000LL, startD = -int64_t(rng() % 1000);
        int64_t a = startA, d = startD, pa = startA, pd = startD;
        partSendSums_avx2(cells, w, a, d);
        partSendSumsAll(cells, chorus, delay, pa, pd);
        ASSERT_EQ(a, pa) << round;
        ASSERT_EQ(d, pd) << round;
    }
    // A weight at 2^21 is beyond the lanes.
    int32_t chorus[32] = {}, delay[32] = {};
    delay[31] = -(1 << 21);
    PartSendWeights w;
    EXPECT_FALSE(preparePartSendWeights(chorus, delay, w));
}
#endif

// Random coefficients within what the lanes take, with some that make them stand aside.
EffectCoefficients randomCoefficients(std::mt19937 &rng, bool laneFriendly)
{
    auto gain = [&](int32_t range) { return int32_t(rng() % uint32_t(2 * range + 1)) - range; };
    EffectCoefficients c;
    ReverbCoefficients &rc = c.reverb[0];
    rc.sendGain = gain(131072);
    rc.chorusGain = gain(8192);
    rc.efxGain = gain(8192);
    rc.delayGain = gain(8192);
    rc.dcFeed = 8000 + gain(192);
    rc.dcLeak = gain(64);
    rc.lpfFeed = 4096 + gain(4096);
    rc.lpfPass = 8192 - rc.lpfFeed;
    for (ReverbTap &t : rc.taps)
        t = ReverbTap{uint8_t(rng() % 13), uint32_t(4 + rng() % 3000)};
    rc.t0 = rng() % 2 ? ReverbTap{0, 0} : ReverbTap{uint8_t(rng() % 13), uint32_t(4 + rng() % 2000)};
    // Gains under one in the loops, so that tails die away and the quiet rules clear them.
    for (int i = 0; i < 8; ++i) {
        rc.s[i] = gain(3000);
        rc.g[i] = gain(12000);
    }
    for (ReverbBranch &k : rc.branch)
        k = ReverbBranch{gain(4000), gain(4000), gain(3000), gain(3000), gain(3000), gain(3000), gain(4000)};
    ChorusCoefficients &ch = c.chorus[0];
    ch.sendGain = gain(131072);
    ch.busGain = gain(8192);
    ch.efxGain = gain(8192);
    ch.feedback = gain(4096);
    for (int p = 0; p < 32; ++p) {
        ch.partWeight[p] = rng() % 2 ? gain(8192) : 0;
        c.delay.partWeight[p] = rng() % 2 ? gain(8192) : 0;
    }
    ch.depth[0] = gain(2000);
    ch.depth[1] = gain(2000);
    ch.centre[0] = int32_t(rng() % 4000 + 10) << 12;
    ch.centre[1] = int32_t(rng() % 4000 + 10) << 12;
    ch.rate = gain(400);
    DelayCoefficients &d = c.delay;
    d.sendGain = gain(131072);
    d.busGain = gain(8192);
    d.efxGain = gain(8192);
    d.feedback = gain(6000);
    d.tapC = ReverbTap{14, uint32_t(1 + rng() % 30000)};
    d.tapD = ReverbTap{14, uint32_t(1 + rng() % 30000)};
    d.tapE = ReverbTap{14, uint32_t(1 + rng() % 30000)};
    d.gainCL = gain(8192);
    d.gainDL = gain(8192);
    d.gainDR = gain(8192);
    d.gainER = gain(8192);
    d.clear = rng() % 8 == 0;
    c.returnGainL = gain(131072);
    c.returnGainR = gain(131072);
    for (int i = 0; i < kRampCount; ++i)
        c.ramp[0][i] = int16_t(rng() % 512);
    c.ramp[0][kRampReverbFeedback] = int16_t(rng() % 200);
    for (EqCoefficients &k : c.eq) {
        k.insertionGain = gain(32768);
        k.dryGain = gain(131072);
        k.bypassGain = gain(131072);
        k.reverbGain = gain(8192);
        k.insertionBypassGain = gain(8192);
        k.low[0] = 8192 + gain(2000);
        k.low[1] = gain(4000);
        k.low[2] = gain(4000);
        k.high[0] = 8192 + gain(2000);
        k.high[1] = gain(4000);
        k.high[2] = gain(4000);
        k.outputOffset = gain(64);
    }
    c.secondGainL = gain(131072);
    c.secondGainR = gain(131072);
    c.secondOffsetL = gain(64);
    // Half the time the reverb hears only its send, so that silence reaches it and its tail ends.
    if (rng() % 2) {
        rc.chorusGain = rc.delayGain = rc.efxGain = 0;
        // And the delay only its own send over short taps without feedback.
        d.efxGain = d.feedback = 0;
        c.ramp[0][kRampChorusToDelay] = 0;
        for (ReverbTap *t : {&d.tapC, &d.tapD, &d.tapE})
            t->delay = 8 + rng() % 2000;
    }
    // A tap between four and eight words back: runs of four in place of eight.
    if (laneFriendly && rng() % 2)
        rc.taps[rng() % kReverbTaps].delay = 4 + rng() % 4;
    // Now and then an equaliser that holds its value through silence until the quiet rule
    // clears it.
    if (rng() % 3 == 0)
        c.eq[rng() % 2].low[2] = 8192;
    // Filter gains of any width: the input filters and the equaliser's filter take them in lanes.
    if (laneFriendly && rng() % 3 == 0) {
        c.chorus[0].lpfPass = int32_t(rng());
        c.delay.dcLeak = int32_t(rng()) >> (rng() % 16);
        c.eq[rng() % 2].high[1 + rng() % 2] = int32_t(rng());
    }
    if (!laneFriendly) {
        switch (rng() % 6) {
        case 0: rc.taps[rng() % kReverbTaps].delay = rng() % 4; break; // a tap inside the four
        case 1: rc.s[rng() % 8] = 1 << 20; break;                      // a gain beyond exact lanes
        case 2: rc.t0 = ReverbTap{uint8_t(1 + rng() % 12), 0}; break;
        case 3: c.ramp[0][kRampReverbOutput] = 20000; break;           // a ramp beyond exact lanes
        case 4: c.eq[rng() % 2].dryGain = -(1 << 21); break;
        default: rc.taps[rng() % kReverbTaps].line = 13; break;        // a tap on the chorus line
        }
    }
    return c;
}

// One cell: buses 8-12 and 48-53 and a few parts, loud (2), quiet (1), near the lines' loud
// mark (3), only the dry pair and the reverb send (4) or silent by stretch.
void randomCell(std::mt19937 &rng, int level, MixCell &cell)
{
    std::memset(cell, 0, sizeof(MixCell));
    if (level == 0)
        return;
    if (level == 4) {
        for (int b : {8, 9, 10})
            cell[b] = int32_t(rng()) >> 10;
        return;
    }
    auto v = [&] { return int32_t(rng()) >> (level == 3 ? 24 : 8 + (level == 1 ? 14 : rng() % 4)); };
    for (int b : {8, 9, 10, 11, 12, 48, 49, 50, 51, 52, 53})
        cell[b] = v();
    for (int p = 16; p < 48; p += 1 + int(rng() % 7))
        cell[p] = v();
    // Now and then a word wider than the mix's 24 bits.
    if (rng() % 64 == 0)
        cell[8 + 40 * (rng() % 2) + int(rng() % 6)] = int32_t(rng());
}

// Selects an insertion type with the insertion on and runs the switch to its end.
void selectInsertion(EffectProcessor &p, uint8_t msb, uint8_t lsb)
{
    InsertionHost &host = p.insertionHost();
    host.setInsertionEnabled(true);
    host.selectType(msb, lsb);
    if (!host.isSwitching() && host.hasPendingChanges())
        host.beginSwitch();
    for (int i = 0; i < 400000 && !host.isSettled(); ++i) {
        if (i % 256 == 0)
            host.tickWait();
        host.processSample(0);
    }
    ASSERT_TRUE(host.isSettled());
}

struct RunPair {
    RomSet rom = sc88test::romSet(sc88test::audibleFiles());
    std::unique_ptr<EffectProcessor> lanes = std::make_unique<EffectProcessor>(rom);
    std::unique_ptr<EffectProcessor> plain = std::make_unique<EffectProcessor>(rom);
};

// The state records (checked after every call) and, with 'words', every word of the lines.
void expectSameState(const EffectProcessor &a, const EffectProcessor &b, int round, bool words)
{
    ASSERT_EQ(a.sampleCounter(), b.sampleCounter()) << round;
    const EffectMemory &ma = a.memory(0), &mb = b.memory(0);
    ASSERT_EQ(ma.position, mb.position) << round;
    ASSERT_EQ(ma.allZero, mb.allZero) << round;
    for (int line = 0; line < kEffectLines; ++line) {
        ASSERT_EQ(ma.lastValue[line], mb.lastValue[line]) << round << " line " << line;
        ASSERT_EQ(ma.changeTime[line], mb.changeTime[line]) << round << " line " << line;
        ASSERT_EQ(ma.loudTime[line], mb.loudTime[line]) << round << " line " << line;
        for (uint32_t i = 0; words && i < kLineWords; ++i)
            ASSERT_EQ(ma.read(line, i), mb.read(line, i)) << round << " line " << line << " word " << i;
    }
    const EffectProcessor::ReverbState &ra = a.reverbState(0), &rb = b.reverbState(0);
    EXPECT_EQ(std::memcmp(&ra, &rb, sizeof ra), 0) << round;
    const EffectProcessor::ChorusState &ca = a.chorusState(0), &cb = b.chorusState(0);
    EXPECT_EQ(std::memcmp(&ca, &cb, sizeof ca), 0) << round;
    for (int r = 0; r < kRampCount; ++r)
        EXPECT_EQ(a.rampValue(0, r), b.rampValue(0, r)) << round;
    const EffectProcessor::DelayState &da = a.delayState(), &db = b.delayState();
    EXPECT_EQ(std::memcmp(&da, &db, sizeof da), 0) << round;
    for (int ch = 0; ch < 2; ++ch) {
        const EffectProcessor::EqState &ea = a.eqState(ch), &eb = b.eqState(ch);
        EXPECT_EQ(std::memcmp(&ea, &eb, sizeof ea), 0) << round << " channel " << ch;
    }
    using T = EffectProcessor::Tracker;
    for (T t : {T::kQuietReverb0, T::kQuietChorus0, T::kQuietDelay, T::kQuietEqL, T::kQuietEqR}) {
        const EffectProcessor::QuietTracker &qa = a.quietTracker(t), &qb = b.quietTracker(t);
        EXPECT_EQ(std::memcmp(&qa, &qb, sizeof qa), 0) << round << " tracker " << int(t);
    }
}

TEST(Sc88proEffectRun, RunsInLanesMatchOneCallAtATime)
{
    if (!kernels().effectLanes)
        GTEST_SKIP() << "below the avx2 level runs take the plain path";
    RunPair pair;
    std::mt19937 rng(1234);
    for (int round = 0; round < 12; ++round) {
        const EffectCoefficients c = randomCoefficients(rng, round % 3 != 2);
        pair.lanes->reset();
        pair.plain->reset();
        if (round == 1) {
            // From here on an insertion effect returns into the effects.
            selectInsertion(*pair.lanes, 0x01, 0x00);
            selectInsertion(*pair.plain, 0x01, 0x00);
        }
        bool returned = round < 1;
        uint64_t retLanes = 0, retPlain = 0;
        std::vector<MixCell> cells(256);
        std::vector<EffectOutput> outLanes(256), outPlain(256);
        // Sound, then silence long enough for the reverb's quiet trackers to clear it, then sound.
        int level = 2, left = 6000;
        // Every third round runs past the end of the lines, where runs of taps would cross it.
        const int samples = round % 3 == 0 ? 72000 : 40000;
        for (int done = 0; done < samples;) {
            const int n = 1 + int(rng() % 256);
            for (int k = 0; k < n; ++k) {
                if (--left <= 0) {
                    level = level ? 0 : int(1 + rng() % 4);
                    left = level ? 3000 + int(rng() % 4000) : 14000;
                }
                randomCell(rng, level, cells[size_t(k)]);
            }
            pair.lanes->processRun(c, cells.data(), n, retLanes, outLanes.data());
            pair.plain->processRunPlain(c, cells.data(), n, retPlain, outPlain.data());
            for (int k = 0; k < n; ++k) {
                const EffectOutput &a = outLanes[size_t(k)], &b = outPlain[size_t(k)];
                ASSERT_TRUE(a.left == b.left && a.right == b.right && a.secondLeft == b.secondLeft &&
                            a.secondRight == b.secondRight && a.insertionSend == b.insertionSend)
                    << "round " << round << " sample " << done + k << ": " << a.left << " " << b.left;
            }
            ASSERT_EQ(retLanes, retPlain) << round;
            expectSameState(*pair.lanes, *pair.plain, round, false);
            if (HasFailure())
                return;
            returned = returned || retLanes != 0;
            done += n;
        }
        EXPECT_TRUE(returned) << round;
        expectSameState(*pair.lanes, *pair.plain, round, true);
    }
}

} // namespace
