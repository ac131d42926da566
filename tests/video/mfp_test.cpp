/*
 * Checks the MFP device model on its own, with no CPU or machine around it. The fixture joins the
 * device to a bare event table and two callbacks that record interrupt levels and transmitted
 * bytes. Tests write registers, move input pins or advance the clock, then look at registers,
 * public fields and those records. Nothing fires until a test runs the clock, so register writes
 * in between happen at one instant.
 */
#include <gtest/gtest.h>

#include <vector>

#include "machine/devices/mfp.h"
#include "tests/video/event_clock.h"

namespace x68k {
namespace {

// Event times are in picoseconds, so this is one microsecond. A 4 MHz clock period is 250000 ps,
// and prescaler 4 therefore gives ticks of exactly this length.
constexpr uint64_t kUs = 1000000;

class MfpTest : public ::testing::Test {
protected:
    // Runs before each test on a new fixture, so no pending bits, timers or recorded levels carry
    // over.
    void SetUp() override
    {
        mfp.init(&clock.events, Signal{&MfpTest::irq, this});
        mfp.setTransmitHook(Signal{&MfpTest::sent, this});
    }
    // Static because a Signal holds a plain function and a context pointer; the fixture passed as
    // this comes back as p.
    static void irq(void *p, int level) { static_cast<MfpTest *>(p)->irqLevels.push_back(level); }
    static void sent(void *p, int byte) { static_cast<MfpTest *>(p)->bytes.push_back(byte); }

    // Registers sit on the low byte of the word, so the mask 0x00FF selects just that byte.
    void write(Mfp::Reg r, uint8_t v) { mfp.writeWord(r, v, 0x00FF); }
    uint8_t read(Mfp::Reg r) { return uint8_t(mfp.readWord(r, 0x00FF)); }
    // A channel needs its enable bit to become pending and its mask bit to reach the interrupt
    // line.
    void enableAll()
    {
        for (Mfp::Reg r : {Mfp::kIera, Mfp::kIerb, Mfp::kImra, Mfp::kImrb})
            write(r, 0xFF);
    }

    // Declared before the device, so the event table it points to is destroyed after it.
    test::EventClock clock;
    Mfp mfp;
    std::vector<int> irqLevels;
    std::vector<int> bytes;
};

TEST_F(MfpTest, RegisterWindowBounds)
{
    // Word 24 lies past the registers: its low byte reads 0 and the unused high byte reads 0xFF.
    EXPECT_EQ(mfp.readWord(24, 0xFFFF), 0xFF00);
    EXPECT_EQ(mfp.readWord(22, 0x00FF), 0xFF80); // TSR buffer empty after reset
    mfp.writeWord(Mfp::kAer, 0x12, 0xFF00);      // low byte left out: ignored
    EXPECT_EQ(read(Mfp::kAer), 0);
    mfp.writeWord(24, 0x12, 0xFFFF);
    write(Mfp::kVr, 0x4F);
    // The low three bits of the vector register are not kept: 0x4F reads back as 0x48.
    EXPECT_EQ(read(Mfp::kVr), 0x48);
    write(Mfp::kTcdcr, 0xFF);
    // Bits 3 and 7 are dropped, leaving a three-bit mode for each of the two timers.
    EXPECT_EQ(read(Mfp::kTcdcr), 0x77);
}

TEST_F(MfpTest, HighestChannelIsAcknowledgedFirstWithVectorBase)
{
    enableAll();
    write(Mfp::kVr, 0x40);
    // Raised together, they are acknowledged from the highest down. The vector is the base plus
    // the channel: 0x40 + 14 = 0x4E, then 0x4C and 0x43.
    mfp.raisePending(uint16_t(1u << 3 | 1u << 12 | 1u << 14));
    EXPECT_TRUE(mfp.irqLine());
    EXPECT_EQ(mfp.acknowledge(), 0x4E);
    EXPECT_EQ(mfp.acknowledge(), 0x4C);
    EXPECT_EQ(mfp.acknowledge(), 0x43);
    EXPECT_FALSE(mfp.irqLine());
    // With nothing to acknowledge the answer is 24, the 68000's spurious interrupt vector.
    EXPECT_EQ(mfp.acknowledge(), 24);
    // Three acknowledgements leave only two entries: the callback reports changes of the line, not
    // each interrupt.
    EXPECT_EQ(irqLevels, (std::vector<int>{1, 0}));
    EXPECT_EQ(mfp.isr, 0); // automatic end of interrupt without the S bit
}

TEST_F(MfpTest, MaskedChannelStaysPendingButSilent)
{
    // The A registers hold channels 8 to 15, so bit 5 here is channel 13, 0x2000 in the 16-bit
    // pending word.
    write(Mfp::kIera, 0x20); // timer A enabled, not unmasked
    mfp.raisePending(0x2000);
    EXPECT_FALSE(mfp.irqLine());
    EXPECT_EQ(mfp.acknowledge(), 24);
    write(Mfp::kImra, 0x20);
    EXPECT_TRUE(mfp.irqLine());
    write(Mfp::kIera, 0x00); // disabling removes the pending bit at once
    EXPECT_EQ(read(Mfp::kIpra), 0);
    EXPECT_FALSE(mfp.irqLine());
}

TEST_F(MfpTest, InServiceChannelBlocksItselfAndLowerOnes)
{
    enableAll();
    write(Mfp::kVr, 0x48); // software end of interrupt
    mfp.raisePending(0x2000);
    EXPECT_EQ(mfp.acknowledge(), 0x4D);
    EXPECT_EQ(read(Mfp::kIsra), 0x20);
    mfp.raisePending(0x1000); // channel 12, below the one in service
    EXPECT_FALSE(mfp.irqLine());
    mfp.raisePending(0x4000); // channel 14, above it
    EXPECT_TRUE(mfp.irqLine());
    EXPECT_EQ(mfp.acknowledge(), 0x4E);
    EXPECT_FALSE(mfp.irqLine());
    // Writing 0 ends a channel and writing 1 leaves it alone, hence the inverted mask.
    write(Mfp::kIsra, uint8_t(~0x40)); // end of channel 14: 13 still blocks 12
    EXPECT_FALSE(mfp.irqLine());
    write(Mfp::kIsra, uint8_t(~0x20));
    EXPECT_TRUE(mfp.irqLine());
    EXPECT_EQ(mfp.acknowledge(), 0x4C);
}

TEST_F(MfpTest, InServiceClearedByMaskOrVectorWrite)
{
    enableAll();
    write(Mfp::kVr, 0x48);
    mfp.raisePending(0x2000);
    mfp.acknowledge();
    write(Mfp::kImra, 0x00);
    EXPECT_EQ(read(Mfp::kIsra), 0);

    write(Mfp::kImra, 0xFF);
    mfp.raisePending(0x2000);
    mfp.acknowledge();
    // Channel 12 waits behind channel 13, which is still in service, so the later vector write has
    // something to release.
    mfp.raisePending(0x1000);
    EXPECT_FALSE(mfp.irqLine());
    write(Mfp::kVr, 0x40); // S bit clear: ISR = 0
    EXPECT_EQ(read(Mfp::kIsra), 0);
    EXPECT_TRUE(mfp.irqLine());
}

TEST_F(MfpTest, GpipEdgesFollowTheActiveEdgeRegister)
{
    enableAll();
    // Pin 4 (channel 6) on rising edges, pin 7 (channel 15) on falling edges.
    write(Mfp::kAer, 0x10);
    // Neither call may set a pending bit: pin 4 only reacts to going high, pin 7 only to going
    // low.
    mfp.setGpip(4, 0);
    mfp.setGpip(7, 1);
    EXPECT_EQ(mfp.ipr, 0);
    mfp.setGpip(4, 1);
    EXPECT_EQ(mfp.ipr, 0x0040);
    mfp.setGpip(4, 1); // no change, no edge
    mfp.setGpip(7, 0);
    EXPECT_EQ(mfp.ipr, 0x8040);
    EXPECT_EQ(read(Mfp::kGpip) & 0x90, 0x10);

    write(Mfp::kIerb, 0x00); // a disabled channel never becomes pending
    mfp.setGpip(4, 0);
    mfp.setGpip(4, 1);
    EXPECT_EQ(mfp.ipr & 0x00FF, 0);

    // The input level on pin 4 is still 1 here, so a 0 can only come from the latch.
    write(Mfp::kDdr, 0x10); // output pin reads the latch
    write(Mfp::kGpip, 0x00);
    EXPECT_EQ(read(Mfp::kGpip) & 0x10, 0);
}

TEST_F(MfpTest, DelayModeTimerCountsAndReloads)
{
    enableAll();
    write(Mfp::kTadr, 10);
    write(Mfp::kTacr, 0x01); // prescaler 4: 1 us per tick
    clock.runFor(4 * kUs);
    EXPECT_EQ(read(Mfp::kTadr), 6);
    // Stops one picosecond short of the tenth tick to pin the expiry to its exact time.
    clock.runFor(6 * kUs - 1);
    EXPECT_EQ(mfp.ipr & 0x2000, 0);
    clock.runFor(1);
    EXPECT_EQ(mfp.ipr & 0x2000, 0x2000);
    // The output flips at each expiry: 1 after the first, back to 0 after the second.
    EXPECT_EQ(mfp.timer(0).output, 1);
    EXPECT_EQ(read(Mfp::kTadr), 10);
    write(Mfp::kIpra, uint8_t(~0x20));
    clock.runFor(10 * kUs);
    EXPECT_EQ(mfp.ipr & 0x2000, 0x2000);
    EXPECT_EQ(mfp.timer(0).output, 0);

    // Three ticks after a reload from 10 leave 7, the value that must stay after the stop.
    clock.runFor(3 * kUs);
    write(Mfp::kTacr, 0x00); // stopping keeps the current count
    uint8_t held = read(Mfp::kTadr);
    clock.runFor(30 * kUs);
    EXPECT_EQ(read(Mfp::kTadr), held);
    EXPECT_EQ(held, 7);
}

TEST_F(MfpTest, EachTimerInDelayModeRaisesItsChannel)
{
    enableAll();
    struct Case {
        Mfp::Reg control, data;
        uint8_t mode;
        uint16_t channel;
        // Clock periods per tick. For timer A, 5 ticks x 10 x 250000 ps = 12.5 us.
        uint64_t prescaler;
    } cases[] = {
        {Mfp::kTacr, Mfp::kTadr, 0x02, 0x2000, 10},
        {Mfp::kTbcr, Mfp::kTbdr, 0x04, 0x0100, 50},
        {Mfp::kTcdcr, Mfp::kTcdr, 0x60, 0x0020, 100},
        {Mfp::kTcdcr, Mfp::kTddr, 0x03, 0x0010, 16},
    };
    for (const Case &t : cases) {
        // Clears what the previous case left, so the exact comparisons below see this timer's
        // channel alone.
        mfp.ipr = 0;
        write(t.data, 5);
        uint64_t start = clock.events.now;
        write(t.control, t.mode);
        uint64_t delay = 5 * t.prescaler * 250000; // five ticks of the 4 MHz clock / prescaler
        clock.runTo(start + delay - 1);
        EXPECT_EQ(mfp.ipr, 0) << std::hex << t.channel;
        clock.runTo(start + delay);
        EXPECT_EQ(mfp.ipr, t.channel);
        // Stops the timer; otherwise it would expire again during a later case.
        write(t.control, 0);
    }
}

TEST_F(MfpTest, LongestPrescalerCountsFrom256)
{
    // A data value of 0 stands for a full count of 256, which reads as 0 in eight bits; the first
    // tick brings it to 255.
    write(Mfp::kTadr, 0);
    write(Mfp::kTacr, 0x07); // prescaler 200: 50 us per tick
    EXPECT_EQ(read(Mfp::kTadr), 0);
    clock.runFor(50 * kUs);
    EXPECT_EQ(read(Mfp::kTadr), 255);
    clock.runFor(49 * kUs);
    EXPECT_EQ(read(Mfp::kTadr), 255);
    clock.runFor(1 * kUs);
    EXPECT_EQ(read(Mfp::kTadr), 254);
}

TEST_F(MfpTest, TimerCdControlStartsBothTimers)
{
    write(Mfp::kTcdr, 3);
    write(Mfp::kTddr, 5);
    // One register drives both timers: the high digit is timer C's mode and the low digit timer
    // D's.
    write(Mfp::kTcdcr, 0x11);
    EXPECT_TRUE(mfp.timer(2).running);
    EXPECT_TRUE(mfp.timer(3).running);
    EXPECT_EQ(mfp.timer(2).tickPeriod, 1 * kUs);
    EXPECT_EQ(mfp.timer(3).tickPeriod, 1 * kUs);
    write(Mfp::kIerb, 0x30);
    write(Mfp::kImrb, 0x30);
    clock.runFor(3 * kUs);
    EXPECT_EQ(mfp.ipr, 0x0020); // timer C
    // Five microseconds in all: timer D expires for the first time, while timer C, reloaded at 3,
    // is not due again until 6.
    clock.runFor(2 * kUs);
    EXPECT_EQ(mfp.ipr, 0x0030); // and timer D
}

TEST_F(MfpTest, EventCountModeInterruptsEverySecondActiveEdge)
{
    enableAll();
    write(Mfp::kAer, 0x10);
    write(Mfp::kTadr, 2);
    write(Mfp::kTacr, 0x08);
    // Edges do the counting in this mode, so no timed run is active.
    EXPECT_FALSE(mfp.timer(0).running);
    int interrupts = 0;
    for (int edge = 1; edge <= 6; ++edge) {
        Mfp::gpip4(&mfp, 1); // the vertical-display input also counts timer A
        Mfp::gpip4(&mfp, 0);
        if (mfp.ipr & 0x2000) {
            ++interrupts;
            EXPECT_EQ(edge % 2, 0) << "edge " << edge;
            // Clears the pending bit so that the next expiry can be seen; with a count of 2 it
            // comes on edges 2, 4 and 6.
            write(Mfp::kIpra, uint8_t(~0x20));
        }
    }
    EXPECT_EQ(interrupts, 3);
}

TEST_F(MfpTest, PulseWidthModeFlagsTheEndOfTheActiveLevel)
{
    enableAll();
    write(Mfp::kAer, 0x10);
    write(Mfp::kTacr, 0x09);
    // With bit 4 of the edge register set the active level is high, so only the return to 0 raises
    // the channel.
    mfp.timerAInput(1);
    EXPECT_EQ(mfp.ipr, 0);
    mfp.timerAInput(0);
    EXPECT_EQ(mfp.ipr, 0x0040); // GPIP 4's channel
    EXPECT_EQ(read(Mfp::kTadr), 0);
}

TEST_F(MfpTest, UsartReceiveOverrunAndTransmit)
{
    enableAll();
    mfp.receive(0x11); // receiver off: dropped
    EXPECT_EQ(mfp.ipr, 0);
    write(Mfp::kRsr, 0x01);
    mfp.receive(0x42);
    EXPECT_EQ(mfp.ipr, 0x1000);
    EXPECT_EQ(read(Mfp::kRsr) & 0xC0, 0x80);
    mfp.receive(0x43); // lost: overrun
    // The overrun adds channel 11 (0x0800) to channel 12 (0x1000), while the data register keeps
    // the first byte.
    EXPECT_EQ(mfp.ipr, 0x1800);
    EXPECT_EQ(read(Mfp::kRsr) & 0xC0, 0xC0);
    EXPECT_EQ(read(Mfp::kUdr), 0x42);
    // Reading the data register has cleared the buffer-full bit.
    EXPECT_EQ(read(Mfp::kRsr) & 0x80, 0);

    write(Mfp::kTsr, 0x00);
    write(Mfp::kUdr, 0x55); // transmitter off: nothing sent, buffer still empty
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(read(Mfp::kTsr) & 0x80, 0x80);
    write(Mfp::kTsr, 0x01);
    write(Mfp::kUdr, 0x56);
    EXPECT_EQ(bytes, (std::vector<int>{0x56}));
    // Channel 10 reports that the transmit buffer is empty again after the byte went out.
    EXPECT_EQ(mfp.ipr & 0x0400, 0x0400);
}

TEST_F(MfpTest, ResetClearsStateAndDropsTheOutput)
{
    enableAll();
    mfp.raisePending(0x8000);
    write(Mfp::kTadr, 5);
    write(Mfp::kTacr, 0x01);
    // Sets an input level before the reset, since pins are driven from outside and must keep their
    // state.
    mfp.setGpip(2, 1);
    mfp.reset();
    EXPECT_FALSE(mfp.irqLine());
    EXPECT_EQ(irqLevels.back(), 0);
    EXPECT_FALSE(mfp.timer(0).running);
    // The timer's entry must leave the event table too, or it would still fire after the reset.
    EXPECT_FALSE(clock.events.armed(mfp.timer(0).event));
    EXPECT_EQ(read(Mfp::kTsr), 0x80);
    EXPECT_EQ(read(Mfp::kGpip) & 0x04, 0x04); // input levels survive
}

} // namespace
} // namespace x68k
