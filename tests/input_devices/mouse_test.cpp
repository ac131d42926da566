// The mouse's packet on SCC channel B: request by RTS, pacing, clamping and saturation.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "machine/devices/mouse.h"
#include "machine/devices/scc.h"
#include "tests/support/event_runner.h"

namespace inputtest {
namespace {

using testsupport::runFor;

using x68k::Scc;

// Joins the mouse and the SCC in both directions: a change of channel B's RTS calls the mouse, and
// the mouse puts its bytes into channel B's receive FIFO as event time passes.
class MouseTest : public ::testing::Test {
protected:
    x68k::EventTable events;
    Scc scc;
    x68k::Mouse mouse;

    void SetUp() override
    {
        events.clear();
        scc.init(x68k::Signal{});
        mouse.init(&events, &scc);
        scc.setRtsCallback(x68k::Signal{&x68k::Mouse::requestSignal, &mouse});
        // Channel B receiver on, as the mouse driver sets it.
        scc.writeControl(Scc::kChannelB, 3);
        // Control writes come in pairs, first the register number and then its value. With the
        // receiver left off, the SCC would drop the packet's bytes.
        scc.writeControl(Scc::kChannelB, 0xC1);
    }
    void setRts(bool on)
    {
        // RTS is bit 1 of write register 5.
        scc.writeControl(Scc::kChannelB, 5);
        scc.writeControl(Scc::kChannelB, on ? 0x02 : 0x00);
    }
    // Raises RTS, waits for the three bytes and reads them from the FIFO.
    std::vector<uint8_t> packet()
    {
        // The SCC reports changes of RTS, not its level, so RTS is lowered first to make sure that
        // raising it is a new request.
        setRts(false);
        setRts(true);
        // The first byte arrives one byte time after the request, so the third is in after three.
        // A whole packet just fits the three-byte FIFO.
        runFor(events, 3 * x68k::Mouse::kBytePs);
        std::vector<uint8_t> bytes;
        while (scc.fifoCount(Scc::kChannelB))
            bytes.push_back(scc.readData(Scc::kChannelB));
        return bytes;
    }
};

TEST_F(MouseTest, PacketBytesArriveOneByteTimeApart)
{
    // 300 is clamped to 127 (0x7F) and sets the 0x10 flag; with the left button's 0x01 the status
    // is 0x11. -5 goes out as 0xFB.
    mouse.motion(300, -5, true, false);
    setRts(true);
    EXPECT_EQ(mouse.dx, 0) << "the motion went into the packet";
    runFor(events, x68k::Mouse::kBytePs - 1);
    EXPECT_EQ(scc.fifoCount(Scc::kChannelB), 0);
    runFor(events, 1);
    EXPECT_EQ(scc.fifoCount(Scc::kChannelB), 1);
    runFor(events, 2 * x68k::Mouse::kBytePs);
    ASSERT_EQ(scc.fifoCount(Scc::kChannelB), 3);
    EXPECT_EQ(scc.readData(Scc::kChannelB), 0x11);
    EXPECT_EQ(scc.readData(Scc::kChannelB), 0x7F);
    EXPECT_EQ(scc.readData(Scc::kChannelB), 0xFB);
    EXPECT_EQ(mouse.remaining(), 0);
    EXPECT_FALSE(events.armed(0));
}

struct PacketCase {
    int dx, dy;
    bool left, right;
    std::vector<uint8_t> bytes;
};

TEST_F(MouseTest, StatusFlagsAndClamping)
{
    // Status bits: 0x01 left, 0x02 right, 0x10 and 0x20 for dx above 127 and below -128, 0x40 and
    // 0x80 the same for dy. So -129 with both buttons gives 0x20 + 0x03 = 0x23, while 127 and -128
    // still fit and set no flag.
    const PacketCase cases[] = {
        {0, 0, false, false, {0x00, 0x00, 0x00}},
        {127, -128, false, true, {0x02, 0x7F, 0x80}},
        {128, 0, false, false, {0x10, 0x7F, 0x00}},
        {-129, 0, true, true, {0x23, 0x80, 0x00}},
        {0, 128, false, false, {0x40, 0x00, 0x7F}},
        {0, -129, false, false, {0x80, 0x00, 0x80}},
        {-1000, -1000, false, false, {0xA0, 0x80, 0x80}},
        {-3, 4, false, false, {0x00, 0xFD, 0x04}},
    };
    for (const PacketCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        // Taking a packet clears the sums, so the motion of one case does not add to the next.
        mouse.motion(c.dx, c.dy, c.left, c.right);
        EXPECT_EQ(packet(), c.bytes);
    }
}

TEST_F(MouseTest, SecondRequestDuringAPacketStartsNothing)
{
    mouse.motion(5, 6, false, false);
    setRts(true);
    runFor(events, x68k::Mouse::kBytePs);
    mouse.motion(7, 8, false, false);
    setRts(false);
    setRts(true);
    runFor(events, 10 * x68k::Mouse::kBytePs);
    // The FIFO cannot count past three, so this alone would not reveal a second packet; the
    // untouched dx and the bytes read below do.
    EXPECT_EQ(scc.fifoCount(Scc::kChannelB), 3);
    EXPECT_EQ(mouse.dx, 7) << "motion during the packet waits for the next one";
    std::vector<uint8_t> first;
    while (scc.fifoCount(Scc::kChannelB))
        first.push_back(scc.readData(Scc::kChannelB));
    EXPECT_EQ(first, (std::vector<uint8_t>{0x00, 5, 6}));
    EXPECT_EQ(packet(), (std::vector<uint8_t>{0x00, 7, 8}));
}

TEST_F(MouseTest, FallingRtsAndResetStartNothing)
{
    mouse.motion(1, 1, false, false);
    setRts(true);
    runFor(events, 3 * x68k::Mouse::kBytePs);
    while (scc.fifoCount(Scc::kChannelB))
        scc.readData(Scc::kChannelB);
    mouse.motion(2, 2, false, false);
    // RTS is still high from the first packet, so the reset makes a falling edge that reaches the
    // mouse.
    scc.reset(); // lowers RTS
    runFor(events, 3 * x68k::Mouse::kBytePs);
    EXPECT_EQ(mouse.dx, 2);
    EXPECT_FALSE(events.armed(0));
}

TEST_F(MouseTest, MotionSumsSaturate)
{
    // A second motion of the same size would overflow an int; the sums stop at the limits instead,
    // and a later step the other way counts from there.
    mouse.motion(INT_MAX, INT_MIN, false, false);
    mouse.motion(INT_MAX, INT_MIN, false, false);
    EXPECT_EQ(mouse.dx, INT_MAX);
    EXPECT_EQ(mouse.dy, INT_MIN);
    mouse.motion(-1, 1, false, false);
    EXPECT_EQ(mouse.dx, INT_MAX - 1);
    EXPECT_EQ(mouse.dy, INT_MIN + 1);
    // Both axes are still far outside a signed byte: 0x10 for dx and 0x80 for dy make the status
    // 0x90.
    EXPECT_EQ(packet(), (std::vector<uint8_t>{0x90, 0x7F, 0x80}));
}

} // namespace
} // namespace inputtest
