// The desktop form drawn into a GUI context without a back end: frames are built and rendered
// to draw lists only.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <imgui.h>
#include <imgui_internal.h>

#include "host/app/program.h"
#include "host/app/program_input.h"
#include "host/input/host_input.h"
#include "host/platform/sdl_presenter.h"
#include "host/platform/shell.h"
#include "host/synth/synth_host.h"
#include "tests/host/temp_dir.h"
#include "tests/ui/fakes.h"
#include "ui/desktop_ui.h"
#include "ui/file_browser.h"
#include "ui/handheld_nav.h"
#include "ui/launcher/launcher.h"
#include "ui/midi_file_list.h"
#include "ui/osk.h"
#include "ui/rom_import.h"
#include "ui/rom_manager.h"
#include "ui/services/form_services.h"
#include "ui/settings.h"

using Calls = std::vector<std::string>;

namespace {

int count(const std::string &call)
{
    const Calls &calls = uifake::calls();
    return int(std::count(calls.begin(), calls.end(), call));
}

bool called(const std::string &prefix)
{
    for (const std::string &call : uifake::calls()) {
        if (call.compare(0, prefix.size(), prefix) == 0)
            return true;
    }
    return false;
}

class Desktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        uifake::reset();
        ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        ui_settings() = Settings{};
        settings_window_open = handheld_mode = synth_panel_open = show_stats = false;
        missing_rom_text.clear();
        notice_text.clear();
        pending_launch_path.clear();
        current_playlist.clear();
        for (std::string &label : slot_labels)
            label.clear();
        slot_failed.fill(false);
        ImGui::CreateContext();
        ImGuiIO &io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280, 800);
        io.DeltaTime = 1.0f / 60;
        io.Fonts->AddFontDefault();
        unsigned char *pixels;
        int width, height;
        io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    }
    void TearDown() override { ImGui::DestroyContext(); }

    // One GUI frame; 'input' runs before it to set the mouse.
    void frame(std::function<void(ImGuiIO &)> input = nullptr)
    {
        ImGuiIO &io = ImGui::GetIO();
        if (input)
            input(io);
        ImGui::NewFrame();
        ui_frame();
        ImGui::Render();
    }
    bool shown(const char *name)
    {
        ImGuiWindow *window = ImGui::FindWindowByName(name);
        return window && window->Active;
    }
    size_t openPopups() { return size_t(ImGui::GetCurrentContext()->OpenPopupStack.Size); }
    void rightClickAt(ImVec2 where)
    {
        frame([&](ImGuiIO &io) {
            io.MousePos = where;
            io.MouseDown[1] = true;
        });
        frame([](ImGuiIO &io) { io.MouseDown[1] = false; });
    }

    TempDir data;
};

} // namespace

TEST_F(Desktop, StartsWithOnlyThePicture)
{
    frame();
    frame();
    EXPECT_FALSE(shown("Vonta SETTINGS"));
    EXPECT_FALSE(shown("##stats"));
    EXPECT_EQ(openPopups(), 0u);
}

TEST_F(Desktop, MissingRomOpensTheSettingsWindowWithTheRomBlockFirst)
{
    ui_show_missing_rom("iplrom.dat");
    EXPECT_TRUE(settings_window_open);
    EXPECT_EQ(ui_missing_rom_text(), "iplrom.dat");
    frame();
    EXPECT_TRUE(shown("Vonta SETTINGS"));
    EXPECT_EQ(count("roms_section"), 1); // the ROM block, no ROMS header while a ROM is missing
    ImGuiWindow *window = ImGui::FindWindowByName("Vonta SETTINGS");
    EXPECT_EQ(window->Flags & ImGuiWindowFlags_NoTitleBar, ImGuiWindowFlags_NoTitleBar);

    ui_show_missing_rom(nullptr);
    uifake::calls().clear();
    frame();
    EXPECT_EQ(count("roms_section"), 1); // now under the ROMS header
}

// Closed with F12, the settings window leaves a line that says what is missing and how to
// open it again; the MIDI choice shows what the settings choose though they are not applied.
TEST_F(Desktop, MissingRomLineWhileTheSettingsWindowIsClosed)
{
    ui_settings().midi = -1; // no MIDI line in the settings file
    uifake::world().folders = {1};
    ui_show_missing_rom("iplrom.dat");
    EXPECT_EQ(ui_settings().midi, 1);
    frame();
    EXPECT_EQ(ui_missing_rom_notice(), "");
    EXPECT_FALSE(shown("##missing_rom"));

    ui_toggle_settings_window();
    frame();
    frame(); // the line's size is known from its second frame
    EXPECT_EQ(ui_missing_rom_notice(), "iplrom.dat and cgrom.dat are missing. F12 opens the settings, where you "
                                       "choose your X68000 ROM files.");
    EXPECT_TRUE(shown("##missing_rom"));
    ImGuiWindow *line = ImGui::FindWindowByName("##missing_rom");
    EXPECT_NEAR(line->Pos.x + line->Size.x / 2, 640, 1);

    ui_show_missing_rom(nullptr);
    frame();
    EXPECT_FALSE(shown("##missing_rom"));

    ui_settings().midi = -1;
    uifake::world().folders.clear();
    ui_show_missing_rom("cgrom.dat");
    EXPECT_EQ(ui_settings().midi, 0); // OFF without an SC-55 folder, as applying would choose
}

// Without a sound device the running program says so once in a notice, whatever MIDI is.
TEST_F(Desktop, NoSoundDeviceIsToldOnce)
{
    uifake::world().sound_problem = "no sound device (ALSA: no card)";
    frame();
    EXPECT_EQ(notice_text, "NO SOUND \u2014 no sound device (ALSA: no card)");
    notice_text.clear();
    frame();
    EXPECT_EQ(notice_text, "");
    uifake::world().sound_problem.clear(); // a device opened, then went again
    frame();
    uifake::world().sound_problem = "no sound device";
    frame();
    EXPECT_EQ(notice_text, "NO SOUND \u2014 no sound device");

    notice_text.clear();
    uifake::world().sound_problem.clear();
    uifake::world().started = false; // no machine, no device: the missing ROM says enough
    frame();
    uifake::world().sound_problem = "no sound device";
    frame();
    EXPECT_EQ(notice_text, "");
}

TEST_F(Desktop, F12OpensAndClosesTheSettingsWindow)
{
    ui_toggle_settings_window();
    frame();
    EXPECT_TRUE(shown("Vonta SETTINGS"));
    EXPECT_TRUE(ui_settings_window_visible());
    ui_toggle_settings_window();
    frame();
    EXPECT_FALSE(shown("Vonta SETTINGS"));
}

TEST_F(Desktop, RightClickOpensTheMenuOnlyOverThePictureWithoutMouseMode)
{
    frame();
    rightClickAt(ImVec2(900, 700));
    EXPECT_EQ(openPopups(), 1u);
    ImGui::GetCurrentContext()->OpenPopupStack.clear();

    uifake::world().mouse_mode = true;
    rightClickAt(ImVec2(900, 700));
    EXPECT_EQ(openPopups(), 0u);
    uifake::world().mouse_mode = false;

    settings_window_open = true;
    frame();
    frame();
    rightClickAt(ImVec2(100, 100)); // inside the settings window
    EXPECT_EQ(openPopups(), 0u);
}

TEST_F(Desktop, StatisticsOverlayLine)
{
    EXPECT_EQ(ui_stats_text(3, 2048, 16683), "underruns 3  ring 2048  frame 16683 \u00b5s");
    show_stats = true;
    frame();
    EXPECT_TRUE(shown("##stats"));
    ImGuiWindow *window = ImGui::FindWindowByName("##stats");
    EXPECT_EQ(window->Pos.x, 8);
    EXPECT_EQ(window->Pos.y, 8);
}

TEST_F(Desktop, NoticeShowsUntilItsEndTime)
{
    ui_show_toast("Cannot use x.");
    EXPECT_GE(notice_until - ui_now_ms(), 2400);
    frame();
    EXPECT_TRUE(shown("##notice"));
    notice_until = ui_now_ms() - 1;
    frame();
    EXPECT_FALSE(shown("##notice"));
}

// A state's message joins the notice shown (a repeat of its last line does not), so that the
// start's "NO SOUND" does not hide a file refused at the same time; the oldest lines give way.
// Other messages replace it.
TEST_F(Desktop, StateMessagesJoinTheNoticeShown)
{
    ui_show_toast("Cannot use x.");
    ui_add_toast("NO SOUND");
    ui_add_toast("NO SOUND");
    EXPECT_EQ(notice_text, "Cannot use x.\nNO SOUND");
    ui_add_toast("y failed");
    ui_add_toast("z failed");
    EXPECT_EQ(notice_text, "NO SOUND\ny failed\nz failed");
    ui_show_toast("Cannot use w.");
    EXPECT_EQ(notice_text, "Cannot use w.");
    notice_until = ui_now_ms() - 1;
    ui_add_toast("NO SOUND");
    EXPECT_EQ(notice_text, "NO SOUND");
}

TEST_F(Desktop, ControllerModeNoticeStoresAndSavesTheMode)
{
    ui_controller_mode_notice(1);
    EXPECT_EQ(ui_settings().padMode, 1);
    EXPECT_EQ(notice_text, "CONTROLLER: KEYBOARD");
    EXPECT_NE(readAll(data.path("Vonta/settings.ini")).find("\npadMode=1\n"), std::string::npos);
    ui_controller_mode_notice(0);
    EXPECT_EQ(notice_text, "CONTROLLER: JOYSTICK");
}

// The line over the host's state as the stand-ins report it (every state's text: midi_status_test).
TEST_F(Desktop, MidiStatusLine)
{
    struct Case {
        int midi, loading, active;
        const char *status;
        const char *line;
        bool green;
        bool started = true, thread = true;
        const char *sound = "";
    };
    const Case cases[] = {
        {1, 2, 0, "", "LOADING SC-88PRO\u2026", false},
        {0, 0, 0, "", "", false},
        {-1, 0, 0, "", "", false},
        {1, 0, 0, "ROMs not found", "SC-55: ROMs not found", false},
        {1, 0, 0, "SC-55 v1.21 ROMs not found", "SC-55 v1.21 ROMs not found", false},
        {1, 0, 1, "", "SC-55 READY \u00b7 MIDI IN 0", true},
        {1, 0, 1, "SoundFont refused", "SC-55 READY \u00b7 MIDI IN 0\nSoundFont refused", true},
        {1, 0, 1, "", "SC-55: NOTHING PLAYED \u2014 no sound device", false, true, true, "no sound device"},
        {4, 0, 1, "", "MU2000: NOT READY \u2014 waiting for the sound-module thread", false},
        {4, 0, 0, "", "MU2000: NOT READY \u2014 the sound-module thread does not run", false, true, false},
        {4, 0, 0, "", "MU2000: NOT READY \u2014 cgrom.dat is missing, so the machine does not run", false, false,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        ui_settings().midi = c.midi;
        uifake::world().loading_kind = c.loading;
        uifake::world().active_kind = c.active;
        uifake::world().status = c.status;
        uifake::world().started = c.started;
        uifake::world().synth_running = c.thread;
        uifake::world().sound_problem = c.sound;
        missing_rom_text = c.started ? "" : "cgrom.dat";
        bool ready = !c.green;
        EXPECT_EQ(ui_midi_status_text(ready), c.line);
        EXPECT_EQ(ready, c.green);
    }
}

TEST_F(Desktop, SettingsWindowDrawsEverySection)
{
    uifake::world().pads = 3;
    uifake::world().pad_choices.assign(26, {"NONE", "A"});
    ui_settings().slots[4] = "/s/disk.hds";
    settings_window_open = true;
    frame();
    frame();
    EXPECT_TRUE(shown("Vonta SETTINGS"));
    EXPECT_EQ(count("roms_section"), 2);
}

namespace {

// The id of an item labelled 'text' drawn in 'window' at the top of its id stack, or inside an
// id scope of 'index' (the entries of a combo's list).
ImGuiID itemId(const ImGuiWindow *window, const char *text, int index = -1)
{
    ImGuiID seed = index < 0 ? window->ID : ImHashData(&index, sizeof index, window->ID);
    return ImHashStr(text, 0, seed);
}

} // namespace

// A combo's entry picked with the mouse, as the user does: the combo is found under the
// pointer and clicked open, then its entry. Picking the MIDI module already chosen sets it again
// (so that it loads again); the other lists take only a changed value.
TEST_F(Desktop, ChoosingTheSelectedModuleAgainSetsItAgain)
{
    uifake::world().folders = {1};
    ui_settings().midi = 1;
    ui_settings().boot = -1;
    settings_window_open = true;
    frame();
    frame();
    ImGuiWindow *settings = ImGui::FindWindowByName("Vonta SETTINGS");
    ASSERT_NE(settings, nullptr);
    // The pointer moved down a column of 'window' until 'id' is under it, then clicked.
    auto click = [&](ImGuiWindow *window, ImGuiID id, float x) {
        for (float y = window->Pos.y; y < window->Pos.y + window->Size.y; y += 2) {
            frame([&](ImGuiIO &io) { io.MousePos = ImVec2(x, y); });
            if (ImGui::GetCurrentContext()->HoveredId == id) {
                frame([](ImGuiIO &io) { io.MouseDown[0] = true; });
                frame([](ImGuiIO &io) { io.MouseDown[0] = false; });
                frame();
                return true;
            }
        }
        return false;
    };
    // The list of a combo (labelled 'label' in the settings window) opened, and its entry
    // number 'index', whose text is 'text', picked.
    auto choose = [&](const char *label, int index, const char *text) {
        const float combo_x = settings->Pos.x + 10 * ImGui::GetFontSize();
        if (!click(settings, itemId(settings, label), combo_x))
            return false;
        ImGuiWindow *list = ImGui::FindWindowByName("##Combo_00");
        if (!list || !list->Active)
            return false;
        return click(list, itemId(list, text, index), list->Pos.x + list->Size.x / 2);
    };

    const struct {
        const char *label;
        int index;
        const char *text;
        const char *call; // empty: none
    } cases[] = {
        {"##MIDI", 1, "SC-55", "synth_set_kind 1"}, // the module chosen again
        {"##MIDI", 0, "OFF", "synth_set_kind 0"},
        {"##MIDI", 0, "OFF", "synth_set_kind 0"},
        {"##BOOT", 0, "STD", ""}, // chosen again: nothing
        {"##BOOT", 1, "SCSI0", "mac_set_boot_device 0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + c.text);
        uifake::calls().clear();
        ASSERT_TRUE(choose(c.label, c.index, c.text));
        Calls expected;
        if (*c.call)
            expected = {c.call};
        Calls made;
        for (const std::string &call : uifake::calls())
            if (call.rfind("synth_set_kind", 0) == 0 || call.rfind("mac_set_boot_device", 0) == 0)
                made.push_back(call);
        EXPECT_EQ(made, expected);
    }
}

// The file list shows a refused file as refused (not in the green of a file taken), and a file
// left out as not used.
TEST(MidiFileList, VerdictsAreShownByWhatTheModuleDidWithTheFile)
{
    const struct {
        const char *verdict;
        FileVerdict shown;
    } cases[] = {
        {"control ROM (by name)", FileVerdict::Taken},
        {"wave ROM 1 (by name, not verified)", FileVerdict::Taken},
        {"PCM card in use (by digest)", FileVerdict::Taken},
        {"not used: another file is the program flash", FileVerdict::NotUsed},
        {"refused as the control ROM: holds only FFh bytes", FileVerdict::Refused},
        {"refused as CM-32L control ROM: 65,535 bytes; it must have 65,536", FileVerdict::Refused},
        {"", FileVerdict::Taken},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ui_midi_file_verdict(c.verdict), c.shown) << c.verdict;
}

TEST_F(Desktop, SynthPanelRendersAtMostEvery100msAndKeepsItsAspect)
{
    // The panel may have been drawn by an earlier case: its 100 ms pass first.
    std::this_thread::sleep_for(std::chrono::milliseconds(110));
    uifake::world().active_kind = 1;
    synth_panel_open = true;
    frame();
    EXPECT_TRUE(shown("Vonta SYNTH PANEL"));
    EXPECT_TRUE(called("synth_render_panel "));
    EXPECT_TRUE(called("panel_texture_update "));
    EXPECT_FLOAT_EQ(ui_synth_panel_aspect, 741.0f / 268.0f);
    uifake::calls().clear();
    frame();
    EXPECT_FALSE(called("synth_render_panel")); // within 100 ms of the last

    ImGui::SetWindowSize("Vonta SYNTH PANEL", ImVec2(40, 300));
    frame();
    frame();
    ImGuiWindow *window = ImGui::FindWindowByName("Vonta SYNTH PANEL");
    EXPECT_GE(window->SizeFull.x, 160);
    EXPECT_NEAR(window->SizeFull.y, window->SizeFull.x / ui_synth_panel_aspect, 1.0f);

    uifake::world().active_kind = 4;
    frame();
    EXPECT_FLOAT_EQ(ui_synth_panel_aspect, 480.0f / 152.0f);
}

// The panel's picture is drawn while the active module plays; without a sound device the
// window says so instead.
TEST_F(Desktop, SynthPanelShowsThePictureOnlyWhileAModulePlays)
{
    synth_panel_open = true;
    auto pictureDrawn = [] {
        ImGuiWindow *window = ImGui::FindWindowByName("Vonta SYNTH PANEL");
        if (!window)
            return false;
        for (const ImDrawCmd &command : window->DrawList->CmdBuffer) {
            if (command.ElemCount > 0 && command.TextureId == uifake::world().panel_texture)
                return true;
        }
        return false;
    };
    uifake::world().active_kind = 1;
    ui_settings().midi = 1;
    frame();
    EXPECT_TRUE(pictureDrawn());
    uifake::world().sound_problem = "no sound device";
    frame();
    EXPECT_FALSE(pictureDrawn());
}

TEST_F(Desktop, RomImportFinishingStartsTheMachineAndTheKeptFile)
{
    TempDir dir;
    std::string image = dir.file("a.xdf", "x");
    missing_rom_text = "cgrom.dat";
    pending_launch_path = image;
    ui::rom_import_finished = true;
    frame();
    EXPECT_EQ(count("restart_machine"), 1);
    EXPECT_TRUE(missing_rom_text.empty());
    EXPECT_TRUE(pending_launch_path.empty());
    EXPECT_EQ(count("mac_launch " + image + " null null null 0"), 1);
    EXPECT_FALSE(ui::rom_import_finished);
}

// On a first start (no module picked) the SC-55's files take effect when their import ends:
// at once with the machine running, else in the MIDI choice that waits for the machine (a
// machine ROM is still missing).
TEST_F(Desktop, ImportedModuleFilesTakeEffectAtOnce)
{
    for (bool running : {true, false}) {
        SCOPED_TRACE(running);
        uifake::reset();
        ui_settings() = Settings{};
        uifake::world().started = running;
        uifake::world().restart_missing = missing_rom_text = running ? "" : "iplrom.dat";
        settings_imply_midi(ui_settings());
        ASSERT_EQ(ui_settings().midi, 0);

        uifake::world().folders = {1};
        ui::rom_import_folder = "sc55";
        ui::rom_import_finished = true;
        frame();
        EXPECT_EQ(ui_settings().midi, 1);
        EXPECT_EQ(count("synth_set_kind 1"), running ? 1 : 0);
        EXPECT_EQ(count("restart_machine"), running ? 0 : 1);
    }
    ui::rom_import_folder.clear();
}

TEST_F(Desktop, HandheldModeReplacesTheDesktopForm)
{
    EXPECT_EQ(ui_picture_area(1280, 720).height, 720);
    ui_set_handheld_mode(true);
    settings_window_open = true;
    frame();
    EXPECT_EQ(count("handheld_draw"), 1);
    EXPECT_FALSE(shown("Vonta SETTINGS"));
    UiRect area = ui_picture_area(1280, 720);
    EXPECT_EQ(area.width, 1280);
    EXPECT_EQ(area.height, 620); // less the whole part of the keyboard's 100.5
}

TEST_F(Desktop, FileDialogRequestsOpenOneAtATime)
{
    std::vector<std::vector<std::string>> results;
    request_file_dialog(false, [&](std::vector<std::string> paths) { results.push_back(paths); });
    request_file_dialog(true, [&](std::vector<std::string>) { ADD_FAILURE() << "dropped request ran"; });
    frame();
    EXPECT_TRUE(file_browser_open());
    EXPECT_EQ(run_file_dialog(), -2);
    EXPECT_TRUE(shown("OPEN FILE###file_browser"));

    // Cancelled through the window's close button: the callback gets an empty list.
    ImGuiWindow *window = ImGui::FindWindowByName("OPEN FILE###file_browser");
    const ImGuiStyle &style = ImGui::GetStyle();
    ImVec2 close(window->Pos.x + window->Size.x - style.FramePadding.x - ImGui::GetFontSize() * 0.5f,
                 window->Pos.y + style.FramePadding.y + ImGui::GetFontSize() * 0.5f);
    frame([&](ImGuiIO &io) { io.MousePos = close; });
    frame([](ImGuiIO &io) { io.MouseDown[0] = true; });
    frame([](ImGuiIO &io) { io.MouseDown[0] = false; });
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].empty());
    EXPECT_FALSE(file_browser_open());
}

TEST(DesktopFonts, JapaneseAndPunctuationHaveGlyphs)
{
    ImGui::CreateContext();
    bool any = false;
    for (const std::string &path : platform::japanese_font_files())
        any = any || std::filesystem::exists(path);
    if (!any) {
        ImGui::DestroyContext();
        GTEST_SKIP() << "no Japanese font installed";
    }
    ui_setup_fonts(1.5f);
    ImFontAtlas *atlas = ImGui::GetIO().Fonts;
    ASSERT_TRUE(atlas->IsBuilt());
    ImFont *font = atlas->Fonts[0];
    EXPECT_FLOAT_EQ(font->FontSize, 17 * 1.5f);
    EXPECT_FLOAT_EQ(ImGui::GetStyle().FramePadding.x, ImGuiStyle().FramePadding.x * 1.5f);
    const char *texts[] = {"記号入力 登録 かな ローマ字 コード入力 ひらがな 全角",
                           "新しい版を確認しています…", "最新の版です(0.1.4)。", "ダウンロードのページを開く 閉じる",
                           "SETTINGS… — · µs ¥ ← ↑ → ↓", "NONE — connect a game controller",
                           "16MHZ ✓"};
    for (const char *text : texts) {
        const char *p = text;
        while (*p) {
            unsigned int c = 0;
            p += ImTextCharFromUtf8(&c, p, nullptr);
            EXPECT_NE(font->FindGlyphNoFallback(ImWchar(c)), nullptr) << "U+" << std::hex << c << " in " << text;
        }
    }
    ImGui::DestroyContext();
}

TEST_F(Desktop, DiskHintDependsOnTheScsiRomAndBoot)
{
    EXPECT_EQ(ui_disk_hint(false), "");
    for (int boot : {-1, 2})
        EXPECT_EQ(ui_disk_hint(true).rfind("SCSI disks need the SCSI board ROM (scsiexrom.dat).", 0), 0u) << boot;
    data.file("Vonta/scsiexrom.dat", std::string(8192, '\0'));
    ui_settings().boot = -1;
    EXPECT_EQ(ui_disk_hint(true), "To start from a SCSI disk, set BOOT to its SCSI number (STD does not try SCSI).");
    ui_settings().boot = 0;
    EXPECT_EQ(ui_disk_hint(true), "");
}

// A write-back that fails is told once in a notice when it starts and stays under the disk
// rows while it goes on.
TEST_F(Desktop, FailingWriteBackIsShownWhileItLasts)
{
    ui_settings().slots[0] = "/g/GAME.XDF";
    frame();
    EXPECT_TRUE(notice_text.empty());
    uifake::world().write_failures = 1u | 4u;
    frame();
    const std::string lines = "FDD0: the changes to GAME.XDF cannot be written back; they are kept and tried again.\n"
                              "sram.dat cannot be written; the SRAM changes are kept and tried again.";
    EXPECT_EQ(notice_text, lines);
    EXPECT_EQ(ui_write_back_notice(1u | 4u), lines);
    notice_text.clear();
    frame();
    EXPECT_TRUE(notice_text.empty()) << "told once";
    uifake::world().write_failures = 1u | 2u | 4u | 8u;
    frame();
    EXPECT_EQ(notice_text, "FDD1: the changes to the ejected disk cannot be written back; they are kept and tried "
                           "again.\nconfig cannot be written; the disk choices are kept and tried again.");
    EXPECT_EQ(ui_write_back_notice(0), "");
}

TEST_F(Desktop, MappingChoiceKeepsTheTextOnlyWhenItFits)
{
    uifake::world().mapping_text = "A=KEY 1E";
    ui_pad_choice_made(3, 5);
    EXPECT_EQ(uifake::calls(), Calls{"mac_pad_choose 3 5"});
    EXPECT_EQ(ui_settings().padMap, "A=KEY 1E");
    EXPECT_NE(readAll(data.path("Vonta/settings.ini")).find("\npadMap=A=KEY 1E\n"), std::string::npos);

    uifake::world().mapping_text = std::string(2048, 'm');
    ui_pad_choice_made(4, 1);
    EXPECT_EQ(ui_settings().padMap, "A=KEY 1E");
}

TEST_F(Desktop, PlaylistChoiceChangesTheShownNameOnly)
{
    ui_settings().slots[1] = "/stored/b.xdf";
    current_playlist = {{"disk1.xdf", "/p/disk1.xdf"}, {"sub/disk2.xdf", "/p/sub/disk2.xdf"}};
    ui_playlist_choice(1, 1);
    EXPECT_EQ(uifake::calls(), Calls{"mac_insert_fd 1 /p/sub/disk2.xdf"});
    EXPECT_EQ(slot_display_name(1), "disk2.xdf");
    EXPECT_EQ(ui_settings().slots[1], "/stored/b.xdf");

    uifake::world().refused = {"/p/disk1.xdf"};
    ui_playlist_choice(1, 0);
    EXPECT_EQ(slot_display_name(1), "disk2.xdf");
    ui_playlist_choice(1, 2); // beyond the list: nothing
    EXPECT_EQ(uifake::calls().size(), 2u);
}
