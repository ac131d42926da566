/*
 * Checks the ZIP reader against archives built in memory by make_zip(). Reading takes two steps:
 * zip_list_members() finds the end record and turns the directory into entries, then zip_extract()
 * sends one entry's data to a sink. The helpers below run the first step or both, and the tests
 * compare the bytes, names or refusals that result. Damaged archives are made either by declaring
 * false values to the builder or by changing bytes at positions worked out from the end of the
 * archive.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tests/ui_roms/zip_builder.h"
#include "ui/zip_reader.h"

using namespace zipfix;

namespace {

// Gathers the output over as many writes as the reader makes. It accepts each one, so a failed
// extraction in these tests comes from the archive and not from the sink.
class CollectSink final : public ui::ZipSink {
public:
    Bytes bytes;
    bool write(const std::uint8_t* p, std::size_t n) override {
        bytes.insert(bytes.end(), p, p + n);
        return true;
    }
};

// 8 MiB, above the 3 MiB member used below and far under the 3 GiB that two damaged archives
// declare.
constexpr std::uint64_t kLimit = 8u << 20;

// Runs the listing step alone, for tests that must show an archive is refused before any data is
// extracted.
bool list(const Bytes& zip, std::vector<ui::ZipEntry>& entries, std::uint64_t limit = kLimit) {
    ui::MemoryZipSource source(zip.data(), zip.size());
    return ui::zip_list_members(source, limit, entries);
}

// Lists and extracts every member; false at the first failure.
bool read_all(const Bytes& zip, std::vector<Bytes>* out = nullptr) {
    ui::MemoryZipSource source(zip.data(), zip.size());
    std::vector<ui::ZipEntry> entries;
    if (!ui::zip_list_members(source, kLimit, entries)) return false;
    for (const auto& e : entries) {
        CollectSink sink;
        if (!ui::zip_extract(source, e, sink)) return false;
        // Results are added in entry order. After a failure, the members already read stay in
        // `out`.
        if (out) out->push_back(sink.bytes);
    }
    return true;
}

} // namespace

TEST(ZipCrc32, KnownValuesAndRunningForm) {
    EXPECT_EQ(ui::zip_crc32(0, "", 0), 0u);
    EXPECT_EQ(ui::zip_crc32(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(ui::zip_crc32(0, "a", 1), 0xE8B7BE43u);
    const Bytes data = pattern(100000, 7);
    const std::uint32_t whole = ui::zip_crc32(0, data.data(), data.size());
    // The CRC of the first 12345 bytes becomes the start value for the rest, and the result must
    // equal the CRC of the whole in one call.
    const std::uint32_t part = ui::zip_crc32(0, data.data(), 12345);
    EXPECT_EQ(ui::zip_crc32(part, data.data() + 12345, data.size() - 12345), whole);
    // zlib serves as an independent reference for the reader's own CRC.
    EXPECT_EQ(whole, ::crc32(0, data.data(), static_cast<uInt>(data.size())));
}

TEST(ZipReader, StoredAndDeflatedMembersComeBackWhole) {
    const Bytes small = pattern(1000, 2);
    const Bytes big = pattern(3u << 20, 3);  // more than one read and one output buffer
    // The two empty members differ: the stored one has no payload, while the deflated one still
    // has a short stream that must end properly.
    const Bytes zip = make_zip({{"one.bin", small, 0}, {"dir/two.bin", big, 8}, {"empty.bin", {}, 0},
                                {"empty2.bin", {}, 8}});
    std::vector<ui::ZipEntry> entries;
    ASSERT_TRUE(list(zip, entries));
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[1].base_name, "two.bin");
    std::vector<Bytes> out;
    ASSERT_TRUE(read_all(zip, &out));
    EXPECT_EQ(out[0], small);
    EXPECT_EQ(out[1], big);
    EXPECT_TRUE(out[2].empty());
    EXPECT_TRUE(out[3].empty());
}

TEST(ZipReader, BaseNamesAndSkippedEntries) {
    const Bytes d = pattern(10);
    // Both slash and backslash separate folders, and just the last part is kept, so "../x" becomes
    // "x" and no path leads out of the target folder. Folder entries, names starting with a dot
    // and anything under __MACOSX at any depth are left out.
    const Bytes zip = make_zip({{"a/b/ROM.BIN", d}, {"../x", d}, {"..\\..\\evil.bin", d},
                                {"folder/", {}}, {".hidden", d}, {"sub/.DS_Store", d},
                                {"__MACOSX/a/ROM.BIN", d}, {"x/__MACOSX/y.bin", d}, {"/abs.bin", d}});
    std::vector<ui::ZipEntry> entries;
    ASSERT_TRUE(list(zip, entries));
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.base_name);
    EXPECT_EQ(names, (std::vector<std::string>{"ROM.BIN", "x", "evil.bin", "abs.bin"}));

    // When the skipping leaves no member, the listing itself fails.
    EXPECT_FALSE(list(make_zip({{"__MACOSX/ROM.BIN", d}, {".x", d}, {"dir/", {}}}), entries));
}

TEST(ZipReader, EndRecordWithinTheLongestComment) {
    const Bytes d = pattern(50);
    std::vector<ui::ZipEntry> entries;
    // 65535 is the longest comment a 16-bit length can declare, so the search back from the end
    // must reach that far.
    EXPECT_TRUE(list(make_zip({{"a.bin", d}}, 65535), entries));
    // 65,536 bytes after the end record put it out of reach.
    EXPECT_FALSE(list(make_zip({{"a.bin", d}}, 65536), entries));
}

TEST(ZipReader, DamagedArchivesAreRefused) {
    const Bytes d = pattern(5000, 4);
    const Bytes good = make_zip({{"a.bin", d, 8}});
    // The undamaged archive must read back first, or the refusals below would prove nothing.
    ASSERT_TRUE(read_all(good));

    // Both helpers take the archive by value, so `good` stays intact for the cases that follow.
    auto spoil = [](Bytes z, std::size_t at, std::uint8_t v) { z[at] = v; return z; };
    auto cut = [](Bytes z, std::size_t n) { z.erase(z.end() - static_cast<std::ptrdiff_t>(n), z.end()); return z; };
    // The end record has 22 bytes and the central record 46 plus the five-letter name, so counting
    // back from the end gives the record's start whatever the compressed size.
    const std::size_t dir_at = good.size() - 22 - 46 - 5;  // central record of "a.bin"

    // The local header takes 30 bytes and the name 5, so data starts at 35 and position 40 lies
    // inside it. Cutting 1000 bytes there also leaves the directory offset 1000 too high. Declared
    // sizes of 4999 and 5001 miss the real 5000 by one on either side. The NUL name is given its
    // length of 7, as a plain literal would stop after "a".
    struct Case {
        const char* what;
        Bytes zip;
    } cases[] = {
        {"wrong CRC (stored)", make_zip({{"a.bin", d, 0, 0x12345678u}})},
        {"wrong CRC (deflated)", make_zip({{"a.bin", d, 8, 0x12345678u}})},
        {"truncated tail", cut(good, 10)},
        {"truncated data", [&] { Bytes z = make_zip({{"a.bin", d, 0}}); z.erase(z.begin() + 40, z.begin() + 1040); return z; }()},
        {"declares 3 GiB stored", make_zip({{"a.bin", d, 0, std::nullopt, 0xC0000000u, 0xC0000000u}})},
        {"declares 3 GiB deflated", make_zip({{"a.bin", d, 8, std::nullopt, 0xC0000000u}})},
        {"ZIP64 sizes", make_zip({{"a.bin", d, 0, std::nullopt, 0xFFFFFFFFu, 0xFFFFFFFFu}})},
        {"unknown method", make_zip({{"a.bin", d, 12}})},
        {"stored sizes differ", make_zip({{"a.bin", d, 0, std::nullopt, 4000}})},
        {"deflated declared short", make_zip({{"a.bin", d, 8, std::nullopt, 4999}})},
        {"deflated declared long", make_zip({{"a.bin", d, 8, std::nullopt, 5001}})},
        {"bad central signature", spoil(good, dir_at, 0)},
        {"bad local signature", spoil(good, 0, 0)},
        {"no records", make_zip({})},
        {"deflate data spoiled", spoil(good, 40, good[40] ^ 0xFF)},
        {"name with NUL", make_zip({{std::string("a\0b.bin", 7), d}})},
    };
    // read_all() runs both steps, so a case passes whether the listing or the extraction refuses
    // it.
    for (const auto& c : cases) EXPECT_FALSE(read_all(c.zip)) << c.what;
}

TEST(ZipReader, DirectoryOutsideTheArchiveIsRefused) {
    Bytes z = make_zip({{"a.bin", pattern(100)}});
    // Central directory offset pointing past the end record.
    const std::size_t end = z.size() - 22;
    // Bytes 16 to 19 of the end record hold the directory offset. It was 30 + 5 + 100 = 135; with
    // the lowest and highest byte changed it becomes 0x7F0000F0.
    z[end + 16] = 0xF0;
    z[end + 19] = 0x7F;
    std::vector<ui::ZipEntry> entries;
    EXPECT_FALSE(list(z, entries));
    // Local header offset far beyond the file (64-bit sums must not wrap).
    Bytes y = make_zip({{"a.bin", pattern(100)}});
    const std::size_t rec = y.size() - 22 - 46 - 5;
    // The offset becomes 0xFFFFFFF0. Adding the 30-byte header in 32 bits would wrap to 14, a
    // position inside the archive, and the range test would pass wrongly.
    y[rec + 42] = 0xF0; y[rec + 43] = 0xFF; y[rec + 44] = 0xFF; y[rec + 45] = 0xFF;
    EXPECT_FALSE(list(y, entries));
}

// The limit is inclusive and is compared with the declared uncompressed size: 2048 bytes fit a
// limit of 2048 but not 2047. Only the listing runs here, so the refusal comes without inflating
// anything.
TEST(ZipReader, MemberLargerThanTheFolderLimitIsRefusedBeforeInflating) {
    const Bytes zip = make_zip({{"a.bin", pattern(2048), 8}});
    std::vector<ui::ZipEntry> entries;
    EXPECT_TRUE(list(zip, entries, 2048));
    EXPECT_FALSE(list(zip, entries, 2047));
}
