/*
 * Drives the FM chip through register writes and checks what is not plain tone output: timers,
 * flags and IRQ, CSM key-on, change tracking, reset, the external port, the key-on text and saved
 * state. The test chip's interface records timer, IRQ and port calls in lists, which the tests
 * compare by position and count. Time does not expire the timers here; the tests call
 * timer_expired themselves. Register changes mark channels as modified, and the next sample takes
 * up those marks.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tests/sound/fm_test_chip.h"

namespace {

TEST(FmTimers, StartPeriodsInChipClocks)
{
    TestChip t;
    // Drops whatever was recorded during setup, so the indices below count from the first write.
    t.intf.timers.clear();
    t.write(0x10, 0x80); // NA = 0x200
    t.write(0x11, 0x01); // NA = 0x201
    t.write(0x12, 0xc0); // NB = 0xC0
    int32_t out[2];
    for (int i = 0; i < 5; ++i)
        t.sample(out); // total clocks 5
    t.write(0x14, 0x03);
    ASSERT_EQ(t.intf.timers.size(), 2u);
    EXPECT_EQ(t.intf.timers[0].timer, 1u);
    // Timer B is recorded first. Its period of 16 x 64 = 1024 samples is shortened by the 5
    // already run, giving 1019 x 64 clocks; timer A gets the full 511 x 64.
    EXPECT_EQ(t.intf.timers[0].clocks, (16 * (256 - 0xc0) - 5) * 64);
    EXPECT_EQ(t.intf.timers[1].timer, 0u);
    EXPECT_EQ(t.intf.timers[1].clocks, (1024 - 0x201) * 64);
    // Rewriting the load bits does not restart running timers; clearing them stops them.
    t.write(0x14, 0x03);
    EXPECT_EQ(t.intf.timers.size(), 2u);
    t.write(0x14, 0x00);
    ASSERT_EQ(t.intf.timers.size(), 4u);
    // A length of -1 is how a stopped timer is reported.
    EXPECT_EQ(t.intf.timers[2].clocks, -1);
    EXPECT_EQ(t.intf.timers[3].clocks, -1);
}

TEST(FmTimers, FlagsAndIrq)
{
    TestChip t;
    t.intf.irq.clear();
    // Bits 0 and 1 load the timers, bits 2 and 3 enable their flags, and bits 4 and 5 reset the
    // flags. The later writes keep the low four bits set so that only a flag changes.
    t.write(0x14, 0x0f); // load and enable both
    t.engine().timer_expired(0);
    EXPECT_EQ(t.chip.read_status(), 0x01);
    ASSERT_EQ(t.intf.irq.size(), 1u);
    EXPECT_TRUE(t.intf.irq[0]);
    EXPECT_EQ(t.intf.timers.back().timer, 0u); // restarted
    t.engine().timer_expired(1);
    EXPECT_EQ(t.chip.read_status(), 0x03);
    EXPECT_EQ(t.intf.irq.size(), 1u); // already asserted
    t.write(0x14, 0x1f);              // reset flag A
    EXPECT_EQ(t.chip.read_status(), 0x02);
    // Flag B still holds the line, so no IRQ change is recorded until the last flag is cleared.
    EXPECT_EQ(t.intf.irq.size(), 1u);
    t.write(0x14, 0x2f); // reset flag B
    EXPECT_EQ(t.chip.read_status(), 0x00);
    ASSERT_EQ(t.intf.irq.size(), 2u);
    EXPECT_FALSE(t.intf.irq[1]);
    // Without the enable bits the flags stay clear.
    t.write(0x14, 0x03);
    t.engine().timer_expired(0);
    t.engine().timer_expired(1);
    EXPECT_EQ(t.chip.read_status(), 0x00);
    EXPECT_EQ(t.chip.read_port(0), 0xff);
    EXPECT_EQ(t.chip.read_port(1), 0x00);
}

TEST(FmTimers, CsmKeysEveryOperatorOnce)
{
    TestChip t;
    for (uint32_t c = 0; c < 8; ++c)
        t.simple_voice(c, 0x4a);
    int32_t out[2];
    t.write(0x14, 0x01); // timer A without CSM: no key-on
    t.engine().timer_expired(0);
    t.sample(out);
    for (uint32_t j = 0; j < 32; ++j)
        EXPECT_EQ(t.engine().debug_operator(j).key_state, 0) << j;

    // Bit 7 turns on CSM. The expiry only marks the channels; the key-on itself shows after the
    // next sample.
    t.write(0x14, 0x81);
    t.engine().timer_expired(0);
    EXPECT_NE(t.engine().modified_channels(), 0u);
    t.sample(out);
    for (uint32_t j = 0; j < 32; ++j) {
        EXPECT_EQ(t.engine().debug_operator(j).key_state, 1) << j;
        EXPECT_NE(t.engine().debug_envelope_state(j), fm::EG_RELEASE) << j;
        // The CSM key-on is kept apart from the register key-on, which stays 0.
        EXPECT_EQ(t.engine().debug_operator(j).keyon_live, 0) << j;
    }
    EXPECT_NE(t.render_left(100)[99], 0);
    // The CSM key-on lasts until the next prepare, which keys off again.
    t.write(0x0f, 0x01);
    t.sample(out);
    for (uint32_t j = 0; j < 32; ++j)
        EXPECT_EQ(t.engine().debug_envelope_state(j), fm::EG_RELEASE) << j;
}

TEST(FmRegisters, StampsSkipUnchangedRewrites)
{
    TestChip t;
    int32_t out[2];
    t.write(0x28, 0x4a);
    t.sample(out);
    EXPECT_EQ(t.engine().modified_channels(), 0u);
    t.write(0x28, 0x4a);
    EXPECT_EQ(t.engine().modified_channels(), 0u);
    t.write(0x28, 0x4b);
    // One channel's register changed, yet all eight channels are marked.
    EXPECT_EQ(t.engine().modified_channels(), 0xffu);
    t.sample(out);
    t.key_off(0); // key-on writes always count
    EXPECT_EQ(t.engine().modified_channels(), 0xffu);
    // A reset starts a new generation: the same value written again counts.
    t.sample(out);
    t.chip.reset();
    // This sample takes up any marks left by the reset, so the 0xff below can come only from the
    // write.
    t.sample(out);
    t.write(0x28, 0x4b);
    EXPECT_EQ(t.engine().modified_channels(), 0xffu);
}

TEST(FmRegisters, ResetKeepsTheLfoRunning)
{
    TestChip t;
    t.write(0x18, 0xff);
    t.write(0x28, 0x4a);
    // Clears the top two bits, so the 0xc0 checked below must come from the reset.
    t.write(0x20, 0x07);
    int32_t out[2];
    for (int i = 0; i < 100; ++i)
        t.sample(out);
    uint32_t counter = t.engine().regs().lfo_counter();
    t.chip.reset();
    EXPECT_EQ(t.engine().regs().lfo_counter(), counter);
    for (uint32_t c = 0; c < 8; ++c)
        EXPECT_EQ(t.engine().regs().byte(0x20 + c), 0xc0);
    EXPECT_EQ(t.engine().regs().byte(0x28), 0x00);
    EXPECT_EQ(t.engine().regs().byte(0x18), 0x00);
    t.sample(out);
    // At rate 0 one sample adds 16, so the old rate 0xff no longer acts while the count itself
    // goes on.
    EXPECT_EQ(t.engine().regs().lfo_counter(), counter + 16); // LFRQ 0 now
}

TEST(FmRegisters, CtPinsGoToTheExternalPort)
{
    TestChip t;
    // The top two bits go to the port, 0xc2 giving 3 and 0x40 giving 1; the low two bits select
    // the LFO waveform, which the second write returns to 0.
    t.write(0x1b, 0xc2);
    t.write(0x1b, 0x40);
    ASSERT_EQ(t.intf.external.size(), 2u);
    EXPECT_EQ(t.intf.external[0], 3);
    EXPECT_EQ(t.intf.external[1], 1);
    EXPECT_EQ(t.engine().regs().lfo_waveform(), 0u);
}

TEST(FmRegisters, DescribeKeyOn)
{
    TestChip t;
    t.simple_voice(2, 0x4a, 0x10);
    t.write(0x38 + 2, 0x23);
    // Register 0x19 holds two depths chosen by bit 7: 0x10 sets the AM depth to 10, and 0x85 sets
    // the PM depth to 05.
    t.write(0x19, 0x10);
    t.write(0x19, 0x85);
    t.write(0x18, 0x33);
    t.write(0xa2, 0x85);
    char text[256];
    t.engine().regs().describe_key_on(2, 2, text, sizeof text);
    // The frequency joins the key code and the top six bits of the fraction: 0x4a << 6 is 0x1280,
    // plus 0x10 >> 2 gives 0x1284.
    EXPECT_STREQ(text, "2.02 freq=1284 dt2=0 dt=0 fb=0 alg=7 mul=1 tl=00 ksr=0 adsr=1F/05/00/F sl=0 out=LR "
                       "am=3/10 pm=2/05 lfo=33/W");
    t.write(0x0f, 0x80);
    t.engine().regs().describe_key_on(7, 31, text, sizeof text);
    EXPECT_NE(std::strstr(text, " noise=1"), nullptr);
}

TEST(FmState, RoundTripRepeatsTheOutput)
{
    TestChip t;
    for (uint32_t c = 0; c < 8; ++c) {
        t.simple_voice(c, uint8_t(0x30 + c));
        // Each channel gets its own algorithm and feedback, both equal to c, so the state covers
        // all eight of each.
        t.write(uint8_t(0x20 + c), uint8_t(0xc0 | (c << 3) | c));
        t.write(uint8_t(0x38 + c), 0x71);
        t.write(uint8_t(0xe0 + c), 0x35);
        t.key_on(c, 0xf);
    }
    t.write(0x18, 0xd0);
    t.write(0x19, 0x40);
    t.write(0x19, 0xc0);
    t.write(0x0f, 0x85);
    t.render_left(1000);
    std::vector<uint8_t> saved;
    fm::state_stream save(saved, true);
    t.chip.transfer_state(save);
    // The sum, 648 bytes, pins the saved layout: a field added or resized must change it here too.
    EXPECT_EQ(saved.size(), 4u + 7 + 4 + 1 + 4 + 3 + 256 + 8 * 6 + 32 * 10 + 1);
    // Rendering on moves the chip past the saved point, so the second run matches only if loading
    // restores all that shapes the output.
    std::vector<int32_t> first = t.render_left(3000);
    fm::state_stream load(saved, false);
    t.chip.transfer_state(load);
    std::vector<int32_t> second = t.render_left(3000);
    EXPECT_EQ(first, second);
}

} // namespace
