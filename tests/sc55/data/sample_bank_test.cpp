/*
 * Checks the sample bank's binary image and the rules its groups and samples must meet. Fixture
 * images go through the reader, which fills a bank or returns false, while the validation cases
 * hand records straight to the builder. The last test follows one bank from an unsorted image
 * through key lookups and back to bytes, so its steps depend on their order.
 */
#include <gtest/gtest.h>

#include "modules/sc55/data/sound_data.h"
#include "tests/sc55/data/data_fixtures.h"

using namespace sc55;
using namespace sc55_test;

TEST(SampleBank, SmallestImagesAndCountLimits)
{
    sample_bank bank;
    std::vector<uint8_t> empty = sb_image({}, {});
    EXPECT_EQ(empty.size(), 12u);
    EXPECT_FALSE(read_sc55sb(bank, empty.data(), empty.size())); // A = 0

    std::vector<uint8_t> one = sb_image({covering_group(7)}, {});
    // A 12-byte header and one 62-byte group record: 12 + 62 = 74.
    ASSERT_EQ(one.size(), 74u);
    EXPECT_TRUE(read_sc55sb(bank, one.data(), one.size()));
    ASSERT_EQ(bank.groups.size(), 1u);
    EXPECT_EQ(bank.groups[0].id, 7);

    // B = 32,768 is taken when the size matches; 32,769 is refused before the size is compared.
    std::vector<sample_record> many(32768);
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = sample(uint16_t(i));
    std::vector<uint8_t> full = sb_image({covering_group(1)}, many);
    EXPECT_TRUE(read_sc55sb(bank, full.data(), full.size()));
    EXPECT_EQ(bank.samples.size(), 32768u);
    // The sample count is big-endian in bytes 10 and 11, so it becomes 0x8001 = 32,769.
    full[10] = 0x80;
    full[11] = 0x01;
    EXPECT_FALSE(read_sc55sb(bank, full.data(), full.size()));
}

TEST(SampleBank, RefusesMalformedImages)
{
    sample_bank bank;
    std::vector<uint8_t> good = sb_image({covering_group(7)}, {sample(3)});
    ASSERT_TRUE(read_sc55sb(bank, good.data(), good.size()));
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    EXPECT_FALSE(read_sc55sb(bank, longer.data(), longer.size()));
    EXPECT_FALSE(read_sc55sb(bank, good.data(), good.size() - 1));
    // Byte 7 is the last version digit.
    for (char digit : {'3', '0'}) {
        std::vector<uint8_t> bad = good;
        bad[7] = uint8_t(digit);
        EXPECT_FALSE(read_sc55sb(bank, bad.data(), bad.size())) << digit;
    }
    EXPECT_EQ(bank.samples.size(), 1u); // refusals keep what the bank held
}

TEST(SampleBank, ValidationOfZonesAndIds)
{
    auto accepts = [](std::vector<group_record> groups, std::vector<sample_record> samples) {
        sample_bank bank;
        return build_sample_bank(bank, std::move(groups), std::move(samples));
    };
    group_record low = covering_group(1);
    for (int z = 0; z < 16; ++z)
        low.bytes[12 + z] = 126;
    EXPECT_FALSE(accepts({low}, {})); // key 127 uncovered

    // Upper keys 127, 10, ...: every key is in zone 0, the later references are not checked.
    group_record first = covering_group(2, 0x8000);
    first.bytes[13] = 10;
    // Sample references are big-endian words from byte 28, so zone 1's is at 28 + 2 = 30.
    first.bytes[30] = 0x00;
    first.bytes[31] = 0x09; // zone 1 names a missing sample
    EXPECT_TRUE(accepts({first}, {}));

    // A reference with the top bit set needs no sample in the bank; without it, the sample must be
    // there.
    EXPECT_TRUE(accepts({covering_group(3, 0x8005)}, {}));
    EXPECT_FALSE(accepts({covering_group(3, 0x0005)}, {}));
    EXPECT_TRUE(accepts({covering_group(3, 0x0005)}, {sample(5)}));

    EXPECT_FALSE(accepts({covering_group(12), covering_group(12)}, {}));
    EXPECT_FALSE(accepts({covering_group(0xFFFF)}, {}));
    // A group id may have the top bit set, though not be 0xFFFF; a sample id of 0x8000 is refused.
    EXPECT_TRUE(accepts({covering_group(0x8000)}, {}));
    EXPECT_FALSE(accepts({covering_group(1)}, {sample(0x8000)}));
    EXPECT_FALSE(accepts({covering_group(1)}, {sample(4), sample(4)}));
    EXPECT_FALSE(accepts({}, {}));
}

TEST(SampleBank, SortsReadsWritesAndLooksUp)
{
    group_record split = covering_group(9, 0x0002);
    split.bytes[12] = 59; // zone 0 up to key 59 plays sample 1
    split.bytes[28] = 0x00;
    split.bytes[29] = 0x01;
    std::vector<uint8_t> image = sb_image({split, covering_group(4)}, {sample(2, 0x22), sample(1, 0x11)});
    sample_bank bank;
    ASSERT_TRUE(read_sc55sb(bank, image.data(), image.size()));
    EXPECT_EQ(bank.groups[0].id, 4);
    EXPECT_EQ(bank.samples[0].id, 1);

    // Upper keys are inclusive: 59 still falls in zone 0, and 60 moves on to a later zone.
    EXPECT_EQ(find_group_sample(bank, 9, 59), std::optional<uint16_t>(1));
    EXPECT_EQ(find_group_sample(bank, 9, 60), std::optional<uint16_t>(2));
    EXPECT_EQ(find_group_sample(bank, 4, 0), std::optional<uint16_t>(0x8000));
    EXPECT_EQ(find_group_sample(bank, 5, 0), std::nullopt);
    sample_bank low = bank;
    // After sorting, groups[1] is id 9. Zone 0 keeps 59 and the others drop to 100, a gap the
    // builder would refuse, so the copy is edited directly.
    for (int z = 1; z < 16; ++z)
        low.groups[1].bytes[12 + z] = 100;
    EXPECT_EQ(find_group_sample(low, 9, 127), std::nullopt); // above all 16 upper keys

    // Written back sorted, byte for byte the sorted image; one extension byte makes it SB02.
    std::vector<uint8_t> sorted = sb_image({covering_group(4), split}, {sample(1, 0x11), sample(2, 0x22)});
    EXPECT_EQ(write_sc55sb(bank), sorted);
    bank.samples[1].bytes[16] = 1;
    std::vector<uint8_t> v2 = write_sc55sb(bank);
    EXPECT_EQ(std::string(v2.begin(), v2.begin() + 8), "SC55SB02");
    EXPECT_EQ(v2.size(), 12u + 62 * 2 + 20 * 2);
    sample_bank again;
    ASSERT_TRUE(read_sc55sb(again, v2.data(), v2.size()));
    EXPECT_EQ(again.samples[1].bytes[16], 1);
    // A bank without groups gives no bytes, just as the reader refuses a group count of 0.
    EXPECT_TRUE(write_sc55sb(sample_bank{}).empty());
}
