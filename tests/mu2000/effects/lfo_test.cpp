// The LFO generator behind the control buffers and the aux table store rule.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "modules/mu2000/effects/native_fx.h"

namespace zez2000::native_fx {
namespace {

// Pins down how an LFO control word and a phase become a control value, and how decoded table
// values reach the aux memory. The low byte of a word gives a phase increment, while the high byte
// selects wave, speed and phase offset. A fill evaluates the wave at each sample's phase and
// scales it by 1/65536, and the shorter variant must agree with it on the final sample. The last
// test covers which table entries are stored and how they are rounded.
TEST(Lfo, RateCodesToIncrements)
{
    const struct {
        // From code 32 up these cases fit (32 + low five bits) << (segment - 1): 111 is segment 3
        // with low bits 15, so 47 << 2 = 188. The high byte does not count.
        uint16_t word;
        uint32_t increment;
    } cases[] = {{0, 0}, {1, 1}, {31, 31}, {32, 32}, {111, 188}, {0x6F | 0xFF00, 188}, {255, 2048 + (31 << 6)}};
    for (const auto &c : cases)
        EXPECT_EQ(lfo_increment(c.word), c.increment) << c.word;
}

TEST(Lfo, WavesPhaseOffsetsAndSpeed)
{
    const auto sine = std::make_unique<lfo_sine_table>();
    // The table holds only the rising quarter from the middle to the peak; the second half of the
    // wave mirrors it as 65535 minus the value.
    EXPECT_EQ(sine->s[0], 32769);
    EXPECT_EQ(sine->s[32767], 65535);
    // Sine and triangle start at 0.5 rising; offset code 4 (90 degrees) starts the sine at its peak.
    EXPECT_EQ(lfo_value(0x0000, 0, *sine), 32769);
    EXPECT_EQ(lfo_value(0x0400, 0, *sine), 32768);
    EXPECT_EQ(lfo_value(0x4000, 0, *sine), 65535);
    EXPECT_EQ(lfo_value(0x8000, 0, *sine), 65535 - 32769); // 180 degrees
    // Ramps: a quarter period in (2^20 phase units).
    EXPECT_EQ(lfo_value(0x0800, 1u << 20, *sine), 0x4000);
    EXPECT_EQ(lfo_value(0x0C00, 1u << 20, *sine), 0xFFFF - 0x4000);
    EXPECT_EQ(lfo_value(0x0400, 1u << 20, *sine), 0xFFFF); // triangle peak and trough
    EXPECT_EQ(lfo_value(0x0400, 3u << 20, *sine), 0);
    // Speed bits 3 run the wave eight times faster than the phase.
    for (uint32_t p : {0x1220u, 0x40000u, 0x7FFE0u})
        EXPECT_EQ(lfo_value(0x0B00, p, *sine), lfo_value(0x0800, (p * 8) & kLfoPhaseMask, *sine)) << p;

    float out[32];
    lfo_fill(0x0000, 0, 0, 32, *sine, out);
    for (float v : out)
        EXPECT_EQ(v, 32769.0f / 65536.0f);
    // The step comes from the increment argument. 0x3FFF00 + 2 x 188 is 0x400078, which the phase
    // mask wraps to 0x78 at sample 2.
    lfo_fill(0x0800 | 111, 0x3FFF00, 188, 32, *sine, out);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(out[i], lfo_value(0x0800, (0x3FFF00 + 188u * i) & kLfoPhaseMask, *sine) / 65536.0f);
    EXPECT_LT(out[2], out[1]); // the ramp wrapped
}

TEST(Lfo, LastValueAloneIsTheFillsLast)
{
    const auto sine = std::make_unique<lfo_sine_table>();
    const uint16_t words[] = {0x0000 | 111, 0x0400 | 255, 0x0800 | 31, 0x0C00 | 200, 0x4B00 | 77, 0xF300 | 1};
    const uint32_t phases[] = {0, 0x3FFF00, kLfoPhaseMask, 0x123456};
    for (uint16_t word : words)
        for (uint32_t phase : phases)
            for (uint32_t increment : {0u, lfo_increment(word), 4032u})
                for (int32_t n : {1, 7, 32}) {
                    float full[32], last[32];
                    lfo_fill(word, phase, increment, n, *sine, full);
                    lfo_fill_last(word, phase, increment, n, *sine, last);
                    // Only element n - 1 may be compared, since the rest of last was never
                    // initialised by the test.
                    EXPECT_EQ(last[n - 1], full[n - 1]) << word << " " << phase << " " << increment << " " << n;
                }
}

TEST(AuxTable, FlaggedValuesInsideTheMemory)
{
    auto result = std::make_unique<effect_result>();
    std::memset(result.get(), 0, sizeof(effect_result));
    // Entries 0 and 1 take the last two words, and entry 2 would fall on the first of the four
    // guard words kept at 7.
    result->table_base = kAuxTableSize - 2;
    result->table_values[0] = 0x40000000;  // 0.5
    result->table_values[1] = -0x12345678; // keeps 12 significant bits
    result->table_values[2] = 0x10000000;  // past the memory
    result->table_values[3] = 0x7FFFFFFF;  // not flagged
    result->table_written[0] = result->table_written[1] = result->table_written[2] = 1;
    std::vector<float> aux(kAuxTableSize + 4, 7.0f);
    store_effect_table(*result, aux.data(), kAuxTableSize);
    EXPECT_EQ(aux[kAuxTableSize - 2], 0.5f);
    const int32_t i = -0x12345678 >> 8; // -0x123457, 21 significant bits: clear 9
    // Masking a negative number rounds it down, not toward zero: -0x123457 becomes -0x123600.
    EXPECT_EQ(aux[kAuxTableSize - 1], static_cast<float>(i & ~0x1FF) * 0x1p-23f);
    EXPECT_EQ(aux[kAuxTableSize], 7.0f);
    result->table_base = 0;
    result->table_written[0] = result->table_written[1] = result->table_written[2] = 0;
    result->table_written[3] = 1;
    store_effect_table(*result, aux.data(), kAuxTableSize);
    // 0x7FFFFFFF >> 8 is 0x7FFFFF, 23 significant bits, so the low 11 are cleared to keep 12.
    EXPECT_EQ(aux[3], 0x7FF800 * 0x1p-23f);
    EXPECT_EQ(aux[0], 7.0f);
}

} // namespace
} // namespace zez2000::native_fx
