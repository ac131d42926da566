#include <gtest/gtest.h>

#include <vector>

#include "modules/sc88pro/insertion/framework/blocks.h"

using namespace gs88::fx;

namespace {

TEST(FixedPoint, SaturationAndMagnitudeAtTheEnds) {
    EXPECT_EQ(sat24(fine(-0x800000, -128)), 0x7FFFFF); // 0x800000 does not fit
    EXPECT_EQ(sat24(coarse(0x7FFFFF, 127)), 0x7FFFFF);
    EXPECT_EQ(sat24(coarse(-0x800000, 127)), -0x800000);
    EXPECT_EQ(magnitude(-0x800000, -128), 0x7FFFFF);
    EXPECT_EQ(magnitudeRaw(-0x800000, -128), 0x800000);
    EXPECT_EQ(magnitude(-1, 1), 1);   // -floor(-1 / 128)
    EXPECT_EQ(fine(-1, 1), -1);       // shifts round toward minus infinity
    EXPECT_EQ(wrap24(0x7FFFFF + 1), -0x800000);
}

// A Low byte is unsigned and shifted on its own: 127 with 0xC0 is 32,704/32,768 of unity.
TEST(FixedPoint, LowBytesExtendTheirPartner) {
    EXPECT_EQ(low(1 << 20, int8_t(0xC0), 7), (int64_t(1) << 20) * 192 >> 15);
    EXPECT_EQ(pair(1 << 15, 127, int8_t(0xC0), 7), 32704);
    EXPECT_EQ(pair16(127, int8_t(0xC0)), 127 * 256 + 192);
    // The two terms are shifted separately, not as one 16-bit product.
    EXPECT_EQ(pair(3, 1, 1, 7), 0);
    EXPECT_EQ((3 * 257) >> 7, 6);
}

TEST(FixedPoint, SwitchableShiftFollowsTheFlag) {
    gs88::InsertionCoefficientArea a{};
    a.coef[0] = 32;
    const uint8_t shift[1] = {0};
    a.flag[0] = 0;
    EXPECT_EQ(term(a, shift, 0, 1 << 10), (1 << 10) / 4);
    a.flag[0] = 1;
    EXPECT_EQ(term(a, shift, 0, 1 << 10), 1 << 10);
    a.flag[0] = 0x80;
    EXPECT_EQ(term(a, shift, 0, 1 << 10), 1 << 10);
}

TEST(FixedPoint, OscillatorWrapsWithoutAJumpInTheTriangle) {
    const int32_t before = 0x7FFFFF - 100;
    const int32_t after = phaseStep(before, 32, 1, 0); // + 128 per sample
    EXPECT_EQ(after, -0x800000 + 27);
    EXPECT_LE(std::abs(magnitude(after, -128) - magnitude(before, -128)), 128);
    EXPECT_EQ(phaseStep(0, 32, 2, int8_t(0xFF)), 2 * 128 + 127);
}

struct Memory {
    std::vector<int32_t> words = std::vector<int32_t>(gs88::InsertionDelayMemory::kWords, 0);
    gs88::InsertionDelayMemory m;
    Memory() {
        m.word = words.data();
        m.clear();
    }
};

// The stored word is v / 16 with fewer low bits kept at larger magnitudes.
TEST(FixedPoint, DelayWritePrecisionBands) {
    const struct {
        int32_t v;
        int32_t stored;
    } cases[] = {
        {8191 * 16, 8191},           {8192 * 16, 8192},          {8195 * 16, 8192},
        {32767 * 16, 32764},         {32768 * 16, 32768},        {32769 * 16, 32771},
        {32768 * 16 + 15, 32768},    {131071 * 16, 131056 + 3},  {131072 * 16, 131072},
        {131135 * 16, 131072},       {-8192 * 16, -8192},        {-8193 * 16, -8196},
        {-32769 * 16, -32784 + 3},   {-131072 * 16, -131072},    {-131073 * 16, -131136},
        {0x7FFFFF, (0x7FFFFF >> 4) & ~63},
    };
    for (const auto &c : cases) {
        Memory mem;
        delayWrite(mem.m, 0, c.v);
        EXPECT_EQ(mem.m.word[0], c.stored) << c.v;
        EXPECT_EQ(delayTap(mem.m, 0), c.stored * 16);
    }
}

TEST(FixedPoint, DelayAddressesWrapAndCountStaysExact) {
    Memory mem;
    mem.m.samplePosition = 1;
    delayWrite(mem.m, 0, 0x10000);
    EXPECT_EQ(mem.words[65535], 0x1000);
    EXPECT_EQ(mem.m.address(100), 99u);
    mem.m.samplePosition = 65536 + 1; // only the low 16 bits take part
    EXPECT_EQ(mem.m.address(0), 65535u);
    EXPECT_EQ(mem.m.nonZeroCount, 1);
    delayWrite(mem.m, 0, 0x10000); // the same value again
    EXPECT_EQ(mem.m.nonZeroCount, 1);
    delayWrite(mem.m, 0, 0); // overwritten with zero
    EXPECT_EQ(mem.m.nonZeroCount, 0);
    delayWrite(mem.m, 0, 0);
    EXPECT_EQ(mem.m.nonZeroCount, 0);
    delayWrite(mem.m, 1, -32); // zero replaced by a non-zero word
    EXPECT_EQ(mem.m.nonZeroCount, 1);
}

// The activity window restarts when the written values spread by more than 15.
TEST(FixedPoint, ActivityWindow) {
    Memory mem;
    mem.m.samplePosition = 50;
    delayWrite(mem.m, 0, 15 * 16);
    EXPECT_EQ(mem.m.lastActivity, -65536);
    delayWrite(mem.m, 1, 16 * 16);
    EXPECT_EQ(mem.m.lastActivity, 50);
    EXPECT_EQ(mem.m.windowMin, 16);
    EXPECT_EQ(mem.m.windowMax, 16);
}

// B + f/128 (A - B), A one sample older than B.
TEST(FixedPoint, InterpolatingTap) {
    Memory mem;
    mem.m.samplePosition = 10;
    mem.words[(1 + 5 - 10) & 0xFFFF] = 100; // A
    mem.words[(0 + 5 - 10) & 0xFFFF] = 200; // B
    EXPECT_EQ(interpolate(mem.m, 5 * 1024, 1, 0, 32), 3200);
    EXPECT_EQ(interpolate(mem.m, 5 * 1024 + 512, 1, 0, 32), 2400);
    EXPECT_EQ(interpolate(mem.m, 5 * 1024 + 7, 1, 0, 32), 3200); // the low three bits drop
}

} // namespace
