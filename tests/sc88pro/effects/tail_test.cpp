// The tails of the system reverb, chorus and delay after the notes, at their high settings: no
// held offset, no step that no input caused, and exact silence soon after the tail has decayed
// below one unit of the 16-bit output, with idle skipping on or off alike.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/sc88pro/fixtures.h"
#include "tests/sc88pro/tail_steps.h"

namespace {

using namespace sc88test;

constexpr int kRate = 32000;

struct TailCase {
    std::string name;
    std::vector<std::vector<uint8_t>> setup;   // data sets sent before the notes
    std::vector<std::pair<int, int>> controls; // on channel 1, before the notes
    int seconds;
};

std::ostream &operator<<(std::ostream &os, const TailCase &k) { return os << k.name; }

// Three notes at 0.25 s for half a second, on the slowest attack so that they start smoothly
// (an abrupt start would come back as a step in every echo).
constexpr int kNotesOn = kRate / 4, kNotesOff = kNotesOn + kRate / 2;

// The case's setup at 0.05 s, the notes, then the tail, in calls of 256 samples; both channels,
// interleaved, in units of the 16-bit output.
std::vector<double> play(gs88::Engine &e, const TailCase &k)
{
    std::vector<double> out;
    std::vector<float> l(256), r(256);
    auto run = [&](int samples) {
        for (int n = samples; n > 0; n -= 256) {
            const int m = std::min(n, 256);
            e.render(l.data(), r.data(), nullptr, nullptr, m);
            for (int i = 0; i < m; ++i) {
                out.push_back(double(l[size_t(i)]) * 32768);
                out.push_back(double(r[size_t(i)]) * 32768);
            }
        }
    };
    run(kRate / 20);
    for (const std::vector<uint8_t> &m : k.setup)
        send(e, m);
    for (auto [controller, value] : k.controls)
        e.handleControlChange(0, controller, value, 0);
    e.handleControlChange(0, 73, 127, 0);
    run(kNotesOn - kRate / 20);
    for (int key : {57, 64, 69})
        e.handleNoteOn(0, key, 80, 0);
    run(kNotesOff - kNotesOn);
    for (int key : {57, 64, 69})
        e.handleNoteOff(0, key, 0);
    run(k.seconds * kRate - kNotesOff);
    return out;
}

// A window's mean beyond half a unit and a sixty-fourth of its level is an offset the tail
// holds; its message, empty when there is none. One-second windows a quarter-second apart.
std::string firstOffset(const std::vector<double> &y, size_t from)
{
    for (size_t w = from; w + kRate <= y.size(); w += kRate / 4) {
        double sum = 0, squares = 0;
        for (size_t i = w; i < w + kRate; ++i) {
            sum += y[i];
            squares += y[i] * y[i];
        }
        const double mean = sum / kRate, rms = std::sqrt(squares / kRate);
        if (std::abs(mean) > 0.5 + rms / 64) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "mean %.2f at %.2f s with a level of %.2f", mean, double(w) / kRate, rms);
            return buf;
        }
    }
    return {};
}

// Exact silence this soon after the last sample of one unit or more: the tail below one unit
// falls to a quarter-unit (the quiet band) and is cleared 4096 samples later.
constexpr int kSilentWithin = 2 * kRate;

class Sc88proEffectTails : public ::testing::TestWithParam<TailCase> {};

TEST_P(Sc88proEffectTails, LeaveNoOffsetNoStepAndEndInSilence)
{
    auto skipping = audibleEngine();
    auto plain = audibleEngine();
    plain->setIdleSkipping(false);
    const std::vector<double> out = play(*skipping, GetParam());
    EXPECT_TRUE(play(*plain, GetParam()) == out) << "idle skipping changed the output";
    const size_t n = out.size() / 2;
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c == 0 ? "left" : "right");
        std::vector<double> y(n);
        std::vector<int32_t> units(n);
        for (size_t i = 0; i < n; ++i) {
            y[i] = out[2 * i + size_t(c)];
            units[i] = int32_t(std::lround(y[i]));
        }
        EXPECT_EQ(firstOffset(y, kNotesOff), "");
        EXPECT_EQ(firstClick(units, kNotesOff, 0), "");
        size_t lastLoud = 0, lastSounding = 0;
        for (size_t i = 0; i < n; ++i) {
            if (std::abs(y[i]) >= 1)
                lastLoud = i;
            if (y[i] != 0)
                lastSounding = i;
        }
        EXPECT_LT(lastSounding, lastLoud + kSilentWithin)
            << "below one unit from " << double(lastLoud) / kRate << " s, sounding until "
            << double(lastSounding) / kRate << " s";
        EXPECT_LT(lastSounding + kRate, n) << "the tail is still sounding at the end: a longer case";
    }
}

// A stage that holds a pattern for ever (a line recirculating at unity gain, which no GS value
// gives) is cleared by the residue rule once its input has been silent longer than any line:
// the output leaves the pattern along a line, without a step, and ends in silence. Every tap
// lies eight words back or more, so that the runs take lanes.
struct Recirculating {
    const char *name;
    int bus;                                   // the mix bus of the stage's send
    void (*set)(gs88::EffectCoefficients &c); // the stage's coefficients
};

constexpr uint32_t kPeriod = 3000; // the recirculating line's length, under the quiet count's 4096

const Recirculating kRecirculating[] = {
    {"reverb", 10,
     [](gs88::EffectCoefficients &c) {
         // Lines 1-5 pass the input on; line 6 adds it to itself kPeriod samples before; both
         // outputs read line 6.
         gs88::ReverbCoefficients &r = c.reverb[0];
         r.sendGain = -8192;
         for (gs88::ReverbTap &t : r.taps)
             t = gs88::ReverbTap{0, 8};
         for (int i = 0; i < 4; ++i)
             r.taps[gs88::kTapT1 + i] = gs88::ReverbTap{uint8_t(1 + i), 8};
         r.taps[gs88::kTapBranchA + gs88::kBranchH] = gs88::ReverbTap{6, kPeriod};
         r.branch[0].k20 = 8192;
         for (int32_t &g : r.g)
             g = 0;
         r.taps[gs88::kTapOut] = r.taps[gs88::kTapOut + 4] = gs88::ReverbTap{6, 8};
         r.g[0] = r.g[4] = 8192;
         c.ramp[0][gs88::kRampReverbInput] = 256;
     }},
    {"delay", 12,
     [](gs88::EffectCoefficients &c) {
         // The reverb hears the delay (so that its runs take lanes) and gives nothing.
         for (gs88::ReverbTap &t : c.reverb[0].taps)
             t = gs88::ReverbTap{0, 8};
         for (int32_t &g : c.reverb[0].g)
             g = 0;
         c.ramp[0][gs88::kRampDelayToReverb] = 256;
         gs88::DelayCoefficients &d = c.delay;
         d.sendGain = -8192;
         d.tapC = d.tapD = d.tapE = gs88::ReverbTap{14, kPeriod};
         d.feedback = 8192;
         d.gainDL = d.gainDR = 8192;
     }},
};

// A processor taking runs in lanes and one taking them a call at a time, over the same cells:
// raised-cosine bursts as long as the line from each of 'bursts', else silence. Returns the
// left outputs (less the offset) and where the first hand-over began (to within a call).
struct Played {
    std::vector<int32_t> left;
    int handOver = -1;
};
Played playBoth(const gs88::EffectCoefficients &c, int bus, const std::vector<int> &bursts, int total)
{
    const gs88::RomSet rom = romSet(audibleFiles());
    auto lanes = std::make_unique<gs88::EffectProcessor>(rom);
    auto plain = std::make_unique<gs88::EffectProcessor>(rom);
    Played p;
    uint64_t returnLanes = 0, returnPlain = 0;
    std::vector<gs88::MixCell> cells(256);
    std::vector<gs88::EffectOutput> outLanes(256), outPlain(256);
    for (int n = 0; n < total; n += 256) {
        const int m = std::min(256, total - n);
        for (int i = 0; i < m; ++i) {
            std::memset(cells[size_t(i)], 0, sizeof(gs88::MixCell));
            for (int b : bursts)
                if (n + i >= b && n + i < b + int(kPeriod))
                    cells[size_t(i)][bus] =
                        int32_t(400 - 400 * std::cos(2 * 3.14159265358979 * double(n + i - b) / kPeriod));
        }
        lanes->processRun(c, cells.data(), m, returnLanes, outLanes.data());
        plain->processRunPlain(c, cells.data(), m, returnPlain, outPlain.data());
        for (int i = 0; i < m; ++i) {
            EXPECT_EQ(outLanes[size_t(i)].left, outPlain[size_t(i)].left) << "lanes differ at " << n + i;
            if (outLanes[size_t(i)].left != outPlain[size_t(i)].left)
                return p;
            p.left.push_back(outPlain[size_t(i)].left - c.eq[0].outputOffset);
        }
        if (p.handOver < 0 && plain->idleReasons(c, returnPlain).find("hand-over") != std::string::npos)
            p.handOver = n + m;
    }
    return p;
}

TEST(Sc88proEffectTails, ARecirculatingResidueLeavesWithoutAStep)
{
    for (const Recirculating &k : kRecirculating) {
        SCOPED_TRACE(k.name);
        gs88::EffectCoefficients c;
        c.ramp[0][gs88::kRampMaster] = 128;
        k.set(c);
        constexpr int kTotal = 6 * kRate;
        const Played p = playBoth(c, k.bus, {0}, kTotal);
        ASSERT_EQ(p.left.size(), size_t(kTotal));
        EXPECT_NE(p.left[2 * kRate], 0) << "the pattern is not held";
        EXPECT_EQ(firstClick(p.left, int(kPeriod), 0), "");
        EXPECT_EQ(p.left[kTotal - 1], 0) << "not cleared";
        // Sound again while the hand-over runs: the lanes still give the plain path's bytes.
        ASSERT_GT(p.handOver, 0);
        playBoth(c, k.bus, {0, p.handOver + 1024}, p.handOver + kRate);
    }
}

std::vector<uint8_t> reverb(uint32_t offset, uint8_t value) { return dataSet(0x400130 + offset, {value}); }
std::vector<uint8_t> delay(uint32_t offset, uint8_t value) { return dataSet(0x400150 + offset, {value}); }

std::vector<TailCase> cases()
{
    const std::vector<std::pair<int, int>> reverbOnly = {{91, 127}, {93, 0}};
    const std::vector<std::pair<int, int>> delayOnly = {{91, 0}, {93, 0}, {94, 127}};
    std::vector<TailCase> v;
    v.push_back(TailCase{"reverb_defaults", {}, reverbOnly, 8});
    // Each macro at level, time and delay feedback 127 (macro 0 at level and time 127 is where
    // a held offset was found).
    for (uint8_t m = 0; m < 8; ++m)
        v.push_back(TailCase{"reverb_macro" + std::to_string(m),
                             {reverb(0, m), reverb(3, 0x7F), reverb(4, 0x7F), reverb(5, 0x7F)},
                             reverbOnly,
                             24});
    v.push_back(TailCase{"chorus_feedback_127", {dataSet(0x40013B, {0x7F})}, {{91, 0}, {93, 127}}, 24});
    // The delay at feedback 0x7F and 0x00 (the largest gains either way) and level 127, and into
    // the reverb: long tails.
    v.push_back(TailCase{"delay_feedback_7f", {delay(9, 0x7F), delay(8, 0x7F)}, delayOnly, 125});
    v.push_back(TailCase{"delay_feedback_00", {delay(9, 0x00), delay(8, 0x7F)}, delayOnly, 180});
    v.push_back(
        TailCase{"delay_feedback_7f_to_reverb", {delay(9, 0x7F), delay(8, 0x7F), delay(10, 0x7F)}, delayOnly, 125});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Cases, Sc88proEffectTails, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<TailCase> &info) { return info.param.name; });

} // namespace
