#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "machine/sound/adpcm.h"

namespace {

class AdpcmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        events.clear();
        adpcm.init(&events, nullptr);
    }
    // Moves time to t, firing the request clock on the way.
    void advanceTo(uint64_t t)
    {
        while (events.earliest <= t) {
            int slot = events.nextSlot();
            x68k::Event &e = events.slots[slot];
            events.now = e.due;
            e.due = x68k::kIdle;
            events.recompute();
            e.callback(e.context, e.argument);
        }
        events.now = t;
    }
    void command(uint8_t c) { adpcm.writeWord(0, c, 0x00FF); }
    void data(uint8_t d) { adpcm.writeWord(1, d, 0x00FF); }
    std::vector<x68k::Adpcm::Entry> entries() const
    {
        std::vector<x68k::Adpcm::Entry> v;
        for (uint32_t i = adpcm.historyRead; i != adpcm.historyWrite; ++i)
            v.push_back(adpcm.history[i % x68k::Adpcm::kHistory]);
        return v;
    }

    x68k::EventTable events;
    x68k::Adpcm adpcm;
};

TEST_F(AdpcmTest, SamplePeriods)
{
    EXPECT_EQ(adpcm.period, 64000000u); // reset: 8 MHz / 512, 15,625 Hz
    struct Case {
        bool fourMHz;
        int select;
        uint64_t period;
    } cases[] = {
        {false, 0, 128000000}, {false, 1, 96000000}, {false, 2, 64000000}, {false, 3, 64000000},
        {true, 0, 256000000},  {true, 1, 192000000}, {true, 2, 128000000}, {true, 3, 128000000},
    };
    for (const Case &c : cases) {
        adpcm.setClock(c.fourMHz);
        adpcm.setRate(c.select);
        EXPECT_EQ(adpcm.period, c.period) << c.fourMHz << " " << c.select;
    }
    EXPECT_DOUBLE_EQ(1e12 / 128000000.0, 7812.5);
    // One history entry per period, playing or not; the request clock runs every two periods.
    adpcm.reset();
    uint64_t start = events.now;
    EXPECT_EQ(events.slots[0].due, start + 128000000u);
    advanceTo(start + 10 * 64000000u);
    adpcm.advance(events.now);
    std::vector<x68k::Adpcm::Entry> e = entries();
    ASSERT_EQ(e.size(), 10u);
    for (size_t i = 0; i < e.size(); ++i) {
        EXPECT_EQ(e[i].time, start + (i + 1) * 64000000u);
        EXPECT_EQ(e[i].value, 0);
    }
    EXPECT_EQ(events.slots[0].due, start + 12 * 64000000u);
}

TEST_F(AdpcmTest, StepTableAndDifferences)
{
    for (int i = 0; i < 49; ++i)
        EXPECT_EQ(x68k::Adpcm::step(i), int32_t(std::floor(16 * std::pow(1.1, i)))) << i;
    EXPECT_EQ(x68k::Adpcm::step(48), 1552);
    EXPECT_EQ(x68k::Adpcm::difference(0, 7), 2 + 4 + 8 + 16);
    EXPECT_EQ(x68k::Adpcm::difference(0, 8), -2);
    EXPECT_EQ(x68k::Adpcm::difference(0, 15), -30);
    EXPECT_EQ(x68k::Adpcm::difference(48, 1), 1552 / 8 + 1552 / 4);
}

TEST_F(AdpcmTest, Decoding)
{
    command(0x02); // play: decoder at {-2, 0}
    EXPECT_EQ(adpcm.readWord(0, 0x00FF), 0xFF00);
    data(0x87); // low nibble 7, then 8
    uint64_t t0 = events.now;
    advanceTo(t0 + 2 * 64000000u);
    adpcm.advance(events.now);
    std::vector<x68k::Adpcm::Entry> e = entries();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].value, (-2 + 30) * 16); // nibble 7 at step index 0: +30, index 8
    int32_t after = -2 + 30 - x68k::Adpcm::step(8) / 8;
    EXPECT_EQ(e[1].value, after * 16); // nibble 8 at index 8
    EXPECT_EQ(adpcm.stepIndex, 7);
    // The byte keeps being decoded, low nibble first, until a new one arrives.
    advanceTo(t0 + 4 * 64000000u);
    adpcm.advance(events.now);
    EXPECT_EQ(entries().size(), 4u);
    EXPECT_EQ(adpcm.nibbleShift, 0);

    // A long run of nibble 7 saturates at 511 (value 8176) and step index 48.
    adpcm.dmaWrite(0x77);
    advanceTo(events.now + 200 * 64000000u);
    adpcm.advance(events.now);
    EXPECT_EQ(adpcm.sample, 511);
    EXPECT_EQ(adpcm.stepIndex, 48);
    EXPECT_EQ(entries().back().value, 8176);
    EXPECT_EQ(adpcm.dmaRead(), -1);

    // Stop: entries are 0 again; a command without the play bit stops too.
    command(0x01);
    EXPECT_EQ(adpcm.readWord(0, 0x00FF), 0xFF80);
    advanceTo(events.now + 3 * 64000000u);
    adpcm.advance(events.now);
    EXPECT_EQ(entries().back().value, 0);
    command(0x02);
    command(0x00);
    EXPECT_FALSE(adpcm.playing);
}

TEST_F(AdpcmTest, PlayWhilePlayingChangesNothing)
{
    command(0x02);
    data(0x77);
    advanceTo(events.now + 5 * 64000000u);
    command(0x02);
    EXPECT_NE(adpcm.sample, -2);
    EXPECT_NE(adpcm.stepIndex, 0);
}

TEST_F(AdpcmTest, ClockChangeKeepsEarlierSamplesAtTheOldPeriod)
{
    command(0x02);
    uint64_t t0 = events.now;
    advanceTo(t0 + 3 * 64000000u + 1000);
    adpcm.setRate(0); // 128 us from here on
    advanceTo(t0 + 3 * 64000000u + 2 * 128000000u);
    adpcm.advance(events.now);
    std::vector<x68k::Adpcm::Entry> e = entries();
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[2].time, t0 + 3 * 64000000u);
    EXPECT_EQ(e[3].time, t0 + 4 * 64000000u);
    EXPECT_EQ(e[4].time, t0 + 4 * 64000000u + 128000000u);
}

// Mixes frames [first, first + n) after moving time to the end of the last one.
std::vector<int16_t> mixFrames(AdpcmTest *, x68k::EventTable &events, x68k::Adpcm &adpcm, uint64_t first, int n)
{
    events.now = uint64_t((unsigned __int128)(first + uint64_t(n)) * 1000000000000ull / 48000u);
    std::vector<int16_t> frames(2 * size_t(n), 0);
    adpcm.mix(frames.data(), n, first);
    return frames;
}

TEST_F(AdpcmTest, MixingPanAndDcBlocker)
{
    // A constant level: play a byte that saturates quickly, then hold it by alternating
    // nibbles that cancel out at the top (7 then 0 at step index 48 stays near 511).
    command(0x02);
    data(0x77);
    std::vector<int16_t> a = mixFrames(this, events, adpcm, 0, 4800); // 100 ms
    int32_t peak = 0;
    for (size_t i = 0; i < a.size(); i += 2) {
        EXPECT_EQ(a[i], a[i + 1]);
        peak = std::max(peak, int32_t(a[i]));
    }
    EXPECT_GT(peak, 6000); // 8176 x 0.84 at the step
    // Held at 8176: the DC blocker decays the output by its pole each 48 kHz frame.
    std::vector<int16_t> b = mixFrames(this, events, adpcm, 4800, 2000);
    double ratio = double(b[2 * 1999]) / double(b[0]);
    EXPECT_NEAR(ratio, std::pow(0.9993455, 1999), 0.01);

    // Pan bit 0 mutes the left side, bit 1 the right, both: nothing is added.
    adpcm.panBits = 1;
    std::vector<int16_t> c = mixFrames(this, events, adpcm, 6800, 10);
    EXPECT_EQ(c[0], 0);
    EXPECT_NE(c[1], 0);
    adpcm.panBits = 2;
    c = mixFrames(this, events, adpcm, 6810, 10);
    EXPECT_NE(c[0], 0);
    EXPECT_EQ(c[1], 0);
    adpcm.panBits = 3;
    c = mixFrames(this, events, adpcm, 6820, 10);
    for (int16_t v : c)
        EXPECT_EQ(v, 0);
    EXPECT_TRUE(adpcm.playing);

    // After the stop the output returns to 0 through the blocker.
    adpcm.panBits = 0;
    command(0x01);
    std::vector<int16_t> d = mixFrames(this, events, adpcm, 6830, 48000);
    EXPECT_LT(std::abs(int32_t(d[2 * 47999])), 2);
}

// Playing, stopping and long silences, mixed frame by frame or in chunks of n frames.
struct MixRun {
    std::vector<int16_t> frames;
    uint32_t filterState, previousInput;
    int32_t lastValue;
    uint32_t historyRead, historyWrite;
    uint64_t nextSampleTime;
    std::vector<std::pair<uint64_t, uint32_t>> reads; // frames mixed, historyRead after each call
};

MixRun mixInChunks(int chunk, vonta::CpuLevel level = vonta::cpu_level())
{
    x68k::EventTable events;
    x68k::Adpcm adpcm;
    adpcm.level = level;
    events.clear();
    adpcm.init(&events, nullptr);
    MixRun run;
    uint64_t frame = 0;
    uint32_t noise = 1;
    auto time = [](uint64_t f) { return uint64_t((unsigned __int128)f * 1000000000000ull / 48000u); };
    // Plays (fed a random byte each two periods) or not for n frames, then mixes them.
    auto segment = [&](bool play, int n) {
        uint64_t end = time(frame + uint64_t(n));
        if (play) {
            adpcm.writeWord(0, 0x02, 0x00FF);
            for (uint64_t t = events.now; t < end; t += 2 * adpcm.period) {
                events.now = t;
                noise = noise * 1103515245u + 12345u;
                adpcm.dmaWrite(uint8_t(noise >> 24));
            }
        } else {
            adpcm.writeWord(0, 0x01, 0x00FF);
        }
        events.now = end;
        for (int done = 0; done < n; done += chunk) {
            int m = std::min(chunk, n - done);
            std::vector<int16_t> f(2 * size_t(m), 0);
            adpcm.mix(f.data(), m, frame + uint64_t(done));
            run.frames.insert(run.frames.end(), f.begin(), f.end());
            run.reads.push_back({frame + uint64_t(done + m), adpcm.historyRead});
        }
        frame += uint64_t(n);
    };
    segment(true, 2400);
    segment(false, 30000);
    adpcm.panBits = 1;
    segment(false, 20000);
    adpcm.panBits = 0;
    adpcm.setRate(0);
    segment(false, 250000); // the blocker settles on a fixed point
    segment(true, 1000);
    adpcm.panBits = 2;
    segment(false, 5000);
    run.filterState = std::bit_cast<uint32_t>(adpcm.filterState);
    run.previousInput = std::bit_cast<uint32_t>(adpcm.previousInput);
    run.lastValue = adpcm.lastValue;
    run.historyRead = adpcm.historyRead;
    run.historyWrite = adpcm.historyWrite;
    run.nextSampleTime = adpcm.nextSampleTime;
    return run;
}

// FNV-1a over the frames, the read positions and the final state.
uint64_t digest(const MixRun &run)
{
    uint64_t h = 1469598103934665603ull;
    auto add = [&h](uint32_t v) {
        h ^= v;
        h *= 1099511628211ull;
    };
    for (int16_t v : run.frames)
        add(uint16_t(v));
    for (const auto &[frames, read] : run.reads) {
        add(uint32_t(frames));
        add(read);
    }
    for (uint32_t v : {run.filterState, run.previousInput, uint32_t(run.lastValue), run.historyRead, run.historyWrite,
                       uint32_t(run.nextSampleTime), uint32_t(run.nextSampleTime >> 32)})
        add(v);
    return h;
}

// The digest was taken from the frame-by-frame mixing; chunks of any size give the same.
TEST(AdpcmMixing, ChunksMatchFrameByFrame)
{
    MixRun single = mixInChunks(1);
    EXPECT_EQ(digest(single), 0x78fb1836aede2edcull);
    int sounding = 0;
    for (int16_t v : single.frames)
        sounding += v != 0;
    EXPECT_GT(sounding, 20000); // the notes and the blocker's tails
    EXPECT_NE(single.filterState, 0u);
    for (int chunk : {2, 5, 128, 800, 4000}) {
        MixRun c = mixInChunks(chunk);
        for (const auto &[frames, read] : c.reads)
            ASSERT_EQ(read, single.reads[frames - 1].second) << chunk << " " << frames;
        EXPECT_EQ(c.frames, single.frames) << chunk;
        EXPECT_EQ(c.filterState, single.filterState) << chunk;
        EXPECT_EQ(c.previousInput, single.previousInput) << chunk;
        EXPECT_EQ(c.lastValue, single.lastValue) << chunk;
        EXPECT_EQ(c.historyRead, single.historyRead) << chunk;
        EXPECT_EQ(c.historyWrite, single.historyWrite) << chunk;
        EXPECT_EQ(c.nextSampleTime, single.nextSampleTime) << chunk;
    }
}

// One case per level beyond plain; a level this processor does not run is skipped.
class AdpcmMixingAtLevel : public ::testing::TestWithParam<vonta::CpuLevel> {};

// The library's fused multiply-add gives the same as the instruction: every level mixes alike.
TEST_P(AdpcmMixingAtLevel, MixesAsThePlainLevel)
{
    const vonta::CpuLevel level = GetParam();
    if (!vonta::processor_runs(level))
        GTEST_SKIP() << "this processor does not run " << vonta::cpu_level_name(level);
    EXPECT_EQ(digest(mixInChunks(128, level)), digest(mixInChunks(128, vonta::CpuLevel::plain)));
}

INSTANTIATE_TEST_SUITE_P(Levels, AdpcmMixingAtLevel, ::testing::Values(vonta::CpuLevel::sse2, vonta::CpuLevel::avx2),
                         [](const ::testing::TestParamInfo<vonta::CpuLevel> &info) {
                             return std::string(vonta::cpu_level_name(info.param));
                         });

TEST_F(AdpcmTest, MixingReadsOneSamplePeriodLateAndInterpolates)
{
    // Nibbles 7 then 8 alternate: values step by known amounts; the output before the
    // DC blocker would be the linear interpolation, so compare the blocker's input.
    command(0x02);
    data(0x07);
    std::vector<int16_t> f = mixFrames(this, events, adpcm, 0, 3);
    // Frame 2 at 41.67 us reads t = -22 us -> 0: before every entry (the first is at 64 us).
    EXPECT_EQ(adpcm.lastValue, 0);
    f = mixFrames(this, events, adpcm, 3, 10);
    // Frame 12 at 250 us reads t = 186 us, between entries at 128 and 192 us.
    std::vector<x68k::Adpcm::Entry> e = entries();
    ASSERT_GE(e.size(), 2u);
    const x68k::Adpcm::Entry &u = e[0], &next = e[1];
    uint64_t t = 250000000 - 64000000;
    EXPECT_LE(u.time, t);
    EXPECT_GT(next.time, t);
    int64_t expected = u.value + int64_t(t - u.time) * (next.value - u.value) / int64_t(next.time - u.time);
    EXPECT_EQ(adpcm.lastValue, expected);
}

} // namespace
