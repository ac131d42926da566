/*
 * Checks the floppy controller byte by byte and to the exact simulated time. Each test or table
 * row builds its own rig, so no state passes from one to the next; it inserts images, writes
 * commands through the data register, fires events up to the interrupt or the result phase, and
 * compares result bytes, status and moved data. Results have to be read out before the next
 * command, because a byte written during the result phase is not taken as a command.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/floppy/fdc_rig.h"
#include "tests/floppy/images.h"

namespace {

using fdtest::FdcRig;
using fdtest::kMs;
using fdtest::kUs;
using Bytes = std::vector<uint8_t>;

// The track is cylinder * 2 + head, as in the raw image, so expectedSectors(1, 8, 1) is sector 8
// of cylinder 0, head 1.
Bytes expectedSectors(int track, int firstR, int count)
{
    Bytes b;
    for (int r = firstR; r < firstR + count; ++r)
        for (int i = 0; i < 1024; ++i)
            b.push_back(fdtest::patternByte(track, r, i));
    return b;
}

TEST(FdcSeek, TimingFollowsStepRateAndWaitMode)
{
    struct Row {
        const char *name;
        uint8_t specify1; // SRT in bits 7-4
        int waitMode;
        int from, to;
        uint64_t takes;
    };
    // The step time is 16 ms minus the upper digit of the byte: Ch is 12, which leaves 4 ms, and
    // 40 steps take 160 ms.
    const Row rows[] = {
        {"after reset 16 ms a step", 0x00, 0, 0, 40, 40 * 16 * kMs},
        {"SRT Ch gives 4 ms", 0xC0, 0, 0, 40, 40 * 4 * kMs},
        {"byte-timed mode keeps the delays", 0xC0, 1, 10, 4, 6 * 4 * kMs},
        {"wait mode 2 has no delays", 0x00, 2, 0, 40, 0},
        {"the present cylinder still takes a step", 0x00, 0, 7, 7, 16 * kMs},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        FdcRig rig;
        rig.insertRaw(0);
        rig.fdc.setWaitMode(row.waitMode);
        rig.command({0x03, row.specify1, 0x00});
        // A starting cylinder other than 0 needs a seek of its own. Its interrupt is cleared with
        // 08h and the result read, or runToIrq below would return at once on the old one.
        if (row.from) {
            rig.command({0x0F, 0x00, uint8_t(row.from)});
            ASSERT_TRUE(rig.runToIrq());
            rig.command({0x08});
            rig.results();
        }
        uint64_t start = rig.now();
        rig.command({0x0F, 0x00, uint8_t(row.to)});
        // The busy bit stays set until 08h reports the seek, so it is seen even in wait mode 2,
        // where the seek takes no time.
        EXPECT_EQ(rig.status() & 0x01, 0x01); // drive 0 busy
        ASSERT_TRUE(rig.runToIrq());
        EXPECT_EQ(rig.now() - start, row.takes);
        rig.command({0x08});
        EXPECT_EQ(rig.results(), (Bytes{0x20, uint8_t(row.to)}));
        EXPECT_EQ(rig.status(), 0x80);
    }
}

TEST(FdcSeek, NotReadyAndFailingRecalibrate)
{
    FdcRig rig;
    rig.command({0x0F, 0x01, 0x05}); // empty drive 1
    EXPECT_TRUE(rig.irq);
    rig.command({0x08});
    // 69h is abnormal end (40h), seek end (20h), not ready (08h) and drive 1; the cylinder stays
    // 0.
    EXPECT_EQ(rig.results(), (Bytes{0x69, 0x00}));

    rig.fdc.setForceReady(true);
    rig.command({0x07, 0x02}); // drive 2 never finds track 0
    uint64_t start = rig.now();
    ASSERT_TRUE(rig.runToIrq());
    // The recalibrate gives up after 77 steps of 16 ms, 1232 ms in all. Its 72h has equipment
    // check (10h) where 69h had not ready.
    EXPECT_EQ(rig.now() - start, 77 * 16 * kMs);
    rig.command({0x08});
    EXPECT_EQ(rig.results(), (Bytes{0x72, 0x00}));
}

TEST(FdcSeek, TwoDrivesReportInOrderAndReRaiseTheInterrupt)
{
    FdcRig rig;
    rig.insertRaw(0);
    rig.insertRaw(1);
    rig.command({0x0F, 0x00, 10});
    rig.command({0x0F, 0x01, 20});
    // 80h is ready for a command, and bits 0 and 1 are the two seeking drives. They need 160 ms
    // and 320 ms, so both are done well before 1000 ms.
    EXPECT_EQ(rig.status(), 0x83);
    rig.runTo(1000 * kMs);
    EXPECT_TRUE(rig.irq);
    rig.command({0x08});
    EXPECT_FALSE(rig.irq); // the command byte lowered it
    EXPECT_EQ(rig.data(), 0x20);
    EXPECT_EQ(rig.data(), 10);
    EXPECT_TRUE(rig.irq); // drive 1 still waits
    rig.command({0x08});
    EXPECT_EQ(rig.results(), (Bytes{0x21, 20}));
    EXPECT_FALSE(rig.irq);
    rig.command({0x08});
    EXPECT_EQ(rig.results(), Bytes{0x80});
    EXPECT_FALSE(rig.irq);
}

// One READ DATA run. The result holds ST0, ST1, ST2 and then C, H, R and N; a dmaCount of -1 never
// signals terminal count, so the run goes on to EOT.
struct ReadCase {
    const char *name;
    uint8_t command0;
    uint8_t r, eot;
    uint8_t head;
    int64_t dmaCount;
    Bytes result;
    Bytes data;
};

TEST(FdcRead, SectorRunsEndByEotOrTerminalCount)
{
    // 2148 bytes are two whole sectors and 100 bytes of the third. The result still names R 4, the
    // sector after the one that was cut short.
    Bytes partial = expectedSectors(0, 1, 3);
    partial.resize(2148);
    // Bit 7 of C6h is MT: after sector 8 of head 0 the read goes on with sector 1 of head 1, and
    // the result names head 1, sector 2.
    Bytes headSwitch = expectedSectors(0, 8, 1);
    Bytes h1 = expectedSectors(1, 1, 1);
    headSwitch.insert(headSwitch.end(), h1.begin(), h1.end());
    const ReadCase cases[] = {
        {"EOT without terminal count", 0x46, 1, 8, 0, -1, {0x40, 0x80, 0x00, 0, 0, 8, 3}, expectedSectors(0, 1, 8)},
        {"terminal count during sector 3", 0x46, 1, 8, 0, 2 * 1024 + 100, {0x00, 0x00, 0x00, 0, 0, 4, 3},
         partial},
        {"terminal count on the last sector", 0x46, 7, 8, 0, 2048, {0x00, 0x00, 0x00, 1, 0, 1, 3}, expectedSectors(0, 7, 2)},
        {"MT continues on head 1", 0xC6, 8, 8, 0, 2048, {0x04, 0x00, 0x00, 0, 1, 2, 3}, headSwitch},
        {"MT from head 1 ends the cylinder", 0xC6, 8, 8, 1, -1, {0x44, 0x80, 0x00, 0, 0, 1, 3}, expectedSectors(1, 8, 1)},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.name);
        FdcRig rig;
        rig.insertRaw(0);
        rig.dma.count = c.dmaCount;
        rig.command({c.command0, uint8_t(c.head << 2), 0, c.head, c.r, 3, c.eot, 27, 255});
        ASSERT_TRUE(rig.runToResult());
        EXPECT_TRUE(rig.irq);
        // D0h is ready (80h), a byte for the host (40h) and command in progress (10h).
        EXPECT_EQ(rig.status(), 0xD0);
        EXPECT_EQ(rig.results(), c.result);
        EXPECT_FALSE(rig.irq);
        EXPECT_EQ(rig.status(), 0x80);
        EXPECT_EQ(rig.dma.memory.size(), c.data.size());
        EXPECT_TRUE(rig.dma.memory == c.data);
        EXPECT_TRUE(rig.fdc.takeReadActivity());
        EXPECT_FALSE(rig.fdc.takeReadActivity());
    }
}

TEST(FdcRead, ByteTimedModeMovesOneBytePer16Microseconds)
{
    FdcRig rig;
    rig.insertRaw(0);
    rig.fdc.setWaitMode(1);
    uint64_t start = rig.now();
    rig.command({0x46, 0x00, 0, 0, 1, 3, 1, 27, 255});
    rig.runTo(start + 100 * 16 * kUs);
    EXPECT_EQ(rig.dma.memory.size(), 100u);
    ASSERT_TRUE(rig.runToResult());
    EXPECT_EQ(rig.now() - start, 1024 * 16 * kUs);
    EXPECT_EQ(rig.results(), (Bytes{0x40, 0x80, 0x00, 0, 0, 1, 3}));
    EXPECT_TRUE(rig.dma.memory == expectedSectors(0, 1, 1));
}

TEST(FdcRead, BurstWithoutDmaRetriesEveryMillisecond)
{
    FdcRig rig;
    rig.insertRaw(0);
    rig.dma.enabled = false;
    rig.command({0x46, 0x00, 0, 0, 1, 3, 1, 27, 255});
    // Without DMA the request is retried every 1.024 ms, the ninth time at 9.216 ms, so at 10 ms
    // the command is still waiting. The next retry then moves the whole sector in one go.
    rig.runTo(10 * kMs);
    EXPECT_EQ(rig.fdc.phase(), x68k::Fdc::kExecution);
    EXPECT_EQ(rig.status(), 0x10);
    rig.dma.enabled = true;
    ASSERT_TRUE(rig.runToResult());
    EXPECT_EQ(rig.now(), 10 * 1024000000ull); // the 10th retry, at 10.24 ms
    EXPECT_EQ(rig.dma.memory.size(), 1024u);
}

TEST(FdcRead, MissingSectorAndNotReadyDrive)
{
    FdcRig rig;
    rig.insertRaw(0);
    rig.command({0x46, 0x00, 0, 0, 9, 3, 9, 27, 255});
    ASSERT_TRUE(rig.runToResult());
    // Two full turns pass before the search ends. A turn is eight times the 20833333375 of the
    // READ ID test, 166.67 ms.
    EXPECT_EQ(rig.now(), 333333334000ull);
    EXPECT_EQ(rig.results(), (Bytes{0x40, 0x04, 0x00, 0, 0, 9, 3}));

    rig.command({0x46, 0x05, 0, 1, 1, 3, 8, 27, 255}); // empty drive 1, head 1
    EXPECT_EQ(rig.fdc.phase(), x68k::Fdc::kResult);
    EXPECT_EQ(rig.results(), (Bytes{0x4D, 0x00, 0x00, 0, 1, 1, 3}));

    rig.fdc.setForceReady(true); // every drive counts as ready, but there is no disk
    rig.command({0x4A, 0x01});
    EXPECT_EQ(rig.fdc.phase(), x68k::Fdc::kExecution);
    ASSERT_TRUE(rig.runToResult());
    EXPECT_EQ(rig.results(), (Bytes{0x49, 0x00, 0x00, 0, 0, 0, 0}));
    EXPECT_TRUE(rig.dma.memory.empty());
}

TEST(FdcRead, ReadIdWalksTheTrackAndHeadLoadIsChargedOnce)
{
    FdcRig rig;
    rig.insertRaw(0);
    rig.command({0x03, 0x00, 0x10}); // HLT 8: 16 ms head load
    uint64_t last = rig.now();
    for (int i = 0; i < 4; ++i) {
        rig.command({0x4A, 0x00});
        ASSERT_TRUE(rig.runToResult());
        // One ID passes every eighth of a turn, 20.83 ms. Only the first command adds the 16 ms,
        // since the head is still loaded for the next ones.
        uint64_t expected = 20833333375ull + (i == 0 ? 16 * kMs : 0);
        EXPECT_EQ(rig.now() - last, expected) << i;
        last = rig.now();
        EXPECT_EQ(rig.results(), (Bytes{0x00, 0x00, 0x00, 0, 0, uint8_t(i + 1), 3}));
    }
    rig.runTo(last + 300 * kMs); // the head unloads after 256 ms
    rig.command({0x4A, 0x00});
    ASSERT_TRUE(rig.runToResult());
    EXPECT_EQ(rig.now() - (last + 300 * kMs), 16 * kMs + 20833333375ull);
    EXPECT_EQ(rig.results()[5], 5);

    // 84 steps of 16 ms take 1344 ms, inside the 2000 ms below. With no track there, READ ID
    // reports a missing address mark (01h in ST1).
    rig.command({0x0F, 0x00, 84}); // beyond cylinder 83
    rig.runTo(rig.now() + 2000 * kMs);
    rig.command({0x08});
    rig.results();
    rig.command({0x4A, 0x00});
    ASSERT_TRUE(rig.runToResult());
    EXPECT_EQ(rig.results(), (Bytes{0x40, 0x01, 0x00, 0, 0, 0, 0}));
}

TEST(FdcRead, SectorLengthFollowsNOrDtlAndTheRecordSize)
{
    fdtest::D88Spec spec;
    // R 2 claims N 3, 1024 bytes, but its record holds 512. The transfer is the smaller of the
    // record and 128 << N, or DTL when N is 0: with DTL 200, R 3 gives its 128 bytes.
    spec.tracks = {{0, {{0, 0, 1, 1, 256}, {0, 0, 2, 3, 512}, {0, 0, 3, 0, 128}, {0, 0, 4, 2, 512}}}};
    struct Row {
        const char *name;
        uint8_t r, n, dtl;
        size_t bytes;
    };
    const Row rows[] = {
        {"N 1: 256 bytes", 1, 1, 255, 256},
        {"N 3 on a short record: the record's 512", 2, 3, 255, 512},
        {"N 0: DTL bytes", 3, 0, 64, 64},
        {"N 0 with DTL past the record", 3, 0, 200, 128},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        FdcRig rig;
        rig.insertFile(0, fdtest::d88(spec), "mixed.d88");
        rig.command({0x46, 0x00, 0, 0, row.r, row.n, row.r, 27, row.dtl});
        ASSERT_TRUE(rig.runToResult());
        EXPECT_EQ(rig.results(), (Bytes{0x40, 0x80, 0x00, 0, 0, row.r, row.n}));
        ASSERT_EQ(rig.dma.memory.size(), row.bytes);
        for (size_t i = 0; i < row.bytes; ++i)
            ASSERT_EQ(rig.dma.memory[i], fdtest::patternByte(0, row.r, int(i))) << i;
    }
}

TEST(FdcWrite, DmaBytesLandInTheImage)
{
    FdcRig rig;
    rig.insertRaw(0);
    rig.command({0x0F, 0x00, 2});
    ASSERT_TRUE(rig.runToIrq());
    rig.command({0x08});
    rig.results();
    rig.dma.toMemory = false;
    for (int i = 0; i < 2048; ++i)
        rig.dma.source.push_back(uint8_t(0xA5 ^ i));
    uint32_t counter = rig.images[0]->modificationCounter;
    rig.command({0x45, 0x04, 2, 1, 3, 3, 4, 27, 255}); // C2 H1 R3-R4
    ASSERT_TRUE(rig.runToResult());
    EXPECT_EQ(rig.results(), (Bytes{0x44, 0x80, 0x00, 2, 1, 4, 3}));
    EXPECT_EQ(rig.dma.sent, 2048u);
    EXPECT_TRUE(rig.images[0]->modified);
    EXPECT_EQ(rig.images[0]->modificationCounter, counter + 2);
    // Cylinder 2, head 1 is track 5. The sectors lie one after another in a raw image, so the
    // pointer to R 3 also reaches R 4 and the start of R 5.
    const uint8_t *data = rig.images[0]->sectorData(*rig.images[0]->findSector(5, 2, 1, 3, 3));
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ(data[i], uint8_t(0xA5 ^ i)) << i;
    EXPECT_EQ(data[2048], fdtest::patternByte(5, 5, 0)); // R5 untouched
    EXPECT_FALSE(rig.fdc.takeReadActivity());
}

TEST(FdcWrite, WriteProtectedImageRefusesAtOnce)
{
    FdcRig rig;
    rig.insertRaw(1, true);
    rig.dma.toMemory = false;
    rig.dma.source.assign(1024, 0);
    rig.command({0x45, 0x01, 0, 0, 1, 3, 1, 27, 255});
    // The refusal comes with no event fired and before a byte is asked for; 02h in ST1 is not
    // writable.
    EXPECT_EQ(rig.fdc.phase(), x68k::Fdc::kResult);
    EXPECT_TRUE(rig.irq);
    EXPECT_EQ(rig.results(), (Bytes{0x41, 0x02, 0x00, 0, 0, 1, 3}));
    EXPECT_EQ(rig.dma.sent, 0u);
    EXPECT_FALSE(rig.images[1]->modified);
}

TEST(FdcNonDma, DataRegisterMovesTheSector)
{
    FdcRig rig;
    rig.insertRaw(0);
    rig.command({0x03, 0x00, 0x01}); // ND
    rig.command({0x46, 0x00, 0, 0, 2, 3, 2, 27, 255});
    // Running to the present time fires the events already due without moving the clock, so the
    // first byte is ready. 20h in the status marks execution without DMA; the write below gives
    // B0h since 40h, controller to host, is off.
    rig.runTo(rig.now());
    EXPECT_EQ(rig.status(), 0xF0);
    Bytes got;
    for (int i = 0; i < 1024; ++i)
        got.push_back(rig.data());
    EXPECT_TRUE(got == expectedSectors(0, 2, 1));
    EXPECT_EQ(rig.dma.pulses, 0);
    EXPECT_EQ(rig.results(), (Bytes{0x40, 0x80, 0x00, 0, 0, 2, 3}));

    rig.command({0x45, 0x00, 0, 0, 1, 3, 1, 27, 255});
    rig.runTo(rig.now());
    EXPECT_EQ(rig.status(), 0xB0);
    for (int i = 0; i < 1024; ++i)
        rig.command({0x5A});
    EXPECT_EQ(rig.results(), (Bytes{0x40, 0x80, 0x00, 0, 0, 1, 3}));
    EXPECT_EQ(rig.images[0]->bytes()[0], 0x5A);
    EXPECT_EQ(rig.images[0]->bytes()[1023], 0x5A);
    EXPECT_EQ(rig.images[0]->bytes()[1024], fdtest::patternByte(0, 2, 0));
}

TEST(FdcStatus, SenseDriveStatusTable)
{
    struct Row {
        const char *name;
        bool forceReady;
        int imageDrive; // -1 none
        bool protect;
        uint8_t byte1;
        uint8_t st3;
    };
    // ST3 adds up write protected (40h), ready (20h), track 0 (10h), two-sided (08h), head (04h)
    // and the drive number. 7Dh is all of them with drive 1. A forced ready but empty drive 0
    // shows 78h, so it counts as write protected.
    const Row rows[] = {
        {"empty drive", false, -1, false, 0x04, 0x04},
        {"disk at track 0", false, 0, false, 0x00, 0x38},
        {"protected disk, head 1", false, 1, true, 0x05, 0x7D},
        {"force ready, drive 2", true, -1, false, 0x02, 0x22},
        {"force ready, empty drive 0", true, -1, false, 0x00, 0x78},
        {"force ready, writable disk", true, 0, false, 0x00, 0x38},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        FdcRig rig;
        if (row.imageDrive >= 0)
            rig.insertRaw(row.imageDrive, row.protect);
        rig.fdc.setForceReady(row.forceReady);
        rig.command({0x04, row.byte1});
        EXPECT_FALSE(rig.irq);
        EXPECT_EQ(rig.results(), Bytes{row.st3});
    }
}

TEST(FdcStatus, InvalidCommandsAndWritesDuringTheResult)
{
    FdcRig rig;
    rig.command({0x1F});
    EXPECT_FALSE(rig.irq);
    EXPECT_EQ(rig.results(), Bytes{0x80});
    rig.command({0x08});
    EXPECT_EQ(rig.results(), Bytes{0x80}); // no seek pending

    rig.command({0x46, 0x00, 0, 0, 1, 3, 8, 27, 255}); // no disk: result at once
    EXPECT_TRUE(rig.irq);
    rig.command({0x08});                               // not a command byte now
    EXPECT_FALSE(rig.irq);
    EXPECT_EQ(rig.status(), 0xD0);
    EXPECT_EQ(rig.results(), (Bytes{0x48, 0x00, 0x00, 0, 0, 1, 3}));

    rig.command({0x0F, 0x00}); // part of a SEEK
    EXPECT_EQ(rig.status(), 0x90);
    EXPECT_EQ(rig.data(), 0xFF); // taken as a byte FFh: the SEEK is complete
    EXPECT_EQ(rig.status(), 0x81); // and failed at once on the empty drive
    EXPECT_EQ(rig.data(), 0xFF);

    // Reads and writes without the low byte do nothing.
    EXPECT_EQ(rig.fdc.readWord(0, 0xFF00), 0xFFFF);
    EXPECT_EQ(rig.fdc.readWord(3, 0x00FF), 0xFFFF);
    rig.fdc.writeWord(1, 0x0808, 0xFF00);
    EXPECT_EQ(rig.status(), 0x81);
}

TEST(FdcDrives, DriveControlEjectsAndDriveStatus)
{
    FdcRig rig;
    rig.insertRaw(0);
    rig.insertRaw(1);
    int media = rig.mediaCalls;
    rig.fdc.writeWord(2, 0x01, 0x00FF);
    EXPECT_EQ(rig.fdc.readWord(2, 0x00FF), 0xFF80);
    rig.fdc.writeWord(2, 0x21, 0x00FF); // drive still selected: nothing
    EXPECT_TRUE(rig.ejects.empty());
    // Ejecting needs the drive's bit to go from 1 to 0 while bit 5 is set. 21h left bit 0 up; 20h
    // drops it.
    rig.fdc.writeWord(2, 0x20, 0x00FF);
    EXPECT_EQ(rig.ejects, std::vector<int>{0});
    EXPECT_EQ(rig.fdc.image(0), nullptr);
    EXPECT_EQ(rig.mediaCalls, media + 1);
    rig.fdc.writeWord(2, 0x03, 0x00FF); // highest selected bit: drive 1
    EXPECT_EQ(rig.fdc.readWord(2, 0x00FF), 0xFF80);
    rig.fdc.writeWord(2, 0x01, 0x00FF);
    EXPECT_EQ(rig.fdc.readWord(2, 0x00FF), 0xFF00);
    rig.fdc.writeWord(2, 0x00, 0x00FF);
    EXPECT_EQ(rig.fdc.readWord(2, 0x00FF), 0xFF00);
}

TEST(FdcDrives, MediaChangeEndsARunningCommand)
{
    FdcRig rig;
    rig.insertRaw(0);
    rig.fdc.setWaitMode(1);
    rig.command({0x46, 0x00, 0, 0, 1, 3, 8, 27, 255});
    // Fifty bytes into the first sector. The 100 ms below leave time for thousands more if the
    // transfer were still running.
    rig.runTo(50 * 16 * kUs);
    EXPECT_EQ(rig.fdc.phase(), x68k::Fdc::kExecution);
    rig.fdc.setMedia(0, nullptr);
    EXPECT_TRUE(rig.irq);
    EXPECT_EQ(rig.results(), (Bytes{0x48, 0x00, 0x00, 0, 0, 1, 3}));
    size_t moved = rig.dma.memory.size();
    rig.runTo(100 * kMs);
    EXPECT_EQ(rig.dma.memory.size(), moved); // nothing more after the change
    EXPECT_EQ(rig.fdc.phase(), x68k::Fdc::kCommand);
}

TEST(FdcDrives, ResetKeepsImagesAndClearsTheRest)
{
    FdcRig rig;
    rig.insertRaw(0);
    rig.command({0x03, 0xC0, 0x01});
    // At SRT Ch the 30 steps need 120 ms, so the reset falls in the middle of the seek. The step
    // time of 16 ms afterwards shows that the SPECIFY values are gone too.
    rig.command({0x0F, 0x00, 30});
    rig.fdc.reset();
    EXPECT_FALSE(rig.irq);
    EXPECT_EQ(rig.status(), 0x80);
    EXPECT_NE(rig.fdc.image(0), nullptr);
    rig.runTo(2000 * kMs);
    EXPECT_FALSE(rig.irq); // the seek was cancelled
    EXPECT_EQ(rig.fdc.drive(0).pcn, 0);
    EXPECT_EQ(rig.fdc.stepTime(), 16 * kMs);
}

} // namespace
