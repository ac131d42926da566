#include <gtest/gtest.h>

#include "tests/sc88pro/insertion/program_rig.h"

using insertion_test::firstNonZero;
using insertion_test::Out;
using insertion_test::Rig;

namespace {

// With only the first fixed horn tap in the left mix, an impulse on the right input (used in
// its own sample) comes out exactly 123 samples later.
TEST(ModulationTypes, RotaryFixedHornTap) {
    Rig rig(0x01, 0x22);
    rig.set("mix_2.gain", 0);
    rig.set("mix_3.gain", 0);
    rig.set("mix_3.gain2", 0);
    for (const char *c : {"mix_4.gain3", "mix_4.gain4", "mix_4.gain5"})
        rig.set(c, 0);
    const auto v = rig.impulse(0, 0x400000, 400);
    EXPECT_EQ(firstNonZero(v, true), 123);
    Rig left(0x01, 0x22);
    left.area = rig.area;
    EXPECT_EQ(firstNonZero(left.impulse(0x400000, 0, 400), true), 124); // through the register
}

// Without feedback and modulation depth the flanger is the dry signal plus the signal delayed
// by the tap offsets: 51 whole samples, then 51.5 split over two samples.
TEST(ModulationTypes, StereoFlangerTapDelay) {
    Rig rig(0x01, 0x23);
    for (const char *c : {"mix_1.gain", "mix_2.gain", "interpTap_2.gain", "interpTap_2.gainLow"})
        rig.set(c, 0);
    const auto v = rig.impulse(0, 0x400000, 60);
    EXPECT_NE(v[1].right, 0); // dry, through the right register
    for (int i = 2; i < 52; ++i)
        ASSERT_EQ(v[i].right, 0) << i;
    EXPECT_GT(v[52].right, v[1].right / 2); // 51 samples, then the register
    EXPECT_LT(std::abs(v[53].right), v[52].right / 100);

    Rig half(0x01, 0x23);
    half.area = rig.area;
    half.set("interpTap_2.offset2Low", 52); // half a sample more
    const auto h = half.impulse(0, 0x400000, 60);
    EXPECT_EQ(h[51].right, 0);
    EXPECT_NEAR(double(h[52].right) / v[52].right, 0.5, 0.01);
    EXPECT_NEAR(double(h[53].right) / v[52].right, 0.5, 0.02);
}

// After the input falls silent the program stays awake while the delay memory holds words.
TEST(ModulationTypes, SilenceWaitsForTheDelayMemory) {
    for (uint8_t lsb : {0x22, 0x23, 0x24}) {
        Rig rig(0x01, lsb);
        for (int i = 0; i < 100; ++i)
            rig.run(0x100000, -0x100000);
        rig.program->reset();
        EXPECT_GT(rig.memory.nonZeroCount, 0);
        EXPECT_FALSE(rig.silent()) << int(lsb);
        std::fill(rig.memory.word, rig.memory.word + gs88::InsertionDelayMemory::kWords, 0);
        rig.memory.nonZeroCount = 0;
        EXPECT_TRUE(rig.silent()) << int(lsb);
    }
}

} // namespace
