/*
 * Checks the list of settings items that the menus are built from: labels, kinds, choices, and
 * what happens when a value is set. Setting a value goes through the item into the Settings
 * record, then to the recording fakes, then to the on-change callback, and the tests look at each
 * of these. Choice lists, values and notes are worked out anew on each request, so a test can
 * change the fake world and ask the same item again. The last test uses the shared items over the
 * global record and needs its data folder redirected before anything is saved.
 */
#include <gtest/gtest.h>

#include "tests/host/temp_dir.h"
#include "tests/ui/fakes.h"
#include "ui/settings.h"
#include "ui/settings_items.h"

using Calls = std::vector<std::string>;

namespace {

// Puts a choice list into one string, such as "1:JIS 0:US ", so that values, texts and order are
// compared together. Each entry ends in a blank, hence the blank at the end of the expected
// strings.
std::string describe(const std::vector<Choice> &choices)
{
    std::string text;
    for (const Choice &c : choices)
        text += std::to_string(c.value) + ":" + c.text + " ";
    return text;
}

// Builds the items anew for each test over its own record, with a callback that only counts and
// writes no file.
class SettingsItems : public ::testing::Test {
protected:
    void SetUp() override
    {
        uifake::reset();
        // The items work directly on the settings member and the callback holds this fixture, so
        // neither may go away while the items are in use.
        items = settings_items(settings, [this] { ++saves; });
    }
    // Finds an item by its label. An unknown label fails the test but does not stop it: the first
    // item is returned so that the reference stays valid.
    const Item &item(const std::string &label)
    {
        for (const Item &i : items) {
            if (i.label == label)
                return i;
        }
        ADD_FAILURE() << "no item " << label;
        return items.front();
    }
    // Sets a value and returns the calls it made; 'saves' counts the on-change callbacks.
    Calls set(const std::string &label, int32_t value)
    {
        // Cleared first so that the result holds the calls of this one set and nothing from
        // earlier steps.
        uifake::calls().clear();
        item(label).set(value);
        return uifake::calls();
    }

    // Declared before the items that refer to it, so it is destroyed after them.
    Settings settings;
    std::vector<Item> items;
    int saves = 0;
};

} // namespace

TEST_F(SettingsItems, ThirteenItemsInOrderWithSectionAndKind)
{
    struct Row {
        const char *section, *label;
        ItemKind kind;
    };
    const Row rows[] = {
        {"SYSTEM", "RESET", ItemKind::Action},     {"SYSTEM", "NMI RESET", ItemKind::Action},
        {"SYSTEM", "BOOT", ItemKind::List},        {"SYSTEM", "CPU", ItemKind::List},
        {"SYSTEM", "RAM", ItemKind::List},         {"SYSTEM", "FD FAST", ItemKind::Toggle},
        {"SYSTEM", "FD SPEED", ItemKind::List},    {"SYSTEM", "KEYBOARD", ItemKind::List},
        {"MIDI", "MIDI", ItemKind::List},          {"MIDI", "MIDI VOL", ItemKind::Range},
        {"MIDI", "SC55 WAVE", ItemKind::List},     {"MIDI", "CM64 CARD", ItemKind::List},
        {"CONTROLLERS", "MODE", ItemKind::List},
    };
    // An assertion and not an expectation, because the loop indexes the rows by the item count and
    // would run past them if there were more items.
    ASSERT_EQ(items.size(), std::size(rows));
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(rows[i].label);
        EXPECT_EQ(items[i].section, rows[i].section);
        EXPECT_EQ(items[i].label, rows[i].label);
        EXPECT_EQ(items[i].kind, rows[i].kind);
        // Only a List has a choices function; a caller must not call it on the other kinds.
        EXPECT_EQ(bool(items[i].choices), rows[i].kind == ItemKind::List);
        EXPECT_TRUE(items[i].value && items[i].set);
    }
    const Item &volume = item("MIDI VOL");
    EXPECT_EQ(volume.min, -24);
    EXPECT_EQ(volume.max, 24);
    EXPECT_EQ(volume.unit, "DB");
}

TEST_F(SettingsItems, FixedChoiceLists)
{
    EXPECT_EQ(describe(item("BOOT").choices()), "-1:STD 0:SCSI0 1:SCSI1 2:SCSI2 3:SCSI3 4:SCSI4 5:SCSI5 6:SCSI6 ");
    EXPECT_EQ(describe(item("CPU").choices()),
              "10:10MHZ 16:16MHZ 25:25MHZ 33:33MHZ 50:50MHZ 100:100MHZ 200:200MHZ 300:300MHZ 0:NO WAIT ");
    EXPECT_EQ(describe(item("RAM").choices()),
              "0:FROM SRAM 1:1MB 2:2MB 3:3MB 4:4MB 5:5MB 6:6MB 7:7MB 8:8MB 9:9MB 10:10MB 11:11MB 12:12MB ");
    // The order shown is not the order of the numbers: NO WAIT is 2 but stands before REAL, which
    // is 1. Code must go by the value and not by the position.
    EXPECT_EQ(describe(item("FD SPEED").choices()), "0:FAST 2:NO WAIT 1:REAL ");
    EXPECT_EQ(describe(item("KEYBOARD").choices()), "1:JIS 0:US ");
    EXPECT_EQ(describe(item("MODE").choices()), "0:JOYSTICK 1:KEYBOARD ");
}

TEST_F(SettingsItems, SettingStoresThenCallsTheSetterThenSaves)
{
    struct Case {
        const char *label;
        int32_t value;
        Calls calls;
        std::function<bool(const Settings &)> stored;
    };
    // CPU takes two calls, because 0 stands for NO WAIT: 0 sends no-wait 1 with a clock of 10 MHz,
    // while 16 sends no-wait 0 with 16. A toggle takes any value other than 0 as on, so 7 for FD
    // FAST is stored as true and sent as 1.
    const Case cases[] = {
        {"BOOT", 3, {"mac_set_boot_device 3"}, [](const Settings &s) { return s.boot == 3; }},
        {"CPU", 0, {"mac_set_no_wait 1", "mac_set_cpu_mhz 10"}, [](const Settings &s) { return s.cpu == 0; }},
        {"CPU", 16, {"mac_set_no_wait 0", "mac_set_cpu_mhz 16"}, [](const Settings &s) { return s.cpu == 16; }},
        {"RAM", 12, {"mac_set_ram_mb 12"}, [](const Settings &s) { return s.ram == 12; }},
        {"FD FAST", 0, {"mac_set_fd_fast 0"}, [](const Settings &s) { return !s.fdFast; }},
        {"FD FAST", 7, {"mac_set_fd_fast 1"}, [](const Settings &s) { return s.fdFast; }},
        {"FD SPEED", 2, {"mac_set_fd_wait 2"}, [](const Settings &s) { return s.fdWait == 2; }},
        {"KEYBOARD", 0, {"mac_set_layout_jis 0"}, [](const Settings &s) { return !s.jis; }},
        {"MIDI", 4, {"synth_set_kind 4"}, [](const Settings &s) { return s.midi == 4; }},
        {"MIDI VOL", -24, {"synth_set_volume_db -24"}, [](const Settings &s) { return s.midiVolume == -24; }},
        {"MODE", 1, {"mac_pad_set_mode 1"}, [](const Settings &s) { return s.padMode == 1; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + std::to_string(c.value));
        // The count runs on through all the cases, so each one checks for exactly one more save.
        int before = saves;
        // The store comes first: the setter and the save see the new value.
        uifake::calls().clear();
        EXPECT_EQ(set(c.label, c.value), c.calls);
        EXPECT_TRUE(c.stored(settings));
        EXPECT_EQ(saves, before + 1);
    }
    // Reads back what the last case for each label left behind: FD FAST on after the 7, KEYBOARD
    // on US.
    EXPECT_EQ(item("FD FAST").value(), 1);
    EXPECT_EQ(item("KEYBOARD").value(), 0);
}

TEST_F(SettingsItems, ActionsRunWithoutSaving)
{
    // An action ignores the value it is given; 5 resets just as any other number would.
    EXPECT_EQ(set("RESET", 5), Calls{"mac_reset"});
    EXPECT_EQ(set("NMI RESET", 0), Calls{"mac_nmi"});
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(item("RESET").value(), 0);
}

// A kind without a folder is listed only while it is the selected one, marked NO ROM, so the
// current choice can still be shown. Once OFF is picked, kind 4 drops out of the list.
TEST_F(SettingsItems, MidiListOffersFoldersThatExistAndTheSelectedKind)
{
    uifake::world().folders = {1, 3};
    settings.midi = 4;
    EXPECT_EQ(describe(item("MIDI").choices()), "0:OFF 1:SC-55 3:CM-64 4:MU2000 (NO ROM) ");
    set("MIDI", 0);
    EXPECT_EQ(describe(item("MIDI").choices()), "0:OFF 1:SC-55 3:CM-64 ");
    uifake::world().folders = {2};
    EXPECT_EQ(describe(item("MIDI").choices()), "0:OFF 2:SC-88PRO ");
}

// A module picked in the list, even the one the folders chose, is the user's and saved.
TEST_F(SettingsItems, PickedModuleIsSavedThoughTheFoldersChoseIt)
{
    // The folders, not the user, settled on OFF here. The implied mark keeps the midi line out of
    // the saved text.
    settings.midi = 0;
    settings.midiImplied = true;
    EXPECT_EQ(settings_text(settings).find("\nmidi="), std::string::npos);
    // The value is 0 before and after, yet the setter runs and the mark is cleared. Skipping equal
    // values would lose the user's pick.
    EXPECT_EQ(set("MIDI", 0), Calls{"synth_set_kind 0"});
    EXPECT_FALSE(settings.midiImplied);
    EXPECT_NE(settings_text(settings).find("\nmidi=0\n"), std::string::npos);
}

TEST_F(SettingsItems, SoundFontChosenByName)
{
    uifake::world().soundfonts = {"a.sf2", "b.sf2"};
    // The reference stays good through the test because the item vector is not rebuilt; only the
    // answers of the item change.
    const Item &wave = item("SC55 WAVE");
    EXPECT_EQ(describe(wave.choices()), "-1:ROM 0:a.sf2 1:b.sf2 ");
    // The record keeps a name, and the number is derived from it: -1 for an empty name, the
    // position in the list for a known one, -2 for one that is not in the list.
    EXPECT_EQ(wave.value(), -1);

    // Position 1 is turned into "b.sf2" for storing, so the choice survives a list whose order or
    // length changes.
    EXPECT_EQ(set("SC55 WAVE", 1), Calls{"synth_select_soundfont 1"});
    EXPECT_EQ(settings.sc55WavesName, "b.sf2");
    EXPECT_EQ(wave.value(), 1);

    // A rescan that drops the file: the stored name stays, shown as not found; choosing it
    // again changes nothing.
    uifake::world().soundfonts = {"a.sf2"};
    EXPECT_EQ(describe(wave.choices()), "-1:ROM 0:a.sf2 -2:b.sf2 (NOT FOUND) ");
    EXPECT_EQ(wave.value(), -2);
    EXPECT_EQ(set("SC55 WAVE", -2), Calls{});
    EXPECT_EQ(settings.sc55WavesName, "b.sf2");

    // Choosing the ROM clears the stored name, which also removes the NOT FOUND entry from the
    // list.
    EXPECT_EQ(set("SC55 WAVE", -1), Calls{"synth_select_soundfont -1"});
    EXPECT_TRUE(settings.sc55WavesName.empty());
    EXPECT_EQ(settings_text(settings).find("sc55WavesName"), std::string::npos);
    EXPECT_EQ(describe(wave.choices()), "-1:ROM 0:a.sf2 ");
}

// Under the SC55 WAVE line: why the chosen SoundFont is not used, as the SC-55's last load said;
// nothing when its waves play, or when the load was of another choice.
TEST_F(SettingsItems, SoundFontNoteSaysWhyTheChosenFileIsNotUsed)
{
    uifake::world().soundfonts = {"bad.sf2", "good.sf2"};
    const Item &wave = item("SC55 WAVE");
    ASSERT_TRUE(wave.note);
    struct Case {
        const char *chosen, *waves;
        bool problem;
        const char *note;
    } cases[] = {
        {"gone.sf2", "gone.sf2: no such file; the ROM waves play", true, "gone.sf2: no such file; the ROM waves play"},
        {"bad.sf2", "bad.sf2: not a SoundFont 2 file; the ROM waves play", true,
         "bad.sf2: not a SoundFont 2 file; the ROM waves play"},
        {"good.sf2", "good.sf2: 3 instruments imported with 4 samples placed, 0 left on the ROM waves, 0 not fitting", false,
         ""},
        {"good.sf2", "bad.sf2: not a SoundFont 2 file; the ROM waves play", true, ""},
        {"", "the ROM waves (no SoundFont chosen)", false, ""},
    };
    // The note needs both a problem and a report about the chosen file. With "good.sf2" chosen and
    // the report still about "bad.sf2", the note stays empty although the problem flag is set.
    for (const Case &c : cases) {
        settings.sc55WavesName = c.chosen;
        uifake::world().waves = {c.waves, c.problem};
        EXPECT_EQ(wave.note(), c.note) << c.chosen << ", " << c.waves;
    }
}

TEST_F(SettingsItems, CardListNeedsAFullCm64)
{
    uifake::world().cards = {"card1", "card2"};
    // The two cards are there, but without a full CM-64 only NONE is offered.
    EXPECT_EQ(describe(item("CM64 CARD").choices()), "-1:NONE ");
    uifake::world().has_cm64 = true;
    EXPECT_EQ(describe(item("CM64 CARD").choices()), "-1:NONE 0:card1 1:card2 ");
    EXPECT_EQ(set("CM64 CARD", 1), Calls{"synth_select_card 1"});
    EXPECT_EQ(settings.cm64CardName, "card2");
    EXPECT_EQ(saves, 1);
}

TEST(SharedSettingsItems, BuiltOnceOverTheGlobalRecordAndSavedToTheFile)
{
    uifake::reset();
    TempDir dir;
    ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    // By now the data folder points into the temporary directory, so the save below does not touch
    // the settings of whoever runs the test.
    std::vector<Item> &first = ui_settings_items();
    EXPECT_EQ(&first, &ui_settings_items());
    ASSERT_EQ(first.size(), 13u);
    // Position 4 follows from the fixed item order: RESET, NMI RESET, BOOT, CPU, RAM. The size
    // check above keeps the index in range.
    first[4].set(8); // RAM
    EXPECT_EQ(ui_settings().ram, 8);
    // The set alone wrote the file. The line feeds on both sides make the search match the whole
    // line and not the tail of another key.
    EXPECT_NE(readAll(dir.path("Vonta/settings.ini")).find("\nram=8\n"), std::string::npos);
}
