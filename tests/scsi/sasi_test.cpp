// The SASI interface through its registers and its DMA side, over real image files.
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/devices/dmac.h"
#include "machine/devices/sasi.h"
#include "tests/support/disk_fixture.h"
#include "tests/support/event_runner.h"

using namespace testsupport;

namespace {

// Drives the SASI controller as a guest would: select a target, send six command bytes, move data
// by DMA or register reads, then take the status and message bytes. The fixture wires the
// controller to an event table, a DMA controller and an array of image paths, and records its
// interrupt level. Results are checked against the image files themselves, read directly from the
// host. A command has to be taken to bus free before the next selection, which endOfCommand does.
// Event time is in picoseconds, so a millisecond is 10^9.
constexpr uint64_t kMs = 1000000000ull;

// The controller is given the paths array itself at set-up, so a test can fill slots afterwards.
// Each target owns two neighbouring slots, one per unit: slot = target * 2 + unit.
class SasiTest : public DiskTest {
protected:
    void SetUp() override
    {
        DiskTest::SetUp();
        sasi.init(&events, &ops, &dmac, x68k::Signal{&SasiTest::irqSignal, this}, paths);
    }

    // The signal is a plain function with a context pointer, so the fixture passes itself as t.
    static void irqSignal(void *t, int level) { static_cast<SasiTest *>(t)->irq = level; }

    // A slot holds 300 bytes, so the path may have at most 299 characters before its terminator.
    void setPath(int unit, const std::string &path) { std::strcpy(paths[unit], path.c_str()); }
    void write(uint32_t index, uint8_t v) { sasi.writeWord(index, v, 0x00FF); }
    // The values expected below show the bits: 0x01 request, 0x02 busy, 0x04 transfer towards the
    // host, 0x08 command or status rather than data. Data in is thus 0x07, data out 0x03 and the
    // status phase 0x0F.
    uint8_t statusReg() { return uint8_t(sasi.readWord(1, 0x00FF)); }
    // Reading this register takes the byte from the bus and can move the phase on, so it must not
    // be read just to look.
    uint8_t data() { return uint8_t(sasi.readWord(0, 0x00FF)); }

    // Selects the target by its bit and sends the command bytes.
    void command(uint8_t targetBit, std::vector<uint8_t> bytes)
    {
        // Register 3 puts the target's bit on the bus; the write to register 1 ends the selection,
        // and only then does the target ask for command bytes.
        write(3, targetBit);
        write(1, 0);
        for (uint8_t b : bytes)
            write(0, b);
    }
    // Stops at the first negative answer, so n is an upper limit and the result's size shows how
    // much the target really offered.
    std::vector<uint8_t> dmaIn(int n)
    {
        std::vector<uint8_t> out;
        for (int i = 0; i < n; ++i) {
            int b = sasi.dmaRead();
            if (b < 0)
                break;
            out.push_back(uint8_t(b));
        }
        return out;
    }
    // Reads the status and message bytes; returns the status byte.
    int endOfCommand()
    {
        // -1 matches no status byte, so a command that has not finished fails the caller's
        // comparison.
        if (sasi.phase() != x68k::Sasi::kStatus)
            return -1;
        uint8_t status = data();
        EXPECT_EQ(sasi.phase(), x68k::Sasi::kMessage);
        EXPECT_EQ(data(), 0);
        EXPECT_EQ(sasi.phase(), x68k::Sasi::kBusFree);
        return status;
    }
    std::vector<uint8_t> sector(const std::string &path, int lba, int count = 1)
    {
        return readAt(path, int64_t(lba) * 256, 256 * count);
    }

    x68k::EventTable events;
    x68k::Dmac dmac;
    char paths[16][300] = {};
    x68k::Sasi sasi;
    // Starts at neither level, so a test that sees 0 knows the controller has driven the line.
    int irq = -1;
};

TEST_F(SasiTest, SelectionNeedsAnImageOnTheTarget)
{
    setPath(0, makeImage(dir + "/a.hdf", 64 * 256));
    write(3, 0);
    EXPECT_EQ(statusReg(), 0x00);
    write(3, 1 << 3); // target 3: slots 6 and 7 empty
    EXPECT_EQ(statusReg(), 0x00);
    write(3, 0x01);
    EXPECT_EQ(statusReg(), 0x02);
    write(1, 0);
    EXPECT_EQ(statusReg(), 0x0B);
}

TEST_F(SasiTest, ReadTwoSectorsThroughDma)
{
    std::string img = makeImage(dir + "/a.hdf", 64 * 256, 5);
    setPath(0, img);
    // Read two sectors from LBA 3. The 600 bytes asked for below exceed the 512 on offer, which
    // shows that the transfer ends by itself.
    command(0x01, {0x08, 0x00, 0x00, 0x03, 0x02, 0x00});
    EXPECT_EQ(statusReg(), 0x07);
    EXPECT_TRUE(sasi.dmaRequest());
    EXPECT_EQ(irq, 0);
    EXPECT_EQ(dmaIn(600), sector(img, 3, 2));
    EXPECT_FALSE(sasi.dmaRequest());
    // The interrupt marks the status phase: it is low while data moves, rises after the last byte
    // and falls once status and message are read.
    EXPECT_EQ(irq, 1);
    EXPECT_EQ(statusReg(), 0x0F);
    EXPECT_EQ(endOfCommand(), 0);
    EXPECT_EQ(irq, 0);
    EXPECT_EQ(data(), 0x00); // bus free
    EXPECT_EQ(statusReg(), 0x00);
}

TEST_F(SasiTest, ReadByProgrammedIoFromSecondUnit)
{
    setPath(0, makeImage(dir + "/a.hdf", 16 * 256, 1));
    std::string b = makeImage(dir + "/b.hdf", 16 * 256, 2);
    setPath(1, b);
    // The top three bits of the second byte are the logical unit, so 0x20 picks unit 1 and slot 1.
    command(0x01, {0x08, 0x20, 0x00, 0x07, 0x01, 0x00}); // unit 1, LBA 7
    std::vector<uint8_t> got;
    while (sasi.phase() == x68k::Sasi::kDataIn)
        got.push_back(data());
    EXPECT_EQ(got, sector(b, 7));
    EXPECT_EQ(endOfCommand(), 0);
}

TEST_F(SasiTest, ReadsBeyondTheEndFailAtOnce)
{
    // One byte short of 256 sectors. A count of 0 means 256, which needs 65,536 bytes; sector 254
    // ends at 65,280 and still fits.
    setPath(0, makeImage(dir + "/a.hdf", 65535));
    command(0x01, {0x08, 0x00, 0x00, 0x00, 0x00, 0x00}); // 256 sectors
    EXPECT_EQ(endOfCommand(), 2);
    command(0x01, {0x08, 0x00, 0x00, 0xFF, 0x01, 0x00}); // sector 255 lies past 65,535 bytes
    EXPECT_EQ(endOfCommand(), 2);
    command(0x01, {0x08, 0x00, 0x00, 0xFE, 0x01, 0x00});
    EXPECT_EQ(dmaIn(256).size(), 256u);
    EXPECT_EQ(endOfCommand(), 0);
}

TEST_F(SasiTest, WriteStoresSectorsInPlace)
{
    std::string img = makeImage(dir + "/a.hdf", 32 * 256);
    setPath(0, img);
    command(0x01, {0x0A, 0x00, 0x00, 0x04, 0x02, 0x00});
    EXPECT_EQ(statusReg(), 0x03);
    std::vector<uint8_t> bytes(512);
    // The period of 251 does not divide 256, so the two sectors differ (they start with 255 and
    // 250) and a swapped or repeated one shows.
    for (int i = 0; i < 512; ++i)
        bytes[size_t(i)] = uint8_t(255 - i % 251);
    for (uint8_t b : bytes)
        ASSERT_TRUE(sasi.dmaWrite(b));
    EXPECT_FALSE(sasi.dmaWrite(0)); // status phase takes no data
    EXPECT_EQ(endOfCommand(), 0);
    EXPECT_EQ(sector(img, 4, 2), bytes);
    EXPECT_EQ(fileSize(img), 32 * 256);
}

TEST_F(SasiTest, WritesAndFormatsNeverGrowTheImage)
{
    std::string img = makeImage(dir + "/a.hdf", 40 * 256);
    setPath(0, img);
    // The image has 40 sectors. The write at 39 for two sectors and the format of 33 sectors from
    // 8 would both need 41. Each case must reach the status phase without asking for data.
    struct Case {
        const char *what;
        std::vector<uint8_t> cdb;
    } cases[] = {
        {"write across the end", {0x0A, 0x00, 0x00, 0x27, 0x02, 0x00}},
        {"write past the end", {0x0A, 0x00, 0x00, 0x40, 0x01, 0x00}},
        {"format unit reaching past the end", {0x04, 0x00, 0x00, 0x08, 0x00, 0x00}},
        {"format track past the end", {0x06, 0x00, 0x01, 0x00, 0x00, 0x00}},
    };
    for (const Case &c : cases) {
        command(0x01, c.cdb);
        EXPECT_EQ(endOfCommand(), 2) << c.what;
        EXPECT_EQ(fileSize(img), 40 * 256) << c.what;
    }
}

TEST_F(SasiTest, WriteToAnImageThatShrankIsRefused)
{
    std::string img = makeImage(dir + "/a.hdf", 16 * 256);
    setPath(0, img);
    command(0x01, {0x0A, 0x00, 0x00, 0x0E, 0x02, 0x00});
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(sasi.dmaWrite(0x33));
    // Cuts the file between the two sectors: 14 still fits, 15 now starts at the end. The second
    // sector's bytes are accepted, but storing it fails because the size is checked again by then.
    ASSERT_EQ(truncate(img.c_str(), 15 * 256), 0);
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(sasi.dmaWrite(0x44));
    EXPECT_EQ(endOfCommand(), 2);
    EXPECT_EQ(fileSize(img), 15 * 256);
    EXPECT_EQ(sector(img, 14), std::vector<uint8_t>(256, 0x33));
}

TEST_F(SasiTest, FormatZeroesThirtyThreeSectors)
{
    std::string img = makeImage(dir + "/a.hdf", 64 * 256, 9);
    setPath(0, img);
    // Formatting from LBA 10 covers sectors 10 to 42, so these are the neighbours on either side
    // that must survive.
    std::vector<uint8_t> before9 = sector(img, 9), before43 = sector(img, 43);
    command(0x01, {0x04, 0x00, 0x00, 0x0A, 0x00, 0x00});
    EXPECT_EQ(endOfCommand(), 0);
    EXPECT_EQ(sector(img, 10, 33), std::vector<uint8_t>(33 * 256, 0));
    EXPECT_EQ(sector(img, 9), before9);
    EXPECT_EQ(sector(img, 43), before43);
    EXPECT_EQ(fileSize(img), 64 * 256);
}

// With two slots per target, logical unit 2 of target 0 would work out as slot 2, which is target
// 1's first disk. The unit has to be refused before a slot is chosen.
TEST_F(SasiTest, LogicalUnitsAboveOneAreNotTheNextTargetsDisks)
{
    std::string other = makeImage(dir + "/t1.hdf", 16 * 256);
    setPath(0, makeImage(dir + "/t0.hdf", 16 * 256));
    setPath(2, other); // target 1, unit 0
    for (uint8_t op : {uint8_t(0x00), uint8_t(0x08), uint8_t(0x0A)}) {
        command(0x01, {op, 0x40, 0x00, 0x00, 0x01, 0x00}); // target 0, logical unit 2
        EXPECT_EQ(endOfCommand(), 2) << int(op);
    }
    EXPECT_EQ(fileSize(other), 16 * 256);
    command(0x02, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}); // target 1 itself
    EXPECT_EQ(endOfCommand(), 0);
}

TEST_F(SasiTest, RequestSenseAndParameterBlock)
{
    setPath(0, makeImage(dir + "/a.hdf", 16 * 256));
    command(0x01, {0x03, 0x00, 0x00, 0x02, 0x00, 0x00});
    EXPECT_EQ(dmaIn(10), (std::vector<uint8_t>{0x01, 0x00}));
    EXPECT_EQ(endOfCommand(), 0);
    // A length of 0 yields four sense bytes, while the 2 above yielded exactly two.
    command(0x01, {0x03, 0x00, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(dmaIn(10), (std::vector<uint8_t>{0x01, 0x00, 0x00, 0x00}));
    EXPECT_EQ(endOfCommand(), 0);
    // This command takes ten parameter bytes from the host before it gives its status.
    command(0x01, {0xC2, 0x00, 0x00, 0x00, 0x00, 0x00});
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(sasi.dmaWrite(uint8_t(i))) << i;
    EXPECT_EQ(endOfCommand(), 0);
    command(0x01, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00}); // rezero
    EXPECT_EQ(endOfCommand(), 0);
    command(0x01, {0x1B, 0x00, 0x00, 0x00, 0x00, 0x00}); // not a SASI command
    EXPECT_EQ(endOfCommand(), 2);
}

TEST_F(SasiTest, BusyMediumIsRetriedEveryMillisecond)
{
    std::string img = makeImage(dir + "/a.hdf", 16 * 256, 3);
    setPath(0, img);
    gate().ready = false;
    command(0x01, {0x08, 0x00, 0x00, 0x01, 0x02, 0x00});
    EXPECT_EQ(sasi.phase(), x68k::Sasi::kBusy);
    EXPECT_EQ(statusReg(), 0x02);
    // Taken after the status read, because that read also asks the host; the timer alone must
    // account for the one further question.
    int asked = gate().asked;
    runFor(events, kMs);
    EXPECT_EQ(gate().asked, asked + 1);
    EXPECT_EQ(sasi.phase(), x68k::Sasi::kBusy);
    gate().ready = true;
    // Sector 1 covers bytes 256 to 511 and is ready; sector 2 starts at 512 and is not. Readiness
    // is asked sector by sector, so the transfer pauses in the middle and DMA requests stop.
    gate().notReadyFrom = 2 * 256; // the second sector is still on its way
    runFor(events, kMs);
    EXPECT_EQ(sasi.phase(), x68k::Sasi::kDataIn);
    std::vector<uint8_t> got = dmaIn(256);
    EXPECT_EQ(sasi.phase(), x68k::Sasi::kBusy);
    EXPECT_FALSE(sasi.dmaRequest());
    EXPECT_EQ(gate().lastOffset, 2u * 256);
    EXPECT_EQ(gate().lastLength, 256u);
    gate().notReadyFrom = ~uint64_t(0);
    EXPECT_EQ(statusReg(), 0x07); // the status read asks again
    std::vector<uint8_t> second = dmaIn(256);
    got.insert(got.end(), second.begin(), second.end());
    EXPECT_EQ(got, sector(img, 1, 2));
    EXPECT_EQ(endOfCommand(), 0);
    // No retry may stay scheduled once the command is over.
    EXPECT_FALSE(events.armed(0));
}

TEST_F(SasiTest, ImagesOfFourGibibytesHaveTheirFullSize)
{
    // 4 GiB is 2^32, which becomes 0 in 32 bits, and then every read would seem to lie past the
    // end. The file is sparse, so it takes little disk space.
    std::string img = makeSparse(dir + "/big.hdf", int64_t(4) << 30);
    std::vector<uint8_t> marker(256);
    for (int i = 0; i < 256; ++i)
        marker[size_t(i)] = uint8_t(i ^ 0x5A);
    writeAt(img, int64_t(0x1FFFFF) * 256, marker);
    setPath(0, img);
    // The address has 21 bits, the top five in the second byte, so this sector ends at 512 MiB.
    command(0x01, {0x08, 0x1F, 0xFF, 0xFF, 0x01, 0x00}); // the highest SASI address
    EXPECT_EQ(dmaIn(256), marker);
    EXPECT_EQ(endOfCommand(), 0);
}

TEST_F(SasiTest, ResetReturnsToBusFree)
{
    setPath(0, makeImage(dir + "/a.hdf", 16 * 256));
    command(0x01, {0x08, 0x00, 0x00, 0x00, 0x01, 0x00});
    ASSERT_TRUE(sasi.dmaRequest());
    // Resetting in the middle of data in drops the transfer with no status phase and no interrupt.
    sasi.reset();
    EXPECT_EQ(statusReg(), 0x00);
    EXPECT_FALSE(sasi.dmaRequest());
    EXPECT_EQ(irq, 0);
}

} // namespace
