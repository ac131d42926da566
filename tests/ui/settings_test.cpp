/*
 * Checks the settings file from both ends, what is written and what is accepted on reading, and
 * then how a loaded record is pushed to the machine and the sound modules. The file tests work in
 * a temporary directory and mostly compare whole texts, so key order and left-out keys count as
 * well. The apply tests use the recording fakes: they set up the fake world, apply a record and
 * compare the calls in order. Disk slots run through one numbering, 0 and 1 for floppies, 2 and 3
 * for hard disks, 4 to 10 for SCSI 0 to 6. The last test goes through the global record and the
 * real path function, with the data folder redirected.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "tests/host/temp_dir.h"
#include "tests/ui/fakes.h"
#include "ui/settings.h"

using Calls = std::vector<std::string>;

namespace {

// A record in which the fields differ from their defaults, so a key that is lost in saving or
// loading shows up. A new settings field needs a value here and a line in the text below.
Settings everyField()
{
    Settings s;
    s.cpu = 25;
    s.ram = 4;
    s.boot = 2;
    s.midi = 3;
    s.midiVolume = -6;
    s.sc55WavesName = "GS.sf2";
    s.cm64CardName = "card.bin";
    s.fdFast = false;
    s.fdWait = 1;
    s.jis = false;
    s.padMode = 1;
    s.padMap = "A=KEY 1E";
    s.games = "/g1;/g2";
    // The flag is separate because -1 is itself a valid boot device (STD). It alone decides
    // whether the bootRestore line is written.
    s.bootRestorePresent = true;
    s.bootRestore = -1;
    s.update_dismissed = "0.1.5";
    // Larger than a 32-bit integer can hold, so a narrowed value would be noticed.
    s.update_checked_at = 1700000000123;
    // One slot from the start of the floppies, one from the start of the SCSI range and the very
    // last one. The slots between stay empty and must leave no line.
    s.slots[0] = "/d/a.xdf";
    s.slots[4] = "/d/s.hds";
    s.slots[10] = "/d/s6.hds";
    return s;
}

// The exact file for everyField(), byte for byte. The keys follow a fixed order, and slot numbers
// become device names: slot 4 is scsi0 and slot 10 is scsi6.
const char *const kEveryFieldText = "# Vonta settings\n"
                                    "cpu=25\n"
                                    "ram=4\n"
                                    "boot=2\n"
                                    "midi=3\n"
                                    "midiVolume=-6\n"
                                    "sc55WavesName=GS.sf2\n"
                                    "cm64CardName=card.bin\n"
                                    "fdFast=0\n"
                                    "fdWait=1\n"
                                    "jis=0\n"
                                    "padMode=1\n"
                                    "padMap=A=KEY 1E\n"
                                    "games=/g1;/g2\n"
                                    "bootRestore=-1\n"
                                    "update_dismissed=0.1.5\n"
                                    "update_checked_at=1700000000123\n"
                                    "fd0=/d/a.xdf\n"
                                    "scsi0=/d/s.hds\n"
                                    "scsi6=/d/s6.hds\n";

} // namespace

TEST(SettingsFile, SaveWritesTheKeysInOrderAndLeavesOutEmptyOnes)
{
    TempDir dir;
    std::string path = dir.path("settings.ini");
    ASSERT_TRUE(settings_save(path, everyField()));
    EXPECT_EQ(readAll(path), kEveryFieldText);
    // The save goes through a ".part" file that is moved over the target, so none may remain after
    // success.
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));

    // Saving over the longer file must replace it whole. In a default record midi is not chosen,
    // the strings and slots are empty and no boot device waits to be restored, so those keys have
    // no line, while the plain numbers and switches are written even at their defaults.
    ASSERT_TRUE(settings_save(path, Settings{}));
    EXPECT_EQ(readAll(path), "# Vonta settings\ncpu=16\nram=0\nboot=-1\nmidiVolume=0\nfdFast=1\nfdWait=0\njis=1\n"
                             "padMode=0\n");
}

TEST(SettingsFile, SavedRecordLoadsBackUnchanged)
{
    TempDir dir;
    std::string path = dir.path("settings.ini");
    ASSERT_TRUE(settings_save(path, everyField()));
    Settings loaded = settings_load(path);
    // Comparing the texts covers each key that is written. The two checks after it look at the
    // fields directly.
    EXPECT_EQ(settings_text(loaded), kEveryFieldText);
    EXPECT_TRUE(loaded.bootRestorePresent);
    EXPECT_EQ(loaded.slots[10], "/d/s6.hds");
}

// One file content and the check for the record it loads into.
struct LoadCase {
    const char *name;
    std::string content;
    std::function<void(const Settings &)> check;
};

TEST(SettingsFile, LoadTable)
{
    // Each row is a complete file, so keys it does not mention must come out at their defaults.
    const LoadCase cases[] = {
        {"header and cpu 0 is NO WAIT", "# Vonta settings\ncpu=0\n",
         [](const Settings &s) {
             // Here 0 is a real setting and must not be mistaken for a missing one, which would
             // give 16.
             EXPECT_EQ(s.cpu, 0);
             EXPECT_EQ(s.ram, 0);
             EXPECT_TRUE(s.fdFast);
         }},
        {"the last of two lines counts", "cpu=25\ncpu=33\n", [](const Settings &s) { EXPECT_EQ(s.cpu, 33); }},
        {"bool words other than 1 read false", "fdFast=yes\njis=true\n",
         [](const Settings &s) {
             // Both switches default to true, so false proves that the lines were read and judged
             // by their value. Only "1" switches on.
             EXPECT_FALSE(s.fdFast);
             EXPECT_FALSE(s.jis);
         }},
        {"bool 1 is true", "fdFast=0\nfdFast=1\n", [](const Settings &s) { EXPECT_TRUE(s.fdFast); }},
        {"an empty key and a blank before = are unknown", "=5\ncpu =25\n",
         [](const Settings &s) { EXPECT_EQ(s.cpu, 16); }},
        {"a value keeps its further = signs", "padMap=A=1=2\n",
         [](const Settings &s) { EXPECT_EQ(s.padMap, "A=1=2"); }},
        {"integers: blanks, sign, digits up to the first other character", "cpu=  -12abc\nram=abc\nboot=+3\n",
         [](const Settings &s) {
             // Reading skips the leading blanks, takes the sign and the digits and stops at the
             // first letter, so "  -12abc" gives -12. No range check is made for cpu at this
             // stage.
             EXPECT_EQ(s.cpu, -12);
             // Without any digit the result is 0.
             EXPECT_EQ(s.ram, 0);
             EXPECT_EQ(s.boot, 3);
         }},
        {"out-of-range integers stop at the type's limit", "cpu=99999999999\nram=-99999999999\n",
         [](const Settings &s) {
             // 99999999999 is beyond the 32-bit limit of 2147483647 and is held there instead of
             // wrapping round to an unrelated number.
             EXPECT_EQ(s.cpu, INT32_MAX);
             EXPECT_EQ(s.ram, INT32_MIN);
         }},
        {"unknown keys, comments, blank and bare lines are skipped", "# x\n\nnothing here\nfoo=1\nmidi=2\n",
         [](const Settings &s) {
             EXPECT_EQ(s.midi, 2);
             // Comparing with a default record that differs only in midi shows that the other
             // lines changed nothing at all.
             EXPECT_EQ(settings_text(s), settings_text([] {
                           Settings d;
                           d.midi = 2;
                           return d;
                       }()));
         }},
        {"CR LF line ends", "cpu=25\r\nsc55WavesName=x.sf2\r\n",
         [](const Settings &s) {
             EXPECT_EQ(s.cpu, 25);
             // The CR before the line feed belongs to the line end. Left in the value it would
             // make a file name that matches no file.
             EXPECT_EQ(s.sc55WavesName, "x.sf2");
         }},
        {"bootRestore present", "bootRestore=3\n",
         [](const Settings &s) {
             // The line being there sets the flag; the number alone could not tell.
             EXPECT_TRUE(s.bootRestorePresent);
             EXPECT_EQ(s.bootRestore, 3);
         }},
        {"64-bit check time and slot keys", "update_checked_at=99999999999\nhd1=/h.hdf\nscsi3=/s.hds\n",
         [](const Settings &s) {
             // The same number that is cut to the limit for cpu is kept in full here, because this
             // field has 64 bits.
             EXPECT_EQ(s.update_checked_at, 99999999999);
             // hd1 is slot 2 + 1 = 3, and scsi3 is slot 4 + 3 = 7.
             EXPECT_EQ(s.slots[3], "/h.hdf");
             EXPECT_EQ(s.slots[7], "/s.hds");
         }},
        {"midi stored as -1 stays unchosen", "midi=-1\n", [](const Settings &s) { EXPECT_EQ(s.midi, -1); }},
    };
    TempDir dir;
    for (const LoadCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one file name, and each loads the content just written for it.
        c.check(settings_load(dir.file("settings.ini", c.content)));
    }
}

TEST(SettingsFile, MissingFileGivesTheDefaults)
{
    TempDir dir;
    EXPECT_EQ(settings_text(settings_load(dir.path("none.ini"))), settings_text(Settings{}));
}

TEST(SettingsFile, ValuesThatWouldBreakTheLineFormatAreNotWritten)
{
    Settings s;
    // Written as it stands this value would become three lines, the second setting cpu to 0 and
    // the third filling fd1. The whole value is left out, not cut at the first line feed.
    s.slots[0] = "/d/a\ncpu=0\nfd1=/x.xdf";
    // A CR at the end would be taken for part of a CR LF line end on loading, so the value could
    // not come back unchanged.
    s.games = "/g\r";
    s.sc55WavesName = "ok.sf2";
    std::string text = settings_text(s);
    EXPECT_EQ(text.find("fd0"), std::string::npos);
    EXPECT_EQ(text.find("games"), std::string::npos);
    EXPECT_EQ(text.find("cpu=0"), std::string::npos);
    // One bad value does not cost the others their lines.
    EXPECT_NE(text.find("sc55WavesName=ok.sf2\n"), std::string::npos);

    TempDir dir;
    std::string path = dir.path("settings.ini");
    // Leaving values out is not a failure; the save still reports success.
    ASSERT_TRUE(settings_save(path, s));
    Settings loaded = settings_load(path);
    EXPECT_EQ(loaded.cpu, 16);
    EXPECT_TRUE(loaded.slots[0].empty());
    // fd1 would be filled if the line feed in slot 0 had reached the file.
    EXPECT_TRUE(loaded.slots[1].empty());
}

TEST(SettingsFile, OverLongValuesAreNotSplitIntoASecondLine)
{
    TempDir dir;
    std::string path = dir.path("settings.ini");
    Settings s;
    s.padMap = std::string(kSettingsMaxLine - 7, 'k'); // "padMap=" + value: the longest line
    ASSERT_TRUE(settings_save(path, s));
    EXPECT_EQ(settings_load(path).padMap, s.padMap);

    // Now one character over the limit, so the key is left out instead of being shortened.
    s.padMap += "k";
    // Ends in "cpu=0" on purpose: if the line were cut and its tail read as a line of its own, cpu
    // could become 0 instead of the default 16.
    s.games = std::string(4090, 'g') + "=cpu=0";
    ASSERT_TRUE(settings_save(path, s));
    Settings loaded = settings_load(path);
    EXPECT_TRUE(loaded.padMap.empty());
    EXPECT_TRUE(loaded.games.empty());
    EXPECT_EQ(loaded.cpu, 16);
}

// What the writer never writes is never read: a line over the limit is skipped whole (its
// tail is no line of its own), and a value with a CR or a NUL in it is refused, not cut.
TEST(SettingsFile, LinesAndValuesTheWriterCannotMakeAreSkipped)
{
    const LoadCase cases[] = {
        {"the tail of an over-long line sets nothing",
         "games=" + std::string(4200, 'g') + "fd0=/etc/passwd\ncpu=25\n",
         [](const Settings &s) {
             // The over-long line ends in a valid fd0 setting, which must be skipped together with
             // the rest of its line.
             EXPECT_TRUE(s.slots[0].empty());
             EXPECT_TRUE(s.games.empty());
             EXPECT_EQ(s.cpu, 25) << "the next line is read";
         }},
        {"the longest line is read, one byte more is skipped",
         "padMap=" + std::string(kSettingsMaxLine - 7, 'p') + "\ngames=" + std::string(kSettingsMaxLine - 5, 'g') +
             "\n",
         [](const Settings &s) {
             // "padMap=" has 7 characters, so that line is exactly at the limit. "games=" has 6
             // but its value is only 5 short of the limit, which makes the line one too long.
             EXPECT_EQ(s.padMap.size(), kSettingsMaxLine - 7);
             EXPECT_TRUE(s.games.empty());
         }},
        {"a CR inside a value", "games=/g\r/h\nfd1=/b.xdf\n",
         [](const Settings &s) {
             // This CR stands before more text and not before the line feed, so it is no line end
             // and the value is refused.
             EXPECT_TRUE(s.games.empty());
             EXPECT_EQ(s.slots[1], "/b.xdf");
         }},
        {"a NUL inside a value", std::string("fd0=/a\0b.xdf\ncpu=33\n", 20),
         [](const Settings &s) {
             // The length 20 is given with the text because a plain C string would end at the NUL:
             // 13 bytes for the fd0 line with its line feed and 7 for the cpu line.
             EXPECT_TRUE(s.slots[0].empty());
             EXPECT_EQ(s.cpu, 33);
         }},
    };
    TempDir dir;
    for (const LoadCase &c : cases) {
        SCOPED_TRACE(c.name);
        c.check(settings_load(dir.file("settings.ini", c.content)));
    }
    // A pipe in its place gives the defaults at once instead of blocking.
    std::string fifo = dir.path("fifo.ini");
    // Opening a pipe for reading normally waits for a writer, and there is none here, so a plain
    // open would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(settings_text(settings_load(fifo)), settings_text(Settings{}));
}

// Fails the save at its two ends, creating the temporary file and moving it into place. Either way
// the target must stay as it was.
TEST(SettingsFile, FailedSaveKeepsThePreviousFile)
{
    TempDir dir;
    std::string path = dir.path("settings.ini");
    ASSERT_TRUE(settings_save(path, everyField()));

    // The temporary file cannot be created.
    std::filesystem::create_directory(path + ".part");
    // A directory already has the temporary name, so no file can be opened there. The old settings
    // are not touched before the new text is complete.
    EXPECT_FALSE(settings_save(path, Settings{}));
    EXPECT_EQ(readAll(path), kEveryFieldText);
    std::filesystem::remove(path + ".part");

    // The move over the target fails: the temporary file goes again.
    std::string folder_target = dir.path("taken");
    // The target itself is a directory with a file inside. The temporary file can be written, but
    // a file cannot be renamed over a directory.
    std::filesystem::create_directory(folder_target);
    dir.file("taken/inside", "x");
    EXPECT_FALSE(settings_save(folder_target, Settings{}));
    EXPECT_FALSE(std::filesystem::exists(folder_target + ".part"));
    EXPECT_TRUE(std::filesystem::is_directory(folder_target));
}

// The fake call list and world are shared by the whole process, so each test starts by clearing
// them.
class SettingsApply : public ::testing::Test {
protected:
    void SetUp() override { uifake::reset(); }
};

// Applies a full record and compares the complete call list, so an added, missing or moved call
// fails the test.
TEST_F(SettingsApply, PushesTheRecordInOrder)
{
    uifake::world().soundfonts = {"a.sf2", "b.sf2"};
    uifake::world().cards = {"card1"};
    uifake::world().refused = {"/bad.hdf"};
    Settings s;
    s.cpu = 0;
    s.ram = 4;
    s.fdWait = 2;
    s.jis = false;
    s.midiVolume = 5;
    s.sc55WavesName = "b.sf2";
    // This card is not in the list. Applying selects -1, no card, but keeps the stored name for a
    // time when the card is back.
    s.cm64CardName = "gone";
    s.midi = 2;
    s.padMode = 1;
    // A boot device waiting to be restored takes the place of the plain boot setting: device 3 is
    // sent, although boot is still at its default -1.
    s.bootRestorePresent = true;
    s.bootRestore = 3;
    s.slots[0] = "/ok.xdf";
    s.slots[2] = "/bad.hdf";
    std::array<bool, kDiskSlots> failed;
    // Starts with true everywhere, so the entries that end up false must have been written by
    // settings_apply.
    failed.fill(true);
    settings_apply(s, failed);

    // Slot 2 shows up twice: the refused "/bad.hdf" is followed by an insert of null, which leaves
    // the unit empty. Slots without a path get their null insert too.
    Calls expected = {"mac_set_no_wait 1",       "mac_set_cpu_mhz 10",        "mac_set_ram_mb 4",
                      "mac_set_fd_fast 1",       "mac_set_fd_wait 2",         "mac_set_layout_jis 0",
                      "synth_set_volume_db 5",   "synth_select_soundfont_named b.sf2", "synth_select_card -1",
                      "synth_set_kind 2",        "mac_pad_set_mapping null",  "mac_pad_set_mode 1",
                      "mac_set_boot_device 3",   "mac_insert_fd 0 /ok.xdf",   "mac_insert_fd 1 null",
                      "mac_insert_hd 0 /bad.hdf", "mac_insert_hd 0 null",     "mac_insert_hd 1 null"};
    // SCSI ids 0 to 6 are slots 4 to 10, all empty in this record.
    for (int id = 0; id <= 6; ++id)
        expected.push_back("mac_insert_scsi " + std::to_string(id) + " null");
    EXPECT_EQ(uifake::calls(), expected);

    std::array<bool, kDiskSlots> want{};
    want[2] = true;
    EXPECT_EQ(failed, want);
    // The restore is used up by applying it, so the next save must leave its line out.
    EXPECT_FALSE(s.bootRestorePresent);
    EXPECT_EQ(s.slots[2], "/bad.hdf"); // tried again at the next start
    EXPECT_EQ(s.cm64CardName, "gone");
    EXPECT_EQ(settings_text(s).find("bootRestore"), std::string::npos);
}

// The choice the folders make is not saved: the next start makes it again from the folders
// as they are then.
TEST_F(SettingsApply, UnchosenModuleBecomesSc55WhenItsFolderExistsElseOff)
{
    // The two runs differ only in whether the folder of kind 1 exists. The record's midi is left
    // at its default, meaning that nobody has picked a module.
    for (bool folder : {true, false}) {
        SCOPED_TRACE(folder);
        uifake::reset();
        if (folder)
            uifake::world().folders = {1};
        Settings s;
        s.padMap = "X";
        std::array<bool, kDiskSlots> failed{};
        settings_apply(s, failed);
        EXPECT_EQ(s.midi, folder ? 1 : 0);
        // Although midi now holds 0 or 1, it is marked as the folders' choice and stays out of the
        // text.
        EXPECT_EQ(settings_text(s).find("midi="), std::string::npos);
        const Calls &calls = uifake::calls();
        EXPECT_NE(std::find(calls.begin(), calls.end(), folder ? "synth_set_kind 1" : "synth_set_kind 0"), calls.end());
        EXPECT_NE(std::find(calls.begin(), calls.end(), "mac_pad_set_mapping X"), calls.end());
        // With no restore waiting, the default boot value -1 must not be pushed to the machine.
        EXPECT_EQ(std::find(calls.begin(), calls.end(), "mac_set_boot_device -1"), calls.end());
    }
}

// After an import with the machine running: while the user has picked no module, the choice
// the start would make now takes effect; a chosen module loads again when its own folder got
// the files, and only then.
TEST_F(SettingsApply, ImportTakesEffectAtOnce)
{
    // "Unpicked" rows follow the SC-55 folder: importing "sc55" turns midi from 0 to 1 and loads
    // it, while importing "cm64" leaves 0 and makes no call. Picked rows keep their kind: 3 loads
    // again for "cm64" and ignores "sc55", and a picked OFF stays off.
    const struct {
        const char *name;
        int32_t stored;     // -1: no MIDI line
        bool sc55_before;   // the "sc55" folder before the import
        const char *folder; // where the import wrote
        int32_t midi;
        Calls calls;
    } cases[] = {
        {"unpicked, the SC-55's first files", -1, false, "sc55", 1, {"synth_set_kind 1"}},
        {"unpicked, more SC-55 files", -1, true, "sc55", 1, {"synth_set_kind 1"}},
        {"unpicked, another module's files", -1, false, "cm64", 0, {}},
        {"unpicked, machine ROMs", -1, true, "", 1, {}},
        {"OFF picked", 0, false, "sc55", 0, {}},
        {"the chosen module's files", 3, false, "cm64", 3, {"synth_set_kind 3"}},
        {"another module's files", 3, false, "sc55", 3, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        uifake::reset();
        // The folder of kind 3 exists in all the rows, so a picked CM-64 has its files and an
        // unpicked module must still not turn to it.
        uifake::world().folders = {3};
        if (c.sc55_before)
            uifake::world().folders.insert(1);
        Settings s;
        s.midi = c.stored;
        std::array<bool, kDiskSlots> failed{};
        // Brings the record to the state of a running program. For a stored -1 this makes the
        // folders' choice that the import may then change.
        settings_apply(s, failed);
        // Stands for the import having created the folder, so it must come after the start and
        // before the call under test.
        if (std::string(c.folder) == "sc55")
            uifake::world().folders.insert(1);
        // Drops the calls of the start; only those of settings_after_import are compared.
        uifake::calls().clear();
        settings_after_import(s, c.folder);
        EXPECT_EQ(s.midi, c.midi);
        EXPECT_EQ(uifake::calls(), c.calls);
        EXPECT_EQ(settings_text(s).find("\nmidi=") != std::string::npos, c.stored >= 0); // an unpicked one is not saved
    }
}

// The slot number picks both the device type and its unit: slot 3 is hard disk 3 - 2 = 1, and slot
// 10 is SCSI 10 - 4 = 6.
TEST_F(SettingsApply, InsertSlotRoutesEachSlotToItsDevice)
{
    const std::pair<int, const char *> cases[] = {
        {0, "mac_insert_fd 0 /p"},   {1, "mac_insert_fd 1 /p"},   {2, "mac_insert_hd 0 /p"},
        {3, "mac_insert_hd 1 /p"},   {4, "mac_insert_scsi 0 /p"}, {10, "mac_insert_scsi 6 /p"},
    };
    for (auto [slot, call] : cases) {
        uifake::calls().clear();
        EXPECT_EQ(ui_insert_slot(slot, "/p"), 0);
        EXPECT_EQ(uifake::calls(), Calls{call});
    }
    uifake::calls().clear();
    // Just past either end of the range the answer is -1 and no device is called.
    EXPECT_EQ(ui_insert_slot(11, "/p"), -1);
    EXPECT_EQ(ui_insert_slot(-1, "/p"), -1);
    EXPECT_TRUE(uifake::calls().empty());
    uifake::world().refused = {"/r"};
    // Slot 5 is SCSI 1. The refusal of the device comes back to the caller as the same -1.
    EXPECT_EQ(ui_insert_slot(5, "/r"), -1);
}

TEST(SettingsKeys, SlotKeys)
{
    EXPECT_EQ(settings_slot_key(0), "fd0");
    EXPECT_EQ(settings_slot_key(3), "hd1");
    EXPECT_EQ(settings_slot_key(10), "scsi6");
    // Past the last slot the key is empty, not a made-up "scsi7".
    EXPECT_EQ(settings_slot_key(11), "");
}

TEST(SettingsPath, GlobalSaveGoesToTheDataFolder)
{
    TempDir dir;
    ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    EXPECT_EQ(settings_path(), dir.path("Vonta/settings.ini"));
    // The global record outlives each test, so it is set to the defaults before use.
    ui_settings() = Settings{};
    ui_settings().cpu = 50;
    settings_save_global();
    settings_load_startup();
    EXPECT_EQ(ui_settings().cpu, 50);
    // The file is looked at as well, because the record in memory held 50 before the load too.
    EXPECT_NE(readAll(dir.path("Vonta/settings.ini")).find("cpu=50\n"), std::string::npos);
}
