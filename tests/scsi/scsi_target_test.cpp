// SCSI disk and CD-ROM targets driven directly, one bus byte at a time.
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/devices/scsi_target.h"
#include "tests/support/disk_fixture.h"

using namespace testsupport;
using Bytes = std::vector<uint8_t>;

namespace {

// A status of -1 means that no status phase was reached, so a comparison with 0 or 2 fails when
// the target stalls or leaves the bus early.
struct Result {
    int status = -1;
    Bytes data;
};

class ScsiTargetTest : public DiskTest {
protected:
    void SetUp() override
    {
        DiskTest::SetUp();
        target.init(&ops);
    }

    void attach(const std::string &path) { ASSERT_EQ(target.attach(path.c_str()), 0); }

    // One whole command: selection, command bytes, data, status and message.
    Result run(const Bytes &cdb, const Bytes &out = {})
    {
        // The target chooses the phases and this loop follows them, so a refused command that
        // skips its data phase goes straight to status. If the target asks for more output than
        // the caller gave, it gets zeros.
        Result r;
        EXPECT_TRUE(target.select());
        for (uint8_t b : cdb)
            target.writeByte(b);
        size_t sent = 0;
        // The bound of 4,194,304 steps ends the test if the target sticks in one phase. The
        // largest transfer here, 256 * 512 = 131,072 bytes, stays well below it. A busy target
        // matches none of the branches and ends the loop with the status still -1.
        for (int guard = 0; guard < (1 << 22); ++guard) {
            int phase = target.phase();
            if (phase == x68k::ScsiTarget::kDataIn)
                r.data.push_back(target.readByte());
            else if (phase == x68k::ScsiTarget::kDataOut)
                target.writeByte(sent < out.size() ? out[sent++] : 0);
            else if (phase == x68k::ScsiTarget::kStatus)
                r.status = target.readByte();
            else if (phase == x68k::ScsiTarget::kMessageIn) {
                // Message byte 0 is COMMAND COMPLETE. The byte has to be read before messageDone()
                // holds, and the release then frees the bus for the next select().
                EXPECT_EQ(target.readByte(), 0);
                EXPECT_TRUE(target.messageDone());
                target.release();
            } else
                break;
        }
        return r;
    }
    // REQUEST SENSE: {sense key, ASC}.
    std::pair<int, int> sense()
    {
        // This is a command of its own, so it has to follow the failing one directly. A reply of
        // the wrong length gives {-1, -1}, which matches no pair that the tests expect.
        Result r = run({0x03, 0, 0, 0, 18, 0});
        if (r.data.size() != 18)
            return {-1, -1};
        // 0x70 marks a current error in fixed format. Byte 7 counts what follows it: 8 + 10 = 18
        // bytes.
        EXPECT_EQ(r.data[0], 0x70);
        EXPECT_EQ(r.data[7], 0x0A);
        return {r.data[2], r.data[12]};
    }

    x68k::ScsiTarget target;
};

TEST_F(ScsiTargetTest, KindFollowsTheExtension)
{
    struct Case {
        const char *name;
        bool cdrom;
        int sector;
    } cases[] = {{"x.ISO", true, 2048}, {"x.iso", true, 2048}, {"x.iSo", true, 2048},
                 {"x.iso2", false, 512}, {"x.hds", false, 512}, {"iso", false, 512}};
    // None of these files is created, so attach() has to settle the kind and the sector size from
    // the name. The last entry lacks the dot and therefore counts as a disk.
    for (const Case &c : cases) {
        ASSERT_EQ(target.attach((dir + "/" + c.name).c_str()), 0);
        EXPECT_EQ(target.cdrom(), c.cdrom) << c.name;
        EXPECT_EQ(target.sectorSize(), c.sector) << c.name;
    }
    // A refused path must leave the earlier attachment in place. The check below names the last
    // entry of the table, so a case added after "iso" changes what it must expect.
    std::string tooLong(300, 'a');
    EXPECT_EQ(target.attach(tooLong.c_str()), -1);
    EXPECT_EQ(std::string(target.path()), dir + "/iso"); // unchanged
}

TEST_F(ScsiTargetTest, EmptyPathIsNotSelectable)
{
    // Attaching null succeeds and leaves nothing on this ID: selection fails and the phase stays
    // bus free.
    ASSERT_EQ(target.attach(nullptr), 0);
    EXPECT_FALSE(target.select());
    EXPECT_EQ(target.phase(), x68k::ScsiTarget::kBusFree);
}

TEST_F(ScsiTargetTest, InquiryOfDiskAndCdRom)
{
    attach(makeImage(dir + "/d.hds", 1 << 20));
    // Byte 4 of the command is the allocation length, and it cuts the reply. The fifth reply byte,
    // 0x34, announces 52 more bytes, yet the data ends at the 36 asked for.
    Result disk = run({0x12, 0, 0, 0, 36, 0});
    EXPECT_EQ(disk.status, 0);
    ASSERT_EQ(disk.data.size(), 36u);
    EXPECT_EQ(Bytes(disk.data.begin(), disk.data.begin() + 5), (Bytes{0x00, 0x00, 0x05, 0x01, 0x34}));
    EXPECT_EQ(std::string(disk.data.begin() + 8, disk.data.begin() + 36), " SEAGATE          ST225N1.00");

    attach(makeImage(dir + "/c.iso", 2048 * 10));
    // An allocation larger than the reply does not pad it: 255 are allowed and 56 arrive.
    Result cd = run({0x12, 0, 0, 0, 255, 0});
    ASSERT_EQ(cd.data.size(), 56u);
    EXPECT_EQ(Bytes(cd.data.begin(), cd.data.begin() + 5), (Bytes{0x05, 0x80, 0x05, 0x02, 0x20}));
    EXPECT_EQ(std::string(cd.data.begin() + 8, cd.data.begin() + 36), "Sony    CDU-76S         1.0 ");
    EXPECT_EQ(Bytes(cd.data.begin() + 36, cd.data.end()), Bytes(20, 0));

    // With a zero allocation there is no data phase, and the command still ends with good status.
    Result none = run({0x12, 0, 0, 0, 0, 0});
    EXPECT_EQ(none.status, 0);
    EXPECT_TRUE(none.data.empty());
}

TEST_F(ScsiTargetTest, CapacityAndModeSense)
{
    // READ CAPACITY gives the last block address, not the count: 1,048,576 / 512 = 2,048 blocks,
    // so 0x7FF, followed by the block size 0x200.
    attach(makeImage(dir + "/d.hds", 1 << 20));
    EXPECT_EQ(run({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}).data,
              (Bytes{0x00, 0x00, 0x07, 0xFF, 0x00, 0x00, 0x02, 0x00}));
    EXPECT_EQ(run({0x1A, 0, 0, 0, 12, 0}).data,
              (Bytes{0x0B, 0, 0, 8, 0, 0x00, 0x07, 0xFF, 0, 0x00, 0x02, 0x00}));
    EXPECT_EQ(run({0x1A, 0, 0, 0, 4, 0}).data.size(), 4u);

    // 300 sectors of 2,048 bytes make the last address 299, or 0x12B. In the mode-sense header
    // below, 0x80 is the write-protect bit, which the disk leaves clear.
    attach(makeImage(dir + "/c.iso", 2048 * 300));
    EXPECT_EQ(run({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}).data,
              (Bytes{0x00, 0x00, 0x01, 0x2B, 0x00, 0x00, 0x08, 0x00}));
    EXPECT_EQ(run({0x1A, 0, 0, 0, 12, 0}).data,
              (Bytes{0x0B, 0, 0x80, 8, 0, 0x00, 0x01, 0x2B, 0, 0x00, 0x08, 0x00}));
}

TEST_F(ScsiTargetTest, ReadSixAndTen)
{
    // 300 sectors leave room for the 256-sector read, and for an address above 0xFF in the
    // ten-byte form: 0x120 is 288, and 288 + 3 still fits.
    std::string img = makeImage(dir + "/d.hds", 300 * 512, 4);
    attach(img);
    Result r6 = run({0x08, 0, 0, 5, 2, 0});
    EXPECT_EQ(r6.status, 0);
    EXPECT_EQ(r6.data, readAt(img, 5 * 512, 1024));
    Result all = run({0x08, 0, 0, 0, 0, 0}); // count 0: 256 sectors
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.data, readAt(img, 0, 256 * 512));
    Result r10 = run({0x28, 0, 0, 0, 1, 0x20, 0, 0, 3, 0});
    EXPECT_EQ(r10.status, 0);
    EXPECT_EQ(r10.data, readAt(img, 0x120 * 512, 3 * 512));
    // In the ten-byte form a count of 0 means no sectors at all, unlike the six-byte form above,
    // so sharing one count decoder between the two would break one of them.
    Result none = run({0x28, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(none.status, 0);
    EXPECT_TRUE(none.data.empty());
}

TEST_F(ScsiTargetTest, WriteSixAndTen)
{
    std::string img = makeImage(dir + "/d.hds", 64 * 512);
    attach(img);
    Bytes a(512, 0xA5), b(1024);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = uint8_t(i * 3);
    EXPECT_EQ(run({0x0A, 0, 0, 7, 1, 0}, a).status, 0);
    // Sectors 62 and 63 are the last two of the 64. A write that ends exactly at the end of the
    // image has to pass the range check without making the file longer.
    EXPECT_EQ(run({0x2A, 0, 0, 0, 0, 62, 0, 0, 2, 0}, b).status, 0);
    EXPECT_EQ(readAt(img, 7 * 512, 512), a);
    EXPECT_EQ(readAt(img, 62 * 512, 1024), b);
    EXPECT_EQ(fileSize(img), 64 * 512);
}

TEST_F(ScsiTargetTest, WritesOutsideTheImageAreRefused)
{
    std::string img = makeImage(dir + "/d.hds", 64 * 512);
    attach(img);
    // The first case starts inside the image but ends at 63 + 2 = 65, past the 64 sectors. In the
    // wrapping cases 0xFFFFFFFF + 2 is 1 in 32 bits, which would look like a valid end, so the sum
    // needs a wider type.
    struct Case {
        const char *what;
        Bytes cdb;
    } cases[] = {
        {"write(6) across the end", {0x0A, 0, 0, 63, 2, 0}},
        {"write(10) past the end", {0x2A, 0, 0, 0, 0, 64, 0, 0, 1, 0}},
        {"write(10) whose address wraps", {0x2A, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 2, 0}},
        {"read(10) whose address wraps", {0x28, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 2, 0}},
    };
    for (const Case &c : cases) {
        // Status 2 is CHECK CONDITION, and 05/21 is an illegal request with the block address out
        // of range. The size check catches a write that extends the file in spite of the refusal.
        EXPECT_EQ(run(c.cdb, Bytes(1024, 0xEE)).status, 2) << c.what;
        EXPECT_EQ(sense(), std::make_pair(0x05, 0x21)) << c.what;
        EXPECT_EQ(fileSize(img), 64 * 512) << c.what;
    }
}

TEST_F(ScsiTargetTest, ImagesOfNineGibibytes)
{
    int64_t size = (int64_t(9) << 30) + 512 * 3;
    std::string img = makeSparse(dir + "/big.hds", size);
    attach(img);
    // The size gives 18,874,371 sectors, so the last address is 0x1200002. That needs more than 24
    // bits, and its byte offset needs more than 32.
    uint32_t last = uint32_t(size / 512 - 1);
    EXPECT_EQ(run({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}).data,
              (Bytes{uint8_t(last >> 24), uint8_t(last >> 16), uint8_t(last >> 8), uint8_t(last), 0, 0, 2, 0}));
    // The block address is 0x900000. A byte offset cut to 32 bits would put the data at 0.5 GiB,
    // and the direct read of the file below would not find it.
    uint32_t lba = uint32_t((int64_t(9) << 29) / 512); // 4.5 GiB
    Bytes data(512);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i ^ 0xC3);
    EXPECT_EQ(run({0x2A, 0, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8), uint8_t(lba), 0, 0, 1, 0}, data).status, 0);
    EXPECT_EQ(readAt(img, int64_t(lba) * 512, 512), data);
    Result back = run({0x28, 0, uint8_t(last >> 24), uint8_t(last >> 16), uint8_t(last >> 8), uint8_t(last), 0, 0, 1, 0});
    EXPECT_EQ(back.status, 0);
    EXPECT_EQ(back.data, Bytes(512, 0));
    EXPECT_EQ(fileSize(img), size);
    // the mode-sense block count has three bytes: it saturates
    Result mode = run({0x1A, 0, 0, 0, 12, 0});
    EXPECT_EQ(mode.status, 0);
    ASSERT_EQ(mode.data.size(), 12u);
    // Cutting 0x1200002 to its low 24 bits would give 0x200002, a much smaller disk.
    EXPECT_EQ(Bytes(mode.data.begin() + 5, mode.data.begin() + 8), (Bytes{0xFF, 0xFF, 0xFF}));
}

TEST_F(ScsiTargetTest, UnopenableImageIsNotReady)
{
    attach(dir + "/missing.hds");
    // 02/3A is "not ready, medium not present". These commands need the image, so each of them
    // reports it without a data phase, although attaching the missing file succeeded.
    for (Bytes cdb : {Bytes{0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Bytes{0x00, 0, 0, 0, 0, 0},
                      Bytes{0x08, 0, 0, 0, 1, 0}, Bytes{0x1A, 0, 0, 0, 12, 0}}) {
        Result r = run(cdb);
        EXPECT_EQ(r.status, 2) << int(cdb[0]);
        EXPECT_TRUE(r.data.empty()) << int(cdb[0]);
        EXPECT_EQ(sense(), std::make_pair(0x02, 0x3A)) << int(cdb[0]);
    }
    EXPECT_EQ(run({0x12, 0, 0, 0, 36, 0}).status, 0); // the drive itself still answers
    // 100 / 512 rounds down to 0 sectors, so there is no last block to report and the image counts
    // as absent.
    attach(makeImage(dir + "/tiny.hds", 100));          // not one whole sector
    EXPECT_EQ(run({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}).status, 2);
    EXPECT_EQ(sense(), std::make_pair(0x02, 0x3A));
}

TEST_F(ScsiTargetTest, CheckConditionsAndSense)
{
    attach(makeImage(dir + "/c.iso", 2048 * 16));
    // A write to the CD-ROM is refused as 07/27, data protect and write protected.
    EXPECT_EQ(run({0x0A, 0, 0, 0, 1, 0}, Bytes(2048)).status, 2);
    // The full reply is read here instead of through sense(), and reading it clears the stored
    // condition: the sense() call that follows finds 0/0.
    Result s = run({0x03, 0, 0, 0, 18, 0});
    ASSERT_EQ(s.data.size(), 18u);
    EXPECT_EQ(Bytes(s.data.begin(), s.data.begin() + 3), (Bytes{0x70, 0x00, 0x07}));
    EXPECT_EQ(s.data[12], 0x27);
    EXPECT_EQ(sense(), std::make_pair(0, 0));

    // The image has blocks 0 to 15, so address 16 is the first one outside. The logical unit sits
    // in the top three bits of byte 1: 0x20 >> 5 is 1.
    struct Case {
        const char *what;
        Bytes cdb;
        int key, asc;
    } cases[] = {
        {"opcode above 5Fh", {0x60, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x05, 0x20},
        {"unknown opcode", {0x05, 0, 0, 0, 0, 0}, 0x05, 0x20},
        {"logical unit 1", {0x00, 0x20, 0, 0, 0, 0}, 0x05, 0x25},
        {"read beyond the end", {0x08, 0, 0, 16, 1, 0}, 0x05, 0x21},
        {"TOC of track 2", {0x43, 0, 0, 0, 0, 0, 2, 0, 100, 0}, 0x05, 0x24},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(run(c.cdb).status, 2) << c.what;
        EXPECT_EQ(sense(), std::make_pair(c.key, c.asc)) << c.what;
    }
    // INQUIRY is the exception for a foreign logical unit: it succeeds and says 0x7F, no device
    // there, where TEST UNIT READY fails with 05/25.
    Result lun = run({0x12, 0x20, 0, 0, 255, 0});
    EXPECT_EQ(lun.status, 0);
    Bytes want(36, 0);
    want[0] = 0x7F;
    EXPECT_EQ(lun.data, want);

    // For REQUEST SENSE a zero allocation means four bytes, unlike INQUIRY, where it means none.
    const Bytes sense4 = run({0x03, 0, 0, 0, 0, 0}).data;
    EXPECT_EQ(sense4.size(), 4u);
    for (int op : {0x00, 0x01, 0x04, 0x0B, 0x16, 0x17, 0x1B, 0x1D, 0x1E})
        EXPECT_EQ(run({uint8_t(op), 0, 0, 0, 0, 0}).status, 0) << op;
}

TEST_F(ScsiTargetTest, TableOfContents)
{
    // 2,048,000 / 2,048 is 1,000 sectors. Times carry a lead of 150 frames at 75 per second, so
    // block 0 is 00:02:00 and the lead-out is 1,150 frames, or 15 seconds and 25 frames (0x0F,
    // 0x19). The length 0x12 is 2 header bytes plus two descriptors of 8.
    attach(makeImage(dir + "/c.iso", 2048000));
    Result msf = run({0x43, 0x02, 0, 0, 0, 0, 0, 0, 100, 0});
    EXPECT_EQ(msf.data, (Bytes{0x00, 0x12, 0x01, 0x01,                          //
                               0x00, 0x14, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00,  // track 1 at 00:02:00
                               0x00, 0x14, 0xAA, 0x00, 0x00, 0x00, 0x0F, 0x19})); // lead-out 00:15:25
    Result lba = run({0x43, 0x00, 0, 0, 0, 0, 1, 0, 100, 0});
    EXPECT_EQ(lba.data, (Bytes{0x00, 0x12, 0x01, 0x01,                          //
                               0x00, 0x14, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,  //
                               0x00, 0x14, 0xAA, 0x00, 0x00, 0x00, 0x03, 0xE8}));
    // Starting at 0xAA leaves one descriptor, so the length falls to 2 + 8 = 0x0A.
    Result leadOut = run({0x43, 0x00, 0, 0, 0, 0, 0xAA, 0, 100, 0});
    EXPECT_EQ(leadOut.data, (Bytes{0x00, 0x0A, 0x01, 0x01, 0x00, 0x14, 0xAA, 0x00, 0x00, 0x00, 0x03, 0xE8}));
    EXPECT_EQ(run({0x43, 0x02, 0, 0, 0, 0, 0, 0, 6, 0}).data.size(), 6u);

    attach(makeImage(dir + "/d.hds", 2048000));
    EXPECT_EQ(run({0x43, 0, 0, 0, 0, 0, 0, 0, 100, 0}).status, 2);
    EXPECT_EQ(sense(), std::make_pair(0x05, 0x24));
}

TEST_F(ScsiTargetTest, ModeSelectChangesTheCdRomSectorSize)
{
    std::string img = makeImage(dir + "/c.iso", 2048 * 8, 6);
    attach(img);
    // A four-byte header announces an eight-byte block descriptor, whose last three bytes are the
    // block length, here 0x000200. Changing params[10] alone gives 1,024 with 0x04 and 2,048 with
    // 0x08.
    Bytes params{0, 0, 0, 8, 0, 0, 0, 0, 0, 0x00, 0x02, 0x00};
    EXPECT_EQ(run({0x15, 0, 0, 0, 12, 0}, params).status, 0);
    EXPECT_EQ(target.sectorSize(), 512);
    // The same 16,384 bytes are now 32 blocks, so the last address is 0x1F. Addresses scale too:
    // block 3 starts at byte 1,536.
    EXPECT_EQ(run({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}).data,
              (Bytes{0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x02, 0x00}));
    EXPECT_EQ(run({0x08, 0, 0, 3, 1, 0}).data, readAt(img, 3 * 512, 512));
    params[10] = 0x04; // 1,024 is not a size it takes
    // A length that is not taken still gives good status, so the sector size has to be checked
    // separately.
    EXPECT_EQ(run({0x15, 0, 0, 0, 12, 0}, params).status, 0);
    EXPECT_EQ(target.sectorSize(), 512);
    EXPECT_EQ(run({0x15, 0, 0, 0, 0, 0}).status, 0);

    attach(makeImage(dir + "/d.hds", 512 * 8));
    params[10] = 0x08;
    EXPECT_EQ(run({0x15, 0, 0, 0, 12, 0}, params).status, 0);
    EXPECT_EQ(target.sectorSize(), 512); // disks keep 512
}

TEST_F(ScsiTargetTest, ImageThatShrinksDuringACommand)
{
    std::string img = makeImage(dir + "/d.hds", 16 * 512);
    attach(img);
    // read: the second sector has gone when its turn comes
    ASSERT_TRUE(target.select());
    // Sectors 14 and 15 exist when the command is accepted. The cut to 15 sectors then removes the
    // second, so the failure comes from the read itself and not from the range check.
    for (uint8_t b : {0x08, 0, 0, 14, 2, 0})
        target.writeByte(b);
    ASSERT_EQ(target.phase(), x68k::ScsiTarget::kDataIn);
    ASSERT_EQ(truncate(img.c_str(), 15 * 512), 0);
    for (int i = 0; i < 512; ++i)
        target.readByte();
    EXPECT_EQ(target.phase(), x68k::ScsiTarget::kStatus);
    EXPECT_EQ(target.readByte(), 0x02);
    // This takes the message byte, and the release then frees the bus by hand as run() would,
    // because sense() has to select the target again.
    target.readByte();
    target.release();
    EXPECT_EQ(sense(), std::make_pair(0x03, 0x11));

    // write: a sector past the new end is refused rather than appended
    ASSERT_TRUE(target.select());
    // The image now has 15 sectors, so 13 + 2 just fits. The first sector is written before the
    // file is cut to 14, and the second then has no place.
    for (uint8_t b : {0x0A, 0, 0, 13, 2, 0})
        target.writeByte(b);
    for (int i = 0; i < 512; ++i)
        target.writeByte(0x11);
    ASSERT_EQ(target.phase(), x68k::ScsiTarget::kDataOut);
    ASSERT_EQ(truncate(img.c_str(), 14 * 512), 0);
    for (int i = 0; i < 512; ++i)
        target.writeByte(0x22);
    EXPECT_EQ(target.phase(), x68k::ScsiTarget::kStatus);
    EXPECT_EQ(target.readByte(), 0x02);
    target.readByte();
    target.release();
    // 03/0C is a medium error on writing. The sector that went before it stays in the file, as the
    // last check shows.
    EXPECT_EQ(sense(), std::make_pair(0x03, 0x0C));
    EXPECT_EQ(fileSize(img), 14 * 512);
    EXPECT_EQ(readAt(img, 13 * 512, 512), Bytes(512, 0x11));
}

TEST_F(ScsiTargetTest, BusyMediumWaitsUntilAsked)
{
    std::string img = makeImage(dir + "/d.hds", 16 * 512, 8);
    attach(img);
    gate().ready = false;
    ASSERT_TRUE(target.select());
    for (uint8_t b : {0x08, 0, 0, 2, 2, 0})
        target.writeByte(b);
    EXPECT_EQ(target.phase(), x68k::ScsiTarget::kBusy);
    // Asking again changes nothing while the medium is unready. Once it is ready, the next phase()
    // call moves the command on, with no new command byte.
    EXPECT_EQ(target.phase(), x68k::ScsiTarget::kBusy);
    gate().ready = true;
    // Byte 1,536 is where sector 3 starts, so sector 2 can be delivered while the second sector of
    // the same command has to wait.
    gate().notReadyFrom = 3 * 512;
    EXPECT_EQ(target.phase(), x68k::ScsiTarget::kDataIn);
    Bytes got;
    while (target.phase() == x68k::ScsiTarget::kDataIn)
        got.push_back(target.readByte());
    // Leaving data-in here does not mean the command is over: the target is busy between two
    // sectors, and the second loop appends the rest to the same buffer.
    EXPECT_EQ(got.size(), 512u);
    EXPECT_EQ(target.rawPhase(), x68k::ScsiTarget::kBusy);
    EXPECT_EQ(gate().lastOffset, 3u * 512);
    gate().notReadyFrom = ~uint64_t(0);
    while (target.phase() == x68k::ScsiTarget::kDataIn)
        got.push_back(target.readByte());
    EXPECT_EQ(got, readAt(img, 2 * 512, 1024));
    EXPECT_EQ(target.phase(), x68k::ScsiTarget::kStatus);
}

} // namespace
