#include <gtest/gtest.h>

#include "tests/sc88pro/insertion/program_rig.h"

using insertion_test::firstNonZero;
using insertion_test::Out;
using insertion_test::Rig;

namespace {

// The amplifier's fir reads the filter output now and 27 samples back: moving the weight from
// the first term to the second (both exactly -1) delays the whole response by 27 samples.
TEST(DriveTypes, OverdriveFirReadsTwentySevenSamplesBack) {
    Rig now(0x01, 0x10), late(0x01, 0x10);
    now.set("fir_1.gain", -32);
    now.set("fir_1.gain2", 0);
    late.set("fir_1.gain", 0);
    late.set("fir_1.gain2", -128);
    const auto a = now.impulse(0, 0x200000, 400);
    const auto b = late.impulse(0, 0x200000, 400);
    EXPECT_NE(a[2].left, 0);
    for (int i = 0; i < 27; ++i)
        ASSERT_EQ(b[i], (Out{0, 0})) << i;
    for (int i = 0; i + 27 < 400; ++i)
        ASSERT_EQ(b[i + 27], a[i]) << i;
}

// The Distortion runs the Overdrive's program: with the same coefficients, the same output.
TEST(DriveTypes, DistortionIsTheOverdriveProgram) {
    Rig od(0x01, 0x10), ds(0x01, 0x11);
    ds.area = od.area;
    uint32_t noise = 1;
    for (int i = 0; i < 2000; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const int32_t x = int32_t(noise) >> 8;
        ASSERT_EQ(od.run(x, -x), ds.run(x, -x)) << i;
    }
}

// A reset clears the audio words and keeps the LFO phase: after it the phaser sounds as one
// that ran the same time on silence.
TEST(SweepTypes, PhaserResetKeepsTheSweep) {
    Rig noisy(0x01, 0x20), quiet(0x01, 0x20);
    uint32_t noise = 7;
    for (int i = 0; i < 5000; ++i) {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        noisy.run(int32_t(noise) >> 8, int32_t(noise << 8) >> 8);
        quiet.run(0, 0);
    }
    noisy.program->reset();
    EXPECT_TRUE(noisy.silent());
    for (int i = 0; i < 3000; ++i) {
        const int32_t x = (i % 97) * 0x10000 - 0x300000;
        ASSERT_EQ(noisy.run(x, x / 3), quiet.run(x, x / 3)) << i;
    }
}

// Without feedback and with the LFO held, the four stages are allpass sections: they keep the
// energy of what they are fed, as four two-sample delays (both controls at 0) do.
TEST(SweepTypes, PhaserStagesAreAllpass) {
    auto energy = [](bool sweep) {
        Rig rig(0x01, 0x20);
        rig.set("lfo_1.rate", 0);
        rig.set("lfo_1.rateLow", 0);
        rig.set("mix_1.gain", 0); // no feedback
        rig.set("mix_3.gain", 0); // no dry signal
        if (!sweep) {
            rig.set("lfo_1.offset", 0);
            rig.set("lfo_1.offsetLow", 0);
        }
        double e = 0;
        for (const Out &o : rig.impulse(0x400000, 0, 6000))
            e += double(o.left) * o.left;
        return e;
    };
    const double delays = energy(false);
    EXPECT_GT(delays, 0);
    EXPECT_NEAR(energy(true) / delays, 1.0, 0.01);
}

} // namespace
