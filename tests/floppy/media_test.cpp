/*
 * Checks how floppy images enter a drive, get their changes written back to their files, leave by
 * eject and are remembered in a configuration file. Each test joins a media object to a floppy
 * controller and a data folder over a host that keeps its files in memory. Tests change image
 * bytes directly or send controller commands, then step time by hand through writeBack, whose
 * arguments are the current time and a force flag. The host's files, log and failure switches are
 * global, so a rig clears them when built unless a test has prepared them beforehand.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "machine/media/data_folder.h"
#include "machine/devices/fdc.h"
#include "machine/media/media.h"
#include "tests/floppy/images.h"
#include "tests/support/memory_host.h"

namespace {

using fdtest::Bytes;
using testsupport::host;

// Times passed to writeBack are in microseconds, so 2 * kSecond + 999999 is one microsecond short
// of 3 s.
constexpr uint64_t kSecond = 1000000;

// The media object is given pointers to ops, folder and fdc. It is declared last, so it is
// destroyed first, while they still exist.
struct MediaRig {
    x68k_host_ops ops = testsupport::memoryHostTable();
    x68k::EventTable events;
    x68k::Fdc fdc;
    x68k::DataFolder folder;
    std::unique_ptr<x68k::Media> media = std::make_unique<x68k::Media>();

    // Pass false to keep the host's files, as the configuration tests do to read a /data/config
    // that is already there.
    explicit MediaRig(bool fresh = true)
    {
        if (fresh)
            testsupport::resetHost();
        fdc.init(&events, x68k::Signal{});
        folder.init(&ops, "/data");
        media->init(&ops, &folder, &fdc, x68k::MidiVolume{&x68k_midi_volume_db, &x68k_set_midi_volume_db});
    }
    // Changes byte i of sector C0 H0 R1 as a sector write would.
    void change(int drive, uint8_t value, int i = 0)
    {
        // The drive must hold an image with this sector, because the result of findSector is used
        // without a test. The byte goes straight into the image's memory, so noteWrite follows to
        // record the change that writeBack looks for.
        x68k::DiskImage &image = media->image(drive);
        image.sectorData(*image.findSector(0, 0, 0, 1, 3))[i] = value;
        image.noteWrite();
    }
    // Reads the host's file, not the image in memory, so it shows what a write-back has stored.
    // The path must exist and be longer than i.
    uint8_t fileByte(const std::string &path, size_t i) { return host().files[path][i]; }
};

const std::string kDiskA = "/disks/a.xdf";
const std::string kDiskB = "/disks/b.dim";

// Call this after building a fresh rig, whose constructor would otherwise clear the disks again.
void addDisks()
{
    host().files[kDiskA] = fdtest::raw2hd();
    host().files[kDiskB] = fdtest::dim({0, {0, 1}, true});
}

TEST(MediaWriteBack, TwoSecondsAfterTheLastChangeOrAtAForcedFlush)
{
    MediaRig rig;
    addDisks();
    ASSERT_EQ(rig.media->insert(0, kDiskA.c_str()), 0);
    EXPECT_TRUE(rig.media->inserted(0));
    EXPECT_EQ(rig.fdc.image(0), &rig.media->image(0));

    rig.change(0, 0x11);
    // A change carries no time of its own. The first writeBack that sees it starts the two-second
    // wait, here at 0.
    rig.media->writeBack(0, false);
    EXPECT_TRUE(rig.folder.drive0Dirty);
    rig.media->writeBack(1 * kSecond, false);
    // This second change is first seen at 1 s, so the write moves from 2 s to 3 s. The call at
    // 2.999999 s must still write nothing, and 0x11 never reaches the file.
    rig.change(0, 0x22);
    rig.media->writeBack(1 * kSecond, false); // the change postpones the write
    rig.media->writeBack(2 * kSecond + 999999, false);
    EXPECT_EQ(rig.fileByte(kDiskA, 0), fdtest::patternByte(0, 1, 0));
    EXPECT_EQ(host().writesOf(kDiskA), 0);
    rig.media->writeBack(3 * kSecond, false);
    EXPECT_EQ(rig.fileByte(kDiskA, 0), 0x22);
    EXPECT_EQ(host().writesOf(kDiskA), 1);
    EXPECT_FALSE(rig.media->image(0).modified);
    EXPECT_FALSE(rig.folder.drive0Dirty);
    // The image is written to a .tmp file that is then renamed over the old one, so none may
    // remain after a success.
    EXPECT_EQ(host().files.count(kDiskA + ".tmp"), 0u);
    // 77 cylinders x 2 heads x 8 sectors x 1024 bytes = 1,261,568, the size of a raw 2HD image.
    EXPECT_EQ(host().files[kDiskA].size(), 1261568u);

    rig.change(0, 0x33);
    rig.media->writeBack(3 * kSecond + 10, true);
    EXPECT_EQ(rig.fileByte(kDiskA, 0), 0x33);
    rig.media->writeBack(9 * kSecond, false); // nothing left to write
    EXPECT_EQ(host().writesOf(kDiskA), 2);
}

TEST(MediaWriteBack, FailedWriteKeepsTheOldFileAndTheChanges)
{
    // A write-back can fail while filling the temporary file or while renaming it. Both must leave
    // the same state, so one body checks both.
    for (bool failRename : {false, true}) {
        SCOPED_TRACE(failRename ? "rename fails" : "write fails");
        MediaRig rig;
        addDisks();
        ASSERT_EQ(rig.media->insert(0, kDiskA.c_str()), 0);
        Bytes before = host().files[kDiskA];
        (failRename ? host().failRenames : host().failWrites) = true;
        rig.change(0, 0x44);
        rig.media->writeBack(0, false);
        // The change was seen at 0, so this is the first real attempt, and it fails.
        rig.media->writeBack(2 * kSecond, false);
        EXPECT_TRUE(host().files[kDiskA] == before);
        EXPECT_TRUE(rig.media->image(0).modified);
        EXPECT_TRUE(rig.folder.drive0Dirty);
        EXPECT_TRUE(rig.media->writeFailing(0));
        EXPECT_EQ(host().files.count(kDiskA + ".tmp"), 0u) << "the temporary file is removed";
        EXPECT_TRUE(host().logged("cannot write /disks/a.xdf"));
        // A failed attempt adds to the log, so the log's length shows whether another one was
        // made. After the failure at 2 s, the call at 3 s must stay quiet and the one at 4 s must
        // try again.
        size_t attempts = host().log.size();
        rig.media->writeBack(3 * kSecond, false); // the next try comes 2 s after the failure
        EXPECT_EQ(host().log.size(), attempts);
        rig.media->writeBack(4 * kSecond, false);
        EXPECT_GT(host().log.size(), attempts);
        host().failRenames = host().failWrites = false;
        // Only one microsecond after the failure at 4 s, so an unforced call would still be
        // waiting.
        rig.media->writeBack(4 * kSecond + 1, true); // a forced flush tries at once
        EXPECT_EQ(rig.fileByte(kDiskA, 0), 0x44);
        EXPECT_FALSE(rig.media->image(0).modified);
        EXPECT_FALSE(rig.folder.drive0Dirty);
        EXPECT_FALSE(rig.media->writeFailing(0));
    }
}

// A file system with room for two thirds of the image: the write-back fails part way, leaves
// no partial temporary file taking the room, keeps the old file and tries again.
TEST(MediaWriteBack, FullFileSystemLeavesNoTemporaryFile)
{
    MediaRig rig;
    addDisks();
    ASSERT_EQ(rig.media->insert(0, kDiskA.c_str()), 0);
    Bytes before = host().files[kDiskA];
    host().spaceLeft = 835000;
    rig.change(0, 0x66);
    // Force skips the two-second wait. It also saves the configuration, which the insert had
    // changed, and that file takes some of the room.
    rig.media->writeBack(0, true);
    EXPECT_TRUE(host().files[kDiskA] == before);
    EXPECT_EQ(host().files.count(kDiskA + ".tmp"), 0u);
    // The room is free again, but for the configuration written meanwhile.
    EXPECT_EQ(host().spaceLeft + int64_t(host().files["/data/config"].size()), 835000);
    EXPECT_TRUE(rig.media->image(0).modified);
    EXPECT_TRUE(rig.media->writeFailing(0));
    // A value of -1 lifts the limit on space.
    host().spaceLeft = -1;
    rig.media->writeBack(1, true);
    EXPECT_EQ(rig.fileByte(kDiskA, 0), 0x66);
    EXPECT_FALSE(rig.media->writeFailing(0));
}

TEST(MediaInsert, UnwrittenChangesKeepTheDiskInTheDrive)
{
    MediaRig rig;
    addDisks();
    ASSERT_EQ(rig.media->insert(0, kDiskA.c_str()), 0);
    rig.change(0, 0x55);
    host().failWrites = true;
    // Insert has to write the old disk's changes before it replaces the image. When that fails,
    // both a new disk and a null path, which asks for an empty drive, are refused.
    EXPECT_EQ(rig.media->insert(0, kDiskB.c_str()), -1);
    EXPECT_EQ(rig.media->insert(0, nullptr), -1);
    EXPECT_STREQ(rig.media->fdPath(0), kDiskA.c_str());
    EXPECT_EQ(rig.fdc.image(0), &rig.media->image(0));
    EXPECT_TRUE(host().logged("fd0: the changes to /disks/a.xdf are not written yet; the disk stays"));
    host().failWrites = false;
    // No writeBack is called in this test, so the 0x55 found in the old file was written by insert
    // itself.
    EXPECT_EQ(rig.media->insert(0, kDiskB.c_str()), 0);
    EXPECT_EQ(rig.fileByte(kDiskA, 0), 0x55);
    EXPECT_STREQ(rig.media->fdPath(0), kDiskB.c_str());
    EXPECT_EQ(rig.media->image(0).sectorCount(1), 8);
}

// A path that is too long is refused before the current disk is touched, so that disk stays. A
// file that cannot be opened or used is refused after the old disk has left, so the drive ends up
// empty.
TEST(MediaInsert, RefusalsLeaveTheDriveAsStated)
{
    MediaRig rig;
    addDisks();
    host().files["/disks/short.xdf"] = fdtest::raw2hd(1261567);
    host().files["/disks/huge.xdf"] = Bytes(x68k::DiskImage::kMaxBytes + 1, 0);
    host().files["/disks/empty.xdf"] = Bytes{};
    ASSERT_EQ(rig.media->insert(1, kDiskA.c_str()), 0);

    // One slash and 299 letters make 300 bytes, one more than the longest path accepted.
    std::string longPath = "/" + std::string(299, 'x');
    EXPECT_EQ(rig.media->insert(1, longPath.c_str()), -1);
    EXPECT_STREQ(rig.media->fdPath(1), kDiskA.c_str()); // the current disk stays
    EXPECT_TRUE(rig.media->inserted(1));

    EXPECT_STREQ(rig.media->refusal(1), "its path is longer than 299 bytes");

    // The log line, and the reason the front end is given.
    struct { const char *path; const char *log; const char *why; } refusals[] = {
        {"/disks/none.xdf", "fd1: cannot open /disks/none.xdf", "the file cannot be opened"},
        {"/disks/short.xdf", "fd1: cannot insert /disks/short.xdf: a raw 2HD image needs 1,261,568 bytes",
         "a raw 2HD image needs 1,261,568 bytes"},
        {"/disks/huge.xdf", "larger than 1,703,936 bytes", "the file is larger than 1,703,936 bytes"},
        {"/disks/empty.xdf", "empty", "the file is empty or its size is unknown"},
    };
    for (auto &r : refusals) {
        SCOPED_TRACE(r.path);
        // A good disk goes in first each round, so an empty drive afterwards is the work of the
        // refusal. The successful insert also clears the previous reason.
        ASSERT_EQ(rig.media->insert(1, kDiskA.c_str()), 0);
        EXPECT_STREQ(rig.media->refusal(1), "");
        EXPECT_EQ(rig.media->insert(1, r.path), -1);
        EXPECT_STREQ(rig.media->fdPath(1), "");
        EXPECT_FALSE(rig.media->inserted(1));
        EXPECT_EQ(rig.fdc.image(1), nullptr);
        EXPECT_TRUE(host().logged(r.log));
        EXPECT_STREQ(rig.media->refusal(1), r.why);
    }
    // A file of 4 GiB + 1,261,568 bytes is too large, not a 2HD image seen through a 32-bit size.
    host().files["/disks/wide.xdf"] = fdtest::raw2hd();
    // The low 32 bits of this size are exactly 1,261,568, so a size cut to 32 bits would pass for
    // a good image.
    host().reportedSize["/disks/wide.xdf"] = (int64_t(1) << 32) + 1261568;
    ASSERT_EQ(rig.media->insert(1, kDiskA.c_str()), 0);
    EXPECT_EQ(rig.media->insert(1, "/disks/wide.xdf"), -1);
    EXPECT_TRUE(host().logged("fd1: cannot insert /disks/wide.xdf: the file is larger than 1,703,936 bytes"));
    EXPECT_EQ(rig.media->insert(2, kDiskA.c_str()), -1);
    // An empty path asks for an empty drive, which succeeds even though the drive is empty
    // already.
    EXPECT_EQ(rig.media->insert(1, ""), 0);
}

TEST(MediaInsert, UnwritableImagesAreWriteProtected)
{
    MediaRig rig;
    addDisks();
    host().readOnly.insert(kDiskB);
    host().files["/proc/self/fd/7"] = fdtest::raw2hd();
    Bytes original = host().files[kDiskA];
    ASSERT_EQ(rig.media->insert(0, kDiskA.c_str()), 0);
    EXPECT_FALSE(rig.media->image(0).writeProtected);
    EXPECT_TRUE(host().files[kDiskA] == original); // the probe changes nothing
    ASSERT_EQ(rig.media->insert(1, kDiskB.c_str()), 0);
    EXPECT_TRUE(rig.media->image(1).writeProtected);
    EXPECT_TRUE(host().logged("fd1: /disks/b.dim cannot be written; it is write-protected"));

    // The software sees it: SENSE DRIVE STATUS and WRITE DATA.
    rig.fdc.writeWord(1, 0x04, 0x00FF);
    rig.fdc.writeWord(1, 0x01, 0x00FF);
    // The single result byte is ST3, where bit 6 reports write protection.
    EXPECT_EQ(rig.fdc.readWord(1, 0x00FF) & 0x40, 0x40);
    // WRITE DATA in MFM for drive 1, head 0: cylinder 0, head 0, sector 1, size code 3 (128 << 3 =
    // 1024 bytes), then last sector, gap length and data length.
    for (uint8_t b : {0x45, 0x01, 0, 0, 1, 3, 1, 27, 255})
        rig.fdc.writeWord(1, b, 0x00FF);
    // The controller's byte is in the low half of the word and the high half reads 0xFF. ST0 is
    // 0x41, abnormal end (0x40) on drive 1, and the next byte, ST1, is 0x02, not writable.
    EXPECT_EQ(rig.fdc.readWord(1, 0x00FF), 0xFF41);
    EXPECT_EQ(rig.fdc.readWord(1, 0x00FF), 0xFF02);

    // On Linux this path names an open descriptor, and no temporary file can be created beside it.
    // The image is therefore protected although the host does not list it as read-only.
    ASSERT_EQ(rig.media->insert(1, "/proc/self/fd/7"), 0);
    EXPECT_TRUE(rig.media->image(1).writeProtected);
}

// A writable image in a folder that takes no new file: its write-back could never replace it,
// so it is write-protected at insert, and the probe leaves nothing behind.
TEST(MediaInsert, ImageInAFolderWithoutRoomForTheTemporaryFileIsWriteProtected)
{
    MediaRig rig;
    addDisks();
    host().closedFolders.insert("/disks");
    ASSERT_EQ(rig.media->insert(0, kDiskA.c_str()), 0);
    EXPECT_TRUE(rig.media->image(0).writeProtected);
    EXPECT_TRUE(host().logged("fd0: the folder of /disks/a.xdf takes no temporary file"));
    host().closedFolders.clear();
    ASSERT_EQ(rig.media->insert(1, kDiskB.c_str()), 0);
    EXPECT_FALSE(rig.media->image(1).writeProtected);
    EXPECT_EQ(host().files.count(kDiskB + ".tmp"), 0u);
}

TEST(MediaEject, SoftwareEjectLogsRemembersAndComesBackAtPowerReset)
{
    MediaRig rig;
    addDisks();
    ASSERT_EQ(rig.media->insert(0, kDiskA.c_str()), 0);
    rig.media->writeBack(0, true);
    // The rig does not connect this signal. A test that ejects through the controller must do so,
    // with the media object as the context pointer.
    rig.fdc.setEjectSignal(x68k::Signal{&x68k::Media::ejectSignal, rig.media.get()});
    rig.change(0, 0x66);
    // The first word selects drive 0 with bit 0. The second drops that bit and sets 0x20, which
    // ejects the disk. Drive 1 is selected with 0x02 instead.
    rig.fdc.writeWord(2, 0x01, 0x00FF);
    rig.fdc.writeWord(2, 0x20, 0x00FF);
    ASSERT_FALSE(host().log.empty());
    EXPECT_TRUE(host().logged("fd0 ejected by the X68000 software"));
    EXPECT_EQ(rig.fileByte(kDiskA, 0), 0x66); // written before the image went
    EXPECT_STREQ(rig.media->ejectedPath(0), kDiskA.c_str());
    EXPECT_STREQ(rig.media->fdPath(0), "");
    EXPECT_FALSE(rig.media->inserted(0));

    // The configuration still names the ejected disk although fdPath is empty, so reading it at
    // the next start puts the disk back.
    rig.media->writeBack(kSecond, true);
    std::string config(host().files["/data/config"].begin(), host().files["/data/config"].end());
    EXPECT_NE(config.find("FDD0=/disks/a.xdf\n"), std::string::npos) << config;

    // The image is loaded again from the remembered path, so the 0x66 checked below has been
    // through the file.
    rig.media->reinsertEjected();
    EXPECT_TRUE(rig.media->inserted(0));
    EXPECT_STREQ(rig.media->fdPath(0), kDiskA.c_str());
    EXPECT_STREQ(rig.media->ejectedPath(0), "");
    EXPECT_EQ(rig.media->image(0).bytes()[0], 0x66);
}

// When the changes cannot be written at eject, the drive looks empty to the machine but the image
// stays in memory as unsaved, and writeBack goes on trying.
TEST(MediaEject, SoftwareEjectWithAFailingWriteKeepsTheChanges)
{
    MediaRig rig;
    addDisks();
    ASSERT_EQ(rig.media->insert(0, kDiskA.c_str()), 0);
    rig.fdc.setEjectSignal(x68k::Signal{&x68k::Media::ejectSignal, rig.media.get()});
    rig.change(0, 0x77);
    rig.media->writeBack(0, false);
    host().failWrites = true;
    rig.fdc.writeWord(2, 0x01, 0x00FF);
    rig.fdc.writeWord(2, 0x20, 0x00FF);
    EXPECT_TRUE(host().logged("fd0: the changes to /disks/a.xdf are kept in memory until they can be written"));
    EXPECT_TRUE(rig.media->unsaved(0));
    EXPECT_FALSE(rig.media->inserted(0));
    EXPECT_EQ(rig.media->insert(0, kDiskB.c_str()), -1); // would overwrite them
    // This retry still fails and starts a new two-second wait, so the next one is due at 3 s + 2 s
    // = 5 s.
    rig.media->writeBack(3 * kSecond, false);
    EXPECT_TRUE(rig.media->unsaved(0));
    host().failWrites = false;
    rig.media->writeBack(5 * kSecond, false);
    EXPECT_FALSE(rig.media->unsaved(0));
    EXPECT_EQ(rig.fileByte(kDiskA, 0), 0x77);
    // Once the changes are in the file, the kept image is dropped and the drive can take a disk
    // again.
    EXPECT_TRUE(rig.media->image(0).empty());
    rig.media->reinsertEjected();
    EXPECT_EQ(rig.media->image(0).bytes()[0], 0x77);
}

TEST(MediaEject, FailedReinsertNotesThePath)
{
    MediaRig rig;
    addDisks();
    ASSERT_EQ(rig.media->insert(1, kDiskB.c_str()), 0);
    rig.fdc.setEjectSignal(x68k::Signal{&x68k::Media::ejectSignal, rig.media.get()});
    rig.fdc.writeWord(2, 0x02, 0x00FF);
    rig.fdc.writeWord(2, 0x20, 0x00FF);
    // The file disappears between eject and power reset. The failed reinsert forgets the ejected
    // path and hands it to the front end through pollChange instead of losing it.
    host().files.erase(kDiskB);
    rig.media->reinsertEjected();
    EXPECT_FALSE(rig.media->inserted(1));
    EXPECT_STREQ(rig.media->ejectedPath(1), "");
    int drive = -1;
    char path[64];
    ASSERT_EQ(rig.media->pollChange(&drive, path, sizeof path), 1);
    EXPECT_EQ(drive, 1);
    EXPECT_STREQ(path, kDiskB.c_str());
}

TEST(MediaPaths, NotedPathsComeOutOldestFirst)
{
    MediaRig rig;
    rig.media->notePath(1, "/one");
    rig.media->notePath(0, "/zero-and-long");
    rig.media->notePath(2, "/ignored");
    int drive = -1;
    // Eight bytes hold seven characters and the terminator, so "/zero-and-long" comes out as
    // "/zero-a".
    char path[8];
    ASSERT_EQ(rig.media->pollChange(&drive, path, sizeof path), 1);
    EXPECT_EQ(drive, 1);
    EXPECT_STREQ(path, "/one");
    ASSERT_EQ(rig.media->pollChange(&drive, path, sizeof path), 1);
    EXPECT_EQ(drive, 0);
    EXPECT_STREQ(path, "/zero-a"); // cut to the buffer
    // Only two notes were queued, because the one for drive 2 was dropped.
    EXPECT_EQ(rig.media->pollChange(&drive, path, sizeof path), 0);
    // Hard disk slots run from 0 to 15 and SCSI slots from 0 to 6, so 16 and 7 are the first
    // numbers refused.
    EXPECT_EQ(rig.media->setHdd(16, "/x"), -1);
    EXPECT_EQ(rig.media->setScsi(7, "/x"), -1);
    EXPECT_EQ(rig.media->setHdd(1, std::string(300, 'h').c_str()), -1);
    // hddPath gives null for slot 2 although setHdd accepts higher slots, so other tests read
    // those through hddPaths.
    EXPECT_EQ(rig.media->hddPath(2), nullptr);
    EXPECT_EQ(rig.media->scsiPath(7), nullptr);
}

TEST(MediaPaths, PokeBootChangesTheFirstByteAndIsWrittenBack)
{
    MediaRig rig;
    addDisks();
    EXPECT_EQ(rig.media->pokeBoot(0, 0x60), 0); // empty drive
    ASSERT_EQ(rig.media->insert(0, kDiskB.c_str()), 0);
    EXPECT_EQ(rig.media->pokeBoot(0, 0x60), 1);
    rig.media->writeBack(0, true);
    // A .dim file has a 256-byte header before the sector data, so the first byte of the disk is
    // at offset 256.
    EXPECT_EQ(rig.fileByte(kDiskB, 256), 0x60);
}

TEST(MediaConfig, RoundTrip)
{
    {
        MediaRig rig;
        addDisks();
        ASSERT_EQ(rig.media->insert(0, kDiskA.c_str()), 0);
        ASSERT_EQ(rig.media->insert(1, kDiskB.c_str()), 0);
        ASSERT_EQ(rig.media->setHdd(3, "/hd/three.hdf"), 0);
        ASSERT_EQ(rig.media->setScsi(6, "/cd/six.iso"), 0);
        x68k_set_midi_volume_db(-7);
        // The configuration follows the same delay as the images: its changes are first seen at 1
        // s and written at 3 s.
        rig.media->writeBack(kSecond, false);
        EXPECT_EQ(host().files.count("/data/config"), 0u); // 2 s later
        rig.media->writeBack(3 * kSecond, false);
        ASSERT_EQ(host().files.count("/data/config"), 1u);
    }
    std::string text(host().files["/data/config"].begin(), host().files["/data/config"].end());
    // A search for the last match that may start only at position 0 is a test for a prefix.
    EXPECT_EQ(text.rfind("[RuvI68v]\nStartDir=/data/\nFDD0=/disks/a.xdf\nFDD1=/disks/b.dim\nHDD0=\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nHDD3=/hd/three.hdf\n"), std::string::npos);
    EXPECT_NE(text.find("\nHDD15=\nSCSI0=\n"), std::string::npos);
    EXPECT_NE(text.find("\nSCSI6=/cd/six.iso\nMIDIVOLDB=-7\n"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');

    // Moves the volume away from -7, so the -7 found after readConfig must come from the file.
    x68k_set_midi_volume_db(0);
    MediaRig again(false);
    again.media->readConfig();
    EXPECT_STREQ(again.media->fdPath(0), kDiskA.c_str());
    EXPECT_STREQ(again.media->fdPath(1), kDiskB.c_str());
    EXPECT_TRUE(again.media->inserted(1));
    EXPECT_STREQ(again.media->hddPaths()[3], "/hd/three.hdf");
    EXPECT_STREQ(again.media->scsiPath(6), "/cd/six.iso");
    EXPECT_EQ(x68k_midi_volume_db(), -7);
    EXPECT_STREQ(again.media->startDir(), "/data/");
    // Saving the configuration ends in a rename, so an unchanged count means that the file was not
    // replaced.
    size_t renames = size_t(host().renames);
    again.media->writeBack(10 * kSecond, false); // nothing changed: no rewrite
    EXPECT_EQ(size_t(host().renames), renames);
}

TEST(MediaConfig, UnknownKeysLongValuesAndMissingDisks)
{
    testsupport::resetHost();
    addDisks();
    std::string longValue(300, 'v');
    // Mixes CRLF and LF line ends with a key that has no equals sign, an unknown key and bad slot
    // numbers. HDD without a number must not count as HDD0, nor SCSI61 as SCSI6.
    std::string text = "[RuvI68v]\r\nStartDir\r\nStartDir=/start\r\n\r\nFoo=bar\nHDD3=/hd/3\nHDD16=/hd/16\nHDD=/hd/none\n"
                       "SCSI7=/s/7\nSCSI61=/s/61\nSCSI2=/s/2\nFDD2=/f/2\nFDD1=/disks/missing.xdf\nHDD1=" +
                       longValue + "\nSCSI3=" + std::string(299, 's') + "\nMIDIVOLDB=40\nFDD0=" + kDiskA + "\n";
    host().files["/data/config"].assign(text.begin(), text.end());
    MediaRig rig(false);
    rig.media->readConfig();
    EXPECT_STREQ(rig.media->startDir(), "/start");
    EXPECT_STREQ(rig.media->hddPaths()[3], "/hd/3");
    EXPECT_STREQ(rig.media->hddPaths()[0], "");
    EXPECT_STREQ(rig.media->hddPaths()[1], ""); // 300 bytes: refused
    EXPECT_TRUE(host().logged("config: the value of HDD1 is 300 bytes or longer and is ignored"));
    // 299 bytes is the longest value kept, one less than the refused HDD1 value.
    EXPECT_EQ(std::string(rig.media->scsiPath(3)), std::string(299, 's'));
    EXPECT_STREQ(rig.media->scsiPath(2), "/s/2");
    for (int id : {0, 1, 4, 5, 6})
        EXPECT_STREQ(rig.media->scsiPath(id), "");
    // The file asks for 40, which is limited to 24.
    EXPECT_EQ(x68k_midi_volume_db(), 24);
    EXPECT_TRUE(rig.media->inserted(0));
    EXPECT_FALSE(rig.media->inserted(1));
    // The next write-back drops the disk that did not insert.
    rig.media->writeBack(0, false);
    rig.media->writeBack(2 * kSecond, false);
    std::string out(host().files["/data/config"].begin(), host().files["/data/config"].end());
    EXPECT_NE(out.find("\nFDD1=\nHDD0="), std::string::npos) << out;
    EXPECT_NE(out.find("StartDir=/start\n"), std::string::npos);
    // The file is built anew from the known settings, so keys that were not understood do not
    // survive.
    EXPECT_EQ(out.find("Foo"), std::string::npos);
    // The volume outlives the rig, so it is set back for the tests that follow.
    x68k_set_midi_volume_db(0);
}

TEST(MediaConfig, FailedConfigWriteIsRetried)
{
    MediaRig rig;
    ASSERT_EQ(rig.media->setHdd(0, "/hd/0"), 0);
    host().failRenames = true;
    rig.media->writeBack(0, true);
    // The flag stays set when the rename fails, which is what makes a later call try again.
    EXPECT_TRUE(rig.folder.configDirty);
    host().failRenames = false;
    // One microsecond later, so it is the force flag that lets this attempt through without a
    // wait.
    rig.media->writeBack(1, true);
    EXPECT_FALSE(rig.folder.configDirty);
    EXPECT_EQ(host().files.count("/data/config"), 1u);
}

} // namespace
