// The 24-bit rounding rules and the saturating conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "modules/mu2000/effects/framework/dsp.h"

namespace zez2000::native_fx {
namespace {

// Checks the sample arithmetic against exact results, so every comparison is for equality. Tables
// counted in steps of kLsb fix how round24 and round_delay_word round. A further test ties the two
// together, for single values and for lanes. The last tests cover fused sums and the conversions
// to integers.
constexpr float kLsb = 0x1p-23f;

TEST(Round24, ClampsAndTruncatesTowardZero)
{
    // The range is lopsided: -1 is a valid word, but the largest positive one is a step below 1.
    // Flooring would turn -1.5 steps into -2, not -1.
    const struct {
        float in, out;
    } cases[] = {
        {1.0f, 1.0f - kLsb},
        {2.5f, 1.0f - kLsb},
        {-1.0f, -1.0f},
        {-1.5f, -1.0f},
        {-1.5f * kLsb, -kLsb},
        {1.5f * kLsb, kLsb},
        {0.75f * kLsb, 0.0f},
        {0.5f, 0.5f},
        {std::numeric_limits<float>::infinity(), 1.0f - kLsb},
        {-std::numeric_limits<float>::infinity(), -1.0f},
    };
    for (const auto &c : cases)
        EXPECT_EQ(round24(c.in), c.out) << c.in;
    // Only finiteness is required for a NaN, not a particular value.
    EXPECT_TRUE(std::isfinite(round24(std::nanf(""))));
}

TEST(RoundDelayWord, KeepsTwelveSignificantBits)
{
    // Rounding goes downwards: from 4096 to 8191 the grid is 2, so 4097 gives 4096 and -4097 gives
    // -4098. At the top of the range the grid is 2048.
    const struct {
        int32_t in, out;
    } cases[] = {
        {4095, 4095}, {-4096, -4096}, {4097, 4096},         {-4097, -4098},         {0, 0},
        {-1, -1},     {8191, 8190},   {0x7FFFFF, 0x7FF800}, {-0x800000, -0x800000}, {-0x7FFFFF, -0x800000},
    };
    for (const auto &c : cases)
        EXPECT_EQ(round_delay_word(static_cast<float>(c.in) * kLsb), static_cast<float>(c.out) * kLsb) << c.in;
}

TEST(RoundDelayWord, RoundsToTheGridAsRound24DoesFirst)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {0.0f,         -0.0f,          0.3f,         -0.3f,         1.0f,         -1.0f,
                            1.0f - kLsb,  1.0f - 0x1p-24f, -1.0f + 0x1p-24f, 1.5f * kLsb, -1.5f * kLsb, 0.75f * kLsb,
                            -0.75f * kLsb, 1e-41f,        -1e-41f,      3.0f,          -3.0f,        inf,
                            -inf,         std::nanf(""), 4097.5f * kLsb, -4097.5f * kLsb};
    for (float v : values) {
        // The order shows at -1.5 steps: truncating first gives -1, while flooring at once would
        // give -2. Equality also fails if a NaN comes out.
        EXPECT_EQ(round_delay_word(v), round_delay_word(round24(v))) << v;
        const f4 lanes = round_delay_word(f4{v, -v, v, -v});
        EXPECT_EQ(lanes[0], round_delay_word(round24(v))) << v;
        EXPECT_EQ(lanes[1], round_delay_word(round24(-v))) << v;
    }
}

TEST(MultiplyAccumulate, FusesEveryProductAfterTheFirst)
{
    // 1 + 2^-24 is not a float: the first product rounds, a fused one does not.
    const float a = 1.0f + 0x1p-12f;
    EXPECT_EQ(sum_of(a, a), 1.0f + 0x1p-11f); // 1 + 2^-11 + 2^-24 rounded to even
    // Rounding a * a on its own would lose the 2^-24 and leave 0.
    EXPECT_EQ(sum_of(-1.0f, 1.0f + 0x1p-11f, a, a), 0x1p-24f);
    EXPECT_EQ(mac(0.25f, 0.5f, 0.5f, 0.5f), 0.375f);
}

TEST(SaturatingConversions, NanIsZeroAndRangesClamp)
{
    EXPECT_EQ(sat_i32(std::nan("")), 0);
    EXPECT_EQ(sat_i32(1e30), INT32_MAX);
    EXPECT_EQ(sat_i32(-1e30), INT32_MIN);
    EXPECT_EQ(sat_i32(-2.7), -2);
    EXPECT_EQ(wrap16(32768.0), -32768);
    // The fraction is dropped towards zero first: -32769 plus 65536 is 32767.
    EXPECT_EQ(wrap16(-32769.5), 32767);
    EXPECT_EQ(wrap16(int64_t{0x12345}), 0x2345);
}

} // namespace
} // namespace zez2000::native_fx
