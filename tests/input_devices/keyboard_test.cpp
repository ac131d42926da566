// The keyboard's ring, key repeat on host time, command bytes and its pacing into the MFP.
#include <gtest/gtest.h>

#include "machine/devices/keyboard.h"
#include "machine/devices/mfp.h"
#include "tests/input_devices/mfp_probe.h"
#include "tests/support/event_runner.h"

namespace inputtest {
namespace {

using testsupport::runFor;

// Host time in microseconds as the keyboard sees it. It stands still until a test moves it, and it
// is apart from the event table's picosecond clock that runFor advances.
uint64_t g_hostUs = 0;
uint64_t hostNow() { return g_hostUs; }

// Wires a real keyboard to a real MFP over one event table, with a host table in which just the
// clock is set. Two clocks drive it: the host clock paces key repeat through frameEndAt, and event
// time paces the bytes into the MFP through runFor.
class KeyboardTest : public ::testing::Test {
protected:
    x68k::EventTable events;
    x68k::Mfp mfp;
    x68k::Keyboard kbd;
    x68k_host_ops ops{};

    void SetUp() override
    {
        // The clock is a global that outlives the fixture, so it is set back here; otherwise a
        // test would start at the time the previous one left.
        g_hostUs = 1000000;
        events.clear();
        ops.now_us = &hostNow;
        mfp.init(&events, x68k::Signal{});
        kbd.init(&events, &mfp, &ops);
    }
    // Bit 0 of RSR switches the receiver on, and the mask 0x00FF limits the write to the low byte.
    void receiverOn(bool on) { mfp.writeWord(kRsr, on ? 0x01 : 0x00, 0x00FF); }
    // Reading UDR also empties the receive buffer, so tests call this to let the next byte in even
    // when they drop the value.
    uint8_t readUdr() { return uint8_t(mfp.readWord(kUdr, 0x00FF)); }
    void tap(int code)
    {
        kbd.key(code, true);
        kbd.key(code, false);
    }
    // A frame end at host time t.
    void frameEndAt(uint64_t t)
    {
        // The clock has to move before the tick, because repeatTick is given no time and takes it
        // from the host table.
        g_hostUs = t;
        kbd.repeatTick();
    }
};

TEST_F(KeyboardTest, CodesOutsideTheKeyboardAreIgnored)
{
    // Valid codes run from 1 to 115, so 0 and 116 are the nearest values outside on either side.
    for (int code : {0, 116, 127, -1, 200})
        kbd.key(code, true);
    EXPECT_EQ(kbd.waiting(), 0);
    kbd.key(1, true);
    kbd.key(115, true);
    EXPECT_EQ(kbd.waiting(), 2);
}

TEST_F(KeyboardTest, FullRingDropsAndCounts)
{
    // Pressing a key that is already down queues its code again each time. The ring takes 255
    // bytes, so the 256th press is the one dropped.
    for (int i = 0; i < 256; ++i)
        kbd.key(0x20, true);
    EXPECT_EQ(kbd.waiting(), 255);
    EXPECT_EQ(kbd.dropped(), 1u);
    EXPECT_EQ(kbd.highest(), 255u);
    EXPECT_FALSE(events.armed(4)) << "sending is disabled until the software enables it";
}

TEST_F(KeyboardTest, HeldKeyRepeatsAfterDelayThenAtTheInterval)
{
    const uint64_t t0 = g_hostUs;
    kbd.key(0x21, true);
    ASSERT_EQ(kbd.waiting(), 1);
    frameEndAt(t0 + 499999);
    EXPECT_EQ(kbd.waiting(), 1);
    // The next repeat is counted from the time this one was due: 500,000 + 110,000 = 610,000. The
    // frame end 16 µs late, at 610,016, does not shift the schedule, so the following repeat is
    // ready at exactly 720,000.
    frameEndAt(t0 + 500000);
    EXPECT_EQ(kbd.waiting(), 2) << "first repeat at the first frame end 500 ms after the press";
    frameEndAt(t0 + 609999);
    EXPECT_EQ(kbd.waiting(), 2);
    frameEndAt(t0 + 610016);
    EXPECT_EQ(kbd.waiting(), 3);
    kbd.key(0x70, true); // SHIFT does not take over or stop the repeat
    EXPECT_EQ(kbd.repeatKey(), 0x21);
    frameEndAt(t0 + 720000);
    // The SHIFT press and one repeat bring the count from 3 to 5; the SHIFT release and another
    // repeat then make 7, and the key's own release makes 8.
    EXPECT_EQ(kbd.waiting(), 5);
    kbd.key(0x70, false); // releasing another key does not stop it
    frameEndAt(t0 + 830000);
    EXPECT_EQ(kbd.waiting(), 7);
    kbd.key(0x21, false);
    EXPECT_EQ(kbd.repeatKey(), 0);
    frameEndAt(t0 + 2000000);
    EXPECT_EQ(kbd.waiting(), 8);
}

TEST_F(KeyboardTest, SlowFrameSendsOneRepeatWithoutCatchUp)
{
    const uint64_t t0 = g_hostUs;
    kbd.key(0x22, true);
    frameEndAt(t0 + 500000);
    ASSERT_EQ(kbd.waiting(), 2);
    frameEndAt(t0 + 1500000); // a second late
    EXPECT_EQ(kbd.waiting(), 3);
    // Adding the interval to the old due time would give t0 + 720,000, long past, so after so late
    // a frame the schedule restarts from the current time.
    EXPECT_EQ(kbd.nextRepeatUs(), t0 + 1500000 + 110000);
    frameEndAt(t0 + 1609999);
    EXPECT_EQ(kbd.waiting(), 3);
    frameEndAt(t0 + 1610000);
    EXPECT_EQ(kbd.waiting(), 4);
}

TEST_F(KeyboardTest, SomeKeysNeverRepeat)
{
    for (int code = 1; code <= 115; ++code) {
        kbd.key(code, true);
        // The 230 bytes of this loop stay in the ring, below its limit of 255. Releasing each key
        // clears repeatKey, without which a key that does not repeat would show the code before
        // it.
        bool never = (code >= 0x70 && code <= 0x73) || (code >= 0x5A && code <= 0x60);
        EXPECT_EQ(kbd.repeatKey(), never ? 0 : code) << code;
        kbd.key(code, false);
    }
    // A never-repeating key pressed while another repeats leaves that repeat alone.
    kbd.key(0x30, true);
    kbd.key(0x5A, true);
    EXPECT_EQ(kbd.repeatKey(), 0x30);
}

TEST_F(KeyboardTest, WithoutHostClockNothingRepeats)
{
    // The table is changed after init, so this holds only if the keyboard looks up now_us when it
    // needs the time instead of keeping a copy.
    ops.now_us = nullptr;
    kbd.key(0x21, true);
    EXPECT_EQ(kbd.repeatKey(), 0);
    kbd.repeatTick();
    EXPECT_EQ(kbd.waiting(), 1);
}

TEST_F(KeyboardTest, CommandBytesSetRepeatAndSending)
{
    // Bytes 0x60 to 0x6F set the delay to 200 ms plus 100 ms per step: 0x6F gives 200 + 15 * 100 =
    // 1700 ms. Bytes 0x70 to 0x7F set the interval to 30 ms plus 5 ms times the step squared: 0x73
    // gives 30 + 5 * 9 = 75 ms. The other bytes here leave 500 ms and 110 ms.
    struct Case {
        uint8_t byte;
        uint64_t delay, interval;
    } cases[] = {
        {0x6F, 1700000, 110000}, {0x60, 200000, 110000}, {0x7F, 500000, 1155000},
        {0x70, 500000, 30000},   {0x73, 500000, 75000},  {0x80, 500000, 110000},
        {0x5F, 500000, 110000},  {0xFF, 500000, 110000},
    };
    for (const Case &c : cases) {
        x68k::EventTable table;
        table.clear();
        x68k::Keyboard k;
        // A new keyboard for each byte brings the defaults back, so one case's delay or interval
        // does not show in the next.
        k.init(&table, &mfp, &ops);
        k.command(c.byte);
        EXPECT_EQ(k.repeatDelayUs(), c.delay) << std::hex << int(c.byte);
        EXPECT_EQ(k.repeatIntervalUs(), c.interval) << std::hex << int(c.byte);
    }
    for (uint8_t b = 0x48; b <= 0x4F; ++b) {
        kbd.command(b);
        EXPECT_EQ(kbd.sendEnabled(), (b & 1) != 0) << int(b);
    }
    // The loop ended with 0x4F, so sending is on. 0x50 has bit 0 clear and would switch it off if
    // it were taken for one of these commands.
    kbd.command(0x47);
    kbd.command(0x50);
    EXPECT_TRUE(kbd.sendEnabled()) << "neighbouring bytes are ignored";
}

TEST_F(KeyboardTest, NewRepeatDelayAppliesToTheNextPress)
{
    kbd.command(0x6F);
    const uint64_t t0 = g_hostUs;
    kbd.key(0x21, true);
    frameEndAt(t0 + 1699999);
    EXPECT_EQ(kbd.waiting(), 1);
    frameEndAt(t0 + 1700000);
    EXPECT_EQ(kbd.waiting(), 2);
}

// One byte per 4,166,667,000 ps, handed over only while the receiver is enabled and empty.
TEST_F(KeyboardTest, SendsOneBytePerByteTimeWhileTheReceiverIsReady)
{
    receiverOn(true);
    tap(0x10);
    kbd.key(0x11, true);
    EXPECT_FALSE(events.armed(4)) << "keys wait until sending is enabled";
    kbd.command(0x49);
    ASSERT_TRUE(events.armed(4));
    // The first byte is due at once, so running for no time at all sends it; the byte time counts
    // from there to the second.
    runFor(events, 0);
    EXPECT_EQ(kbd.sent(), 1u);
    EXPECT_EQ(kbd.recent(0), 0x10);
    readUdr();
    runFor(events, x68k::Keyboard::kBytePs - 1);
    EXPECT_EQ(kbd.sent(), 1u);
    runFor(events, 1);
    EXPECT_EQ(kbd.sent(), 2u);
    EXPECT_EQ(kbd.recent(0), 0x90);
    readUdr();

    receiverOn(false);
    runFor(events, x68k::Keyboard::kBytePs * 3);
    EXPECT_EQ(kbd.sent(), 2u) << "a disabled receiver takes nothing";
    EXPECT_EQ(kbd.waiting(), 1);
    EXPECT_TRUE(events.armed(4)) << "the byte is offered again a byte time later";
    receiverOn(true);
    // Offers come a byte time apart, so a run of that length includes one whatever the phase at
    // which the receiver came back on.
    runFor(events, x68k::Keyboard::kBytePs);
    EXPECT_EQ(kbd.sent(), 3u);
    // recent counts back from the newest byte, so index 0 moves on to 0x11 and the older bytes
    // shift up.
    EXPECT_EQ(kbd.recent(0), 0x11);
    EXPECT_EQ(kbd.recent(1), 0x90);
    EXPECT_EQ(kbd.recent(2), 0x10);
    EXPECT_EQ(kbd.recent(16), -1);
    EXPECT_FALSE(events.armed(4)) << "an empty ring leaves the event idle";

    kbd.command(0x48);
    tap(0x12);
    EXPECT_FALSE(events.armed(4));
    runFor(events, x68k::Keyboard::kBytePs * 2);
    EXPECT_EQ(kbd.sent(), 3u);
}

TEST_F(KeyboardTest, DisablingWhileArmedStopsAtTheNextEvent)
{
    receiverOn(true);
    kbd.command(0x49);
    tap(0x10);
    runFor(events, 0);
    readUdr();
    kbd.command(0x48);
    // The break code 0x90 is still in the ring. Four byte times pass without sending it, and it is
    // kept for when sending is enabled again.
    runFor(events, x68k::Keyboard::kBytePs * 4);
    EXPECT_EQ(kbd.sent(), 1u);
    EXPECT_FALSE(events.armed(4));
    kbd.command(0x49);
    EXPECT_TRUE(events.armed(4)) << "enabling with bytes waiting starts at once";
    runFor(events, 0);
    EXPECT_EQ(kbd.sent(), 2u);
}

TEST_F(KeyboardTest, FullReceiveBufferHoldsTheNextByte)
{
    receiverOn(true);
    kbd.command(0x49);
    tap(0x10);
    runFor(events, 0);
    EXPECT_EQ(kbd.sent(), 1u);
    // The make code still fills the buffer, so the offers in this time fail. The refused byte
    // stays in the ring and goes out after UDR is read.
    runFor(events, x68k::Keyboard::kBytePs * 2);
    EXPECT_EQ(kbd.sent(), 1u) << "UDR not read yet";
    EXPECT_EQ(readUdr(), 0x10);
    runFor(events, x68k::Keyboard::kBytePs);
    EXPECT_EQ(kbd.sent(), 2u);
    EXPECT_EQ(readUdr(), 0x90);
}

} // namespace
} // namespace inputtest
