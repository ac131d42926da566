/*
 * Drives the CM-32P DSP engine with microprograms of a few steps and compares its registers, delay
 * RAM, outputs and silence count with values worked out in the tests. The fixture initialises the
 * engine for each test, which then loads a Program, pokes state, fills the input by sample and
 * lane, and calls run(). The write pointer steps down before a sample is processed, and some
 * results are used only one sample later, so several tests run single samples and change state
 * between them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "modules/cm64/cm32p/dsp/arith.h"
#include "modules/cm64/cm32p/dsp/engine_internal.h"
#include "tests/cm64/cm32p/dsp_program.h"

using namespace cm64;
using cm32p_test::Program;

namespace {

struct Block {
    int32_t in[32][32] = {};
    int16_t out[32][8] = {};
};

class DspInterpreter : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Flag 0x40 opens the outputs. Tests that initialise the engine again must set the flags
        // again too.
        cm32p_dsp_engine_init(e);
        e.core.flags = 0x44;
    }
    uint32_t run(int n, uint32_t mask = 0xFFFFFFFFu) { return cm32p_dsp_run_block(e, n, b.in, b.out, mask); }
    uint32_t address(int slot) const
    {
        // After run() the pointer is the one the last sample used, so this is the word the slot
        // addressed in that sample.
        return (uint32_t(e.core.writePointer) + e.core.slotOffset[slot]) & (kDspRamWords - 1);
    }
    Cm32pDspEngine e;
    Block b;
};

TEST(DspArithmetic, RoundingProductsAndConversion)
{
    struct {
        int32_t t, r;
    } rounds[] = {{4, 1}, {-4, -1}, {3, 0}, {-3, 0}, {-5, -1}, {12, 2}, {-12, -2}};
    // Division by 8 with halves away from zero: 12 / 8 = 1.5 gives 2, and -12 gives -2.
    for (auto c : rounds)
        EXPECT_EQ(round8(c.t), c.r) << c.t;
    for (int32_t x : {-8388608, -1234567, -1, 0, 1, 77, 8388607}) {
        // The shift sets the divisor: coefficient 8 is unity at shift 0 (divide by 8), and -128 is
        // minus one at shift 4 (divide by 128).
        EXPECT_EQ(stepProduct(8, 0, x), x);
        EXPECT_EQ(stepProduct(-128, 4, x), -x);
        // 127/128 of x, halves away from zero.
        int64_t num = int64_t(x) * 127;
        int64_t q = num >= 0 ? (num + 64) / 128 : -((-num + 64) / 128);
        EXPECT_EQ(stepProduct(127, 4, x), int32_t(q)) << x;
    }
    EXPECT_EQ(dspConvertInput(0x20000, 0x20000), -8388608);
    EXPECT_EQ(dspConvertInput(0x20000, 0), 0);
    EXPECT_EQ(dspConvertInput(0x1FFFF, 0x20000), 8388544);
    EXPECT_EQ(dspConvertInput(0, 0), -8388608);
    for (uint32_t raw : {0u, 1u, 0x1FFFFu, 0x20000u, 0x3FFFFu, 0x12345u})
        for (uint32_t k : {0u, 0x20000u}) {
            // The raw word that converts to 0 under k: 0x20000 when k is 0, and 0 when k is
            // 0x20000.
            uint32_t silence = k ^ 0x20000u;
            EXPECT_EQ(dspConvertInput(raw, k), dspLaneSample(raw, silence) * 64) << raw << " " << k;
            for (int32_t c : {-128, -3, 5, 127})
                for (int32_t h : {0, 4})
                    EXPECT_EQ(sendContribution(c, h, dspLaneSample(raw, silence)),
                              stepProduct(c, h, dspConvertInput(raw, k)));
        }
}

TEST_F(DspInterpreter, PassThroughProgramCopiesLaneZero)
{
    cm32p_test::passThrough().load(e);
    const int32_t samples[] = {0, 1, -1, 4, -4, 0x1FFFF, -0x20000, 12345, -777};
    int n = int(sizeof samples / sizeof samples[0]);
    // Inputs are 18-bit two's complement words, so -4 goes in as 0x3FFFC. The output keeps the top
    // 16 bits, which turns 0x1FFFF into 32,767 and -1 into -1.
    for (int t = 0; t < n; ++t)
        b.in[t][0] = samples[t] & 0x3FFFF;
    EXPECT_EQ(run(n), uint32_t(n));
    for (int t = 0; t < n; ++t) {
        EXPECT_EQ(b.out[t][0], samples[t] >> 2) << t;
        for (int i = 1; i < 8; ++i)
            EXPECT_EQ(b.out[t][i], 0);
    }
    // A lane outside the mask reads as silence.
    run(n, 0xFFFFFFFEu);
    for (int t = 0; t < n; ++t)
        EXPECT_EQ(b.out[t][0], 0);
}

TEST_F(DspInterpreter, OutputsMutedByFlagStillCountSilence)
{
    Program p;
    p.reg(25, 7).coef(28, 8);
    p.load(e);
    struct {
        int32_t reg;
        int16_t word;
        bool silent;
    } cases[] = {{-256, -1, true}, {-257, -2, false}, {511, 1, true}, {512, 2, false}, {0, 0, true}};
    for (auto c : cases) {
        // The output word is the register shifted right by 8, and words from -1 to 1 count as
        // silent. With 0x40 clear the output is 0, yet 512 still resets the count, because silence
        // is judged on the word before muting.
        for (uint8_t flags : {uint8_t(0x44), uint8_t(0x04)}) {
            e.core.flags = flags;
            e.core.reg[7] = c.reg;
            e.core.reg[8] = 1; // keeps the engine off the idle path
            e.core.silence = 10;
            run(1);
            EXPECT_EQ(b.out[0][0], flags & 0x40 ? c.word : 0) << c.reg;
            EXPECT_EQ(e.core.silence, c.silent ? 11u : 0u) << c.reg;
        }
    }
}

TEST_F(DspInterpreter, DelayRamFollowsSlotOrder)
{
    // y(57) = register 5 goes to slot 15, y(67) = y(57) to slot 17; D(16) copies to slot 20.
    Program p;
    p.reg(56, 5).coef(57, 8).coef(67, 8).offset(15, 300).offset(17, 500).offset(20, 900);
    // Slot 16 is read after slot 15 writes and before slot 17 does. Offset 300 therefore sees this
    // sample's 2222. Offset 501 is last sample's 500, since the pointer has moved down by one, and
    // sees 1111. Offset 500 still holds the planted 77.
    struct {
        uint16_t o16;
        bool sameSample15, previous17;
    } cases[] = {{300, true, false}, {501, false, true}, {500, false, false}};
    for (auto c : cases) {
        cm32p_dsp_engine_init(e);
        e.core.flags = 0x44;
        Program q = p;
        q.offset(16, c.o16);
        q.load(e);
        e.core.reg[5] = 1111;
        run(1);
        e.core.reg[5] = 2222;
        // The word slot 17 overwrites later in the sample holds an old value.
        e.ram[(uint32_t(e.core.writePointer) - 1 + 500) & 16383] = 77;
        run(1);
        int32_t got = e.ram[address(20)];
        if (c.sameSample15)
            EXPECT_EQ(got, 2222);
        else if (c.previous17)
            EXPECT_EQ(got, 1111);
        else
            EXPECT_EQ(got, 77);
    }
}

TEST_F(DspInterpreter, WritesAreMirroredAndInterpolationWraps)
{
    // Register 5 to slot 15 at offset 16,383 from a write pointer of 0.
    Program p;
    p.reg(56, 5).coef(57, 8).offset(15, 16383);
    p.load(e);
    e.core.writePointer = 1;
    e.core.reg[5] = 4242;
    run(1);
    // The written word also appears 16,384 higher, so code that changes the RAM has to keep both
    // copies equal.
    EXPECT_EQ(e.ram[16383], 4242);
    EXPECT_EQ(e.ram[32767], 4242);

    // Interpolated read A: step 228 passes register 7 on as the address word; y(1) takes IA
    // into register 9 (through step 3's register index).
    struct {
        int32_t x;
        uint32_t a0;
        int32_t f;
    } cases[] = {{0x7FFFE0, 0x7FF, 127}, {-32, 16383, -1}, {0x000020, 0, 1}};
    // Bits 12 and up of x give the word offset, bits 5 to 11 the fraction f in 128ths, less 128
    // when x is negative. So 0x7FFFE0 gives 0x7FF and 127, while -32 gives offset -1, wrapped to
    // 16,383, and 127 - 128 = -1.
    for (auto c : cases) {
        cm32p_dsp_engine_init(e);
        e.core.flags = 0x44;
        Program q;
        q.reg(228, 7).coef(1, 8).reg(3, 9);
        q.load(e);
        e.core.reg[7] = c.x;
        // This sample only latches the address word; the next one reads through it, which leaves
        // time to plant d0 and d1.
        run(1);
        EXPECT_EQ(e.core.interpA, c.x);
        // The next sample's pointer is one lower, and the interpolated read starts one word above
        // it.
        const uint32_t base = uint32_t(e.core.writePointer - 1) + 1;
        const uint32_t a0 = (base + c.a0) & 16383, a1 = (a0 + 1) & 16383;
        const int32_t d0 = 100000, d1 = -300000;
        e.ram[a0] = d0;
        e.ram[a1] = d1;
        run(1);
        // Each product is rounded by itself, and the sum saturates after each step. For f = 127:
        // 100000 - 99219 = 781, then 781 - 297656 = -296875.
        int32_t expect = sat24(sat24(d0 - round8((c.f * d0) >> 4)) + round8((c.f * d1) >> 4));
        EXPECT_EQ(e.core.reg[9], expect) << c.x;
    }
}

TEST_F(DspInterpreter, PendingValueLandsInTheLatchedRegister)
{
    // y(254) = register 10 + IN(31); step 0 names register 11 first, then 12.
    Program p;
    p.reg(254, 10).coef(254, 8).reg(0, 11);
    p.load(e);
    b.in[0][31] = 1000;
    run(1);
    // The input 1000 is scaled by 64 and waits here until the next sample. It then goes to
    // register 11, the target latched earlier, although step 0 has been rewritten to name 12.
    EXPECT_EQ(e.core.pendingA, 64000);
    Program q = p;
    q.reg(0, 12);
    cm32p_dsp_write_microprogram_word(e, 0, q.w[0]);
    b.in[0][31] = 0;
    run(1);
    EXPECT_EQ(e.core.reg[11], 64000);
    EXPECT_EQ(e.core.reg[12], 0);
    EXPECT_EQ(e.core.latchedTarget, 12);
}

TEST_F(DspInterpreter, AutoClearCutsTheChunkAtTheSilenceLimit)
{
    cm32p_test::passThrough().load(e);
    e.core.reg[7] = 5; // not idle
    e.core.silence = 32760;
    b.in[20][0] = 400;
    run(32);
    // Eight samples reach 32,768 and clear the engine; the loud sample 20 then restarts the
    // count, which ends at 11.
    EXPECT_EQ(e.core.reg[7], 0);
    EXPECT_EQ(e.core.silence, 11u);
    // 400 >> 2 = 100: the program still passes lane 0 through after the clear.
    EXPECT_EQ(b.out[20][0], 100);
}

TEST_F(DspInterpreter, IdleAndOffEngines)
{
    cm32p_test::passThrough().load(e);
    e.core.writePointer = 100;
    run(32);
    // An idle engine still moves the pointer, 100 - 32 = 68, but leaves the silence count alone.
    EXPECT_EQ(e.core.writePointer, 68);
    EXPECT_EQ(e.core.latchedEnd, 68 + e.core.slotOffset[63]);
    EXPECT_EQ(e.core.silence, 0u);
    EXPECT_EQ(e.stats.idle_samples, 32u);

    Cm32pDspCore before = e.core;
    e.core.flags |= 1;
    // The snapshot gets the same flag, so the comparison fails only on what run() changes. With
    // flag 1 set, run() also leaves the old 99 in the output.
    before.flags |= 1;
    b.out[0][0] = 99;
    b.in[0][0] = 100;
    EXPECT_EQ(run(32), 0u);
    EXPECT_EQ(b.out[0][0], 99);
    EXPECT_EQ(std::memcmp(&before, &e.core, sizeof before), 0);
}

TEST_F(DspInterpreter, MicroprogramWordFields)
{
    // From the low end: an 8-bit signed coefficient (0x85 is -123), the shift bit (set means 4),
    // the register index, and four bits of a slot offset. Step 9 supplies bits 8 to 11 for slot 2,
    // step 0 the top four bits for slot 0.
    const uint32_t w = (0xAu << 14) | (21u << 9) | 0x100u | 0x85u;
    cm32p_dsp_write_microprogram_word(e, 9, w);
    EXPECT_EQ(e.core.coef[9], -123);
    EXPECT_EQ(e.core.shift[9], 4);
    EXPECT_EQ(e.core.regIndex[9], 21);
    EXPECT_EQ(e.core.slotOffset[2], 0x0A00);
    // Before any sample the latches follow step 0 and slot 0.
    cm32p_dsp_write_microprogram_word(e, 0, (0xCu << 14) | (3u << 9));
    EXPECT_EQ(e.core.latchedTarget, 3);
    EXPECT_EQ(e.core.latchedHigh, 0xC000);
    // Once a sample has run, rewriting step 0 no longer touches the latches directly.
    run(1);
    cm32p_dsp_write_microprogram_word(e, 0, (0x4u << 14) | (5u << 9));
    EXPECT_EQ(e.core.latchedTarget, 3);
    EXPECT_EQ(e.core.latchedHigh, 0xC000);
}

} // namespace
