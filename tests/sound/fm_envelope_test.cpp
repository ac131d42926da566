#include <gtest/gtest.h>

#include <cmath>

#include "tests/sound/fm_test_chip.h"

namespace {

// Samples until pred(attenuation of operator 0) holds, at most limit.
template <class Pred>
uint32_t samples_until(TestChip &t, Pred pred, uint32_t limit)
{
    int32_t out[2];
    for (uint32_t n = 1; n <= limit; ++n) {
        t.sample(out);
        if (pred(t.engine().debug_attenuation(0)))
            return n;
    }
    return limit + 1;
}

// Average increment of a rate's pattern (rates 4-47 have the pattern of rate % 4).
double average_increment(uint32_t rate)
{
    const double averages[4] = {4.0 / 8, 5.0 / 8, 6.0 / 8, 7.0 / 8};
    return averages[rate & 3];
}

// Samples between envelope ticks of a rate below 48: one envelope count is three samples.
uint32_t tick_samples(uint32_t rate)
{
    return 3u << (11 - (rate >> 2));
}

// Average increment per envelope count of a rate's pattern, and samples per count.
struct RateTiming {
    double increment; // per tick
    uint32_t samples; // per tick
};

RateTiming timing(uint32_t rate)
{
    if (rate < 48)
        return {average_increment(rate), tick_samples(rate)};
    double sum = 0;
    for (uint32_t s = 0; s < 8; ++s)
        sum += fm::opm_registers::eg_increment(rate, s);
    return {sum / 8, 3};
}

TEST(FmEnvelope, AttackTimes)
{
    // The attack falls by ceil((attenuation + 1) x increment / 16) per tick: count the steps
    // of increment 1 from 1023 to 0.
    uint32_t steps = 0;
    for (int32_t a = 1023; a > 0; a -= (a + 1 + 15) / 16)
        steps++;
    for (uint8_t ar : {10, 12, 16, 20}) {
        TestChip t;
        t.simple_voice(0, 0x00); // key code 0: no key scaling
        t.write(0x80, ar);
        t.key_on(0);
        uint32_t n = samples_until(t, [](uint32_t a) { return a == 0; }, 1u << 24);
        uint32_t rate = ar * 2u; // pattern 10101010: one step of 1 every second tick
        double expected = (2.0 * steps) * tick_samples(rate);
        EXPECT_NEAR(n, expected, 2.0 * tick_samples(rate)) << "AR " << int(ar);
    }
    // Each two steps of AR halve the time.
    uint32_t previous = 0;
    for (uint8_t ar : {9, 11, 13, 15, 17}) {
        TestChip t;
        t.simple_voice(0, 0x00);
        t.write(0x80, ar);
        t.key_on(0);
        uint32_t n = samples_until(t, [](uint32_t a) { return a == 0; }, 1u << 24);
        if (previous) {
            EXPECT_NEAR(double(previous) / n, 2.0, 0.05) << "AR " << int(ar);
        }
        previous = n;
    }
}

TEST(FmEnvelope, InstantAttackAtRate62)
{
    for (uint8_t ar : {31, 0x5e}) { // AR 31; AR 30 with key scaling 1 at key code 28 -> 62
        TestChip t;
        t.simple_voice(0, 0x70);
        t.write(0x80, ar);
        t.key_on(0);
        int32_t out[2];
        t.sample(out);
        EXPECT_EQ(t.engine().debug_attenuation(0), 0u) << int(ar);
    }
}

TEST(FmEnvelope, Rate62DuringAttackStopsIt)
{
    TestChip t;
    t.simple_voice(0, 0x00);
    t.write(0x80, 10);
    t.key_on(0);
    samples_until(t, [](uint32_t a) { return a < 900; }, 1u << 24);
    t.write(0x80, 31);
    int32_t out[2];
    t.sample(out);
    uint32_t held = t.engine().debug_attenuation(0);
    for (int i = 0; i < 1000; ++i)
        t.sample(out);
    EXPECT_EQ(t.engine().debug_attenuation(0), held);
    EXPECT_EQ(t.engine().debug_envelope_state(0), fm::EG_ATTACK);
}

TEST(FmEnvelope, DecayTimes)
{
    // From 0 after an instant attack to the sustain level 992 (D1L 15).
    for (uint8_t d1r : {10, 15, 19, 23, 24, 26, 31}) {
        TestChip t;
        t.simple_voice(0, 0x00);
        t.write(0xa0, d1r);
        t.write(0xe0, 0xff);
        t.key_on(0);
        uint32_t n = samples_until(t, [](uint32_t a) { return a >= 992; }, 1u << 24);
        RateTiming r = timing(d1r * 2u);
        double expected = std::ceil(992 / r.increment) * r.samples;
        EXPECT_NEAR(n, expected, 2.0 * r.samples + 0.002 * expected) << "D1R " << int(d1r);
        EXPECT_EQ(t.engine().debug_envelope_state(0), fm::EG_DECAY);
        int32_t out[2];
        t.sample(out);
        if (t.engine().envelope_counter() % 4 != 0) // the state changes on the next tick
            samples_until(t, [](uint32_t) { return false; }, 3);
        EXPECT_EQ(t.engine().debug_envelope_state(0), fm::EG_SUSTAIN) << "D1R " << int(d1r);
    }
}

TEST(FmEnvelope, SustainRateAndReleaseTimes)
{
    // D2R from the sustain level 0; RR from full level: both up to 1023.
    for (uint8_t d2r : {8, 15, 31}) {
        TestChip t;
        t.simple_voice(0, 0x00);
        t.write(0xc0, d2r);
        t.key_on(0);
        uint32_t n = samples_until(t, [](uint32_t a) { return a >= 1023; }, 1u << 24);
        RateTiming r = timing(d2r * 2u);
        double expected = std::ceil(1023 / r.increment) * r.samples;
        EXPECT_NEAR(n, expected, 2.0 * r.samples + 0.002 * expected) << "D2R " << int(d2r);
        EXPECT_EQ(t.engine().debug_envelope_state(0), fm::EG_SUSTAIN);
    }
    for (uint8_t rr : {3, 7, 11, 15}) {
        TestChip t;
        t.simple_voice(0, 0x00);
        t.write(0xe0, rr);
        t.key_on(0);
        samples_until(t, [](uint32_t) { return false; }, 100);
        t.key_off(0);
        uint32_t n = samples_until(t, [](uint32_t a) { return a >= 1023; }, 1u << 24);
        RateTiming r = timing(rr * 4u + 2);
        double expected = std::ceil(1023 / r.increment) * r.samples;
        EXPECT_NEAR(n, expected, 2.0 * r.samples + 0.002 * expected) << "RR " << int(rr);
        EXPECT_EQ(t.engine().debug_envelope_state(0), fm::EG_RELEASE);
    }
}

TEST(FmEnvelope, KeyScalingRaisesRates)
{
    // KS 3 adds the whole key code (28 at block 7) to the rate: D1R 5 (10) becomes 38.
    TestChip t;
    t.simple_voice(0, 0x70);
    t.write(0x80, 0xdf);
    t.write(0xa0, 5);
    t.write(0xe0, 0xff);
    t.key_on(0);
    uint32_t n = samples_until(t, [](uint32_t a) { return a >= 992; }, 1u << 24);
    RateTiming r = timing(38);
    double expected = std::ceil(992 / r.increment) * r.samples;
    EXPECT_NEAR(n, expected, 2.0 * r.samples);
}

TEST(FmEnvelope, SustainLevelZeroSkipsDecay)
{
    TestChip t;
    t.simple_voice(0, 0x00);
    t.write(0x80, 20);
    t.write(0xa0, 31);
    t.key_on(0);
    samples_until(t, [](uint32_t a) { return a == 0; }, 1u << 24);
    samples_until(t, [&](uint32_t) { return t.engine().envelope_counter() % 4 == 0; }, 4);
    EXPECT_EQ(t.engine().debug_envelope_state(0), fm::EG_SUSTAIN);
    EXPECT_EQ(t.engine().debug_attenuation(0), 0u);
}

TEST(FmEnvelope, KeyOnRestartsPhaseOnlyFromRelease)
{
    TestChip t;
    t.simple_voice(0, 0x4a);
    t.write(0x80, 10);
    t.key_on(0);
    samples_until(t, [](uint32_t) { return false; }, 100);
    EXPECT_EQ(t.engine().debug_envelope_state(0), fm::EG_ATTACK);
    t.key_on(0); // repeated key-on while held: nothing restarts
    int32_t out[2];
    t.sample(out);
    EXPECT_EQ(t.engine().debug_phase(0), 101u * 8248u);
    t.key_off(0);
    t.sample(out);
    EXPECT_EQ(t.engine().debug_envelope_state(0), fm::EG_RELEASE);
    t.key_on(0);
    t.sample(out);
    EXPECT_EQ(t.engine().debug_envelope_state(0), fm::EG_ATTACK);
    EXPECT_EQ(t.engine().debug_phase(0), 8248u);
}

} // namespace
