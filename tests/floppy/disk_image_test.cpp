/*
 * Checks how x68k::DiskImage reads raw, DIM and D88 floppy images, using files that fdtest builds
 * in memory. Most expectations sit in the table from cases(): FixtureTable builds each file,
 * parses it under the given path, and compares either the refusal text or the sector counts,
 * offsets and data. The path matters because its extension takes part in choosing the format. The
 * remaining tests cover the complete raw layout, the deleted mark, damaged files, and layouts that
 * do not fit the image.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "machine/media/disk_image.h"
#include "tests/floppy/images.h"

namespace {

using fdtest::Bytes;
using x68k::DiskImage;

// One sector to look up and verify: track, c, h, r and n are the search keys, the rest is what the
// record must hold. track and patternTrack differ when the image places a stored track elsewhere,
// as with D88 media 40h, where entry 1 becomes track 2.
struct SectorCheck {
    int track;
    uint8_t c, h, r, n;
    uint16_t size;
    int patternTrack;   // the pattern the builder wrote (track number, or D88 table entry)
    int64_t offset;     // expected data offset in the file, -1 when not checked
};

// One file and its expected outcome. failure is looked at only when ok is false; writeProtected,
// counts and sectors only when it is true.
struct Case {
    const char *name;
    std::function<Bytes()> make;
    const char *path;
    bool ok;
    const char *failure; // part of the refusal text
    bool writeProtected;
    std::vector<std::pair<int, int>> counts; // track, sector count
    std::vector<SectorCheck> sectors;
};

// Two tracks with unequal sectors, where each size is 128 shifted left by N, for example 128 << 3
// = 1024. The last sector has 128 bytes, and the truncation cases depend on it: cutting 10 bytes
// ends the file inside its data, cutting 128 + 8 inside its 16-byte header. Changing the sector
// order here would move those cuts.
fdtest::D88Spec mixedD88()
{
    fdtest::D88Spec s;
    s.writeProtect = true;
    s.tracks = {{0, {{0, 0, 1, 1, 256}, {0, 0, 2, 2, 512}, {0, 0, 3, 3, 1024, true}}},
                {3, {{1, 1, 1, 3, 1024}, {1, 1, 2, 0, 128}}}};
    return s;
}

// One track of sixteen 256-byte sectors whose stored count is chosen by the caller. The value 4096
// used below is 0x1000, which is 16 with its two bytes swapped.
fdtest::D88Spec sixteenD88(int countField)
{
    fdtest::D88Spec s;
    fdtest::D88Track t{0, {}, countField};
    for (int r = 1; r <= 16; ++r)
        t.sectors.push_back({0, 0, uint8_t(r), 1, 256});
    s.tracks = {t};
    return s;
}

const std::vector<Case> &cases()
{
    // Offsets are written as sums that follow the layout. Raw tracks take 8 * 1024 = 8192 bytes.
    // DIM has a 256-byte header and then just the tracks present, so track 5 of a file with tracks
    // 0 and 5 starts at 256 + 8192. In DIM type 1, track 0 begins with R 1 and goes on at R 11,
    // while track 1 starts at R 10. D88 data starts after the 688-byte header and a 16-byte header
    // per sector, so the second sector's data in mixedD88() is at 688 + 16 + 256 + 16 = 976.
    static const std::vector<Case> table = {
        {"raw 2HD", [] { return fdtest::raw2hd(); }, "a/disk.xdf", true, "", false,
         {{0, 8}, {1, 8}, {153, 8}, {154, 0}, {167, 0}},
         {{0, 0, 0, 1, 3, 1024, 0, 0}, {1, 0, 1, 8, 3, 1024, 1, 8192 + 7 * 1024}, {153, 76, 1, 8, 3, 1024, 153, 1261568 - 1024}}},
        {"raw 2HD one byte short", [] { return fdtest::raw2hd(1261567); }, "a/disk.xdf", false, "1,261,568", false, {}, {}},
        {"raw 2HD with a tail", [] { return fdtest::raw2hd(1261568 + 4096); }, "disk.hdm", true, "", false,
         {{153, 8}}, {{153, 76, 1, 8, 3, 1024, 153, 1261568 - 1024}}},
        {"empty file", [] { return Bytes{}; }, "disk.xdf", false, "empty", false, {}, {}},
        {"file above the size limit", [] { return Bytes(DiskImage::kMaxBytes + 1, 0); }, "disk.xdf", false, "larger", false, {}, {}},
        {"DIM type 1 with the header text", [] { return fdtest::dim({1, {0, 1}, true}); }, "b/game.dim", true, "", false,
         {{0, 9}, {1, 9}, {2, 0}},
         {{0, 0, 0, 1, 3, 1024, 0, 256}, {0, 0, 0, 11, 3, 1024, 0, 256 + 1024}, {0, 0, 0, 18, 3, 1024, 0, 256 + 8 * 1024},
          {1, 0, 1, 10, 3, 1024, 1, 256 + 9216}, {1, 0, 1, 18, 3, 1024, 1, 256 + 9216 + 8 * 1024}}},
        {"DIM type 0 without the header text, upper-case extension", [] { return fdtest::dim({0, {0, 5}, false}); },
         "GAME.DIM", true, "", false, {{0, 8}, {5, 8}, {1, 0}},
         {{5, 2, 1, 1, 3, 1024, 5, 256 + 8192}}},
        {"DIM type 11h", [] { return fdtest::dim({0x11, {2}, false}); }, "x.dim", true, "", false, {{2, 26}},
         {{2, 1, 0, 26, 1, 256, 2, 256 + 25 * 256}}},
        {"DIM by its header text under another extension", [] { return fdtest::dim({2, {0}, true}); }, "game.img", true, "",
         false, {{0, 15}}, {{0, 0, 0, 15, 2, 512, 0, 256 + 14 * 512}}},
        {"header text under a D88 extension reads as D88", [] { return fdtest::dim({2, {0}, true}); }, "game.d88", false,
         "D88", false, {}, {}},
        {"DIM truncated inside its last sector", [] { Bytes b = fdtest::dim({0, {0, 1}, true}); b.pop_back(); return b; },
         "t.dim", false, "DIM track passes the end", false, {}, {}},
        {"DIM shorter than its header", [] { return Bytes(200, 0); }, "t.dim", false, "256-byte header", false, {}, {}},
        {"D88 with mixed sector sizes and write protect", [] { return fdtest::d88(mixedD88()); }, "m.d88", true, "", true,
         {{0, 3}, {3, 2}, {1, 0}},
         {{0, 0, 0, 1, 1, 256, 0, 688 + 16}, {0, 0, 0, 2, 2, 512, 0, 688 + 16 + 256 + 16},
          {0, 0, 0, 3, 3, 1024, 0, 688 + 16 + 256 + 16 + 512 + 16}, {3, 1, 1, 2, 0, 128, 3, -1}}},
        {"D88 media 40h spaces its tracks", [] {
             // Media 40h doubles the track number: entry 1 is found at track 2 and track 1 stays
             // empty.
             fdtest::D88Spec s;
             s.mediaType = 0x40;
             s.tracks = {{0, {{0, 0, 1, 1, 256}}}, {1, {{1, 0, 1, 1, 256}}}};
             return fdtest::d88(s);
         }, "m.88d", true, "", false, {{0, 1}, {1, 0}, {2, 1}}, {{2, 1, 0, 1, 1, 256, 1, -1}}},
        {"D88 count 4096 reads as 16", [] { return fdtest::d88(sixteenD88(4096)); }, "m.d8u", true, "", false, {{0, 16}},
         {{0, 0, 0, 16, 1, 256, 0, -1}}},
        {"D88 truncated inside sector data", [] { Bytes b = fdtest::d88(mixedD88()); b.resize(b.size() - 10); return b; },
         "m.d88", false, "data passes the end", false, {}, {}},
        {"D88 truncated inside a sector header", [] { Bytes b = fdtest::d88(mixedD88()); b.resize(b.size() - 128 - 8); return b; },
         "m.d88", false, "header passes the end", false, {}, {}},
        {"D88 track offset past the end", [] {
             Bytes b = fdtest::d88(mixedD88());
             uint32_t at = uint32_t(b.size());
             // The track table starts at byte 32 with 4 bytes per entry. Entry 7 is not used by
             // mixedD88(), and an offset equal to the file size is the first one that must be
             // refused.
             std::memcpy(b.data() + 32 + 4 * 7, &at, 4);
             return b;
         }, "m.d88", false, "offset lies past the end", false, {}, {}},
        {"D88 shorter than its header", [] { return Bytes(687, 0); }, "m.d88", false, "688-byte header", false, {}, {}},
        {"D88 with 33 sectors on a track", [] {
             fdtest::D88Spec s = sixteenD88(-1);
             // Seventeen more sectors on top of sixteen make 33, one over the limit of 32.
             for (int r = 17; r <= 33; ++r)
                 s.tracks[0].sectors.push_back({0, 0, uint8_t(r), 1, 256});
             return fdtest::d88(s);
         }, "m.d88", false, "more than 32", false, {}, {}},
        {"D88 with a huge sector count", [] {
             fdtest::D88Spec s;
             // The count is refused for its own size, before the reader runs off the end of a file
             // with one real sector.
             s.tracks = {{0, {{0, 0, 1, 1, 256}}, 0xFFFF}};
             return fdtest::d88(s);
         }, "m.d88", false, "more than 32", false, {}, {}},
        {"D88 count beyond the sectors present", [] {
             fdtest::D88Spec s;
             // A count of 5 is within the limit, so the refusal has to come from looking for a
             // third header where the file already ends.
             s.tracks = {{0, {{0, 0, 1, 1, 256}, {0, 0, 2, 1, 256}}, 5}};
             return fdtest::d88(s);
         }, "m.d88", false, "header passes the end", false, {}, {}},
        {"D88 huge data size", [] {
             fdtest::D88Spec s;
             s.tracks = {{0, {{0, 0, 1, 1, 256}}}};
             Bytes b = fdtest::d88(s);
             // Bytes 14 and 15 of a sector header hold its data size. The value becomes 65535,
             // while 256 bytes follow the header.
             b[688 + 14] = 0xFF, b[688 + 15] = 0xFF;
             return b;
         }, "m.d88", false, "data passes the end", false, {}, {}},
        {"D88 media 40h mapping past track 167", [] {
             fdtest::D88Spec s;
             s.mediaType = 0x40;
             // Doubling gives 84 * 2 = 168, the first number past the last track.
             s.tracks = {{84, {{0, 0, 1, 1, 256}}}};
             return fdtest::d88(s);
         }, "m.d88", false, "beyond track 167", false, {}, {}},
    };
    return table;
}

class DiskImageParse : public ::testing::Test {
protected:
    std::unique_ptr<DiskImage> image = std::make_unique<DiskImage>();
};

TEST_F(DiskImageParse, FixtureTable)
{
    // All cases share one image, so a refused file often follows an accepted one. The checks for
    // an empty image below therefore also show that a failed parse leaves no sectors of the
    // previous file.
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        Bytes file = c.make();
        bool ok = image->parse(file.data(), file.size(), c.path);
        // A wrong verdict ends the whole table here, since the checks that follow depend on it.
        ASSERT_EQ(ok, c.ok) << image->failure();
        if (!ok) {
            EXPECT_NE(std::string(image->failure()).find(c.failure), std::string::npos) << image->failure();
            EXPECT_TRUE(image->empty());
            for (int t = 0; t < DiskImage::kTracks; ++t)
                ASSERT_EQ(image->sectorCount(t), 0);
            continue;
        }
        EXPECT_EQ(image->size(), file.size());
        EXPECT_EQ(image->writeProtected, c.writeProtected);
        for (auto [track, count] : c.counts)
            EXPECT_EQ(image->sectorCount(track), count) << "track " << track;
        for (const SectorCheck &s : c.sectors) {
            const x68k::SectorRecord *rec = image->findSector(s.track, s.c, s.h, s.r, s.n);
            ASSERT_NE(rec, nullptr) << "track " << s.track << " R " << int(s.r);
            EXPECT_EQ(rec->size, s.size);
            // Offset 0 is a valid expectation, the first sector of a raw image, so -1 marks the
            // unchecked ones.
            if (s.offset >= 0) {
                EXPECT_EQ(int64_t(rec->offset), s.offset) << "R " << int(s.r);
            }
            const uint8_t *data = image->sectorData(*rec);
            // The pattern depends on track, R and byte position, so data taken from a neighbouring
            // sector is noticed even if the record's size is right.
            for (int i = 0; i < s.size; ++i)
                ASSERT_EQ(data[i], fdtest::patternByte(s.patternTrack, s.r, i)) << "R " << int(s.r) << " byte " << i;
        }
    }
}

TEST_F(DiskImageParse, RawTwoHdHasEveryTrackOfEightSectors)
{
    Bytes file = fdtest::raw2hd();
    ASSERT_TRUE(image->parse(file.data(), file.size(), "disk.xdf"));
    int total = 0;
    for (int t = 0; t < 154; ++t) {
        ASSERT_EQ(image->sectorCount(t), 8);
        for (int i = 0; i < 8; ++i) {
            const x68k::SectorRecord &r = image->record(t, i);
            EXPECT_EQ(r.c, t / 2);
            EXPECT_EQ(r.h, t % 2);
            EXPECT_EQ(r.r, i + 1);
            // Tracks lie in order with the two heads alternating. The last sector, t = 153 and i =
            // 7, gives 1253376 + 7168 = 1260544, which is 1024 below the file size.
            EXPECT_EQ(r.offset, uint32_t(t * 8192 + i * 1024));
            ++total;
        }
    }
    EXPECT_EQ(total, 1232);
    // Valid tracks end at 167, so 168 has to give null instead of reading past the table.
    EXPECT_EQ(image->findSector(168, 0, 0, 1, 3), nullptr);
    EXPECT_EQ(image->findSector(0, 0, 0, 1, 2), nullptr); // N must match too
}

TEST_F(DiskImageParse, DeletedMarkIsKept)
{
    Bytes file = fdtest::d88(mixedD88());
    ASSERT_TRUE(image->parse(file.data(), file.size(), "m.d88"));
    EXPECT_EQ(image->findSector(0, 0, 0, 3, 3)->deleted, 1);
    EXPECT_EQ(image->findSector(0, 0, 0, 1, 1)->deleted, 0);
}

// Every truncation and random corruption of the small fixtures either is refused or yields
// sectors that lie inside the file.
TEST_F(DiskImageParse, TruncatedAndCorruptedFilesStayInBounds)
{
    // The fixed seed produces the same damaged files in each run, so a failure can be repeated.
    std::mt19937 rng(68000);
    struct Source { Bytes file; const char *path; };
    const Source sources[] = {{fdtest::d88(mixedD88()), "m.d88"}, {fdtest::d88(sixteenD88(4096)), "s.d88"},
                              {fdtest::dim({1, {0, 1, 2}, true}), "g.dim"}, {fdtest::dim({0x11, {0, 3}, false}), "g.dim"}};
    auto checkBounds = [&](const Bytes &b, const char *path) {
        // A refusal is a good outcome here; just the accepted files have sectors to check.
        if (!image->parse(b.data(), b.size(), path))
            return;
        for (int t = 0; t < DiskImage::kTracks; ++t)
            for (int i = 0; i < image->sectorCount(t); ++i) {
                const x68k::SectorRecord &r = image->record(t, i);
                // The sum is formed in 64 bits so that a corrupted offset close to 2^32 cannot
                // wrap round to a small number and pass.
                ASSERT_LE(uint64_t(r.offset) + r.size, b.size());
            }
    };
    for (const Source &s : sources) {
        // The step grows with the length: up to 16 bytes each length is tried, at 1600 bytes the
        // step is 101. Short files, which end inside the headers, are covered most densely.
        for (size_t cut = 0; cut < s.file.size(); cut += 1 + cut / 16)
            checkBounds(Bytes(s.file.begin(), s.file.begin() + long(cut)), s.path);
        for (int round = 0; round < 300; ++round) {
            Bytes b = s.file;
            // Damage stays within the first 1024 bytes, where the DIM header, the D88 track table
            // and the first D88 sector header lie. Random bytes over the whole file would mostly
            // hit sector data, which has no effect on the bounds.
            size_t headerEnd = std::min<size_t>(b.size(), 1024);
            for (int k = 0; k < 6; ++k)
                b[rng() % headerEnd] = uint8_t(rng());
            checkBounds(b, s.path);
        }
    }
}

TEST(DiskImageUniform, RefusesLayoutsThatDoNotFit)
{
    auto image = std::make_unique<DiskImage>();
    // The temporary file lives until the end of this statement, long enough for parse(). The image
    // must be loaded first because the last layout below is measured against its size.
    ASSERT_TRUE(image->parse(fdtest::raw2hd().data(), 1261568, "d.xdf"));
    EXPECT_FALSE(image->buildUniform(33, 1, 1));    // over 32 records on a track
    EXPECT_FALSE(image->buildUniform(8, 3, 85));    // beyond 84 cylinders
    // 9 sectors of 1024 bytes on 77 cylinders with two heads need 1419264 bytes, more than the
    // 1261568 in the file.
    EXPECT_FALSE(image->buildUniform(9, 3, 77));    // larger than the file
    image->clear();
    EXPECT_EQ(image->sectorCount(0), 0);
    EXPECT_TRUE(image->empty());
    EXPECT_FALSE(image->addSector(0, 0, 0, 1, 3, 0, 1024, 0)); // nothing fits an empty image
}

} // namespace
