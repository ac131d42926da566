/*
 * Checks the handheld menu from two sides. Some tests call the list builders directly and compare
 * labels, value texts and flags of the entries they return. Others open the menu, send pad presses
 * and then read the cursor, the path and the rows that result. What a choice does is followed into
 * the settings in memory, the settings file under the test's data folder, and the list of calls
 * kept by the stubs. The last two tests draw frames with ImGui and measure its internal windows.
 */
#include <filesystem>
#include <fstream>

#include "ui/launcher/launcher.h"
#include "host/mac/mac.h"
#include "tests/handheld/handheld_fixture.h"
#include <imgui_internal.h>

#include "ui/handheld_menus.h"
#include "ui/settings_items.h"

namespace fs = std::filesystem;
using Calls = std::vector<std::string>;
using Labels = std::vector<std::string>;

namespace {

// Pad slot numbers as handheld_pad_event takes them. The mapping list uses the same order: its
// entry 0 is UP and its entry 4 is A.
enum Input : int { UP = 0, DOWN = 1, A = 4, B = 5, SELECT = 14, START = 15 };

// The ROM lines in menu order. The empty last one stands for the help line, whose text holds the
// data folder's path and so differs between runs; withoutLongLabel blanks that line before the
// comparison.
const Labels kRomLines = {"iplrom.dat", "cgrom.dat", "scsiexrom.dat", "sc55/", "sc88pro/", "cm64/", "mu2000/",
                          "soundfonts/", ""};

class HandheldMenus : public HandheldTest {
protected:
    void SetUp() override
    {
        // The base runs first, so whatever it leaves in the two slot texts below is emptied before
        // the test body starts.
        HandheldTest::SetUp();
        slot_labels = {};
        slot_failed = {};
    }
    // Opens the menu by the button chord: START is pressed while SELECT is held. Both are released
    // again, so the presses that follow start with no button down. A failed assertion here leaves
    // just this helper, and the calling test runs on.
    void open()
    {
        handheld_pad_event(SELECT, true);
        handheld_pad_event(START, true);
        handheld_pad_event(START, false);
        handheld_pad_event(SELECT, false);
        ASSERT_TRUE(handheld_menu_open());
    }
    // Writes a small file, making its parent folders first, and returns the path so that a caller
    // can keep it. The unnamed stream is destroyed at the end of its statement, so the content is
    // on disk before the return.
    std::string file(const std::string &path, const std::string &content = "x")
    {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // Reads the file anew on each call, so a test sees what the latest action has saved.
    std::string settingsFile() { return readAll(data + "/settings.ini"); }
    // Finds the first entry with this label. The result refers into the caller's vector, so that
    // vector must outlive it; pass a named one, not a temporary.
    const Entry &entry(const std::vector<Entry> &menu, const std::string &label)
    {
        for (const Entry &e : menu)
            if (e.label == label)
                return e;
        // A missing label is a non-fatal failure, so something must still be returned. The static
        // entry keeps the reference valid after the return.
        static Entry none;
        ADD_FAILURE() << "no line " << label;
        return none;
    }
};

// The ROM lines' long last label, compared apart.
Labels withoutLongLabel(Labels list)
{
    // Searching backwards from position 0 can match at the very start alone, so this is a "begins
    // with" test. The list came in by value, and the caller's copy keeps its long label.
    for (std::string &label : list)
        if (label.rfind("Put ROM files in ", 0) == 0)
            label.clear();
    return list;
}

// With no ROM missing, the ROM lines come after MAPPING and before the two closing lines: 27 + 9 +
// 2 = 38 lines in order.
TEST_F(HandheldMenus, RootWithTheRomsPresent)
{
    std::vector<Entry> menu = root();
    Labels expected = {"RESET", "NMI RESET", "BOOT", "CPU", "RAM", "FD FAST", "FD SPEED", "KEYBOARD",
                       "SCREEN KEYBOARD", "FDD0", "FDD1", "HDD0", "HDD1", "SCSI0", "SCSI1", "SCSI2", "SCSI3",
                       "SCSI4", "SCSI5", "SCSI6", "MIDI", "MIDI VOL", "SC55 WAVE", "CM64 CARD", "SYNTH PANEL",
                       "MODE", "MAPPING"};
    expected.insert(expected.end(), kRomLines.begin(), kRomLines.end());
    expected.push_back("CHECK FOR UPDATES");
    expected.push_back("QUIT");
    EXPECT_EQ(withoutLongLabel(labels(menu)), expected);

    // Collects just the lines that carry a heading. Comparing the whole map then also proves that
    // no other line starts a group.
    std::map<std::string, std::string> headings;
    for (const Entry &e : menu) {
        EXPECT_FALSE(e.back_after) << e.label;
        if (!e.heading.empty())
            headings[e.label] = e.heading;
    }
    // The last group's heading is a single space, which is not empty and therefore passes the
    // filter above. An empty string there would drop the line from the map.
    EXPECT_EQ(headings, (std::map<std::string, std::string>{{"RESET", "SYSTEM"},
                                                            {"FDD0", "DISKS"},
                                                            {"MIDI", "MIDI"},
                                                            {"MODE", "CONTROLLERS"},
                                                            {"iplrom.dat", "ROMS"},
                                                            {"CHECK FOR UPDATES", " "}}));

    // These values come from the settings as the fixture leaves them; a changed default shows up
    // here first.
    EXPECT_EQ(entry(menu, "FD FAST").value_text, "ON");
    EXPECT_EQ(entry(menu, "MIDI VOL").value_text, "0 DB");
    EXPECT_TRUE(entry(menu, "MIDI VOL").has_submenu);
    EXPECT_EQ(entry(menu, "BOOT").value_text, "STD");
    EXPECT_EQ(entry(menu, "FDD0").value_text, "\xE2\x80\x94");  // an empty slot shows "—"
    EXPECT_TRUE(entry(menu, "SCSI6").has_submenu);
    EXPECT_EQ(entry(menu, "SCREEN KEYBOARD").value_text, "");
    EXPECT_EQ(entry(menu, "SYNTH PANEL").value_text, "OFF");
    EXPECT_TRUE(entry(menu, "MAPPING").has_submenu);
    EXPECT_EQ(entry(menu, "iplrom.dat").value_text, "NONE");
}

// The desktop's status texts, under the MIDI line, kept up to date while the menu is shown.
TEST_F(HandheldMenus, ModuleStatusFollowsTheMidiLine)
{
    // Selects the module that the status texts below call SC-88PRO. It must be set before the menu
    // opens, because the first row check expects that name.
    ui_settings().midi = 2;
    open();
    const int midi = rowOf("MIDI");
    ASSERT_GE(midi, 0);
    bool ready = false;
    // The status takes the row right after MIDI. It is compared with the function that makes the
    // text and then with the literal text, so a change in either the wiring or the wording is
    // noticed.
    EXPECT_EQ(shown()[size_t(midi) + 1].label, ui_midi_status_text(ready));
    EXPECT_EQ(shown()[size_t(midi) + 1].label, "SC-88PRO: NOT READY \u2014 waiting for the sound-module thread");
    // No button is pressed between this change and the next check, so the new text must come from
    // reading the rows again. The kind equals the midi setting of 2, which turns NOT READY into
    // READY, and the status string is added after a line break.
    stub::world().active_kind = 2;
    stub::world().status = "sc88pro note";
    EXPECT_EQ(shown()[size_t(midi) + 1].label, "SC-88PRO READY \u00b7 MIDI IN 0\nsc88pro note");
    // The two-line status is still one row, so MIDI VOL stays at two rows after MIDI.
    EXPECT_EQ(shown()[size_t(midi) + 2].label, "MIDI VOL");
}

TEST_F(HandheldMenus, RootWithAMissingRomOpensWithTheRomLines)
{
    // Any text here marks a ROM as missing to the menu builder. The ROM lines then move to the
    // front, so that the user meets them first.
    missing_rom_text = "cgrom.dat";
    std::vector<Entry> menu = root();
    Labels list = withoutLongLabel(labels(menu));
    // Guards the iterator range below, which would run past the end of a shorter list.
    ASSERT_GT(list.size(), kRomLines.size());
    EXPECT_EQ(Labels(list.begin(), list.begin() + long(kRomLines.size())), kRomLines);
    EXPECT_EQ(menu[0].heading, "ROMS");
    EXPECT_EQ(menu[kRomLines.size()].label, "RESET");
    EXPECT_EQ(menu[kRomLines.size()].heading, "SYSTEM");
    // The last two lines are CHECK FOR UPDATES and QUIT, so the third from the end is the line
    // just before them. A repeated ROM block would put its help line here.
    EXPECT_EQ(list[list.size() - 3], "MAPPING");  // no second set of ROM lines
    // The total is 38 again, as with the ROMs present: the block has moved and nothing was added
    // or lost.
    EXPECT_EQ(list.size(), 27 + kRomLines.size() + 2);
}

// Goes through the item kinds with one made-up item. Its getter reads the local value and its
// setter records into set, so each step changes value, builds a fresh entry and looks at what was
// sent.
TEST_F(HandheldMenus, ItemLinesByKind)
{
    std::vector<int32_t> set;
    int32_t value = 0;
    auto item = [&](ItemKind kind) {
        Item i;
        i.section = "TEST";
        i.label = "ITEM";
        i.kind = kind;
        i.value = [&] { return value; };
        i.set = [&](int32_t v) { set.push_back(v); };
        // Value 1 occurs twice on purpose, to show which of two equal choices gives the line its
        // text.
        i.choices = [] { return std::vector<Choice>{{1, "ONE"}, {2, "TWO"}, {1, "UNO"}}; };
        return i;
    };

    // An action has no value to show, and activating it calls the setter with 0.
    Entry action = item_entry(item(ItemKind::Action), "");
    EXPECT_EQ(action.value_text, "");
    ASSERT_TRUE(action.on_activate);
    action.on_activate();
    EXPECT_EQ(set, std::vector<int32_t>{0});

    value = 1;
    Entry list = item_entry(item(ItemKind::List), "");
    EXPECT_EQ(list.value_text, "UNO");  // the last matching choice
    EXPECT_TRUE(list.has_submenu);
    EXPECT_FALSE(list.on_activate);
    // The tick goes by value, not by the text on the parent line: ONE is ticked although the line
    // reads UNO, because both stand for 1.
    std::vector<Entry> choices = list.submenu();
    ASSERT_EQ(choices.size(), 3u);
    EXPECT_EQ(choices[0].value_text, "\xE2\x9C\x93");
    EXPECT_EQ(choices[1].value_text, "");
    EXPECT_TRUE(choices[1].back_after);
    choices[1].on_activate();
    EXPECT_EQ(set.back(), 2);
    // No choice has the value 7, so the line shows an empty text rather than a wrong label.
    value = 7;
    EXPECT_EQ(item_entry(item(ItemKind::List), "").value_text, "");

    // A toggle treats any value other than 0 as ON and sends the opposite as 0 or 1. From 0 it
    // sends 1; from 5 it sends 0, which gives the recorded pair {1, 0}.
    set.clear();
    value = 0;
    Entry off = item_entry(item(ItemKind::Toggle), "");
    EXPECT_EQ(off.value_text, "OFF");
    off.on_activate();
    value = 5;
    Entry on = item_entry(item(ItemKind::Toggle), "");
    EXPECT_EQ(on.value_text, "ON");
    on.on_activate();
    EXPECT_EQ(set, (std::vector<int32_t>{1, 0}));

    // A range becomes a list from max down to min. With -2 to 1 that is four lines, and a value's
    // index is max minus value: 1 - (-2) = 3, where the tick is expected.
    Item range = item(ItemKind::Range);
    range.min = -2;
    range.max = 1;
    value = -2;
    range.unit = "DB";
    Entry db = item_entry(range, "");
    EXPECT_EQ(db.value_text, "-2 DB");
    EXPECT_EQ(labels(db.submenu()), (Labels{"1 DB", "0 DB", "-1 DB", "-2 DB"}));
    EXPECT_EQ(db.submenu()[3].value_text, "\xE2\x9C\x93");
    // Without a unit the number stands alone, with no space left behind it.
    range.unit.clear();
    value = 1;
    Entry plain = item_entry(range, "");
    EXPECT_EQ(plain.value_text, "1");
    EXPECT_EQ(labels(plain.submenu()), (Labels{"1", "0", "-1", "-2"}));
}

// Follows one choice the whole way: from the list to the setting, the file, the synth and the row
// the user returns to.
TEST_F(HandheldMenus, MidiVolumeChosenFromItsListIsSavedAndShown)
{
    open();
    moveTo("MIDI VOL");
    const int line = nav().cursor;
    handheld_pad_event(A, true);
    handheld_pad_event(A, false);
    // The path holds the index of the line that was opened, which is how the menu knows where to
    // return.
    ASSERT_EQ(nav().path, MenuPath{line});
    std::vector<Row> numbers = shown();
    // From 24 down to -24 there are 24 + 24 + 1 = 49 lines, and a value v sits at index 24 - v. So
    // 0 is at 24, and 6 will be at 18.
    ASSERT_EQ(numbers.size(), 49u);
    EXPECT_EQ(numbers.front().label, "24 DB");
    EXPECT_EQ(numbers.back().label, "-24 DB");
    EXPECT_EQ(numbers[24].label, "0 DB");
    EXPECT_EQ(numbers[24].value_text, "\xE2\x9C\x93");
    // The cursor starts on the first line, not on the ticked one.
    EXPECT_EQ(nav().cursor, 0);

    moveTo("6 DB");
    tap(A);
    EXPECT_TRUE(nav().path.empty());
    EXPECT_EQ(nav().cursor, line);
    EXPECT_EQ(shown()[size_t(line)].label, "MIDI VOL");
    EXPECT_EQ(shown()[size_t(line)].value_text, "6 DB");
    EXPECT_EQ(ui_settings().midiVolume, 6);
    // The line breaks on both sides make this match a whole line, so a value such as 60 would not
    // pass.
    EXPECT_NE(settingsFile().find("\nmidiVolume=6\n"), std::string::npos) << settingsFile();
    // One call in total: walking over the other numbers on the way to 6 did not send them to the
    // synth.
    EXPECT_EQ(stub::calls_starting("synth_set_volume_db"), Calls{"synth_set_volume_db 6"});

    // Opening the list again shows the new value checked.
    tap(A);
    EXPECT_EQ(shown()[18].label, "6 DB");
    EXPECT_EQ(shown()[18].value_text, "\xE2\x9C\x93");
    EXPECT_EQ(shown()[24].value_text, "");
    tap(B);
    EXPECT_EQ(nav().cursor, line);
}

// Runs the root actions one after another in a single open menu. Each must leave the menu usable
// for the next moveTo, even QUIT, which here ends in a recorded call.
TEST_F(HandheldMenus, RootActions)
{
    open();
    moveTo("SYNTH PANEL");
    tap(A);
    EXPECT_TRUE(synth_panel_open);
    EXPECT_EQ(shown()[size_t(nav().cursor)].value_text, "ON");  // the cursor stays on the line
    moveTo("FD FAST");
    tap(A);
    EXPECT_FALSE(ui_settings().fdFast);
    EXPECT_EQ(shown()[size_t(nav().cursor)].value_text, "OFF");
    moveTo("RESET");
    tap(A);
    moveTo("CHECK FOR UPDATES");
    tap(A);
    moveTo("QUIT");
    tap(A);
    // Each comparison is against the full list of matching calls, so an action that ran twice
    // would fail too.
    EXPECT_EQ(stub::calls_starting("mac_reset"), Calls{"mac_reset"});
    EXPECT_EQ(stub::calls_starting("update_check_now"), Calls{"update_check_now"});
    EXPECT_EQ(stub::calls_starting("request_window_close"), Calls{"request_window_close"});

    // This comes last because it closes the menu while showing the keyboard. Opening again proves
    // that the chord still works with the keyboard on screen.
    moveTo("SCREEN KEYBOARD");
    tap(A);
    EXPECT_TRUE(osk_visible());
    EXPECT_FALSE(handheld_menu_open());
    open();
    EXPECT_EQ(shown()[size_t(rowOf("SCREEN KEYBOARD"))].value_text, "SHOWN");
}

TEST_F(HandheldMenus, MappingListChoosesStoresAndResets)
{
    std::vector<Entry> list = mapping_list();
    // 26 pad slots and the reset line at the end.
    ASSERT_EQ(list.size(), 27u);
    EXPECT_EQ(list[0].label, "UP");
    EXPECT_EQ(list[4].label, "A");
    EXPECT_EQ(list[25].label, "RS");
    EXPECT_EQ(list[26].label, "RESET MAPPING");
    EXPECT_FALSE(list[26].has_submenu);
    // Resetting must not leave the list, so that the restored names can be seen at once.
    EXPECT_FALSE(list[26].back_after);
    for (int i = 0; i < 26; ++i) {
        EXPECT_TRUE(list[size_t(i)].has_submenu);
        EXPECT_EQ(list[size_t(i)].value_text, mac_pad_mapping_name(i));
    }

    open();
    moveTo("MAPPING");
    tap(A);
    moveTo("A");
    const int slotLine = nav().cursor;
    // Kept as the slot's default name; the reset at the end must bring it back.
    const std::string before = shown()[size_t(slotLine)].value_text;
    tap(A);
    std::vector<Row> choices = shown();
    ASSERT_EQ(int(choices.size()), mac_pad_choice_count(4));
    // Finds the ticked choice and the first unticked one whose label differs from the current
    // name. A label equal to the old one could not show that the choice took effect.
    int checked = -1, other = -1;
    for (size_t n = 0; n < choices.size(); ++n) {
        if (choices[n].value_text == "\xE2\x9C\x93")
            checked = int(n);
        else if (other < 0 && choices[n].label != before)
            other = int(n);
    }
    ASSERT_GE(checked, 0);
    EXPECT_EQ(choices[size_t(checked)].label, before);
    // Needed before the loop below: with other still at -1 the cursor would never match and the
    // loop would not end.
    ASSERT_GE(other, 0);
    const std::string chosen = choices[size_t(other)].label;
    // Moves by index instead of by label, so two choices with the same label cannot be confused.
    while (nav().cursor != other)
        tap(DOWN);
    tap(A);
    EXPECT_EQ(nav().path.size(), 1u);  // back in the mapping list
    EXPECT_EQ(nav().cursor, slotLine);
    EXPECT_EQ(shown()[size_t(slotLine)].value_text, chosen);
    char text[2048];
    // A negative result means the mapping did not fit the buffer, and the text could not be
    // compared with the setting.
    ASSERT_GE(mac_pad_get_mapping(text, int(sizeof text)), 0);
    EXPECT_EQ(ui_settings().padMap, text);
    EXPECT_NE(settingsFile().find("\npadMap=" + std::string(text) + "\n"), std::string::npos);

    moveTo("RESET MAPPING");
    const int resetLine = nav().cursor;
    tap(A);
    EXPECT_EQ(nav().path.size(), 1u);  // the list stays open
    EXPECT_EQ(nav().cursor, resetLine);
    EXPECT_EQ(shown()[size_t(slotLine)].value_text, before);
    EXPECT_EQ(ui_settings().padMap, "");
    // An empty mapping is left out of the file altogether rather than written as an empty line.
    EXPECT_EQ(settingsFile().find("padMap="), std::string::npos);
    // The reset passes null, and this is the sole call of its kind: choosing a key earlier did not
    // go through it.
    EXPECT_EQ(stub::calls_starting("mac_pad_set_mapping"), Calls{"mac_pad_set_mapping null"});
}

// The choice still reaches the pad mapper, but the setting keeps its former text when the new
// mapping cannot be written out.
TEST_F(HandheldMenus, AMappingTooLongForTheFileIsNotStored)
{
    ui_settings().padMap = "kept";
    stub::world().mapping_fits = false;
    std::vector<Entry> choices = mapping_list()[0].submenu();
    ASSERT_GT(choices.size(), 1u);
    // Choice 1 of slot 0, which is the pair of numbers expected in the recorded call.
    choices[1].on_activate();
    EXPECT_EQ(stub::calls_starting("mac_pad_choose"), Calls{"mac_pad_choose 0 1"});
    EXPECT_EQ(ui_settings().padMap, "kept");
}

TEST_F(HandheldMenus, RomLinesCountFilesAndTellWhereToPutThem)
{
    file(data + "/iplrom.dat");
    fs::create_directories(data + "/cgrom.dat");  // any kind of object counts
    // Folder counts come from the stub and not from the disk. A folder absent from this map shows
    // NONE, 1 gives the singular FILE and 7 the plural.
    stub::world().folder_counts = {{"sc55", 1}, {"cm64", 7}};
    std::vector<Entry> list = roms_list();
    ASSERT_EQ(list.size(), 9u);
    Labels values;
    for (const Entry &e : list)
        values.push_back(e.value_text);
    EXPECT_EQ(values, (Labels{"OK", "OK", "NONE", "1 FILE", "NONE", "7 FILES", "NONE", "NONE", ""}));
    EXPECT_EQ(list[0].heading, "ROMS");
    EXPECT_EQ(list[8].label, "Put ROM files in " + data +
                                 "/ (iplrom.dat, cgrom.dat), MIDI ROMs in its sc55/, sc88pro/, cm64/, mu2000/ "
                                 "folders. Then QUIT and start again.");
    EXPECT_FALSE(list[8].on_activate);

    // Activating a ROM line puts up a notice. Entry 2 is a single file and is named with the data
    // folder; entry 6 is a folder, so the notice asks for files inside it.
    list[2].on_activate();
    EXPECT_EQ(notice_text, "Put scsiexrom.dat in " + data + "/, then QUIT and start again.");
    list[6].on_activate();
    EXPECT_EQ(notice_text, "Put mu2000 files in " + data + "/mu2000/, then QUIT and start again.");
}

// Sets up one case per rule of the search: a subfolder, an upper-case extension, a hard disk
// image, a folder that is not configured, a symbolic link and a directory with an image's name.
TEST_F(HandheldMenus, DiskFilesFromTheGameFolders)
{
    const std::string a = home.path("a"), b = home.path("b"), c = home.path("c");
    file(a + "/x.xdf");
    file(a + "/sub/y.DIM");
    file(a + "/z.hdf");
    file(b + "/w.2hd");
    file(c + "/unlisted.xdf");
    fs::create_symlink(a + "/x.xdf", b + "/link.xdf");
    fs::create_directories(b + "/folder.xdf");
    // The doubled and the trailing semicolon leave empty parts, which must add no folder.
    ui_settings().games = a + ";;" + b + ";";
    handheld_set_extra_folder(a);  // the same files again: listed once

    std::vector<Entry> floppies = disk_files(0);
    // The link, the directory and the file in c are missing. The order is not by label: w.2hd
    // comes last, after the files of the first folder. The value text is the name of the folder
    // that holds the file.
    EXPECT_EQ(labels(floppies), (Labels{"y.DIM", "x.xdf", "w.2hd"}));
    EXPECT_EQ(floppies[0].value_text, "sub");
    EXPECT_EQ(floppies[1].value_text, "a");
    EXPECT_TRUE(floppies[1].back_after);
    // Slot 2 is HDD0 in the root's order and takes the .hdf file that the floppy list left out.
    EXPECT_EQ(labels(disk_files(2)), Labels{"z.hdf"});

    // Slot 4 is SCSI0. No file suits it, not even the .hdf, so one line without an action tells
    // where to put images.
    std::vector<Entry> scsi = disk_files(4);
    ASSERT_EQ(scsi.size(), 1u);
    EXPECT_EQ(scsi[0].label, "NO FILES");
    EXPECT_EQ(scsi[0].value_text, "put them in " + data + "/games");
    EXPECT_FALSE(scsi[0].on_activate);

    // Without a games setting: the data folder's "games" (and two fixed folders).
    ui_settings().games.clear();
    // The extra folder must go as well, or its files would still be listed. The new file lies two
    // levels below games, so the search goes deeper than one subfolder.
    handheld_set_extra_folder("");
    file(data + "/games/deep/er/v.d88");
    EXPECT_EQ(labels(disk_files(1)), Labels{"v.d88"});
}

TEST_F(HandheldMenus, ChoosingADiskInsertsItAndOffersEject)
{
    const std::string image = file(home.path("g") + "/game.xdf");
    ui_settings().games = home.path("g");
    open();
    moveTo("FDD1");
    const int line = nav().cursor;
    tap(A);
    // With an empty slot there is no EJECT line, so the image is the first line and the next press
    // of A takes it.
    EXPECT_EQ(labels(menu_entries(nav().path)), Labels{"game.xdf"});
    tap(A);
    EXPECT_TRUE(nav().path.empty());
    EXPECT_EQ(nav().cursor, line);
    EXPECT_EQ(shown()[size_t(line)].value_text, "game.xdf");
    EXPECT_EQ(stub::calls_starting("mac_insert_fd"), Calls{"mac_insert_fd 1 " + image});
    EXPECT_NE(settingsFile().find("\nfd1=" + image + "\n"), std::string::npos);

    // The slot is filled now and EJECT comes first. The cursor starts at 0, so the second press
    // ejects.
    tap(A);
    EXPECT_EQ(labels(menu_entries(nav().path)), (Labels{"EJECT", "game.xdf"}));
    tap(A);
    EXPECT_TRUE(nav().path.empty());
    EXPECT_EQ(shown()[size_t(line)].value_text, "\xE2\x80\x94");
    // Ejecting goes through the same call as inserting, with null in place of a path.
    EXPECT_EQ(stub::calls_starting("mac_insert_fd").back(), "mac_insert_fd 1 null");
    EXPECT_EQ(labels(disk_files(4)).front(), "NO FILES");
    // Sets the slot directly, without inserting a disk. The SCSI list then starts with REMOVE
    // where a floppy's starts with EJECT.
    ui_settings().slots[4] = "/x/hd.hds";
    EXPECT_EQ(labels(disk_files(4)).front(), "REMOVE");
}

TEST_F(HandheldMenus, MenuScreenFillsTheViewportAndKeepsTheCursorInView)
{
    GuiFrames gui(1280, 720);
    auto frame = [&] {
        gui.begin();
        handheld_draw();
        gui.end();
    };
    // Looks the windows up by name and parent in ImGui's internal list. The rows are the child
    // window of the menu; the result is null for both while the menu has not been drawn.
    auto windows = [] {
        ImGuiWindow *menu = ImGui::FindWindowByName("##handheld"), *rows = nullptr;
        for (ImGuiWindow *w : GImGui->Windows)
            if (menu && w->ParentWindow == menu)
                rows = w;
        return std::make_pair(menu, rows);
    };
    frame();
    EXPECT_TRUE(windows().first == nullptr);  // closed: nothing drawn
    open();
    // Two frames are needed: ImGui computes the scroll range from the content measured in the
    // frame before.
    frame();
    frame();
    auto [menu, rows] = windows();
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(menu->Pos.x, 0);
    EXPECT_EQ(menu->Pos.y, 0);
    EXPECT_EQ(menu->Size.x, 1280);
    EXPECT_EQ(menu->Size.y, 720);
    EXPECT_GT(rows->ScrollMax.y, 0);  // the root menu is taller than the screen
    EXPECT_EQ(rows->Scroll.y, 0);

    // UP on the first line wraps to the last one, the farthest the list has to scroll.
    tap(UP);  // the last line: the list scrolls to it
    frame();
    frame();
    EXPECT_EQ(rows->Scroll.y, rows->ScrollMax.y);

    moveTo("MAPPING");
    tap(A);
    frame();
    frame();
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts[0]->Scale, 1.0f);  // the sized font is given back
}

TEST_F(HandheldMenus, LongLabelsWithoutValueWrapInTheSmallerFont)
{
    GuiFrames gui(1280, 720);
    open();
    // nav() outlives this test, so its row source is kept and put back before the checks.
    HandheldNav::RowsFn menu_rows = nav().rows;
    std::string long_label;
    for (int i = 0; i < 40; ++i)
        long_label += "LONG WORDS ";
    // The height of the rows region for one row.
    auto contentHeight = [&](Row row) {
        // Replaces the menu by this one row, copied into the function so that it does not refer to
        // the parameter. The height measured is then that of a single row.
        nav().rows = [row](const MenuPath &) { return std::vector<Row>{row}; };
        for (int i = 0; i < 2; ++i) {
            gui.begin();
            handheld_draw();
            gui.end();
        }
        ImGuiWindow *menu = ImGui::FindWindowByName("##handheld");
        for (ImGuiWindow *w : GImGui->Windows)
            if (menu && w->ParentWindow == menu)
                return w->ContentSize.y;
        // No rows window was found. A negative height fails the first check below, which wants
        // more than 57.6.
        return -1.0f;
    };
    const float plain = contentHeight(Row{"SHORT", "", false, ""});
    const float wrapped = contentHeight(Row{long_label, "", false, ""});
    const float with_value = contentHeight(Row{long_label, "ON", false, ""});
    const float with_submenu = contentHeight(Row{long_label, "", true, ""});
    nav().rows = menu_rows;
    // The drawing unit is a twentieth of the height, here 36 pixels. A plain row needs more than
    // 57.6, and the wrapped one at least 25.2 above that.
    const float E = 720 / 20.0f;
    EXPECT_GT(plain, 1.6f * E);
    EXPECT_GT(wrapped, plain + 0.7f * E);  // several lines of 0.7 E instead of one row
    EXPECT_EQ(with_value, plain);          // clipped beside its value
    EXPECT_EQ(with_submenu, plain);
}

} // namespace
