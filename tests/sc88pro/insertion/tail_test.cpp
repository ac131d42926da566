// The tail of every insertion type after its input has ended: it decays without a step that no
// input caused and ends in exact silence, the host idling the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/sc88pro/fixtures.h"
#include "tests/sc88pro/insertion/host_harness.h"
#include "tests/sc88pro/tail_steps.h"

namespace {

using insertion_test::Harness;
using sc88test::firstClick;

constexpr int kRate = 32000;
constexpr double kPi = 3.14159265358979323846;

// The delay memory's length (2 s) and the host's long-quiet time (4.1 s), with the clearing
// and a margin: every tail is exact silence by then.
constexpr int kSilentAfter = 10 * kRate;

std::string label(const gs88::InsertionTypeDescriptor &t) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02X/%02X %s", t.msb, t.lsb, t.name);
    return buf;
}

// Types whose own arithmetic steps while they sound: the Lo-Fi quantiser and sample hold, and
// the pitch shifters, whose windows are 7-bit gains (a tap enters in steps of 1/128 of the
// delayed signal). Their tail's steps are bounded by the steps they make while sounding.
bool stepsOfItsOwn(const gs88::InsertionTypeDescriptor &t) {
    const int type = t.msb << 8 | t.lsb;
    return type == 0x0172 || type == 0x0160 || type == 0x0161 || type == 0x0500;
}

// A quarter-second burst (two tones at 3/8 of full scale, a raised-cosine envelope, so that
// everything the program repeats of it starts and ends smoothly) into each type on its
// defaults, then twelve seconds without input.
TEST(InsertionTail, EveryTypeDecaysWithoutAStepToExactSilence) {
    const std::vector<uint8_t> &rom = sc88test::audibleFiles().control;
    const gs88::InsertionTypeTable table = gs88::insertionTypeTable();
    constexpr int kBurst = kRate / 4;
    constexpr int kTotal = kBurst + 12 * kRate;
    for (size_t e = 0; e < table.count; ++e) {
        const gs88::InsertionTypeDescriptor &t = *table.entries[e];
        if (t.create == nullptr)
            continue;
        SCOPED_TRACE(label(t));
        Harness h(rom.data(), rom.size());
        h.select(t.msb, t.lsb);
        std::vector<int32_t> out[2];
        out[0].resize(kTotal);
        out[1].resize(kTotal);
        int ownStep = 0;
        for (int n = 0; n < kTotal; ++n) {
            int32_t l = 0, r = 0;
            if (n < kBurst) {
                const double w = 0.5 - 0.5 * std::cos(2 * kPi * n / kBurst);
                l = int32_t(0x300000 * w * std::sin(2 * kPi * 440 * n / kRate));
                r = int32_t(0x300000 * w * std::sin(2 * kPi * 554 * n / kRate));
            }
            const uint64_t o = h.sample(insertion_test::pack(l, r));
            out[0][size_t(n)] = insertion_test::leftOf(o);
            out[1][size_t(n)] = insertion_test::rightOf(o);
            if (stepsOfItsOwn(t) && n > 0 && n <= kBurst)
                for (const std::vector<int32_t> &y : out)
                    ownStep = std::max(ownStep, std::abs(y[size_t(n)] - y[size_t(n - 1)]));
        }
        for (int c = 0; c < 2; ++c) {
            SCOPED_TRACE(c == 0 ? "left" : "right");
            EXPECT_EQ(firstClick(out[c], kBurst, ownStep), "");
            int last = -1;
            for (int n = 0; n < kTotal; ++n)
                if (out[c][size_t(n)] != 0)
                    last = n;
            EXPECT_LT(last, kBurst + kSilentAfter) << "sounds until " << double(last) / kRate << " s";
        }
        EXPECT_TRUE(h.host.isIdle());
    }
}

// The module as a user plays it: "CleanGtMulti1" on its defaults with part 1 sent to it, two
// notes of half a second, twelve seconds in all, in calls of 256 samples. Both channels,
// interleaved.
std::vector<float> playCleanGuitarMulti(gs88::Engine &engine) {
    sc88test::send(engine, sc88test::dataSet(0x400300, {0x04, 0x03}));
    sc88test::send(engine, sc88test::dataSet(0x404122, {0x01}));
    std::vector<float> out;
    auto run = [&](double seconds) {
        std::vector<float> l(256), r(256);
        for (int n = int(seconds * kRate); n > 0; n -= 256) {
            const int m = std::min(n, 256);
            engine.render(l.data(), r.data(), nullptr, nullptr, m);
            for (int i = 0; i < m; ++i) {
                out.push_back(l[size_t(i)]);
                out.push_back(r[size_t(i)]);
            }
        }
    };
    run(0.1);
    engine.handleNoteOn(0, 0x3C, 127, 0);
    engine.handleNoteOn(0, 0x40, 127, 0);
    run(0.5);
    engine.handleNoteOff(0, 0x3C, 0);
    engine.handleNoteOff(0, 0x40, 0);
    run(11.4);
    return out;
}

// Its compressor raises its gain while nothing sounds, so whatever offset a stage before it
// leaves is amplified: the tail leaves none and falls silent without a step, with idle
// skipping on or off alike.
TEST(InsertionTail, CleanGuitarMultiLeavesNoOffsetAfterTheNotes) {
    auto skipping = sc88test::audibleEngine();
    auto plain = sc88test::audibleEngine();
    plain->setIdleSkipping(false);
    const std::vector<float> out = playCleanGuitarMulti(*skipping);
    EXPECT_TRUE(playCleanGuitarMulti(*plain) == out) << "idle skipping changed the output";
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c == 0 ? "left" : "right");
        // In units of the module's 16-bit output.
        std::vector<int32_t> units(out.size() / 2);
        for (size_t i = 0; i < units.size(); ++i)
            units[i] = int32_t(std::lround(out[2 * i + size_t(c)] * 32768.0));
        int worst = 0;
        for (size_t i = 3 * kRate; i < units.size(); ++i)
            worst = std::max(worst, std::abs(units[i]));
        EXPECT_LE(worst, 1) << "an offset is left after the tail";
        EXPECT_EQ(firstClick(units, 2 * kRate, 0), "");
        for (size_t i = 11 * kRate; i < units.size(); ++i)
            ASSERT_EQ(out[2 * i + size_t(c)], 0.0f) << "not silent at " << double(i) / kRate << " s";
    }
}

} // namespace
