/*
 * Runs the launcher on real files in a temporary folder while a fake machine logs the calls that
 * reach it. Opening a file resolves it, or the playlist's entries, to disk images, checks them,
 * and then makes a single mac_launch call; labels, playlist and settings follow if the machine
 * accepts. Refusals end in notice_text and leave the rest as it was. The launcher's state is
 * global, so the fixture resets it before each test.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include "ui/launcher/launcher.h"
#include "tests/host/temp_dir.h"
#include "tests/ui/fakes.h"
#include "ui/desktop_ui.h"
#include "ui/settings.h"

using Calls = std::vector<std::string>;
using Lines = std::vector<std::string>;

namespace {

// Images go into dir and the settings file into data, so neither the user's own settings nor the
// test's image folder is mixed with what the launcher saves.
class Launcher : public ::testing::Test {
protected:
    void SetUp() override
    {
        uifake::reset();
        ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        // These are globals shared by all tests in the program; anything left over, such as a
        // label or a boot value to restore, would change the next test's result.
        ui_settings() = Settings{};
        slot_failed.fill(false);
        for (std::string &label : slot_labels)
            label.clear();
        current_playlist.clear();
        pending_launch_path.clear();
        notice_text.clear();
    }
    std::string saved() { return readAll(data.path("Vonta/settings.ini")); }

    TempDir dir;
    TempDir data;
};

} // namespace

TEST(LauncherNames, DiskImageKindByExtension)
{
    // 1 is a floppy image, 2 an hdf and 3 an hds hard disk; 0 is everything else. Case does not
    // matter and the extension must match whole, so "a.xd" and "a.xdff" fail. A name that is just
    // ".xdf", or a path ending in a slash, has no extension to go by.
    const std::pair<const char *, int> cases[] = {
        {"GAME.XDF", 1}, {"a.hdm", 1}, {"a.2hd", 1},  {"a.dim", 1},   {"a.d88", 1},    {"a.88d", 1},
        {"a.d8u", 1},    {"a.dsk", 1}, {"a.dup", 1},  {"a.img", 1},   {"/x/h.HDF", 2}, {"s.hds", 3},
        {".xdf", 0},     {"a.b/c", 0}, {"noext", 0},  {"a.xdff", 0},  {"a.iso", 0},    {"list.m3u", 0},
        {"a.xd", 0},     {"", 0},      {"dir.xdf/", 0},
    };
    for (auto [path, kind] : cases)
        EXPECT_EQ(disk_image_kind(path), kind) << path;
    EXPECT_EQ(path_extension_lower(".xdf"), "");
    // The search for the dot does not stop at a slash, so a dot in a folder name yields "b/c".
    // That matches no known extension, which is why "a.b/c" still has kind 0 above.
    EXPECT_EQ(path_extension_lower("a.b/c"), "b/c");
    EXPECT_TRUE(is_playlist_path("LIST.M3U"));
    EXPECT_EQ(path_file_name("C:\\games\\a.xdf"), "a.xdf");
    EXPECT_EQ(path_file_name("/games/\xe3\x81\x82.xdf"), "\xe3\x81\x82.xdf");
    EXPECT_EQ(path_file_name("plain"), "plain");
}

TEST(LauncherNames, PlaylistTextKeepsOnlyImageLinesTrimmed)
{
    // The three leading bytes are the UTF-8 byte order mark; left in place, they would become part
    // of the first name. Spaces inside a name are kept, those around it are not, and the last line
    // needs no line end.
    EXPECT_EQ(parse_playlist_text("\xEF\xBB\xBF"
                                  "a.xdf\r\n\r\n# comment\r\n  b disk.xdf \t\r\n\n#c\nc.hdf"),
              (Lines{"a.xdf", "b disk.xdf", "c.hdf"}));
    EXPECT_EQ(parse_playlist_text(""), Lines{});
    // Two of the mark's three bytes are not a mark, so they stay as ordinary text.
    EXPECT_EQ(parse_playlist_text("\xEF\xBB"), Lines{"\xEF\xBB"});
}

TEST_F(Launcher, PlaylistEntriesResolveInsideThePlaylistFolder)
{
    std::filesystem::create_directories(dir.path("g/sub/d"));
    std::string a = dir.file("g/sub/a.xdf", "x");
    std::string up = dir.file("g/up.xdf", "x");
    std::string deep = dir.file("g/sub/d/x.xdf", "x");
    std::string list = dir.path("g/sub/list.m3u");
    // ".." may climb out of the playlist's own folder here, because up.xdf still lies beside that
    // folder, in its parent.
    EXPECT_EQ(resolve_playlist_entries(list, {"a.xdf", "..\\up.xdf", "./d/x.xdf"}), (Lines{a, up, deep}));

    // The link points to a good image in the same folder and is refused all the same, for being a
    // link.
    std::filesystem::create_symlink(a, dir.path("g/sub/link.xdf"));
    const char *refused[] = {"/etc/hostname", "C:\\a.xdf", "missing.xdf", "d", "link.xdf", ""};
    // a.xdf is usable in each round, yet one bad entry empties the whole result: a playlist is
    // taken complete or not at all.
    for (const char *entry : refused)
        EXPECT_EQ(resolve_playlist_entries(list, {"a.xdf", entry}), Lines{}) << entry;
}

TEST_F(Launcher, SasiImageFirstLaunchesAloneAndEjectsTheFloppies)
{
    dir.file("hd.hdf", "x");
    dir.file("f.xdf", "x");
    std::string list = dir.file("list.m3u", "hd.hdf\nf.xdf\n");
    slot_labels[4] = "keep";
    open_launch_file(list);
    // The arguments are both floppy drives, the SASI disk, the SCSI disk and whether to boot from
    // SCSI. A hard disk in first place starts alone, so f.xdf stays in the playlist but is not
    // mounted.
    EXPECT_EQ(uifake::calls(), Calls{"mac_launch null null " + dir.path("hd.hdf") + " null 0"});
    // "-" marks a slot as ejected, unlike an empty label, which says nothing about it. Slot 4
    // keeps its label because this launch does not touch SCSI.
    EXPECT_EQ(slot_labels[0], "-");
    EXPECT_EQ(slot_labels[1], "-");
    EXPECT_EQ(slot_labels[2], "hd.hdf");
    EXPECT_EQ(slot_labels[4], "keep");
    ASSERT_EQ(current_playlist.size(), 2u);
    EXPECT_EQ(current_playlist[1].label, "f.xdf");
    EXPECT_EQ(current_playlist[1].path, dir.path("f.xdf"));
}

TEST_F(Launcher, FloppiesPairUpPastOtherEntries)
{
    dir.file("a.xdf", "x");
    dir.file("notes.txt", "x");
    dir.file("b.dim", "x");
    launch_list list;
    // launch_resolve returns the reason for a refusal, so an empty string is success. notes.txt
    // keeps its place in the list, which is why the second floppy has index 2; it is not an image
    // but does not spoil the playlist either.
    EXPECT_EQ(launch_resolve(dir.file("l.m3u", "a.xdf\nnotes.txt\nb.dim\n"), list), "");
    EXPECT_TRUE(list.is_playlist);
    EXPECT_EQ(list.choices.fd0, 0);
    EXPECT_EQ(list.choices.fd1, 2);
    EXPECT_EQ(list.choices.hd0, -1);
    EXPECT_EQ(list.choices.scsi0, -1);
    EXPECT_FALSE(list.choices.boot_scsi);
}

TEST_F(Launcher, SingleFloppyEjectsDriveOneButKeepsTheStoredSlots)
{
    std::string image = dir.file("GAME.XDF", "x");
    // A disk stored for the second drive and a boot choice of the user's own, to see what a launch
    // does to each.
    ui_settings().slots[1] = "/old/b.xdf";
    ui_settings().boot = 2;
    open_launch_file(image);
    EXPECT_EQ(uifake::calls(), Calls{"mac_launch " + image + " null null null 0"});
    EXPECT_EQ(slot_display_name(0), "GAME.XDF");
    EXPECT_EQ(slot_display_name(1), "");
    // The launch empties the drive for this session without forgetting the user's disk in the
    // settings.
    EXPECT_EQ(ui_settings().slots[1], "/old/b.xdf");
    EXPECT_TRUE(current_playlist.empty());
    // The boot device is put back at the next start.
    EXPECT_TRUE(ui_settings().bootRestorePresent);
    EXPECT_EQ(ui_settings().bootRestore, 2);
    EXPECT_NE(saved().find("\nbootRestore=2\n"), std::string::npos);

    // A second launch must not replace the user's real choice with a value that may come from the
    // launch before it, so the 2 saved first wins over this 5.
    ui_settings().boot = 5;
    open_launch_file(image);
    EXPECT_EQ(ui_settings().bootRestore, 2); // an earlier value is kept
}

TEST_F(Launcher, ScsiImageBootsFromScsiZero)
{
    std::string image = dir.file("s.hds", "x");
    open_launch_file(image);
    // An hds image goes into the fourth place and sets the last argument to 1, the boot from SCSI.
    EXPECT_EQ(uifake::calls(), Calls{"mac_launch null null null " + image + " 1"});
    EXPECT_EQ(slot_labels[4], "s.hds");
    EXPECT_EQ(slot_labels[2], "");
}

// Each file that cannot be used is refused with its reason, in the notice and on standard
// error, and nothing is queued.
TEST_F(Launcher, UnusableFilesSayWhyAndQueueNothing)
{
    dir.file("a.xdf", "x");
    std::filesystem::create_directories(dir.path("folder.xdf"));
    std::filesystem::create_directories(dir.path("sub"));
    std::filesystem::create_symlink(dir.path("a.xdf"), dir.path("link.xdf"));
    const std::string images = "(xdf, hdm, 2hd, dim, d88, 88d, d8u, dsk, dup, img, hdf, hds)";
    // 1 + 295 + 4 = 300 bytes, one over the limit. No such file exists either, so the length must
    // be checked before the file is looked for.
    const std::string longPath = "/" + std::string(295, 'p') + ".xdf"; // 300 bytes
    const std::pair<std::string, std::string> cases[] = {
        {dir.path("missing.xdf"), "there is no such file"},
        {dir.path("folder.xdf"), "it is a folder"},
        {longPath, "its path is longer than 299 bytes"},
        {dir.file("readme.txt", "x"), "it is neither a disk image " + images + " nor a playlist (m3u)"},
        {dir.path("gone.m3u"), "there is no such file"},
        {dir.file("empty.m3u", "# nothing\n\n"), "the playlist names no file"},
        {dir.file("abs.m3u", "a.xdf\n/etc/hostname\n"),
         "its entry /etc/hostname: it is not a path relative to the playlist's folder"},
        {dir.file("gap.m3u", "a.xdf\nb.xdf\n"), "its entry b.xdf: there is no such file"},
        {dir.file("dir.m3u", "sub\n"), "its entry sub: it is a folder"},
        {dir.file("link.m3u", "link.xdf\n"), "its entry link.xdf: it is a symbolic link"},
        {dir.file("text.m3u", "readme.txt\n"), "none of its entries is a disk image " + images},
    };
    // One reason serves two texts: the notice starts it with a capital and names just the file,
    // while standard error keeps the lower case and gives the full path.
    for (const auto &[path, reason] : cases) {
        SCOPED_TRACE(path);
        notice_text.clear();
        ::testing::internal::CaptureStderr();
        open_launch_file(path);
        std::string err = ::testing::internal::GetCapturedStderr();
        std::string sentence = reason;
        sentence[0] = char(std::toupper(sentence[0]));
        EXPECT_EQ(notice_text, "Cannot use " + path_file_name(path) + ". " + sentence + ".");
        EXPECT_EQ(err, "Vonta: cannot use " + path + ": " + reason + "\n");
    }
    // Checked after the loop, so that a single call or stored value from any of the cases would
    // show.
    EXPECT_TRUE(uifake::calls().empty());
    EXPECT_FALSE(ui_settings().bootRestorePresent);
    EXPECT_TRUE(pending_launch_path.empty());
}

// Root reads any file, so the case needs another user.
TEST_F(Launcher, UnreadableImageSaysSo)
{
    // Permission bits do not stop root from reading, so the chmod below would have no effect.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may read every file";
    std::string image = dir.file("locked.xdf", "x");
    ASSERT_EQ(::chmod(image.c_str(), 0), 0);
    std::string list = dir.file("l.m3u", "locked.xdf\n");
    open_launch_file(image);
    EXPECT_EQ(notice_text, "Cannot use locked.xdf. It cannot be read (permission denied).");
    // Opened directly, the file is named by the notice itself; through a playlist, the notice
    // names the playlist and the reason names the entry.
    open_launch_file(list);
    EXPECT_EQ(notice_text, "Cannot use l.m3u. Its entry locked.xdf: it cannot be read (permission denied).");
    EXPECT_TRUE(uifake::calls().empty());
}

// The playlist is read on the UI thread: a pipe (which would block it), a link to an endless
// device and a file over 1 MiB are refused with the reason, at once.
TEST_F(Launcher, PlaylistsArePlainFilesOfAtMostOneMebibyte)
{
    dir.file("a.xdf", "x");
    std::string fifo = dir.path("fifo.m3u"), zero = dir.path("zero.m3u");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
    // The six bytes of the first line come on top of a full 1 MiB of '#', so the file is over the
    // limit although its one entry is good.
    std::string big = dir.file("big.m3u", "a.xdf\n" + std::string(1 << 20, '#'));
    const char *reason = " A playlist must be a plain file of at most 1 MiB.";
    for (const std::string &path : {fifo, zero, big}) {
        SCOPED_TRACE(path);
        notice_text.clear();
        open_launch_file(path);
        EXPECT_EQ(notice_text, "Cannot use " + path_file_name(path) + "." + reason);
    }
    EXPECT_TRUE(uifake::calls().empty());
    notice_text.clear();
    // 6 + 1,048,576 - 7 = 1,048,575 bytes, one below 1 MiB. The run of '#' is a comment line,
    // which leaves a.xdf as the only entry.
    open_launch_file(dir.file("fits.m3u", "a.xdf\n" + std::string((1 << 20) - 7, '#')));
    EXPECT_TRUE(notice_text.empty()) << notice_text;
}

TEST_F(Launcher, RefusedLaunchLeavesLabelsPlaylistAndSettings)
{
    std::string a = dir.file("a.xdf", "x");
    std::string b = dir.file("b.xdf", "x");
    // An accepted launch first, so that there are labels, a playlist and saved settings for the
    // refused one to spoil.
    open_launch_file(dir.file("two.m3u", "a.xdf\nb.xdf\n"));
    ASSERT_EQ(current_playlist.size(), 2u);
    std::string settings_before = saved();

    // The file passes the launcher's own checks and the fake machine turns it down, so the call is
    // made and the state must still not change.
    uifake::world().refused = {a};
    uifake::calls().clear();
    // Cleared because the launch above may have set it; if it were set afterwards, the refused
    // launch would be the cause.
    ui_settings().bootRestorePresent = false;
    open_launch_file(a);
    EXPECT_EQ(uifake::calls(), Calls{"mac_launch " + a + " null null null 0"});
    EXPECT_EQ(notice_text, "Cannot use a.xdf. The machine does not take it.");
    // A lone floppy that was accepted would have ejected the second drive and emptied the
    // playlist.
    EXPECT_EQ(slot_labels[1], "b.xdf");
    EXPECT_EQ(current_playlist.size(), 2u);
    EXPECT_FALSE(ui_settings().bootRestorePresent);
    EXPECT_EQ(saved(), settings_before);
}

// Kept for the machine's start, once it is a file that can be used: one that cannot is said
// at once and leaves the kept one.
TEST_F(Launcher, FileHandedOverBeforeTheMachineStartsIsKept)
{
    uifake::world().started = false;
    std::string first = dir.file("first.xdf", "x"), second = dir.file("second.xdf", "x");
    open_launch_file(first);
    open_launch_file(second);
    // One path is kept, not a queue, so the later file replaces the earlier.
    EXPECT_EQ(pending_launch_path, second);
    EXPECT_TRUE(notice_text.empty());
    open_launch_file(dir.path("gone.xdf"));
    EXPECT_EQ(pending_launch_path, second);
    EXPECT_EQ(notice_text, "Cannot use gone.xdf. There is no such file.");
    EXPECT_TRUE(uifake::calls().empty());
}

TEST_F(Launcher, InsertStoresTheSlotAndEjectClearsIt)
{
    std::string image = dir.file("h.hdf", "x");
    slot_labels[3] = "-";
    // The slot starts out ejected and failed; a successful insert has to clear both, or the
    // display name would still hide or misreport the new disk.
    slot_failed[3] = true;
    EXPECT_TRUE(ui_insert_disk(3, image));
    // Slots 2 and 3 are the hard disks hd0 and hd1, so slot 3 reaches the machine as drive 1 and
    // the settings file as "hd1".
    EXPECT_EQ(uifake::calls(), Calls{"mac_insert_hd 1 " + image});
    EXPECT_EQ(ui_settings().slots[3], image);
    EXPECT_FALSE(slot_failed[3]);
    EXPECT_EQ(slot_display_name(3), "h.hdf");
    EXPECT_NE(saved().find("\nhd1=" + image + "\n"), std::string::npos);

    uifake::calls().clear();
    ui_eject_disk(3);
    EXPECT_EQ(uifake::calls(), Calls{"mac_insert_hd 1 null"});
    EXPECT_EQ(slot_display_name(3), "");
    // Ejecting removes the line from the settings file, so the disk does not return at the next
    // start.
    EXPECT_EQ(saved().find("hd1="), std::string::npos);
}

TEST_F(Launcher, RefusedInsertStoresNothing)
{
    ui_settings().slots[0] = "/keep.xdf";
    // The path does not exist on the real file system either, so the notice gives that reason and
    // not that the machine does not take it.
    uifake::world().refused = {"/bad.xdf"};
    EXPECT_FALSE(ui_insert_disk(0, "/bad.xdf"));
    EXPECT_EQ(notice_text, "Cannot use bad.xdf. There is no such file.");
    EXPECT_EQ(ui_settings().slots[0], "/keep.xdf");

    // A name with a line break could not be kept in the settings file: refused before the machine sees it.
    uifake::calls().clear();
    notice_text.clear();
    EXPECT_FALSE(ui_insert_disk(1, "/d/a\nb.xdf"));
    EXPECT_EQ(notice_text, "Cannot use a\nb.xdf. The settings file cannot keep its path on one line.");
    EXPECT_TRUE(uifake::calls().empty());
    EXPECT_TRUE(ui_settings().slots[1].empty());
}

// The file of another slot: a notice names that slot, and nothing is queued or stored.
TEST_F(Launcher, InsertOfAFileInAnotherSlotIsRefusedWithItsName)
{
    // The fake reports this file as held by slot 0, which the notice calls FDD0.
    uifake::world().held = {{"/g/game.xdf", 0}};
    uifake::calls().clear();
    EXPECT_FALSE(ui_insert_disk(1, "/g/game.xdf"));
    EXPECT_EQ(notice_text, "Cannot use game.xdf. It is already in FDD0.");
    EXPECT_TRUE(uifake::calls().empty());
    EXPECT_TRUE(ui_settings().slots[1].empty());
    EXPECT_TRUE(ui_insert_disk(0, "/g/game.xdf")) << "its own slot takes it again";

    current_playlist = {{"game.xdf", "/g/game.xdf"}};
    uifake::calls().clear();
    notice_text.clear();
    // The first argument is the slot and the second the entry. Choosing from the playlist meets
    // the same refusal as a direct insert.
    ui_playlist_choice(1, 0);
    EXPECT_EQ(notice_text, "Cannot use game.xdf. It is already in FDD0.");
    EXPECT_TRUE(uifake::calls().empty());
}

TEST_F(Launcher, SlotDisplayName)
{
    // With no label, a failed slot shows its stored file name behind "missing: ". A label takes
    // precedence over both, and is cut down to the file name.
    ui_settings().slots[5] = "/g/s1.hds";
    slot_failed[5] = true;
    EXPECT_EQ(slot_display_name(5), "missing: s1.hds");
    set_slot_label(5, "/p/other.hds");
    EXPECT_EQ(slot_display_name(5), "other.hds");
    // An empty path means ejected, not unlabelled; otherwise the name would fall back to "missing:
    // s1.hds".
    set_slot_label(5, "");
    EXPECT_EQ(slot_display_name(5), "");
    // A slot number out of range gives an empty name and does not read past the slot arrays.
    EXPECT_EQ(slot_display_name(11), "");
}
