// Completion status, vectors, and which channel holds the interrupt.
#include "tests/dma/dmac_fixture.h"

namespace dmatest {
namespace {

class DmacInterruptTest : public DmacTest {
protected:
    // Completes a one-word REQG 1 transfer on the channel with the given priority and vectors.
    void finish(int ch, uint8_t cpr, uint8_t niv, uint8_t eiv, uint8_t ccr = kInt)
    {
        // The one-word transfer completes inside the final CCR write and the interrupt is decided
        // there, so priority and vectors have to be in place first. On return, status and irq can
        // be checked without running events.
        w8(ch, 0x2D, cpr);
        w8(ch, 0x25, niv);
        w8(ch, 0x27, eiv);
        setup(ch, kWord | 1, kMemUp | kDevUp, 1, 0xD000, 0xD100);
        w8(ch, 0x07, uint8_t(kStr | ccr));
    }
};

TEST_F(DmacInterruptTest, CompletionRaisesLevelWithNormalVector)
{
    EXPECT_EQ(dmac.acknowledge(), 24) << "nothing pending";
    finish(1, 0, 0x40, 0x41);
    EXPECT_EQ(csr(1), 0xE0);
    EXPECT_EQ(irq, 1);
    EXPECT_EQ(dmac.acknowledge(), 0x40);
    EXPECT_EQ(dmac.acknowledge(), 0x40) << "acknowledging changes nothing";
    // Clearing the finished status also removes the cause of the interrupt, so acknowledge() falls
    // back to 24, its answer when no channel is pending.
    w8(1, 0x00, 0xFF);
    EXPECT_EQ(irq, 0);
    EXPECT_EQ(dmac.acknowledge(), 24);
}

TEST_F(DmacInterruptTest, NoInterruptWithoutIntEnable)
{
    finish(1, 0, 0x40, 0x41, 0);
    EXPECT_EQ(csr(1), 0xE0);
    EXPECT_EQ(irq, 0);
    w8(1, 0x07, kInt); // enabling later raises it for the pending status
    EXPECT_EQ(irq, 1);
    w8(1, 0x07, 0); // disabling drops it again
    EXPECT_EQ(irq, 0);
}

TEST_F(DmacInterruptTest, AbortGivesErrorVector)
{
    w8(2, 0x25, 0x50);
    w8(2, 0x27, 0x51);
    // REQG 0 moves nothing inside the CCR write, so the abort below meets an active channel.
    setup(2, kWord | 0, kMemUp | kDevUp, 100, 0xD000, 0xD100);
    w8(2, 0x07, kStr | kInt);
    EXPECT_EQ(irq, 0);
    // kInt is repeated because a CCR write replaces the enable bit, and without it the abort would
    // raise nothing. The resulting 0x90 is COC 0x80 plus ERR 0x10.
    w8(2, 0x07, kSab | kInt);
    EXPECT_EQ(csr(2), 0x90);
    EXPECT_EQ(r8(2, 0x01), 0x11);
    EXPECT_EQ(irq, 1);
    EXPECT_EQ(dmac.acknowledge(), 0x51);
    EXPECT_FALSE(events.armed(2));
    EXPECT_TRUE(terminalCounts.empty());
}

TEST_F(DmacInterruptTest, LowerPriorityNumberTakesOver)
{
    finish(1, 2, 0x41, 0x4F);
    EXPECT_EQ(dmac.acknowledge(), 0x41);
    finish(2, 1, 0x42, 0x4F);
    EXPECT_EQ(dmac.interruptingChannel(), 2);
    EXPECT_EQ(dmac.acknowledge(), 0x42);
    finish(3, 1, 0x43, 0x4F);
    EXPECT_EQ(dmac.acknowledge(), 0x42) << "an equal priority does not take over";

    // Clearing channel 2 hands over to the next pending channel after it: 3, then 1.
    w8(2, 0x00, 0xFF);
    EXPECT_EQ(irq, 1);
    EXPECT_EQ(dmac.acknowledge(), 0x43);
    w8(3, 0x00, 0xFF);
    EXPECT_EQ(dmac.acknowledge(), 0x41);
    w8(1, 0x00, 0xFF);
    EXPECT_EQ(irq, 0);
    // One rise and one final fall: handing the interrupt from channel to channel does not touch
    // the line.
    EXPECT_EQ(irqChanges, (std::vector<int>{1, 0}));
}

TEST_F(DmacInterruptTest, ClearingAChannelThatDoesNotHoldTheInterruptChangesNothing)
{
    finish(1, 0, 0x41, 0x4F);
    // With priority number 3, channel 2 stays pending behind channel 1.
    finish(2, 3, 0x42, 0x4F);
    w8(2, 0x00, 0xFF);
    EXPECT_EQ(dmac.acknowledge(), 0x41);
    EXPECT_EQ(irq, 1);
}

TEST_F(DmacInterruptTest, ResetDropsTheInterrupt)
{
    finish(0, 0, 0x40, 0x4F);
    ASSERT_EQ(irq, 1);
    dmac.reset();
    EXPECT_EQ(irq, 0);
    EXPECT_EQ(dmac.acknowledge(), 24);
    EXPECT_EQ(csr(0), 0x00);
}

} // namespace
} // namespace dmatest
