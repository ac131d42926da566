/*
 * Checks how instrument records are read from raw bytes: the limits on count and names, the
 * unpacking of a single partial, and the search for a table inside a larger image. The input comes
 * from instrument_block, whose blank-padded names start with the letters A to Z in turn.
 */
#include <gtest/gtest.h>

#include "modules/sc55/data/sound_data.h"
#include "tests/sc55/data/data_fixtures.h"

using namespace sc55;
using namespace sc55_test;

TEST(InstrumentTable, CountsAndNames)
{
    instrument_table t;
    std::vector<uint8_t> block = instrument_block(256);
    EXPECT_TRUE(parse_instrument_table(t, block.data(), block.size(), 0, 256));
    EXPECT_EQ(t.count, 256);
    EXPECT_FALSE(parse_instrument_table(t, block.data(), block.size(), 0, 0));
    EXPECT_FALSE(parse_instrument_table(t, block.data(), block.size(), 0, 257));
    EXPECT_FALSE(parse_instrument_table(t, block.data(), block.size() - 1, 0, 256));
    // A refused parse also empties the table; the 256 records read before are gone.
    EXPECT_EQ(t.count, 0);
    // Both values lie just outside printable ASCII, 0x20 to 0x7E.
    for (uint8_t bad : {uint8_t(0x7F), uint8_t(0x1F)}) {
        std::vector<uint8_t> b = block;
        b[255 * 216 + 5] = bad; // the last record
        EXPECT_FALSE(parse_instrument_table(t, b.data(), b.size(), 0, 256));
    }
    // Only trailing blanks are cut, so the one inside "Pia no" stays, and an all-blank name is
    // valid and becomes empty.
    std::memcpy(block.data() + 216, "Pia no      ", 12);
    std::memset(block.data() + 432, ' ', 12);
    ASSERT_TRUE(parse_instrument_table(t, block.data(), block.size(), 0, 3));
    EXPECT_EQ(t.records[1].name, "Pia no");
    EXPECT_EQ(t.records[2].name, "");
    EXPECT_EQ(t.records[2].source_offset, 432u);
}

TEST(InstrumentTable, PartialUnpacking)
{
    uint8_t raw[92] = {};
    raw[2] = 0xFF;
    raw[3] = 0x00;
    raw[18] = 0x85;
    raw[78] = 0x81;
    raw[83] = 0x7F;
    uint8_t record[111];
    parse_partial(record, raw);
    EXPECT_EQ(record[110], 1); // FF00 is a group id
    EXPECT_EQ(record[0], 0x05);
    EXPECT_EQ(record[15], 0x01);
    EXPECT_EQ(record[36], 0x85); // the raw byte stays at partial byte 36
    EXPECT_EQ(record[9], 0x01);
    EXPECT_EQ(record[16], 0x10);
    EXPECT_EQ(record[14], 0x7F);
    EXPECT_EQ(record[17], 0x00);
    // Only the full FFFF means no group; FF00 above still counted as one.
    raw[3] = 0xFF;
    parse_partial(record, raw);
    EXPECT_EQ(record[110], 0);
}

TEST(InstrumentTable, FindScansForTheLongestRun)
{
    instrument_table t;
    // Eight records take 8 * 216 = 1728 bytes; this is one byte less.
    std::vector<uint8_t> small(1727, ' ');
    EXPECT_FALSE(find_instrument_table(t, small.data(), small.size(), sc55::BUILT_IN_PROFILE));
    // A 256 KB image that is not the known control ROM falls back to the scan.
    std::vector<uint8_t> image(262144, 0);
    std::vector<uint8_t> run = instrument_block(20);
    // Offset 1000 is no multiple of 216, so the scan must find runs that start between record
    // boundaries. The zero bytes around a run are not printable and end it.
    std::copy(run.begin(), run.end(), image.begin() + 1000);
    std::vector<uint8_t> shorter = instrument_block(9);
    std::copy(shorter.begin(), shorter.end(), image.begin() + 100000);
    ASSERT_TRUE(find_instrument_table(t, image.data(), image.size(), sc55::BUILT_IN_PROFILE));
    EXPECT_EQ(t.count, 20);
    EXPECT_EQ(t.source_offset, 1000u);
    EXPECT_EQ(t.records[0].name, "A");
}
