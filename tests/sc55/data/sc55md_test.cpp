/*
 * Checks the container that joins an instrument table, a lookup block, numbered sections, an
 * optional second instrument table and a sample bank. The first tests patch bytes of fixture
 * images and see whether the header check or the full reader takes them. The last one writes a
 * container from separate parts, reads it back and compares them; the writer picks the version
 * from the sections and tables it is given.
 */
#include <gtest/gtest.h>

#include "modules/sc55/data/sound_data.h"
#include "tests/sc55/data/data_fixtures.h"

using namespace sc55;
using namespace sc55_test;

namespace {

std::vector<uint8_t> minimal_bank() { return sb_image({covering_group(5)}, {}); }

// Each image gets a new holder, so no result depends on an earlier read.
bool reads(const std::vector<uint8_t> &image)
{
    std::unique_ptr<native_sound_data> holder;
    return read_sc55md(holder, image.data(), image.size());
}

} // namespace

TEST(Sc55md, HeaderVersionsAndSizes)
{
    std::vector<uint8_t> v01 = md_image(1, instrument_block(224), minimal_bank());
    // 8 header bytes + 224 * 216 of instruments + 4,096 of lookup + a 74-byte bank = 52,562.
    ASSERT_EQ(v01.size(), 52562u); // the smallest image that reads
    EXPECT_TRUE(reads(v01));
    // One byte less than 52,488 + 12, where a bank's header would end.
    std::vector<uint8_t> short_image(52499, 0);
    std::memcpy(short_image.data(), "SC55MD01", 8);
    EXPECT_FALSE(check_sc55md_header(short_image.data(), short_image.size()).valid);

    // A version of 0 marks digits that must be refused.
    struct Digits {
        char a, b;
        int version;
    } digits[] = {{'0', '0', 0}, {'1', '6', 0}, {'1', 'A', 0}, {'0', '9', 9}, {'1', '0', 10}, {'1', '5', 15}};
    // The body stays zero: the header check needs only the leading text and a sufficient size.
    std::vector<uint8_t> big(200000, 0);
    std::memcpy(big.data(), "SC55MD", 6);
    for (const Digits &d : digits) {
        big[6] = uint8_t(d.a);
        big[7] = uint8_t(d.b);
        Sc55mdHeader h = check_sc55md_header(big.data(), big.size());
        EXPECT_EQ(h.valid, d.version != 0) << d.a << d.b;
        EXPECT_EQ(h.valid ? h.version : 0, d.version);
    }
    big[6] = '1';
    big[7] = '5';
    Sc55mdHeader h15 = check_sc55md_header(big.data(), big.size());
    // The second table takes 162 * 216 = 34,992 bytes, so the bank starts at 116,492 + 34,992 =
    // 151,484. Version 14 has no such table and both offsets coincide.
    EXPECT_EQ(h15.second_offset, 116492u);
    EXPECT_EQ(h15.bank_offset, 151484u);
    big[7] = '4';
    Sc55mdHeader h14 = check_sc55md_header(big.data(), big.size());
    EXPECT_EQ(h14.second_offset, 116492u);
    EXPECT_EQ(h14.bank_offset, 116492u);
}

TEST(Sc55md, ReadRefusals)
{
    std::vector<uint8_t> v10 = md_image(10, instrument_block(224), minimal_bank());
    EXPECT_TRUE(reads(v10));
    std::vector<uint8_t> trailing = v10;
    trailing.push_back(0);
    EXPECT_FALSE(reads(trailing));
    std::vector<uint8_t> overclaim = v10;
    // The bank starts at 106,635; its byte 11 is the low byte of the sample count.
    overclaim[106635 + 11] = 2; // two sample records claimed, none present
    EXPECT_FALSE(reads(overclaim));

    // A present partial must name a group of the bank, in either instrument block.
    EXPECT_TRUE(reads(md_image(1, instrument_block(224, 5), minimal_bank())));
    EXPECT_FALSE(reads(md_image(1, instrument_block(224, 6), minimal_bank())));
    EXPECT_FALSE(reads(md_image(15, instrument_block(224), minimal_bank(), instrument_block(162, 6))));
    EXPECT_TRUE(reads(md_image(15, instrument_block(224), minimal_bank(), instrument_block(162, 5))));
    std::vector<uint8_t> unprintable = md_image(1, instrument_block(224), minimal_bank());
    // Byte 11 of the last of 224 records; one such character fails the whole read.
    unprintable[8 + 223 * 216 + 11] = 0x7F;
    EXPECT_FALSE(reads(unprintable));
}

TEST(Sc55md, SectionsReadBigEndianAtOddOffsets)
{
    std::vector<uint8_t> v06 = md_image(6, instrument_block(224), minimal_bank());
    v06[66057] = 0x12; // section 6 starts at an odd offset
    v06[66058] = 0x34;
    v06[52488] = 0xAB; // section 2, first word
    v06[52489] = 0xCD;
    std::unique_ptr<native_sound_data> d;
    ASSERT_TRUE(read_sc55md(d, v06.data(), v06.size()));
    EXPECT_EQ(d->s6.portamento_rate[0], 0x1234);
    EXPECT_EQ(d->s2.envelope_time[0], 0xABCD);
    // Version 6 carries sections 2 to 6 and no later ones.
    for (int n = 2; n <= 14; ++n)
        EXPECT_EQ(d->present(n), n <= 6) << n;
    EXPECT_EQ(d->instrument(223), &d->instruments.records[223]);
    EXPECT_EQ(d->instrument(224), nullptr); // no second table below version 15
}

TEST(Sc55md, WriterRefusalsDigitsAndRoundTrip)
{
    std::vector<uint8_t> instruments = instrument_block(224, 5), second = instrument_block(162, 5);
    uint8_t lookup[kLookupBlockSize];
    for (int i = 0; i < kLookupBlockSize; ++i)
        lookup[i] = uint8_t(i * 7);
    sample_bank bank;
    ASSERT_TRUE(build_sample_bank(bank, {covering_group(5, 0x0001)}, {sample(1, 0x5A)}));
    std::unique_ptr<native_sound_data> tables = makeSoundData();
    // Each section starts at a different byte value, so two swapped sections would fail the
    // comparison below.
    for (int n = 2; n <= 14; ++n)
        for (int i = 0; i < kSectionLayouts[n - 2].size; ++i)
            tables->sectionData(n)[i] = uint8_t(n * 31 + i);
    const uint8_t *all[13], *none[13] = {};
    for (int n = 2; n <= 14; ++n)
        all[n - 2] = tables->sectionData(n);

    // Slot k holds section k + 2.
    const uint8_t *gap[13] = {};
    gap[3] = all[3]; // section 5 without section 4
    EXPECT_TRUE(write_sc55md(instruments.data(), 224 * 216, lookup, bank, gap, nullptr, 0).empty());
    // Table sizes must be exact: this is one byte under 224 * 216, and 34,991 below is one under
    // 162 * 216.
    EXPECT_TRUE(write_sc55md(instruments.data(), 48383, lookup, bank, none, nullptr, 0).empty());
    EXPECT_TRUE(write_sc55md(instruments.data(), 48384, lookup, bank, all, second.data(), 34991).empty());
    const uint8_t *to13[13];
    std::copy(all, all + 13, to13);
    // Slot 12 is section 14, without which a second table is refused.
    to13[12] = nullptr;
    EXPECT_TRUE(write_sc55md(instruments.data(), 48384, lookup, bank, to13, second.data(), 34992).empty());
    EXPECT_TRUE(write_sc55md(instruments.data(), 48384, lookup, sample_bank{}, none, nullptr, 0).empty());

    const uint8_t *to12[13] = {};
    // Eleven entries give sections 2 to 12, hence version 12.
    std::copy(all, all + 11, to12);
    std::vector<uint8_t> v12 = write_sc55md(instruments.data(), 48384, lookup, bank, to12, nullptr, 0);
    EXPECT_EQ(std::string(v12.begin(), v12.begin() + 8), "SC55MD12");
    std::vector<uint8_t> v15 = write_sc55md(instruments.data(), 48384, lookup, bank, all, second.data(), 34992);
    EXPECT_EQ(std::string(v15.begin(), v15.begin() + 8), "SC55MD15");

    std::unique_ptr<native_sound_data> back;
    ASSERT_TRUE(read_sc55md(back, v15.data(), v15.size()));
    EXPECT_EQ(std::memcmp(back->lookup, lookup, sizeof lookup), 0);
    for (int n = 2; n <= 14; ++n)
        EXPECT_EQ(std::memcmp(back->sectionData(n), all[n - 2], size_t(kSectionLayouts[n - 2].size)), 0) << n;
    EXPECT_EQ(write_sc55sb(back->bank), write_sc55sb(bank));
    instrument_table parsed;
    ASSERT_TRUE(parse_instrument_table(parsed, instruments.data(), instruments.size(), 0, 224));
    EXPECT_EQ(std::memcmp(back->instruments.records[10].partial[0], parsed.records[10].partial[0], 111), 0);
    ASSERT_TRUE(back->second);
    // Numbering runs on into the second table: 385 - 224 = 161 is its last record, and 386 is past
    // the end.
    EXPECT_EQ(back->instrument(385), &back->second->records[161]);
    EXPECT_EQ(back->instrument(386), nullptr);
}
