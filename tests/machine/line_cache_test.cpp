#include <gtest/gtest.h>

#include "machine/line_hash.h"
#include "tests/machine/fixture.h"

namespace {

using testhost::MachineTest;

TEST(LineHash, ChangeCounterFillsTheUpperHalf)
{
    uint8_t record[x68k::kLineRecordBytes] = {};
    record[5] = 9;
    uint64_t h0 = x68k::lineHash(record, 0);
    EXPECT_EQ(h0 ^ x68k::lineHash(record, 1), 1ull << 32);
    EXPECT_EQ(h0 ^ x68k::lineHash(record, 0x80000001u), 0x8000000100000000ull);
    record[119] = 1;
    EXPECT_NE(x68k::lineHash(record, 0), h0);
}

class LineCache : public MachineTest {};

TEST_F(LineCache, AnUnchangedLineIsSkippedUntilItsRowIsWritten)
{
    x68k::Machine &m = machine();
    x68k::MemoryBus &b = bus();
    uint8_t record[x68k::kLineRecordBytes] = {};
    EXPECT_TRUE(m.lineChanged(record, 10));
    ++b.writeStamp;
    EXPECT_FALSE(m.lineChanged(record, 10));
    b.write16(0xE00000 + 128 * 10, 0x8000); // text row 10
    ++b.writeStamp;
    EXPECT_TRUE(m.lineChanged(record, 10));
    EXPECT_FALSE(m.lineChanged(record, 10));
    b.write16(0xE82000, 0x1234); // a palette write changes the hash of every line
    EXPECT_TRUE(m.lineChanged(record, 10));
    record[53 + 2 * 11 + 1] = 4; // text scroll Y 4: now row 14 decides
    EXPECT_TRUE(m.lineChanged(record, 10));
    ++b.writeStamp;
    b.write16(0xE00000 + 128 * 10, 0x0001);
    EXPECT_FALSE(m.lineChanged(record, 10));
    b.write16(0xE00000 + 128 * 14, 0x0001);
    EXPECT_TRUE(m.lineChanged(record, 10));
    EXPECT_TRUE(m.lineChanged(record, 600)); // outside the cache: always composed
    x68k_power_reset(); // invalidates the cache
    EXPECT_TRUE(m.lineChanged(record, 10));
}

} // namespace
