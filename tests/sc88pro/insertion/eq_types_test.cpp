#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/sc88pro/insertion/program_rig.h"

using insertion_test::firstNonZero;
using insertion_test::Out;
using insertion_test::Rig;

namespace {

// Identical inputs give identical channels, both one sample late.
TEST(EqTypes, StereoEqChannelsMatchOneSampleLate) {
    Rig rig(0x01, 0x00);
    const auto v = rig.impulse(0x200000, 0x200000, 400);
    EXPECT_EQ(v[0], (Out{0, 0}));
    EXPECT_NE(v[1].left, 0);
    for (const Out &o : v)
        ASSERT_EQ(o.left, o.right);
}

// The mono sum takes the left input one sample after the right; the right output leaves one
// sample after the left.
TEST(EqTypes, SpectrumMonoSumTimesItsChannels) {
    Rig left(0x01, 0x01);
    const auto l = left.impulse(0x200000, 0, 50);
    EXPECT_EQ(firstNonZero(l, true), 1);
    EXPECT_EQ(firstNonZero(l, false), 2);
    Rig right(0x01, 0x01);
    const auto r = right.impulse(0, 0x200000, 50);
    EXPECT_EQ(firstNonZero(r, true), 0);
    EXPECT_EQ(firstNonZero(r, false), 1);
    for (int i = 0; i + 1 < 50; ++i) {
        EXPECT_EQ(l[i + 1].left, r[i].left) << i;   // the same sum, a sample later
        EXPECT_EQ(r[i + 1].right, r[i].left) << i; // gain_1 = gain_2
    }
}

// The dry path through the DC blocker stays linear at full scale; the enhanced band clips in
// the gain chain.
TEST(EqTypes, EnhancerClipsOnlyInItsChain) {
    auto run = [](int32_t amplitude, int enhance) {
        Rig rig(0x01, 0x02);
        rig.set("mix_1.gain2", enhance);
        int64_t sum = 0;
        for (int i = 0; i < 400; ++i) {
            const Out o = rig.run(i & 1 ? amplitude : -amplitude, 0);
            if (i >= 200)
                sum += std::llabs(o.left - rig.rounding(true));
        }
        return sum;
    };
    const int64_t dryFull = run(0x7FFFC0, 0);
    const int64_t dryHalf = run(0x3FFFC0, 0);
    EXPECT_NEAR(double(dryFull) / double(dryHalf), 2.0, 0.01);
    const int64_t bandFull = run(0x7FFFC0, 127) - dryFull;
    const int64_t bandHalf = run(0x3FFFC0, 127) - dryHalf;
    EXPECT_GT(bandHalf, 0);
    EXPECT_LT(double(bandFull) / double(bandHalf), 1.2); // the chain is saturated at both levels
}

TEST(EqTypes, SilenceAndReset) {
    for (uint8_t lsb : {0x00, 0x01, 0x02}) {
        Rig rig(0x01, lsb);
        EXPECT_TRUE(rig.silent());
        rig.run(0x100000, -0x100000);
        EXPECT_FALSE(rig.silent());
        EXPECT_FALSE(rig.silent(Rig::pack(0x40, 0)));
        rig.program->reset();
        EXPECT_TRUE(rig.silent());
        EXPECT_EQ(rig.idle(), (Out{rig.rounding(true), rig.rounding(false)}));
    }
}

} // namespace
