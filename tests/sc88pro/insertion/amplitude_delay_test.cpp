#include <gtest/gtest.h>

#include <cmath>

#include "tests/sc88pro/insertion/program_rig.h"

using insertion_test::firstNonZero;
using insertion_test::Out;
using insertion_test::Rig;

namespace {

// Auto Pan is the tremolo with the right modulation inverted: the left outputs agree and the
// two right gains add up to a constant.
TEST(AmplitudeTypes, AutoPanInvertsTheRightModulation) {
    Rig trem(0x01, 0x25), pan(0x01, 0x26);
    double lo = 1e300, hi = 0, sumLo = 1e300, sumHi = 0;
    for (int i = 0; i < 20000; ++i) {
        const int32_t x = (i & 1) ? 0x200000 : -0x200000;
        const Out t = trem.run(x, x), p = pan.run(x, x);
        ASSERT_EQ(t.left, p.left) << i;
        if (i < 2000)
            continue;
        const double a = std::abs(t.right - trem.rounding(false)), b = std::abs(p.right - pan.rounding(false));
        lo = std::min(lo, a);
        hi = std::max(hi, a);
        sumLo = std::min(sumLo, a + b);
        sumHi = std::max(sumHi, a + b);
    }
    EXPECT_GT(hi, 2 * lo);       // the tremolo moves the level
    EXPECT_LT(sumHi / sumLo, 1.03); // and the pan's opposite motion completes it
}

// Below its threshold the compressor is linear; above it the output level barely follows the
// input. The look-ahead line delays the signal by 32 samples (the limiter's by 120).
TEST(AmplitudeTypes, CompressorThresholdAndLookAhead) {
    // The gains start at 0 and recover while the input is silent.
    auto lookAhead = [](uint8_t lsb, int32_t left, int32_t right) {
        Rig rig(0x01, lsb);
        for (int i = 0; i < 150000; ++i)
            rig.run(0, 0);
        return firstNonZero(rig.impulse(left, right, 200), true);
    };
    EXPECT_EQ(lookAhead(0x30, 0, 0x400000), 32);
    EXPECT_EQ(lookAhead(0x30, 0x400000, 0), 33);
    EXPECT_EQ(lookAhead(0x31, 0, 0x400000), 120);
    auto level = [](int32_t amplitude) {
        Rig rig(0x01, 0x30);
        double sum = 0;
        for (int i = 0; i < 160000; ++i) {
            const int32_t x = int32_t(amplitude * std::sin(i * 0.05));
            const Out o = rig.run(x, x);
            if (i >= 128000)
                sum += double(o.left - rig.rounding(true)) * (o.left - rig.rounding(true));
        }
        return std::sqrt(sum / 32000);
    };
    const double q1 = level(0x4000), q2 = level(0x8000);
    EXPECT_NEAR(q2 / q1, 2.0, 0.05);
    const double l1 = level(0x100000), l2 = level(0x400000);
    EXPECT_LT(l2 / l1, 1.4); // four times the input, well under twice the output
    EXPECT_GT(l1, q2);
}

// The delays' first repeat of a left impulse (the left input joins one sample late), and the
// stereo delay's ping-pong: the next repeat comes from the right line.
TEST(DelayTypes, FirstRepeats) {
    const struct {
        uint8_t lsb;
        int repeat;
    } cases[] = {{0x50, 4801}, {0x52, 6401}, {0x53, 6401}};
    for (const auto &c : cases) {
        Rig rig(0x01, c.lsb);
        const auto v = rig.impulse(0x400000, 0, 20000);
        EXPECT_NE(v[1].left, 0);
        for (int i = 2; i < c.repeat; ++i)
            ASSERT_LT(std::abs(v[i].left), 16 << 8) << int(c.lsb) << " " << i; // only the dc tail
        EXPECT_GT(std::abs(v[c.repeat].left), 1000 << 8) << int(c.lsb);
    }
    Rig rig(0x01, 0x50);
    const auto v = rig.impulse(0x400000, 0, 16000);
    EXPECT_EQ(firstNonZero(v, false), 4801 + 1 + 9600 + 1);
}

// The time-controlled delay settles on its target of 4,096,000 x 127 / 2^15 = 15,875 samples.
TEST(DelayTypes, TimeControlledDelaySettles) {
    Rig rig(0x01, 0x54);
    for (int i = 0; i < 1000; ++i)
        rig.run(0, 0);
    const auto v = rig.impulse(0, 0x400000, 17000);
    int peak = 0;
    for (int i = 1; i < 17000; ++i)
        if (std::abs(v[i].right) > std::abs(v[peak].right) && i > 10)
            peak = i;
    EXPECT_NEAR(peak, 15875 + 1, 1);
}

// A reset of a 3D type clears the signal and keeps the azimuth's motion: after it the program
// sounds as one that has run on silence all along.
TEST(PanningTypes, ResetClearsTheSignalAndKeepsTheMotion) {
    for (uint8_t lsb : {0x70, 0x71}) {
        SCOPED_TRACE(lsb);
        Rig a(0x01, lsb), b(0x01, lsb);
        for (int i = 0; i < 1500; ++i) {
            const int32_t x = int32_t(0x300000 * std::sin(i * 0.07));
            a.run(x, -x);
            b.run(0, 0);
        }
        EXPECT_FALSE(a.silent());
        a.program->reset();
        EXPECT_TRUE(a.silent());
        for (int i = 0; i < 3000; ++i) {
            const int32_t x = i < 1500 ? int32_t(0x300000 * std::sin(i * 0.05)) : 0;
            ASSERT_EQ(a.run(x, x / 2), b.run(x, x / 2)) << i;
        }
    }
}

} // namespace
