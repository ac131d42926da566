// Loading each kind from its folder, the status texts, cancellation and the folder scans.
#include <filesystem>

#include "tests/synth/synth_fixture.h"

namespace {

std::vector<std::string> soundfonts()
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < synth_soundfont_count(); ++i)
        out.push_back(synth_soundfont_name(i));
    return out;
}

std::vector<std::string> cards()
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < synth_card_count(); ++i)
        out.push_back(synth_card_name(i));
    return out;
}

TEST_F(SynthHostTest, MissingFoldersAndLoaderMessagesBecomeTheStatusText)
{
    EXPECT_EQ(selectFailing(1), "no sc55 folder");
    EXPECT_EQ(selectFailing(2), "no sc88pro folder");
    EXPECT_EQ(selectFailing(3), "no cm64 folder");
    EXPECT_EQ(selectFailing(4), "no mu2000 folder");
    EXPECT_EQ(synth_active_kind(), 0);

    // An empty "sc55" folder: the loader is handed an empty set and says what is missing.
    std::filesystem::create_directories(dir.path("sc55"));
    EXPECT_EQ(selectFailing(1), "SC-55 v1.21 ROMs not found (5 files, recognized by content)");
    file("mu2000/prog.bin", "P");
    EXPECT_EQ(selectFailing(4), "no mu2000 lcd font rom (hd44780u_b04.bin)");

    // Selecting kind 0 clears it; a successful load clears it too.
    ASSERT_TRUE(select(0));
    EXPECT_EQ(std::string(synth_status_text()), "");
    EXPECT_EQ(selectFailing(1), "SC-55 v1.21 ROMs not found (5 files, recognized by content)");
    sc55Roms();
    ASSERT_TRUE(select(1));
    EXPECT_EQ(std::string(synth_status_text()), "");
    // The CM-64 leaves an informational text that the host does not show.
    file("cm64/mt32.rom", "MT32 control");
    ASSERT_TRUE(select(3));
    EXPECT_EQ(std::string(synth_status_text()), "");
    // A set-up of the ROM folder clears the text.
    synth::set_status("x");
    synth_set_rom_folder(dir.path().c_str());
    EXPECT_EQ(std::string(synth_status_text()), "");
}

TEST_F(SynthHostTest, WithoutARomFolderNoFolderIsLookedAt)
{
    synth_set_rom_folder("");
    EXPECT_EQ(selectFailing(1), "no sc55 folder");
    EXPECT_EQ(selectFailing(4), "no mu2000 folder");
    EXPECT_FALSE(synth_folder_exists(2));
    EXPECT_EQ(synth_soundfont_count(), 0);
    EXPECT_EQ(synth_card_count(), 0);
}

TEST_F(SynthHostTest, FilesAreHandedOverInSortedOrderWithinTheSizeLimits)
{
    // sc88pro: the control ROM and the wave letters by name in any case, each letter once (first
    // in order).
    file("sc88pro/SC88PRO_VALID.BIN", "CONTROL!");
    file("sc88pro/b_Sample_ROM_A.bin", "WAVE-A2");
    file("sc88pro/a_Sample_ROM_A.bin", "WAVE-A1");
    file("sc88pro/Sample_ROM_C", "WAVE-C");
    file("sc88pro/Sample_ROM_D", "WAVE-D");
    file("sc88pro/sample_rom_b", "WAVE-b");
    file("sc88pro/sc88pro_valid.bin", ""); // unreadable as a ROM: replaces nothing
    std::filesystem::create_directories(dir.path("sc88pro/Sample_ROM_B"));
    ASSERT_TRUE(select(2));
    EXPECT_TRUE(testmod::logged("sc88pro load CONTROL! WAVE-A1 WAVE-b WAVE-C")) << testmod::log().back();

    // sc55: empty files and files above 1 MiB are skipped; the rest come in byte order.
    sc55Roms();
    file("sc55/empty.bin", "");
    file("sc55/Z-big.bin", "SC55-9");
    std::filesystem::resize_file(dir.path("sc55/Z-big.bin"), 1048577);
    file("sc55/A-max.bin", "SC55-0");
    std::filesystem::resize_file(dir.path("sc55/A-max.bin"), 1048576);
    testmod::clear_log();
    ASSERT_TRUE(select(1));
    std::vector<std::string> seen;
    for (const std::string &line : testmod::log())
        if (line.rfind("sc55 file ", 0) == 0)
            seen.push_back(line.substr(10));
    EXPECT_EQ(seen, (std::vector<std::string>{"SC55-0", "SC55-0", "SC55-1", "SC55-2", "SC55-3", "SC55-4"}));

    // mu2000: up to 8 MiB per file.
    file("mu2000/font.bin", "F");
    file("mu2000/prog.bin", "P");
    file("mu2000/wave_ic49.bin", "W");
    std::filesystem::resize_file(dir.path("mu2000/wave_ic49.bin"), 8388608);
    file("mu2000/wave_ic50.bin", "W");
    std::filesystem::resize_file(dir.path("mu2000/wave_ic50.bin"), 8388609);
    ASSERT_TRUE(select(4));
    EXPECT_TRUE(testmod::logged("mu2000 wave_ic49.bin 8388608"));
    for (const std::string &line : testmod::log())
        EXPECT_EQ(line.find("ic50"), std::string::npos);
}

TEST_F(SynthHostTest, AKindChangeCancelsALoadAtTheNextFile)
{
    sc55Roms();
    file("sc88pro/sc88pro_valid.bin", "CONTROL");
    testmod::hold_loads.store(true);
    synth_set_kind(1);
    ASSERT_TRUE(waitFor([] { return synth_loading_kind() == 1; }));
    uint16_t pixels[741 * 268];
    EXPECT_EQ(synth_render_panel(pixels, 741, 268), 0); // the module mutex is held
    synth_set_kind(2);
    testmod::hold_loads.store(false);
    ASSERT_TRUE(waitFor([] { return synth_active_kind() == 2 && synth_loading_kind() == 0; }));
    EXPECT_FALSE(testmod::logged("sc55 load_roms"));
    EXPECT_EQ(std::string(synth_status_text()), "");
    // The SC-55 was left unloaded and loads when selected again.
    ASSERT_TRUE(select(1));
    EXPECT_TRUE(testmod::logged("sc55 load_roms"));
}

TEST_F(SynthHostTest, StoppingCancelsALoadAndTheNextStartLoadsAgain)
{
    file("cm64/a.rom", "CM32L");
    file("cm64/b.rom", "CM32P");
    testmod::hold_loads.store(true);
    synth_set_kind(3);
    ASSERT_TRUE(waitFor([] { return synth_loading_kind() == 3; }));
    std::thread release([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        testmod::hold_loads.store(false);
    });
    synth_stop();
    release.join();
    EXPECT_EQ(synth_active_kind(), 0);
    EXPECT_TRUE(testmod::logged("cm64 romset_free"));
    EXPECT_TRUE(testmod::cm64_loaded_model().empty());
    EXPECT_EQ(std::string(synth_status_text()), "");
    synth_start();
    ASSERT_TRUE(waitFor([] { return synth_active_kind() == 3; }));
    EXPECT_EQ(testmod::cm64_loaded_model(), "CM-64");
}

TEST_F(SynthHostTest, SoundFontScanRules)
{
    for (const char *name : {"b.sf2", "A.SF2", "c.Sf2", "d.sf2.bak", "sf2", "e.sf", "f.sf22", ".sf2", "_.sf2"})
        file(std::string("soundfonts/") + name, "RIFF");
    std::filesystem::create_directories(dir.path("soundfonts/g.sf2"));
    synth_scan_folders();
    EXPECT_EQ(soundfonts(), (std::vector<std::string>{".sf2", "A.SF2", "_.sf2", "b.sf2", "c.Sf2"}));
    EXPECT_EQ(std::string(synth_soundfont_name(5)), "");
    EXPECT_EQ(std::string(synth_soundfont_name(-1)), "");
    EXPECT_TRUE(synth_folder_exists(0));
    EXPECT_FALSE(synth_folder_exists(1));
    EXPECT_FALSE(synth_folder_exists(5));
    std::filesystem::create_directories(dir.path("mu2000"));
    EXPECT_TRUE(synth_folder_exists(4));
}

TEST_F(SynthHostTest, CardScanKeepsCardsThatAreNotRoms)
{
    file("cm64/ctrl.rom", "CM32L control");
    file("cm64/z_card.bin", "CARD two");
    file("cm64/a_card.bin", "CARD one");
    file("cm64/other.bin", "something");
    synth_scan_folders();
    EXPECT_EQ(cards(), (std::vector<std::string>{"a_card.bin", "z_card.bin"}));
    EXPECT_EQ(testmod::cm64_availability(), 1u);
    std::filesystem::remove(dir.path("cm64/ctrl.rom"));
    synth_scan_folders();
    EXPECT_EQ(testmod::cm64_availability(), 0u);
}

TEST_F(SynthHostTest, SoundFontChosenByNameSurvivesARescan)
{
    sc55Roms();
    file("soundfonts/b.sf2", "BBBBBBBB");
    file("soundfonts/c.sf2", "CCCCCCCC");
    synth_scan_folders();
    synth_select_soundfont(0); // b.sf2; the SC-55 is not loaded: only recorded
    ASSERT_TRUE(select(0));
    EXPECT_FALSE(testmod::logged("sc55 load_roms"));

    // A new file sorts first: index 0 now names a.sf2.
    file("soundfonts/a.sf2", "AAAAAAAA");
    synth_scan_folders();
    ASSERT_EQ(std::string(synth_soundfont_name(0)), "a.sf2");
    ASSERT_TRUE(select(1));
    EXPECT_TRUE(testmod::logged("sc55 soundfont BBBBBBBB"));
    EXPECT_FALSE(testmod::logged("sc55 soundfont AAAAAAAA"));

    // Selecting by the new index of the same file rebuilds nothing; another file rebuilds.
    testmod::clear_log();
    synth_select_soundfont(1);
    synth_select_soundfont(2);
    ASSERT_TRUE(waitFor([] { return testmod::logged("sc55 soundfont CCCCCCCC"); }));
    EXPECT_EQ(synth_active_kind(), 1);
    // Back to none: rebuilt from the ROM waves.
    testmod::clear_log();
    synth_select_soundfont(-1);
    ASSERT_TRUE(waitFor([] { return testmod::logged("sc55 no soundfont"); }));
}

TEST_F(SynthHostTest, ChosenFilesThatCannotBeOpenedAreLeftOut)
{
    sc55Roms();
    file("soundfonts/a.sf2", "AAAAAAAA");
    file("cm64/l.rom", "CM32L");
    file("cm64/p.rom", "CM32P");
    file("cm64/card.bin", "CARD-1");
    synth_scan_folders();
    synth_select_soundfont(0);
    synth_select_card(0);
    std::filesystem::remove(dir.path("soundfonts/a.sf2"));
    std::filesystem::remove(dir.path("cm64/card.bin"));
    ASSERT_TRUE(select(1));
    EXPECT_TRUE(testmod::logged("sc55 no soundfont"));
    // The module runs without the card and its status says so, also when it is chosen again.
    synth::set_status("pending");
    synth_set_kind(3);
    ASSERT_TRUE(waitFor([] { return synth_active_kind() == 3 && synth_loading_kind() == 0; }));
    EXPECT_TRUE(testmod::logged("cm64 create CM-64 card "));
    EXPECT_STREQ(synth_status_text(), "CM-64 ready: card card.bin refused");
    ASSERT_TRUE(select(1));
    synth_set_kind(3);
    ASSERT_TRUE(waitFor([] { return synth_active_kind() == 3; }));
    EXPECT_TRUE(waitFor([] { return std::string(synth_status_text()) == "CM-64 ready: card card.bin refused"; }));
    // A card file that no longer passes as a card is left out too.
    file("cm64/card.bin", "NOT A CARD");
    testmod::clear_log();
    synth::set_status("");
    synth_select_card(0);
    ASSERT_TRUE(waitFor([] { return testmod::logged("cm64 rebuild card "); }));
    EXPECT_TRUE(waitFor([] { return std::string(synth_status_text()) == "CM-64 ready: card card.bin refused"; }));
}

TEST_F(SynthHostTest, LoadReportsEveryFileOfTheFolder)
{
    sc55Roms();
    file("sc55/abc.txt", "abc");
    file("sc55/empty.bin", "");
    ASSERT_TRUE(select(1));
    std::vector<SynthFileLine> report = synth_file_report(1);
    ASSERT_EQ(report.size(), 7u);
    EXPECT_EQ(report[0].name, "abc.txt");
    EXPECT_EQ(report[0].size, 3u);
    EXPECT_EQ(report[0].sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(report[0].verdict, "not used: test");
    EXPECT_EQ(report[1].name, "empty.bin");
    EXPECT_EQ(report[1].sha256, "");
    EXPECT_EQ(report[1].verdict, "not used: empty");
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(report[size_t(2 + i)].name, "rom" + std::to_string(i) + ".bin");
        EXPECT_EQ(report[size_t(2 + i)].size, 12u);
        EXPECT_EQ(report[size_t(2 + i)].sha256.size(), 64u);
        EXPECT_EQ(report[size_t(2 + i)].verdict, "slot " + std::to_string(i));
    }
    EXPECT_TRUE(synth_file_report(3).empty()); // no load of that kind yet

    // The chosen card's line says what the module made of it.
    file("cm64/l.rom", "CM32L");
    file("cm64/p.rom", "CM32P");
    file("cm64/card.bin", "CARD-1");
    synth_scan_folders();
    synth_select_card(0);
    ASSERT_TRUE(select(3));
    report = synth_file_report(3);
    ASSERT_EQ(report.size(), 3u);
    EXPECT_EQ(report[0].verdict, "card taken");
    EXPECT_EQ(report[1].verdict, "rom 1");
}

TEST_F(SynthHostTest, CardChosenByNameSurvivesARescanAndRebuildsTheCm64)
{
    file("cm64/l.rom", "CM32L");
    file("cm64/p.rom", "CM32P");
    file("cm64/m_card.bin", "CARD-M");
    file("cm64/n_card.bin", "CARD-N");
    synth_scan_folders();
    synth_select_card(1); // n_card.bin
    ASSERT_TRUE(select(3));
    EXPECT_EQ(testmod::cm64_card(), "CARD-N");
    EXPECT_TRUE(synth_has_cm64());

    file("cm64/a_card.bin", "CARD-A");
    synth_scan_folders(); // same availability: nothing is reloaded
    ASSERT_EQ(std::string(synth_card_name(1)), "m_card.bin");
    testmod::clear_log();
    synth_select_card(-1);
    ASSERT_TRUE(waitFor([] { return testmod::logged("cm64 rebuild card "); }));
    EXPECT_EQ(testmod::cm64_card(), "");
    synth_select_card(2); // n_card.bin at its new index
    ASSERT_TRUE(waitFor([] { return testmod::cm64_card() == "CARD-N"; }));
}

TEST_F(SynthHostTest, RescanChangingTheAllowedModelReloadsTheActiveCm64)
{
    file("cm64/m.rom", "MT32 control");
    ASSERT_TRUE(select(3));
    EXPECT_EQ(testmod::cm64_loaded_model(), "MT-32");
    EXPECT_EQ(std::string(synth_kind_name(3)), "MT-32");

    file("cm64/l.rom", "CM32L");
    file("cm64/p.rom", "CM32P");
    synth_scan_folders();
    ASSERT_TRUE(waitFor([] { return testmod::cm64_loaded_model() == "CM-64" && synth_active_kind() == 3; }));
    EXPECT_TRUE(testmod::logged("cm64 unload MT-32"));
    EXPECT_EQ(std::string(synth_kind_name(3)), "CM-64");
}

TEST_F(SynthHostTest, RescanWhileAnotherKindIsActiveUnloadsWithoutReloading)
{
    sc55Roms();
    file("cm64/m.rom", "MT32 control");
    ASSERT_TRUE(select(3));
    ASSERT_TRUE(select(1));
    file("cm64/l.rom", "CM32L");
    synth_scan_folders();
    ASSERT_TRUE(waitFor([] { return testmod::logged("cm64 unload MT-32"); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(testmod::cm64_loaded_model(), "");
    EXPECT_EQ(synth_active_kind(), 1);
    ASSERT_TRUE(select(3));
    EXPECT_EQ(testmod::cm64_loaded_model(), "CM-32L");
}

TEST_F(SynthHostTest, KindChangeDuringASoundFontImportLeavesTheSc55Unloaded)
{
    sc55Roms();
    file("soundfonts/slow.sf2", "SLOW....");
    file("sc88pro/sc88pro_valid.bin", "CONTROL");
    synth_scan_folders();
    ASSERT_TRUE(select(1));
    synth_select_soundfont(0);
    ASSERT_TRUE(waitFor([] { return testmod::logged("sc55 reading"); }));
    EXPECT_EQ(synth_loading_kind(), 1);
    synth_set_kind(2);
    ASSERT_TRUE(waitFor([] { return synth_active_kind() == 2; }));
    EXPECT_TRUE(testmod::logged("sc55 reads ended"));
    EXPECT_FALSE(synth::state().drivers[1].ready.load());
    // Selecting the SC-55 again rebuilds it (from its native data) with the SoundFont.
    testmod::clear_log();
    synth_select_soundfont(-1);
    ASSERT_TRUE(select(1));
    EXPECT_TRUE(testmod::logged("sc55 no soundfont"));
}

TEST_F(SynthHostTest, SoundFontThatFailsToImportIsNamedWhileTheRomInstanceRuns)
{
    sc55Roms();
    file("soundfonts/bad.sf2", "BAD.....");
    synth_scan_folders();
    ASSERT_TRUE(select(1));
    EXPECT_EQ(std::string(synth_status_text()), "");
    synth_select_soundfont(0);
    ASSERT_TRUE(waitFor([] { return testmod::logged("sc55 soundfont BAD....."); }));
    // The rebuild succeeded from the ROM waves; the status names what failed.
    EXPECT_TRUE(waitFor([] { return std::string(synth_status_text()) == "SoundFont cut short"; }));
    EXPECT_EQ(synth_active_kind(), 1);
    // No SoundFont again: a clean rebuild clears the text.
    synth_select_soundfont(-1);
    EXPECT_TRUE(waitFor([] { return std::string(synth_status_text()).empty(); }));
    EXPECT_EQ(synth_active_kind(), 1);

    // A first load with the failing SoundFont names it too.
    synth_set_kind(0);
    ASSERT_TRUE(waitFor([] { return synth_active_kind() == 0; }));
    synth_stop(); // modules are installed only while the sound-module thread is stopped
    testmod::reset();
    synth::install_modules(testmod::all_modules());
    synth_start();
    synth_select_soundfont(0);
    synth_set_kind(1);
    EXPECT_TRUE(waitFor([] {
        return synth_active_kind() == 1 && synth_loading_kind() == 0 &&
               std::string(synth_status_text()) == "SoundFont cut short";
    }));
}

} // namespace
