#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/sound/fm_test_chip.h"

namespace {

struct LfoTrace {
    std::vector<int32_t> am, pm;
};

// A bare register block with full AM and PM depth, clocked n times.
LfoTrace trace_lfo(uint8_t rate, uint8_t waveform, uint32_t n)
{
    fm::opm_registers regs;
    uint32_t c = 0, o = 0;
    regs.write(0x18, rate, c, o);
    regs.write(0x19, 0x7f, c, o);
    regs.write(0x19, 0xff, c, o);
    regs.write(0x1b, waveform, c, o);
    LfoTrace t;
    for (uint32_t i = 0; i < n; ++i) {
        t.pm.push_back(regs.clock_noise_and_lfo());
        t.am.push_back(int32_t(regs.lfo_am()));
    }
    return t;
}

TEST(FmLfo, Rates)
{
    // The counter advances by (16 + low nibble) << high nibble per sample; bits 22-29 are the
    // LFO position, so one cycle is 2^30 / that many samples.
    for (uint8_t rate : {0xff, 0xe0, 0xc8, 0xa5}) {
        double inc = double((0x10 | (rate & 0x0f)) << (rate >> 4));
        double period = double(1u << 30) / inc;
        uint32_t cycles = 4;
        LfoTrace t = trace_lfo(rate, 0, uint32_t(period * cycles) + 10);
        // Saw: AM falls through the cycle and jumps back up at the wrap.
        std::vector<uint32_t> wraps;
        for (size_t i = 1; i < t.am.size(); ++i)
            if (t.am[i] > t.am[i - 1] + 100)
                wraps.push_back(uint32_t(i));
        ASSERT_GE(wraps.size(), 3u) << int(rate);
        double measured = double(wraps.back() - wraps.front()) / double(wraps.size() - 1);
        EXPECT_NEAR(measured, period, 1.0) << int(rate);
    }
    EXPECT_NEAR(62500.0 / (double(1u << 30) / (31 << 15)), 59.13, 0.01); // LFRQ FFh in Hz
}

TEST(FmLfo, Waveforms)
{
    const uint32_t period = 16384; // LFRQ C0h
    auto count = [](const std::vector<int32_t> &v, int32_t x) { return std::count(v.begin(), v.end(), x); };

    LfoTrace saw = trace_lfo(0xc0, 0, period);
    EXPECT_EQ(*std::max_element(saw.am.begin(), saw.am.end()), 253);
    EXPECT_EQ(*std::min_element(saw.am.begin(), saw.am.end()), 0);
    EXPECT_EQ(*std::max_element(saw.pm.begin(), saw.pm.end()), 126);
    EXPECT_EQ(*std::min_element(saw.pm.begin(), saw.pm.end()), -127);
    int rises = 0, falls = 0;
    for (size_t i = 1; i < period; ++i) {
        rises += saw.am[i] > saw.am[i - 1];
        falls += saw.pm[i] < saw.pm[i - 1];
    }
    EXPECT_LE(rises, 1); // AM only falls, PM only rises, apart from the wrap
    EXPECT_LE(falls, 2);

    LfoTrace square = trace_lfo(0xc0, 1, period);
    EXPECT_NEAR(double(count(square.am, 253)), period / 2.0, 80);
    EXPECT_EQ(count(square.am, 253) + count(square.am, 0), period);
    EXPECT_EQ(count(square.pm, 126) + count(square.pm, -127), period);
    for (size_t i = 0; i < period; ++i)
        EXPECT_EQ(square.pm[i] > 0, square.am[i] > 0) << i;

    LfoTrace tri = trace_lfo(0xc0, 2, period);
    // AM falls from full to 0 over the first half and rises back; PM peaks at a quarter and
    // bottoms at three quarters.
    auto at = [&](const std::vector<int32_t> &v, double fraction) { return v[size_t(fraction * period)]; };
    EXPECT_GT(at(tri.am, 0.02), 240);
    EXPECT_LT(at(tri.am, 0.49), 10);
    EXPECT_GT(at(tri.am, 0.98), 240);
    EXPECT_GT(at(tri.pm, 0.25), 120);
    EXPECT_LT(at(tri.pm, 0.75), -120);
    EXPECT_NEAR(at(tri.pm, 0.5), 0, 2);
    EXPECT_NEAR(at(tri.pm, 0.0), 0, 2);

    LfoTrace noise = trace_lfo(0xc0, 3, 4 * period);
    double mean = 0;
    for (int32_t v : noise.am)
        mean += v;
    mean /= double(noise.am.size());
    EXPECT_NEAR(mean, 127, 40);
    std::vector<int32_t> distinct(noise.am);
    std::sort(distinct.begin(), distinct.end());
    EXPECT_GT(std::unique(distinct.begin(), distinct.end()) - distinct.begin(), 50);
}

TEST(FmLfo, DepthRegisterRouting)
{
    TestChip t;
    auto &regs = t.engine().regs();
    t.write(0x19, 0x15);
    t.write(0x19, 0x80 | 0x20);
    EXPECT_EQ(regs.lfo_pm_depth(), 0x20u);
    EXPECT_EQ(regs.lfo_am_depth(), 0x15u);
    t.write(0x1a, 0x7f);
    EXPECT_EQ(regs.byte(0x1a), 0xa0);
    EXPECT_EQ(regs.lfo_pm_depth(), 0x20u);
}

TEST(FmLfo, TestBitHoldsTheCounter)
{
    TestChip t;
    t.write(0x18, 0xff);
    t.write(0x01, 0x02);
    int32_t out[2];
    for (int i = 0; i < 100; ++i)
        t.sample(out);
    EXPECT_EQ(t.engine().regs().lfo_counter(), 0u);
    t.write(0x01, 0x00);
    t.sample(out);
    EXPECT_EQ(t.engine().regs().lfo_counter(), uint32_t(31 << 15));
}

// Peak absolute value over [begin, end).
int32_t peak(const std::vector<int32_t> &x, size_t begin, size_t end)
{
    int32_t p = 0;
    for (size_t i = begin; i < end; ++i)
        p = std::max(p, std::abs(x[i]));
    return p;
}

// The block form of the clocks against one clock at a time: the same PM, AM and noise values
// and the same state, the noise waveform's table included, over each LFO waveform, the test
// bit, noise frequencies, a rate and a noise change between blocks, with and without each clock's
// noise state.
TEST(FmLfo, BlockClocksMatchSingleClocks)
{
    struct Case {
        uint8_t rate, waveform, test, noise, amd, pmd;
    };
    const Case cases[] = {
        {0xc8, 2, 0, 0x00, 0x30, 0x40}, {0xff, 3, 0, 0x9f, 0x7f, 0x7f}, {0x40, 0, 0, 0x85, 0x11, 0x7f},
        {0xe3, 1, 0, 0x80, 0x7f, 0x01}, {0xd0, 3, 2, 0x93, 0x55, 0x66},
    };
    const uint32_t chunks[] = {1, 64, 7, 33, 2, 64, 63, 17};
    for (uint32_t run = 0; run < 2 * std::size(cases); ++run) {
        const Case &c = cases[run / 2];
        const bool states = run % 2 == 0; // the noise states of each clock, or only the last
        fm::opm_registers block, single;
        uint32_t ch = 0, op = 0;
        for (fm::opm_registers *r : {&block, &single}) {
            r->write(0x18, c.rate, ch, op);
            r->write(0x1b, c.waveform, ch, op);
            r->write(0x19, c.amd, ch, op);
            r->write(0x19, uint8_t(0x80 | c.pmd), ch, op);
            r->write(0x0f, c.noise, ch, op);
            r->write(0x01, c.test, ch, op);
        }
        for (uint32_t k = 0; k < 400; ++k) {
            if (k == 200)
                for (fm::opm_registers *r : {&block, &single})
                    r->write(0x18, uint8_t(c.rate ^ 0x35), ch, op);
            if (k == 300) // a lower noise frequency: the counter may stand past its new limit
                for (fm::opm_registers *r : {&block, &single})
                    r->write(0x0f, uint8_t(c.noise ^ 0x1b), ch, op);
            uint32_t n = chunks[k % 8];
            int32_t pm[64];
            uint8_t am[64], noise[64];
            block.clock_noise_and_lfo(n, pm, am, states ? noise : nullptr);
            for (uint32_t i = 0; i < n; ++i) {
                ASSERT_EQ(pm[i], single.clock_noise_and_lfo()) << run << " " << k << " " << i;
                ASSERT_EQ(am[i], single.lfo_am()) << run << " " << k << " " << i;
                if (states) {
                    ASSERT_EQ(noise[i], single.noise_state()) << run << " " << k << " " << i;
                }
            }
            ASSERT_EQ(block.noise_state(), single.noise_state());
            ASSERT_EQ(block.lfo_counter(), single.lfo_counter());
            ASSERT_EQ(block.noise_lfsr(), single.noise_lfsr());
            ASSERT_EQ(block.lfo_am(), single.lfo_am());
        }
        for (uint32_t i = 0; i < 256; ++i)
            EXPECT_EQ(block.lfo_waveform_table(3)[i], single.lfo_waveform_table(3)[i]) << i;
    }
}

TEST(FmLfo, AmplitudeModulation)
{
    // Square LFO, AMD 127, AMS 1: the attenuation alternates between 0 and 253 envelope steps
    // of 3/32 dB, an amplitude ratio of 2^(-253/64).
    TestChip t;
    t.simple_voice(0, 0x4a);
    t.write(0xa0, 0x80); // AM enable on M1
    t.write(0x38, 0x01);
    t.write(0x18, 0xc0);
    t.write(0x1b, 1);
    t.write(0x19, 0x7f);
    t.key_on(0);
    std::vector<int32_t> x = t.render_left(16384 * 2);
    // Phase of the LFO: the counter started wherever it was; use a whole cycle's extremes.
    int32_t loud = 0, quiet = 1 << 30;
    for (size_t b = 0; b + 1024 <= x.size(); b += 1024) {
        int32_t p = peak(x, b, b + 1024);
        loud = std::max(loud, p);
        quiet = std::min(quiet, p);
    }
    EXPECT_NEAR(double(quiet) / loud, std::exp2(-253.0 / 64.0), 0.004);
}

TEST(FmLfo, PitchModulation)
{
    // Square LFO at full PM depth with PMS 7 moves the effective frequency by PM x 4 steps
    // of 1/64 semitone: +126 -> +504, -127 -> -508.
    TestChip t;
    t.simple_voice(0, 0x4a);
    t.write(0x38, 0x70);
    t.write(0x18, 0xc0);
    t.write(0x1b, 1);
    t.write(0x19, 0xff);
    t.key_on(0);
    std::vector<int32_t> x = t.render_left(16384 * 2);
    double hi = 491.6257 * std::exp2(504.0 / 768.0), lo = 491.6257 * std::exp2(-508.0 / 768.0);
    int seen_hi = 0, seen_lo = 0;
    for (size_t b = 0; b + 2048 <= x.size(); b += 2048) {
        std::vector<int32_t> block(x.begin() + long(b), x.begin() + long(b + 2048));
        double f = measure_frequency(block, 62500.0);
        if (std::abs(f - hi) < 0.01 * hi)
            seen_hi++;
        else if (std::abs(f - lo) < 0.01 * lo)
            seen_lo++;
    }
    // 16 blocks: each half-cycle of 8192 samples holds three or four clean blocks.
    EXPECT_GE(seen_hi, 5);
    EXPECT_GE(seen_lo, 5);
}

TEST(FmNoise, FullEnvelopeGivesPlusMinus2046)
{
    TestChip t;
    t.simple_voice(7, 0x4a);
    t.write(0x7f, 0x00); // TL 0 on C2 of channel 7 (operator 31)
    t.write(0x67, 0x7f); // M1 silent
    t.write(0x0f, 0x80 | 0x1f);
    t.key_on(7, 0x8);
    int plus = 0, minus = 0;
    for (int i = 0; i < 4000; ++i) {
        int32_t out[2];
        t.raw_sample(out);
        if (i < 10)
            continue;
        ASSERT_TRUE(out[0] == 2046 || out[0] == -2046) << out[0];
        EXPECT_EQ(out[0], out[1]);
        (out[0] > 0 ? plus : minus)++;
        EXPECT_EQ(out[0] < 0, t.engine().regs().noise_state() == 1);
    }
    EXPECT_NEAR(plus, minus, 300);
}

TEST(FmNoise, FrequencyAndSequence)
{
    // Noise frequency 0 (counter limit 31): the noise bit changes at most every 16 samples.
    {
        fm::opm_registers regs;
        uint32_t c, o;
        regs.write(0x0f, 0x80, c, o);
        uint32_t last = regs.noise_state(), changes = 0;
        for (uint32_t i = 1; i <= 16 * 1000; ++i) {
            regs.clock_noise_and_lfo();
            if (regs.noise_state() != last) {
                changes++;
                last = regs.noise_state();
            }
            if (i % 16 != 0) {
                ASSERT_EQ(regs.noise_state(), last);
            }
        }
        EXPECT_GT(changes, 300u);
    }
    // Noise frequency 31: the bit follows the 17-bit LFSR at every step; seen once per sample
    // (every second step) the sequence still has the prime period 2^17 - 1 with 2^16 ones.
    {
        fm::opm_registers regs;
        uint32_t c, o;
        regs.write(0x0f, 0x80 | 0x1f, c, o);
        const uint32_t period = (1u << 17) - 1;
        std::vector<uint8_t> bits;
        for (uint32_t i = 0; i < 2 * period + 100; ++i) {
            regs.clock_noise_and_lfo();
            bits.push_back(uint8_t(regs.noise_state()));
        }
        uint32_t ones = 0;
        for (uint32_t i = 100; i < 100 + period; ++i) {
            ASSERT_EQ(bits[i], bits[i + period]) << i;
            ones += bits[i];
        }
        EXPECT_TRUE(ones == 1u << 16 || ones == (1u << 16) - 1) << ones;
    }
}

} // namespace
