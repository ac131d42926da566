// The SCC's ports, read registers, receive FIFO, resets, interrupts and vectors.
#include <gtest/gtest.h>

#include <vector>

#include "machine/devices/scc.h"

namespace inputtest {
namespace {

using x68k::Scc;
constexpr int A = Scc::kChannelA, B = Scc::kChannelB;

// Records what the SCC signals: irq holds the latest interrupt level, while rts keeps each RTS
// change in order, so a test can also see callbacks that should not have come.
class SccTest : public ::testing::Test {
protected:
    Scc scc;
    int irq = 0;
    std::vector<int> rts;

    void SetUp() override
    {
        // The lambdas capture nothing, so the fixture travels as the signal's context pointer and
        // is cast back inside.
        scc.init(x68k::Signal{[](void *t, int v) { static_cast<SccTest *>(t)->irq = v; }, this});
        scc.setRtsCallback(x68k::Signal{[](void *t, int v) { static_cast<SccTest *>(t)->rts.push_back(v); }, this});
    }
    // Writes register reg of a channel through the pointer in WR0.
    void wr(int c, int reg, uint8_t v)
    {
        // Registers 8 to 15 need the point-high command 0x08 beside the low three bits, so 12 is
        // selected with 0x0C. Register 0 needs no selection because the pointer falls back to 0
        // after each access.
        if (reg)
            scc.writeControl(c, uint8_t(reg < 8 ? reg : 0x08 | (reg - 8)));
        scc.writeControl(c, v);
    }
    uint8_t rr(int c, int reg)
    {
        // Reads use the same pointer as writes. Some have side effects: register 8 takes a
        // character out of the FIFO.
        if (reg)
            scc.writeControl(c, uint8_t(reg < 8 ? reg : 0x08 | (reg - 8)));
        return scc.readControl(c);
    }
    // 0xC1 in WR3 switches the receiver on. In WR1, 0x10 interrupts on each character, 0x08 is
    // first-character mode and 0 gives no interrupt.
    void enableReceive(int c, uint8_t wr1 = 0x10)
    {
        wr(c, 3, 0xC1);
        wr(c, 1, wr1);
    }
};

TEST_F(SccTest, PortsByWordIndexRepeatThroughTheWindow)
{
    // The low two bits of the word index choose the port: 0 B control, 1 B data, 2 A control, 3 A
    // data. Index 0x101 is therefore B data again. The SCC sits on the low byte, and the high byte
    // reads as 0xFF.
    enableReceive(B, 0);
    enableReceive(A, 0);
    scc.receive(B, 0x42);
    scc.receive(A, 0x41);
    EXPECT_EQ(scc.readWord(0, 0xFF00), 0xFFFF) << "no low byte";
    EXPECT_EQ(scc.readWord(0, 0x00FF), 0xFF2D) << "B control: RR0";
    EXPECT_EQ(scc.readWord(2, 0x00FF), 0xFF2D) << "A control";
    EXPECT_EQ(scc.readWord(3, 0x00FF), 0xFF41) << "A data";
    EXPECT_EQ(scc.readWord(0x101, 0xFFFF), 0xFF42) << "B data, repeated higher in the window";
    scc.writeWord(4, 2, 0x00FF);  // B control: pointer to 2
    scc.writeWord(4, 0x77, 0x00FF);
    // Bit 0 of RR0 says that a character is waiting. A's only one was read above, so 0x2D has
    // become 0x2C.
    EXPECT_EQ(scc.readWord(2, 0x00FF) & 0xFF, 0x2C);
    scc.writeWord(0, 2, 0x00FF);
    EXPECT_EQ(scc.readWord(0, 0x00FF), 0xFF77) << "RR2 of B: the vector";
    scc.writeWord(1, 0x99, 0x00FF); // data writes go nowhere
    // Had the low byte 0x09 been taken, it would have moved B's register pointer; the RR0 value
    // read next shows that it did not.
    scc.writeWord(0, 0x0209, 0xFF00); // nor writes without the low byte
    EXPECT_EQ(rr(B, 0), 0x2C);
}

TEST_F(SccTest, ReadRegisters)
{
    wr(A, 2, 0x50);
    wr(B, 12, 0x12);
    wr(B, 13, 0x34);
    wr(B, 15, 0x56);
    wr(B, 14, 0x78);
    // RR4, RR5 and RR6 repeat RR0, RR1 and RR2. Channel B reads 12, 13 and 15 back as written but
    // 14 as 0, and its write to 12 does not show up on channel A.
    struct Case {
        int c, reg;
        uint8_t value;
    } cases[] = {
        {B, 0, 0x2C}, {B, 4, 0x2C}, {B, 1, 0x07}, {B, 5, 0x07}, {A, 2, 0x50}, {A, 6, 0x50},
        {B, 2, 0x50}, {B, 12, 0x12}, {B, 13, 0x34}, {B, 15, 0x56}, {B, 14, 0x00}, {A, 12, 0x00},
        {B, 3, 0x00}, {A, 3, 0x00}, {B, 9, 0x00}, {B, 10, 0x00},
    };
    for (const Case &c : cases)
        EXPECT_EQ(rr(c.c, c.reg), c.value) << (c.c == A ? "A" : "B") << " RR" << c.reg;
}

TEST_F(SccTest, ReceiveFifoHoldsThreeAndRr0ShowsIt)
{
    scc.receive(B, 0x11);
    EXPECT_EQ(scc.fifoCount(B), 0) << "receiver disabled: dropped";
    enableReceive(B);
    scc.receive(B, 0x11);
    scc.receive(B, 0x22);
    EXPECT_EQ(rr(B, 0), 0x2D);
    EXPECT_EQ(rr(A, 0), 0x2C);
    EXPECT_NE(scc.slot(Scc::kBRx) & Scc::kIp, 0);
    EXPECT_EQ(scc.readData(B), 0x11);
    EXPECT_EQ(rr(B, 8), 0x22) << "RR8 is the data";
    EXPECT_EQ(rr(B, 0), 0x2C);
    EXPECT_EQ(scc.slot(Scc::kBRx) & Scc::kIp, 0);
    EXPECT_EQ(scc.readData(B), 0x00) << "empty";

    for (uint8_t b : {0x01, 0x02, 0x03, 0x04})
        scc.receive(B, b);
    EXPECT_EQ(scc.fifoCount(B), 3);
    EXPECT_EQ(scc.readData(B), 0x01);
    EXPECT_EQ(scc.readData(B), 0x02);
    EXPECT_EQ(scc.readData(B), 0x04) << "the newest entry was overwritten";
}

TEST_F(SccTest, InterruptOnEveryCharacterOrFirstOnly)
{
    // 0x08 in WR9 is the master interrupt enable, without which irq stays low whatever is pending.
    wr(B, 9, 0x08);
    enableReceive(B, 0x10);
    scc.receive(B, 1);
    scc.receive(B, 2);
    EXPECT_EQ(irq, 1);
    // 24 is the result when the SCC gives no vector, so any other value means that the interrupt
    // was accepted.
    EXPECT_NE(scc.acknowledge(), 24);
    EXPECT_EQ(irq, 0) << "in service";
    wr(B, 0, 0x38); // reset highest IUS
    // Two characters still wait, but acknowledging has cleared the pending bit and ending the
    // service does not set it again. The next read does.
    EXPECT_EQ(irq, 0);
    scc.readData(B); // a character remains: raised again
    EXPECT_EQ(irq, 1);
    scc.readData(B);
    EXPECT_EQ(irq, 0);

    wr(B, 1, 0x08); // first character only
    scc.receive(B, 3);
    EXPECT_EQ(irq, 1);
    scc.acknowledge();
    wr(B, 0, 0x38);
    scc.receive(B, 4);
    EXPECT_EQ(irq, 1) << "every receive raises";
    scc.acknowledge();
    wr(B, 0, 0x38);
    // Characters 3 and 4 are both waiting, so one remains after this read; in the 0x10 mode that
    // would have raised the interrupt again.
    scc.readData(B);
    EXPECT_EQ(irq, 0) << "no re-raise on read in first-character mode";
}

TEST_F(SccTest, Wr1WithCharactersWaitingRaises)
{
    wr(B, 9, 0x08);
    enableReceive(B, 0x00);
    scc.receive(B, 9);
    EXPECT_EQ(irq, 0);
    // The character came in while WR1 allowed no interrupt. Switching to 0x10 looks at the FIFO
    // again, so software that enables late does not miss it.
    wr(B, 1, 0x10);
    EXPECT_EQ(irq, 1);
}

TEST_F(SccTest, AcknowledgeNeedsMasterEnable)
{
    enableReceive(B);
    scc.receive(B, 1);
    EXPECT_EQ(irq, 0) << "MIE clear";
    EXPECT_EQ(scc.acknowledge(), 24);
    EXPECT_EQ(scc.slot(Scc::kBRx), Scc::kIp) << "slots left as they are";
    // NV, 0x02, holds back the vector but not the acknowledgement: the result is 24 again, yet
    // this time the slot moves from pending to in service.
    wr(B, 9, 0x0A); // MIE and NV
    EXPECT_EQ(irq, 1);
    EXPECT_EQ(scc.acknowledge(), 24) << "no vector";
    EXPECT_EQ(scc.slot(Scc::kBRx), Scc::kIus);
    EXPECT_EQ(rr(A, 3), 0x00);
}

TEST_F(SccTest, PendingBitsInRr3OfChannelA)
{
    enableReceive(A);
    enableReceive(B);
    scc.receive(A, 1);
    EXPECT_EQ(rr(A, 3), 0x20);
    scc.receive(B, 1);
    EXPECT_EQ(rr(A, 3), 0x24);
    EXPECT_EQ(rr(B, 3), 0x00);
    scc.raise(B, 1);
    scc.raise(A, 0);
    // RR7 repeats RR3. Receive is 0x20 for A and 0x04 for B; status 1 on B adds 0x01 and status 0
    // on A adds 0x10, which makes 0x35.
    EXPECT_EQ(rr(A, 7), 0x35);
}

struct VectorCase {
    uint8_t wr9;
    int channel, status;
    uint8_t vector;
};

TEST_F(SccTest, VectorModifiedByStatus)
{
    // The code is the status plus 4 for channel A. With 0x01 in WR9 it replaces vector bits 3 to
    // 1: A with 2 is 6, so 0x40 becomes 0x4C. With 0x10 as well it replaces bits 6 to 4 in reverse
    // order: 6 is 110, reversed 011, giving 0x30. Without 0x01 the vector stays as written.
    const VectorCase cases[] = {
        {0x09, B, 2, 0x44}, {0x09, A, 2, 0x4C}, {0x09, B, 0, 0x40}, {0x09, A, 1, 0x4A},
        {0x09, B, 3, 0x46}, {0x19, B, 2, 0x20}, {0x19, A, 2, 0x30},
        {0x19, A, 3, 0x70}, {0x19, B, 1, 0x40}, {0x08, A, 2, 0x40},
    };
    for (const VectorCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "WR9 " << int(c.wr9) << " ch " << c.channel << " s " << c.status);
        // Clears the slot that the previous case left in service, which could otherwise hold back
        // this one; WR2 has to be written again afterwards.
        scc.reset();
        wr(A, 2, 0x40);
        wr(B, 9, c.wr9);
        scc.raise(c.channel, c.status);
        EXPECT_EQ(rr(B, 2), c.vector);
        EXPECT_EQ(rr(A, 2), 0x40) << "channel A reads WR2 as written";
        EXPECT_EQ(scc.acknowledge(), c.vector);
    }
}

TEST_F(SccTest, Wr9Resets)
{
    enableReceive(A);
    enableReceive(B);
    wr(B, 9, 0x08);
    wr(B, 5, 0x02);
    scc.receive(A, 1);
    scc.receive(B, 2);
    ASSERT_EQ(irq, 1);

    // 0x80 resets channel A, 0x40 channel B, and both together the whole chip. The 0x08 beside
    // them keeps the master enable on, so B's pending character still holds irq high.
    wr(A, 9, 0x88); // channel A reset only
    EXPECT_EQ(scc.fifoCount(A), 0);
    EXPECT_EQ(scc.slot(Scc::kARx), 0);
    EXPECT_EQ(scc.fifoCount(B), 1);
    EXPECT_EQ(scc.slot(Scc::kBRx), Scc::kIp);
    EXPECT_EQ(irq, 1);
    EXPECT_TRUE(rts.size() == 1 && rts[0] == 1);

    wr(A, 9, 0x48); // channel B reset
    EXPECT_EQ(scc.fifoCount(B), 0);
    EXPECT_EQ(scc.writeRegister(B, 3), 0);
    EXPECT_EQ(rts, (std::vector<int>{1, 0})) << "RTS falls with the reset";
    EXPECT_EQ(irq, 0);

    enableReceive(B);
    wr(A, 2, 0x30);
    scc.receive(B, 3);
    wr(A, 9, 0xC0); // hardware reset
    for (int s = 0; s < Scc::kSlots; ++s)
        EXPECT_EQ(scc.slot(s), 0);
    EXPECT_EQ(irq, 0);
    // The vector register survives the channel resets' scope but not this one: 0x30 written just
    // before reads back as 0.
    EXPECT_EQ(rr(A, 2), 0x00);
    EXPECT_EQ(scc.fifoCount(B), 0);
}

TEST_F(SccTest, RtsCallbackOnlyOnChannelBChanges)
{
    // The second write leaves RTS as it was and channel A has no callback, so four writes yield
    // two entries. A reset with RTS high counts as a change and adds a 0.
    wr(B, 5, 0x02);
    wr(B, 5, 0x02);
    wr(B, 5, 0x00);
    wr(A, 5, 0x02);
    EXPECT_EQ(rts, (std::vector<int>{1, 0}));
    wr(B, 5, 0x02);
    scc.reset();
    EXPECT_EQ(rts, (std::vector<int>{1, 0, 1, 0}));
}

TEST_F(SccTest, RegisterPointerReturnsToZero)
{
    scc.writeControl(B, 0x0C); // point high: register 8 + 4
    scc.writeControl(B, 0xAB);
    EXPECT_EQ(scc.writeRegister(B, 12), 0xAB);
    scc.writeControl(B, 0x01);
    EXPECT_EQ(scc.readControl(B), 0x07) << "RR1";
    EXPECT_EQ(scc.readControl(B), 0x2C) << "then RR0 again";
}

} // namespace
} // namespace inputtest
