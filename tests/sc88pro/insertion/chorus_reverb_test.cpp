#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "tests/sc88pro/insertion/program_rig.h"

using insertion_test::firstNonZero;
using insertion_test::Out;
using insertion_test::Rig;

namespace {

int32_t noise(uint32_t &s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return int32_t(s << 8) >> 10;
}

// With both taps on the same signal Space D's effect is their difference: nothing. The left
// line takes the input one sample late, so its tap reads one sample less far back.
TEST(ChorusTypes, SpaceDCancelsAMonoInput) {
    Rig equal(0x01, 0x43), dry(0x01, 0x43);
    for (Rig *r : {&equal, &dry}) {
        r->set("lfo_1.offset", 0);
        r->set("lfo_1.offsetLow", 0);
        r->set("interpTap_2.offsetLow", 102);
        r->set("interpTap_2.offset2Low", 104); // 102 + 1 samples
    }
    dry.set("gain_3.gain", 0);
    dry.set("gain_4.gain", 0);
    uint32_t s = 9;
    for (int i = 0; i < 4000; ++i) {
        const int32_t x = noise(s);
        ASSERT_EQ(equal.run(x, x), dry.run(x, x)) << i;
    }
}

// recursive_2 reads the first history 22 and 27 samples back; the fir blocks read the
// recursive outputs 7 samples back.
TEST(ChorusTypes, ThreeDStageHistories) {
    auto run = [](const char *zero, const char *one, int value, const char *path) {
        Rig rig(0x01, 0x44);
        for (const char *c : {"recursive_1.gain2", "recursive_1.gain3", "recursive_2.gain", "recursive_2.gain2",
                              "recursive_2.gain3", "mix_3.gain2", "fir_2.gain2", "fir_2.gain3", "mix_2.gain2",
                              "fir_1.gain", "fir_1.gain2", "fir_1.gain3", "recursive_5.gain2", "recursive_5.gain3",
                              "recursive_5.gain4", "recursive_5.gain5", "mix_6.gain2", "mix_7.gain2"})
            rig.set(c, 0); // only the path under test, no dry signal
        rig.set("fir_2.gain", 32);
        rig.set("recursive_5.gain", -128);
        rig.set(zero, 0);
        rig.set(one, value);
        uint32_t s = 3;
        std::vector<int32_t> out;
        for (int i = 0; i < 600; ++i) {
            const int32_t x = noise(s);
            const Out o = rig.run(x, x);
            out.push_back(std::string(path) == "right" ? o.right : o.left);
        }
        return out;
    };
    // Right: Q = b = -A[22] or -A[27].
    const auto a22 = run("recursive_2.gain2", "recursive_2.gain", -128, "right");
    const auto a27 = run("recursive_2.gain", "recursive_2.gain2", -128, "right");
    for (int i = 100; i + 5 < 600; ++i)
        ASSERT_EQ(a27[i + 5], a22[i]) << i;
    // Left: F1 = -P now, or C[7] = -P seven samples back.
    const auto p0 = run("fir_1.gain2", "fir_1.gain", -32, "left");
    const auto p7 = run("fir_1.gain", "fir_1.gain2", 32, "left");
    for (int i = 100; i + 7 < 600; ++i)
        ASSERT_EQ(p7[i + 7], p0[i]) << i;
}

// The gate line's copies: the first tap reads this sample's write, the last left and right
// copies lie 2,080 and 2,196 samples back.
TEST(ReverbTypes, GateReverbLastCopies) {
    auto run = [](const char *mix, int tap) {
        Rig rig(0x01, 0x56);
        rig.set("mix_7.gain", 0); // no dry signal
        rig.set("mix_9.gain", 0);
        for (int t = 1; t <= 12; ++t) {
            const std::string name = std::string(mix) + (t == 1 ? ".gain" : ".gain" + std::to_string(t));
            rig.set(name.c_str(), t == tap ? 64 : 0);
        }
        return rig.impulse(0, 0x400000, 8000);
    };
    const auto firstL = run("mix_6", 1), lastL = run("mix_6", 12);
    const auto firstR = run("mix_8", 1), lastR = run("mix_8", 12);
    const int f = firstNonZero(firstL, true);
    ASSERT_GT(f, 0);
    EXPECT_EQ(firstNonZero(lastL, true), f + 2080);
    for (int i = f; i + 2080 < 8000; ++i)
        ASSERT_EQ(lastL[i + 2080].left, firstL[i].left) << i;
    const int g = firstNonZero(firstR, false);
    EXPECT_EQ(g, f + 116 + 1); // the first right copy, through the right register
    for (int i = g; i + 2196 - 116 < 8000; ++i)
        ASSERT_EQ(lastR[i + 2196 - 116].right, firstR[i].right) << i;
}

// Without a phase step the shifter reads at a fixed distance with fixed windows: the input
// comes out 2,048 samples late, unchanged in pitch.
TEST(PitchTypes, ZeroPhaseStepIsAPureDelay) {
    Rig rig(0x01, 0x60);
    for (const char *c : {"lfo_1.rate", "lfo_1.rateLow", "mix_6.gain"}) // shifter 1 alone on the right
        rig.set(c, 0);
    const auto v = rig.impulse(0, 0x400000, 2200);
    EXPECT_EQ(firstNonZero(v, false), 2048 + 1);
    EXPECT_GT(std::abs(v[2049].right), 100 * std::abs(v[2050].right));
}

// Lo-Fi 1 holds every fourth sample: with the filters behind the hold passed straight, the
// output moves only once in four samples. The quantiser leaves few levels of a smooth input.
TEST(LoFiTypes, LoFi1HoldsEveryFourthSample) {
    auto run = [](bool quantise) {
        Rig rig(0x01, 0x72);
        for (const char *c : {"iir1_5.b1", "iir1_5.a1", "mix_4.gain2", "fir_2.gain", "dcBlocker_2.k", "dcBlocker_2.kLow"})
            rig.set(c, 0);
        rig.set("iir1_5.b0", 127);
        if (!quantise) {
            rig.set("gainChain_2.gain", 127);
            rig.set("gainChain_2.gainLow", 0);
            rig.set("gainChain_2.gain2", 127);
            for (int i = 3; i <= 10; ++i)
                rig.set(("gainChain_2.gain" + std::to_string(i)).c_str(), 32);
        }
        for (int i = 0; i < 70000; ++i) // the gain word recovers from 0
            rig.run(0, 0);
        std::vector<int32_t> out;
        for (int i = 0; i < 4000; ++i) {
            const int32_t x = int32_t(0x30000 * std::sin(i * 0.01));
            out.push_back(rig.run(x, x).left);
        }
        return out;
    };
    const auto out = run(true);
    int changes = 0, phase = -1;
    for (int i = 1; i < 4000; ++i) {
        if (out[i] == out[i - 1])
            continue;
        ++changes;
        if (phase < 0)
            phase = i % 4;
        ASSERT_EQ(i % 4, phase) << i;
    }
    EXPECT_GT(changes, 100);
    const auto smooth = run(false);
    EXPECT_GT(std::set<int32_t>(smooth.begin(), smooth.end()).size(),
              4 * std::set<int32_t>(out.begin(), out.end()).size());
}

// Lo-Fi 2's generators keep running while idle: with the noise level up the idle output moves.
TEST(LoFiTypes, LoFi2IdleOutputCarriesItsGenerators) {
    Rig quiet(0x01, 0x73), noisy(0x01, 0x73);
    noisy.set("mix_5.gain3", 100);
    std::set<int32_t> levels;
    for (int i = 0; i < 2000; ++i) {
        EXPECT_EQ(quiet.idle().left, quiet.rounding(true));
        levels.insert(noisy.idle().left);
    }
    EXPECT_GT(levels.size(), 10u);
    EXPECT_TRUE(noisy.silent()); // the input half is at rest
}

} // namespace
