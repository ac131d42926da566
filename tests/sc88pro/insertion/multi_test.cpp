// Structure of the series, parallel and multi-effect types: which input reaches which
// effect, the compressor look-ahead, the rotary taps and the one-sample amplifier memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/sc88pro/insertion/program_rig.h"

using insertion_test::firstNonZero;
using insertion_test::Out;
using insertion_test::Rig;

namespace {

using Settings = std::vector<std::pair<const char *, int>>;

std::vector<Out> response(uint8_t msb, uint8_t lsb, const Settings &a, const Settings &b, bool leftInput, int n) {
    Rig rig(msb, lsb);
    for (const auto &[name, value] : a)
        rig.set(name, value);
    for (const auto &[name, value] : b)
        rig.set(name, value);
    return leftInput ? rig.impulse(0x400000, 0, n) : rig.impulse(0, 0x400000, n);
}

// First sample at which two runs differ on one channel; -1 if never.
int firstDifference(const std::vector<Out> &a, const std::vector<Out> &b, bool left) {
    for (size_t i = 0; i < a.size(); ++i)
        if ((left ? a[i].left - b[i].left : a[i].right - b[i].right) != 0)
            return int(i);
    return -1;
}

// First sample at which a signal changes on either output, out[1] counted one sample early
// (it follows out[0] by one); -1 if never.
int firstChange(const std::vector<Out> &a, const std::vector<Out> &b) {
    const int l = firstDifference(a, b, true), r = firstDifference(a, b, false);
    if (l < 0)
        return r < 0 ? -1 : r - 1;
    return r < 0 ? l : std::min(l, r - 1);
}

std::string name(uint8_t msb, uint8_t lsb) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X/%02X", msb, lsb);
    return buf;
}

// Per-channel stages and the parallel pairs: with the output mixers sending both effects to
// both outputs, silencing the stage of one input leaves the response to the other input
// unchanged and changes the response to its own.
TEST(MultiTypes, EachInputReachesOnlyItsOwnStage) {
    struct Case {
        uint8_t msb, lsb;
        Settings route;      // both effects to both outputs
        Settings leftStage;  // silences the left input's stage
        Settings rightStage; // silences the right input's stage (empty: shared)
    };
    const Case cases[] = {
        {0x02, 0x06, {}, {{"gainChain_1.gain", 0}}, {}}, // right input unenhanced
        {0x02, 0x07, {}, {{"gainChain_1.gain", 0}}, {}},
        {0x02, 0x08, {}, {{"gainChain_1.gain", 0}}, {{"gainChain_2.gain", 0}}}, // both enhanced alike
        {0x11, 0x00, {{"mix_6.gain2", 64}, {"mix_7.gain", 64}}, {{"delayWrite_1.gain", 0}}, {{"delayWrite_2.gain", 0}}},
        {0x11, 0x01, {{"mix_6.gain2", 64}, {"mix_7.gain", 64}}, {{"delayWrite_1.gain", 0}}, {{"delayWrite_2.gain", 0}}},
        {0x11, 0x02, {{"mix_6.gain2", 64}, {"mix_7.gain", 64}}, {{"delayWrite_1.gain", 0}}, {{"delayWrite_2.gain", 0}}},
        {0x11, 0x03, {{"mix_3.gain2", 64}, {"mix_4.gain", 64}}, {{"gain_1.gain", 0}}, {{"gain_4.gain", 0}}},
        {0x11, 0x04, {{"mix_7.gain", 64}, {"mix_8.gain", 64}}, {{"gain_1.gain", 0}}, {{"gain_2.gain", 0}}},
        {0x11, 0x05, {{"mix_4.gain2", 64}, {"mix_5.gain", 64}}, {{"gain_1.gain", 0}}, {{"gain_4.gain", 0}}},
        {0x11, 0x06, {{"mix_3.gain2", 64}, {"mix_4.gain", 64}}, {{"gain_1.gain", 0}}, {{"gain_4.gain", 0}}},
        {0x11,
         0x07,
         {{"gainChain_2.gain", 127}, {"gain_8.gain", 127}},
         {{"gainChain_4.gain", 0}},
         {{"gainChain_1.gain", 0}}},
        {0x11, 0x08, {{"gain_4.gain", 32}, {"gain_10.gain", 127}}, {{"gainChain_3.gain", 0}}, {{"gainChain_1.gain", 0}}},
        {0x04, 0x06, {}, {{"gainChain_1.gain", 0}}, {{"gainChain_2.gain", 0}}}, // enhancer per channel
        {0x05, 0x00, {}, {{"mix_1.gain2", 0}, {"mix_1.gain", 0}}, {{"mix_2.gain2", 0}, {"mix_2.gain", 0}}},
    };
    constexpr int kSamples = 12000;
    for (const Case &c : cases) {
        SCOPED_TRACE(name(c.msb, c.lsb));
        const auto fromLeft = response(c.msb, c.lsb, c.route, {}, true, kSamples);
        const auto fromRight = response(c.msb, c.lsb, c.route, {}, false, kSamples);
        const auto leftOff = [&](bool leftInput) { return response(c.msb, c.lsb, c.route, c.leftStage, leftInput, kSamples); };
        EXPECT_EQ(leftOff(false), fromRight);
        EXPECT_NE(leftOff(true), fromLeft);
        if (c.rightStage.empty())
            continue;
        const auto rightOff = [&](bool leftInput) {
            return response(c.msb, c.lsb, c.route, c.rightStage, leftInput, kSamples);
        };
        EXPECT_EQ(rightOff(true), fromLeft);
        EXPECT_NE(rightOff(false), fromRight);
    }
}

// With the default output mixers of the pairs the left input's effect is heard on out[0]
// only and the right input's on out[1] only.
TEST(MultiTypes, PairsKeepTheirEffectsApartByDefault) {
    for (uint8_t lsb = 0x00; lsb <= 0x08; ++lsb) {
        SCOPED_TRACE(name(0x11, lsb));
        const auto fromLeft = response(0x11, lsb, {}, {}, true, 6000);
        const auto fromRight = response(0x11, lsb, {}, {}, false, 6000);
        EXPECT_GE(firstNonZero(fromLeft, true), 0);
        EXPECT_EQ(firstNonZero(fromLeft, false), -1);
        EXPECT_GE(firstNonZero(fromRight, false), 0);
        EXPECT_EQ(firstNonZero(fromRight, true), -1);
    }
}

// The compressed signal is the look-ahead tap 32 (bass: 50) samples behind the write: the
// latency includes those samples only while the selector takes the compressor.
TEST(MultiTypes, CompressorLookAhead) {
    const std::pair<uint8_t, int> cases[] = {{0x00, 32}, {0x01, 32}, {0x03, 32}, {0x05, 50}};
    for (const auto &[lsb, lookAhead] : cases) {
        SCOPED_TRACE(name(0x04, lsb));
        const Settings bypass{{"mix_2.gain", 32}, {"mix_2.gain2", 0}};
        const int direct = firstNonZero(response(0x04, lsb, bypass, {}, false, 200), true);
        ASSERT_GE(direct, 0);
        EXPECT_LE(direct, 1); // the guitar amplifiers answer one sample late
        EXPECT_EQ(firstNonZero(response(0x04, lsb, {}, {}, false, 200), true), direct + lookAhead);
        // The left input joins one sample after the right.
        EXPECT_EQ(firstNonZero(response(0x04, lsb, bypass, {}, true, 200), true), direct + 1);
    }
}

// The rotary speaker's fixed taps: 123 and 901 samples behind the horn write, 328 and 1,188
// behind the woofer write 16,384 words away; out[1] answers one sample after out[0].
TEST(MultiTypes, RotaryFixedTaps) {
    struct Case {
        uint8_t msb, lsb;
        Settings route; // the rotary's left signal to out[0]
        const char *horn1, *horn2, *woofer1, *woofer2;
    };
    const Case cases[] = {
        {0x03, 0x00, {}, "mix_5.gain2", "mix_6.gain2", "gain_3.gain", "gain_4.gain"},
        {0x11, 0x04, {{"mix_7.gain", 127}}, "mix_1.gain2", "mix_3.gain2", "gain_4.gain", "gain_5.gain"},
        {0x11, 0x07, {{"gainChain_2.gain", 127}}, "mix_1.gain2", "mix_2.gain2", "gain_2.gain", "gain_3.gain"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(name(c.msb, c.lsb));
        const auto base = response(c.msb, c.lsb, c.route, {}, false, 1300);
        const auto off = [&](const char *coefficient) {
            return firstChange(base, response(c.msb, c.lsb, c.route, {{coefficient, 0}}, false, 1300));
        };
        EXPECT_EQ(off(c.horn1), 123);
        EXPECT_EQ(off(c.horn2), 901);
        EXPECT_EQ(off(c.woofer1), 328);
        EXPECT_EQ(off(c.woofer2), 1188);
    }
}

// The bass amplifier answers from the previous sample's memories: through the amplifier alone
// the drive output is heard one sample later than around it.
TEST(MultiTypes, BassAmplifierIsOneSampleLate) {
    const Settings bypassCompressor{{"mix_2.gain", 32}, {"mix_2.gain2", 0}, {"mix_6.gain", 0}, {"mix_6.gain2", 32}};
    const int around = firstNonZero(response(0x04, 0x05, bypassCompressor, {{"mix_5.gain", 32}, {"mix_5.gain2", 0}}, false, 100), true);
    const int through = firstNonZero(response(0x04, 0x05, bypassCompressor, {{"mix_5.gain", 0}, {"mix_5.gain2", 32}}, false, 100), true);
    ASSERT_GE(around, 0);
    EXPECT_EQ(through, around + 1);
}

// 04/04's wah ignores the input level: its detector feeds nothing while gainChain_1.gain2 stays
// at its default 0, so the detector filters do not matter; a sensitivity makes them matter.
TEST(MultiTypes, CleanGuitarWahIgnoresLevel) {
    const auto base = response(0x04, 0x04, {}, {}, false, 4000);
    EXPECT_EQ(response(0x04, 0x04, {{"iir1_1.b0", 0}, {"iir1_2.b0", 0}}, {}, false, 4000), base);
    const Settings sensitive{{"gainChain_1.gain2", 127}};
    EXPECT_NE(response(0x04, 0x04, sensitive, {{"iir1_1.b0", 0}, {"iir1_2.b0", 0}}, false, 4000),
              response(0x04, 0x04, sensitive, {}, false, 4000));
}

// 05/00 shifts one mono line: with the dry, phaser and delay paths off, out[1] repeats out[0]
// one sample later.
TEST(MultiTypes, KeyboardPitchShiftIsMono) {
    Rig rig(0x05, 0x00);
    for (const auto &[name, value] : Settings{{"mix_6.gain", 0}, {"mix_7.gain", 0}, {"mix_6.gain2", 127},
                                              {"mix_7.gain2", 127}, {"mix_10.gain2", 0}, {"mix_11.gain2", 0},
                                              {"mix_11.gain3", 0}, {"mix_13.gain2", 0}, {"mix_14.gain2", 0}})
        rig.set(name, value);
    uint32_t noise = 0x13579BDF;
    int32_t previousLeft = 0;
    int nonZero = 0;
    for (int i = 0; i < 20000; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const int32_t l = int32_t(noise) >> 8;
        noise = noise * 1664525u + 1013904223u;
        const Out o = rig.run(l, int32_t(noise) >> 8);
        if (i > 0) {
            ASSERT_EQ(o.right, previousLeft) << i;
        }
        nonZero += o.left != rig.rounding(true);
        previousLeft = o.left;
    }
    EXPECT_GT(nonZero, 10000);
}

} // namespace
