// Register map, the CSR clearing rule, reset values and the order of a CCR write's operations.
#include "tests/dma/dmac_fixture.h"

namespace dmatest {
namespace {

TEST_F(DmacTest, ResetGivesVectorsOfAndClearsControl)
{
    w8(1, 0x25, 0x40);
    w8(1, 0x27, 0x41);
    w8(1, 0x05, 0x12);
    w8(1, 0x2D, 3);
    w16(1, 0x0A, 0x1234);
    dmac.reset();
    for (int ch = 0; ch < 4; ++ch) {
        EXPECT_EQ(r8(ch, 0x25), 0x0F);
        EXPECT_EQ(r8(ch, 0x27), 0x0F);
        EXPECT_EQ(r8(ch, 0x05), 0x00);
        EXPECT_EQ(r8(ch, 0x2D), 0x00);
    }
    EXPECT_EQ(r16(1, 0x0A), 0x1234) << "counters and addresses keep their values";
    EXPECT_EQ(irq, 0);
}

TEST_F(DmacTest, RegistersReadBackAtTheirOffsets)
{
    w32(2, 0x0C, 0x00123456);
    w32(2, 0x14, 0x00ABCDEF);
    w32(2, 0x1C, 0x00001000);
    w16(2, 0x1A, 0x0003);
    w8(2, 0x04, 0x80);
    w8(2, 0x05, 0x12);
    w8(2, 0x06, 0x05);
    w8(2, 0x29, 0x05);
    w8(2, 0x31, 0x06);
    w8(2, 0x39, 0x07);
    w8(2, 0x3F, 0x08);
    EXPECT_EQ(r32(2, 0x0C), 0x00123456u);
    EXPECT_EQ(r32(2, 0x14), 0x00ABCDEFu);
    EXPECT_EQ(r32(2, 0x1C), 0x00001000u);
    EXPECT_EQ(r16(2, 0x1A), 0x0003);
    EXPECT_EQ(r16(2, 0x04), 0x8012);
    EXPECT_EQ(r16(2, 0x06), 0x0500);
    EXPECT_EQ(r8(2, 0x29), 0x05);
    EXPECT_EQ(r8(2, 0x31), 0x06);
    EXPECT_EQ(r8(2, 0x39), 0x07);
    EXPECT_EQ(r8(2, 0x3F), 0x08);
    EXPECT_EQ(r16(2, 0x10), 0x00FF) << "an unused offset";
    EXPECT_EQ(r16(2, 0x24), 0xFF0F) << "NIV in the low byte";
    EXPECT_EQ(r32(1, 0x0C), 0u) << "other channels untouched";
}

TEST_F(DmacTest, CounterAndAddressHalvesTakeTheWholeWrittenValue)
{
    w16(0, 0x0A, 0x1234);
    w8(0, 0x0B, 0x56); // byte write to the low half clears the high half
    EXPECT_EQ(r16(0, 0x0A), 0x0056);
    w8(0, 0x0A, 0x78);
    EXPECT_EQ(r16(0, 0x0A), 0x7800);
    w32(0, 0x0C, 0x11223344);
    w8(0, 0x0F, 0x99);
    EXPECT_EQ(r32(0, 0x0C), 0x11220099u);
}

TEST_F(DmacTest, CsrClearsOnlyWrittenOnesAndNeverActOrPcs)
{
    // A finished channel: COC, BTC, NDT set.
    setup(2, kWord | 1, kMemUp | kDevUp, 1, 0x1000, 0x2000);
    w8(2, 0x07, kStr);
    ASSERT_EQ(csr(2), 0xE0);
    w8(2, 0x00, 0x40);
    EXPECT_EQ(csr(2), 0xA0) << "only the bit written as 1 is cleared";
    w8(2, 0x00, 0xFF);
    EXPECT_EQ(csr(2), 0x00);

    // An aborted channel has ERR and CER 0x11; ERR cleared by a write clears CER.
    setup(2, kWord | 0, kMemUp | kDevUp, 100, 0x1000, 0x2000);
    w8(2, 0x07, kStr);
    ASSERT_EQ(csr(2), 0x08);
    w8(2, 0x00, 0xFF);
    EXPECT_EQ(csr(2), 0x08) << "ACT cannot be cleared";
    w8(2, 0x07, kSab);
    EXPECT_EQ(csr(2), 0x90);
    EXPECT_EQ(r8(2, 0x01), 0x11);
    w8(2, 0x01, 0x00);
    EXPECT_EQ(r8(2, 0x01), 0x11) << "CER is not writable";
    w8(2, 0x00, 0x80);
    EXPECT_EQ(r8(2, 0x01), 0x11) << "clearing COC alone keeps CER";
    w8(2, 0x00, 0x10);
    EXPECT_EQ(csr(2), 0x00);
    EXPECT_EQ(r8(2, 0x01), 0x00);
}

// A CCR write runs start, abort, halt and continue in that order; SCR in the same word
// write is in place before the start.
TEST_F(DmacTest, CcrOperationsRunInOrder)
{
    fillWords(0x3000, 4, 0x100);
    clearBytes(0x3100, 8);
    setup(2, kWord | 1, 0, 4, 0x3000, 0x3100);
    w16(2, 0x06, uint16_t((kMemUp | kDevUp) << 8 | kStr)); // SCR and CCR in one word
    EXPECT_EQ(csr(2), 0xE0);
    EXPECT_EQ(bus().read16(0x3106), 0x103) << "the transfer counted addresses up";

    setup(2, kWord | 0, kMemUp | kDevUp, 100, 0x3000, 0x3100);
    w8(2, 0x07, kStr | kSab);
    EXPECT_EQ(csr(2), 0x90) << "started, then aborted";
    EXPECT_FALSE(events.armed(2));

    setup(2, kWord | 0, kMemUp | kDevUp, 100, 0x3000, 0x3100);
    w8(2, 0x07, kStr | kHlt);
    EXPECT_TRUE(dmac.halted(2));
    EXPECT_FALSE(events.armed(2));
    w8(2, 0x07, kCnt);
    EXPECT_FALSE(dmac.halted(2)) << "CNT while halted resumes";
    EXPECT_TRUE(events.armed(2));
    w8(2, 0x07, kHlt | kCnt);
    EXPECT_FALSE(dmac.halted(2)) << "halt, then continue";
    EXPECT_TRUE(events.armed(2));
}

TEST_F(DmacTest, AbortOfAnInactiveChannelDoesNothing)
{
    w8(1, 0x07, kSab | kInt);
    EXPECT_EQ(csr(1), 0x00);
    EXPECT_EQ(r8(1, 0x01), 0x00);
    EXPECT_EQ(irq, 0);
}

} // namespace
} // namespace dmatest
