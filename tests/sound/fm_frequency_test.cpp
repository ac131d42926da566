#include <gtest/gtest.h>

#include <cmath>

#include "tests/sound/fm_test_chip.h"

namespace {

constexpr double CHIP_RATE = 62500.0;

// The phase step of operator M1 of channel 0 after the registers were prepared.
uint32_t prepared_step(TestChip &t)
{
    int32_t out[2];
    t.sample(out);
    return t.engine().debug_phase_step(0);
}

TEST(FmFrequency, KeyCode4AhSoundsAt491_6Hz)
{
    TestChip t;
    t.simple_voice(0, 0x4a);
    t.key_on(0);
    EXPECT_EQ(prepared_step(t), 8248u);
    double f = measure_frequency(t.render_left(62500), CHIP_RATE);
    EXPECT_NEAR(f, 8248.0 * CHIP_RATE / (1 << 20), 0.01);
    EXPECT_NEAR(f, 491.6, 0.05);
}

TEST(FmFrequency, OctavesAndSemitones)
{
    // Each block doubles the frequency; the twelve notes of a block step by about a semitone.
    TestChip t;
    t.simple_voice(0, 0x4a);
    double base = 8248.0;
    for (uint8_t block = 0; block < 8; ++block) {
        t.write(0x28, uint8_t((block << 4) | 0x0a));
        EXPECT_EQ(prepared_step(t), uint32_t(base * std::pow(2.0, block - 4))) << int(block);
    }
    const uint8_t notes[12] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14};
    double previous = 0;
    for (int n = 0; n < 12; ++n) {
        t.write(0x28, uint8_t(0x40 | notes[n]));
        double step = prepared_step(t);
        if (previous > 0) {
            EXPECT_NEAR(step / previous, std::pow(2.0, 1.0 / 12.0), 0.002) << n;
        }
        previous = step;
    }
    // A key fraction step is 1/64 semitone.
    t.write(0x28, 0x4a);
    t.write(0x30, 0xfc);
    EXPECT_NEAR(prepared_step(t) / 8248.0, std::pow(2.0, 63.0 / 64.0 / 12.0), 0.001);
}

struct StepCase {
    const char *what;
    uint8_t kc, kf, dt1_mul, dt2;
    uint32_t step;
};

TEST(FmFrequency, DetuneMultiplierAndRange)
{
    const StepCase cases[] = {
        {"plain", 0x4a, 0x00, 0x01, 0x00, 8248},
        {"MUL 0 halves", 0x4a, 0x00, 0x00, 0x00, 4124},
        {"MUL 2 doubles", 0x4a, 0x00, 0x02, 0x00, 16496},
        {"MUL 15", 0x4a, 0x00, 0x0f, 0x00, 8248 * 15},
        {"DT1 +3 at key code 18", 0x4a, 0x00, 0x31, 0x00, 8248 + 9},
        {"DT1 -3 at key code 18", 0x4a, 0x00, 0x71, 0x00, 8248 - 9},
        {"DT1 +1 at key code 18", 0x4a, 0x00, 0x11, 0x00, 8248 + 3},
        {"DT1 scaled by MUL 2", 0x4a, 0x00, 0x32, 0x00, (8248 + 9) * 2},
        {"DT2 1 adds 384 steps", 0x4a, 0x00, 0x01, 0x40, 46656 >> 2}, // f 512 + 384 = 896: block 5, f 128
        {"note 15 runs into the next block", 0x4f, 0x00, 0x01, 0x00, 41568 >> 2},
        {"note 15 of block 7 saturates", 0x7f, 0x00, 0x01, 0x00, 82976},
        {"DT2 above block 7 saturates", 0x7e, 0xfc, 0x01, 0xc0, 82976},
        {"lowest note", 0x00, 0x00, 0x01, 0x00, 41568 >> 7},
    };
    for (const StepCase &c : cases) {
        TestChip t;
        t.simple_voice(0, c.kc, c.kf);
        t.write(0x40, c.dt1_mul);
        t.write(0xc0, c.dt2);
        EXPECT_EQ(prepared_step(t), c.step) << c.what;
    }
}

TEST(FmFrequency, PitchModulationCarriesAcrossBlocks)
{
    fm::chip_interface intf;
    Ym2151 chip(intf);
    chip.reset();
    auto &regs = chip.engine().regs();
    uint32_t channel = 0, ops = 0;
    regs.write(0x38, 0x70, channel, ops); // PMS 7: PM << 2
    regs.write(0x40, 0x01, channel, ops); // MUL 1
    fm::opdata_cache cache;
    regs.write(0x28, 0x00, channel, ops);
    regs.cache_operator_data(0, 0, cache);
    // Below block 0 the step bottoms out at entry 0 >> 7.
    EXPECT_EQ(regs.compute_phase_step(0, 0, cache, -127), 324u);
    // Block 4 code 0 pulled down by 508 lands in block 3.
    regs.write(0x28, 0x40, channel, ops);
    regs.cache_operator_data(0, 0, cache);
    EXPECT_EQ(regs.compute_phase_step(0, 0, cache, -127), fm::opm_registers::phase_step_table[260] >> 4);
    EXPECT_EQ(regs.compute_phase_step(0, 0, cache, 127), fm::opm_registers::phase_step_table[508] >> 3);
    // Top of block 7 pushed up saturates.
    regs.write(0x28, 0x7e, channel, ops);
    regs.cache_operator_data(0, 0, cache);
    EXPECT_EQ(regs.compute_phase_step(0, 0, cache, 127), 82976u);
}

// Under a running LFO each sample's phase step is the one its PM value gives, on every
// channel's PM sensitivity (channels whose PM term holds keep their steps), also after a
// change of the depth and of a frequency.
TEST(FmFrequency, ModulatedStepsFollowEachPmValue)
{
    TestChip t;
    t.write(0x18, 0xf0);
    t.write(0x1b, 0x02);
    t.write(0x19, 0xff);
    for (uint8_t c = 0; c < 8; ++c) {
        t.simple_voice(c, uint8_t(0x10 * (c & 7) + 0x0e), uint8_t(c * 28));
        t.write(uint8_t(0x38 + c), uint8_t(c << 4));
        for (uint8_t slot = 0; slot < 4; ++slot)
            t.write(uint8_t(0x40 + c + 8 * slot), uint8_t((slot << 4) | (c + slot)));
        t.key_on(c, 0xf);
    }
    auto &engine = t.engine();
    for (uint32_t i = 0; i < 6000; ++i) {
        if (i == 3000) {
            t.write(0x19, 0x93);
            t.write(0x28 + 5, 0x7a);
        }
        fm::opm_registers next = engine.regs();
        int32_t pm = next.clock_noise_and_lfo();
        uint32_t before[32];
        for (uint32_t j = 0; j < 32; ++j)
            before[j] = engine.debug_phase(j);
        int32_t out[2];
        t.sample(out);
        for (uint32_t j = 0; j < 32; ++j) {
            const fm::opdata_cache &cache = engine.debug_operator(j).cache;
            ASSERT_EQ(engine.debug_phase(j) - before[j], engine.regs().compute_phase_step(j % 8, j, cache, pm))
                << i << " " << j;
        }
    }
}

TEST(FmFrequency, TablesMatchTheirDefinitions)
{
    fm::chip_interface intf;
    Ym2151 chip(intf);
    const auto &regs = chip.engine().regs();
    const uint16_t *w = regs.waveform();
    EXPECT_EQ(w[0], 2137);
    EXPECT_EQ(w[1], 1731);
    EXPECT_EQ(w[2], 1543);
    EXPECT_EQ(w[3], 1419);
    EXPECT_EQ(w[255], 0);
    EXPECT_EQ(w[256], 0);     // mirrored second quarter
    EXPECT_EQ(w[511], 2137);
    EXPECT_EQ(w[512], 0x8000 | 2137); // negative half
    EXPECT_EQ(regs.attenuation_to_volume(0), 8168u);
    EXPECT_EQ(regs.attenuation_to_volume(1), 8148u);
    EXPECT_EQ(regs.attenuation_to_volume(2), 8124u);
    EXPECT_EQ(regs.attenuation_to_volume(255), 4096u);
    EXPECT_EQ(regs.attenuation_to_volume(256), 4084u);
    // One full sine: the sum of the waveform's volumes over a period is 0 and its peak is 8168.
    int64_t sum = 0;
    int32_t peak = 0;
    for (int i = 0; i < 1024; ++i) {
        int32_t v = int32_t(regs.attenuation_to_volume(w[i] & 0x7fff));
        if (w[i] & 0x8000)
            v = -v;
        sum += v;
        peak = std::max(peak, v);
        EXPECT_NEAR(v, 8192 * std::sin((i + 0.5) * M_PI / 512), 40) << i;
    }
    EXPECT_EQ(sum, 0);
    EXPECT_EQ(peak, 8168);
}

} // namespace
