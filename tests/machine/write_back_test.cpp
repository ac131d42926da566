/*
 * Checks when and how changed SRAM reaches sram.dat: after a delay, at once on a flush, and again
 * after a failure. Time moves only when a test sets the host's nowUs, and the delay is acted on
 * when a frame runs, so each step of the clock is followed by frame(). Results are read from the
 * host's file map, its log and the machine's pending flag.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/media/data_folder.h"
#include "tests/machine/fixture.h"

namespace {

using testhost::MachineTest;

class WriteBack : public MachineTest {
protected:
    // Null until the first write-back. Look it up again after each one, since the rename may
    // replace the map's entry.
    std::vector<uint8_t> *file() { return find("/data/sram.dat"); }
    std::vector<uint8_t> *find(const std::string &name)
    {
        auto &files = testsupport::host().files;
        // find and not operator[], which would create the very file whose absence is tested.
        auto it = files.find(name);
        return it == files.end() ? nullptr : &it->second;
    }
    void frame()
    {
        x68k_frame f;
        x68k_run_frame(&f);
    }
    bool loggedAbout(const char *word)
    {
        // Both words must be in the same log line.
        for (const std::string &line : testsupport::host().log)
            if (line.find("sram.dat") != std::string::npos && line.find(word) != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(WriteBack, SramIsWrittenTwoSecondsAfterTheFirstUnwrittenChange)
{
    testsupport::MemoryHost &host = testsupport::host();
    host.nowUs = 1000;
    x68k_sram_write(0x100, 0x42);
    frame(); // change seen at 1,000 us
    host.nowUs = 500000;
    x68k_sram_write(0x101, 0x43);
    frame(); // a later change goes with the pending write
    // One microsecond short: the change was seen at 1,000, so the write is due at 2,001,000.
    host.nowUs = 2000999;
    frame();
    EXPECT_EQ(file(), nullptr);
    host.nowUs = 2500000;
    frame();
    ASSERT_NE(file(), nullptr);
    EXPECT_EQ(file()->size(), 16384u);
    EXPECT_EQ((*file())[0x100], 0x42);
    EXPECT_EQ((*file())[0x101], 0x43);
    EXPECT_EQ(find("/data/sram.dat.tmp"), nullptr); // renamed over, not left behind
    EXPECT_FALSE(machine().dataFolder.sramPending);
}

// A guest that changes SRAM every 100 ms still has it written 2 s after its first change.
TEST_F(WriteBack, ChangesThatKeepComingDoNotPutTheWriteOff)
{
    testsupport::MemoryHost &host = testsupport::host();
    // The first change is seen at time 0, so the write falls due at 2,000,000 us, in round 20.
    // That round stores its value before its frame, so the file holds 20, and rounds 21 to 25
    // start a new wait.
    for (int i = 0; i <= 25; ++i) {
        host.nowUs = uint64_t(i) * 100000u;
        x68k_sram_write(0x100, i);
        frame();
        if (i < 20) {
            EXPECT_EQ(file(), nullptr) << i;
        }
    }
    ASSERT_NE(file(), nullptr);
    EXPECT_EQ((*file())[0x100], 20);
    EXPECT_TRUE(machine().dataFolder.sramPending) << "the changes after it wait their 2 s";
}

// The clock is not moved, so only the flush can have caused the write.
TEST_F(WriteBack, FlushWritesAtOnce)
{
    x68k_sram_write(0x200, 0x77);
    x68k_flush();
    ASSERT_NE(file(), nullptr);
    EXPECT_EQ((*file())[0x200], 0x77);
    size_t writes = testsupport::host().files.size();
    x68k_flush(); // nothing pending: nothing written
    EXPECT_EQ(testsupport::host().files.size(), writes);
}

TEST_F(WriteBack, AFailedWriteKeepsTheOldFileAndRetries)
{
    testsupport::MemoryHost &host = testsupport::host();
    x68k_sram_write(0x300, 0x11);
    x68k_flush();
    ASSERT_NE(file(), nullptr);
    // A copy, to compare the file with after each failed attempt.
    const std::vector<uint8_t> old = *file();

    // The text is both the label of a failed check and what the log line must contain.
    struct { bool writes, renames; const char *why; } failures[] = {
        {true, false, "short write"}, {false, true, "rename failed"}};
    for (auto &f : failures) {
        host.log.clear();
        x68k_sram_write(0x300, 0x22);
        host.failWrites = f.writes;
        host.failRenames = f.renames;
        x68k_flush();
        EXPECT_EQ(*file(), old) << f.why; // never truncated or half-written
        EXPECT_TRUE(machine().dataFolder.sramPending) << f.why;
        EXPECT_EQ(x68k_write_back_failures(), 4u) << f.why;
        EXPECT_EQ(find("/data/sram.dat.tmp"), nullptr) << f.why;
        EXPECT_TRUE(loggedAbout("retry")) << f.why;
        EXPECT_TRUE(loggedAbout(f.why)) << f.why;
        // The retry waits 2 seconds after the failure, or the next flush.
        host.failWrites = host.failRenames = false;
        // Halfway through the wait: the frame must not retry yet, although writing would work
        // again. The next step makes it 2,000,001 us after the failure, just past the 2 seconds.
        host.nowUs += 1000000;
        frame();
        EXPECT_EQ(*file(), old) << f.why;
        host.nowUs += 1000001;
        frame();
        EXPECT_EQ((*file())[0x300], 0x22) << f.why;
        EXPECT_FALSE(machine().dataFolder.sramPending) << f.why;
        // The failure value goes back to 0 as soon as a retry succeeds.
        EXPECT_EQ(x68k_write_back_failures(), 0u) << f.why;
        // Puts 0x11 back into the file, so that the second round again starts from the contents
        // held in old.
        x68k_sram_write(0x300, 0x11);
        x68k_flush();
    }
}

// Not a WriteBack test, because it has to start the machine on a folder of its own.
TEST(WriteBackFolder, ALongestFolderStillGetsItsSramDat)
{
    testsupport::resetHost();
    static x68k_host_ops ops = testsupport::memoryHostTable();
    // With "/sram.dat" the path is 308 bytes, and 312 with ".tmp", so path buffers must hold more
    // than the folder's own length.
    std::string folder = "/" + std::string(298, 'f'); // 299 bytes
    testsupport::addRoms(folder);
    ASSERT_EQ(x68k_init(&ops, folder.c_str(), nullptr), 0);
    x68k_sram_write(0x10, 0x99);
    x68k_flush();
    auto &files = testsupport::host().files;
    ASSERT_EQ(files.count(folder + "/sram.dat"), 1u);
    EXPECT_EQ(files[folder + "/sram.dat"][0x10], 0x99);
}

TEST(ReplaceFile, RefusesWithoutTheSlotsAndLongPaths)
{
    testsupport::resetHost();
    x68k_host_ops ops = testsupport::memoryHostTable();
    const uint8_t data[3] = {1, 2, 3};
    EXPECT_TRUE(x68k::replaceFile(&ops, "/f/a.bin", data, 3));
    EXPECT_EQ(testsupport::host().files["/f/a.bin"], (std::vector<uint8_t>{1, 2, 3}));
    std::string longPath(508, 'q');
    EXPECT_FALSE(x68k::replaceFile(&ops, longPath.c_str(), data, 3));
    // The new contents are put in place by a rename, so without that slot the call is refused and
    // does not overwrite the file directly.
    ops.rename = nullptr;
    EXPECT_FALSE(x68k::replaceFile(&ops, "/f/b.bin", data, 3));
    EXPECT_FALSE(x68k::replaceFile(nullptr, "/f/b.bin", data, 3));
}

} // namespace
