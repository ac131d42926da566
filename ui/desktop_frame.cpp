// The per-frame GUI of the desktop form: pop-up menu, statistics overlay and notice.
#include <chrono>
#include <cstdio>

#include <imgui.h>

#include "host/app/program.h"
#include "host/app/program_input.h"
#include "host/app/rom_problem.h"
#include "host/audio/audio_output.h"
#include "host/mac/mac.h"
#include "host/platform/data_folder.h"
#include "ui/desktop_ui.h"
#include "ui/file_browser.h"
#include "ui/handheld_nav.h"
#include "ui/launcher/launcher.h"
#include "ui/midi_status.h"
#include "ui/rom_import.h"
#include "ui/services/form_services.h"
#include "ui/settings.h"

namespace {

// Draws one frame of the GUI. ui_frame first settles pending work, such as a finished ROM import
// or a write-back that has begun to fail, and then draws either the handheld or the desktop form.
// Whatever must outlast a frame is kept in the variables below: the cached statistics line and a
// record of what the user has already been told. State messages go through ui_add_toast, and
// notice() draws near the end of the frame, so a message raised earlier in it shows at once.
constexpr ImGuiWindowFlags kOverlayFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                           ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoFocusOnAppearing;

std::string stats_text;
uint32_t write_failures_seen = 0;
bool no_sound_told = false;
int64_t stats_time = 0;
bool stats_fetched = false;

int64_t secondsSince1970()
{
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// A finished import: the machine started again while a ROM was missing, else the MIDI choice
// taken up again for the files it brought.
void romImportFollowUp()
{
    bool finished;
    std::string folder;
    {
        // Flag and folder are read together under the lock, and clearing the flag here makes each
        // finished import count once. The block ends before the follow-up, so the mutex is not
        // held while the machine restarts.
        std::lock_guard<std::mutex> lock(ui::rom_import_mutex);
        finished = ui::rom_import_finished;
        ui::rom_import_finished = false;
        folder = ui::rom_import_folder;
    }
    if (!finished)
        return;
    // No ROM was missing, so no restart is needed; the settings are taken up again only if a
    // machine has been started.
    if (missing_rom_text.empty()) {
        if (app::machine_started())
            settings_after_import(ui_settings(), folder);
        return;
    }
    // A null result means the machine started; otherwise it names what is still missing, and that
    // text keeps the missing-ROM line and the settings notice on show.
    const char *missing = app::restart_machine(&settings_apply_and_save);
    missing_rom_text = missing ? missing : "";
    if (!missing_rom_text.empty()) {
        // Not applied yet: the MIDI choice shows what the start will choose.
        settings_imply_midi(ui_settings());
        return;
    }
    // Reached only after a successful restart. The path is swapped out before the call, so the
    // same launch is not repeated by a later import.
    if (!pending_launch_path.empty()) {
        std::string path;
        path.swap(pending_launch_path);
        open_launch_file(path);
    }
}

void popupMenu()
{
    // The right click opens the menu only while mouse mode is off and no GUI window claims the
    // mouse. BeginPopup is still asked on every desktop frame, because the popup stays open over
    // many frames.
    ImGuiIO &io = ImGui::GetIO();
    if (!app::mouse_mode_enabled() && !io.WantCaptureMouse && ImGui::IsMouseClicked(ImGuiMouseButton_Right))
        ImGui::OpenPopup("menu");
    if (!ImGui::BeginPopup("menu"))
        return;
    if (ImGui::MenuItem("SETTINGS\u2026", "F12", settings_window_open))
        settings_window_open = !settings_window_open;
    if (ImGui::MenuItem("CHECK FOR UPDATES\u2026"))
        update_check_now(secondsSince1970());
    ImGui::Separator();
    if (ImGui::MenuItem("RESET"))
        mac_reset();
    if (ImGui::MenuItem("NMI RESET"))
        mac_nmi();
    if (ImGui::MenuItem("MOUSE MODE", "Ctrl+Shift+M", app::mouse_mode_enabled()))
        app::set_mouse_mode(!app::mouse_mode_enabled());
    ImGui::Separator();
    if (ImGui::MenuItem("FULL SCREEN", "Alt+Enter", app::full_screen_enabled()))
        app::toggle_full_screen();
    if (ImGui::MenuItem("SHOW STATS", nullptr, show_stats))
        show_stats = !show_stats;
    if (ImGui::MenuItem("SHOW SYNTH PANEL", nullptr, synth_panel_open))
        synth_panel_open = !synth_panel_open;
    ImGui::Separator();
    if (ImGui::MenuItem("QUIT"))
        app::request_window_close();
    ImGui::EndPopup();
}

void statsOverlay()
{
    int64_t now = ui_now_ms();
    // The line is refreshed at most every 500 ms, which keeps the digits readable. The separate
    // flag forces the first fetch whatever the clock reads.
    if (!stats_fetched || now - stats_time >= 500) {
        stats_fetched = true;
        stats_time = now;
        mac_stats stats{};
        mac_get_stats(&stats);
        stats_text = ui_stats_text(stats.underruns, stats.ring_fill, stats.average_frame_us);
    }
    const ImGuiViewport *viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + 8, viewport->Pos.y + 8), ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(0.6f);
    if (ImGui::Begin("##stats", nullptr, kOverlayFlags))
        ImGui::TextUnformatted(stats_text.c_str());
    // End is due even when Begin returned false; only the content between them may be skipped.
    ImGui::End();
}

void notice()
{
    if (notice_text.empty() || ui_now_ms() >= notice_until)
        return;
    const ImGuiViewport *viewport = ImGui::GetMainViewport();
    float font = ImGui::GetFontSize();
    // The pivot (0.5, 1) pins the bottom centre of the window three font heights above the lower
    // edge, so extra lines grow upwards.
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x * 0.5f,
                                   viewport->Pos.y + viewport->Size.y - 3 * font),
                            ImGuiCond_Always, ImVec2(0.5f, 1.0f));
    ImGui::SetNextWindowBgAlpha(0.75f);
    // 1.86 has no pushed font size; the handheld form scales the window's font instead.
    float handheld_size = viewport->Size.y / 24 > 14 ? viewport->Size.y / 24 : 14;
    if (ImGui::Begin("##notice", nullptr, kOverlayFlags)) {
        ImGui::SetWindowFontScale(handheld_mode ? handheld_size / ImGui::GetFont()->FontSize : 1.0f);
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + viewport->Size.x * 0.8f);
        ImGui::TextUnformatted(notice_text.c_str());
        ImGui::PopTextWrapPos();
    }
    ImGui::End();
}

// The missing-ROM line in the middle of the picture while the settings window is closed.
void missingRomLine()
{
    const std::string text = ui_missing_rom_notice();
    if (text.empty())
        return;
    const ImGuiViewport *viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(
        ImVec2(viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + viewport->Size.y * 0.5f), ImGuiCond_Always,
        ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowBgAlpha(0.75f);
    if (ImGui::Begin("##missing_rom", nullptr, kOverlayFlags)) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + viewport->Size.x * 0.8f);
        ImGui::TextColored(ImVec4(1.0f, 0.6f, 0.2f, 1.0f), "%s", text.c_str());
        ImGui::PopTextWrapPos();
    }
    ImGui::End();
}

// A running machine without a sound device says so once (at the start, or when the device is
// lost); the MIDI line of the settings keeps saying it.
void noSoundNotice()
{
    if (!app::machine_started())
        return;
    const std::string problem = mac::audio_device_problem();
    // A working device clears the flag, so losing it again later is told again.
    if (problem.empty()) {
        no_sound_told = false;
    } else if (!no_sound_told) {
        no_sound_told = true;
        ui_add_toast(no_sound_text(problem));
    }
}

// A write-back that starts failing is told at once; the settings window keeps it shown.
void writeBackNotice()
{
    uint32_t failures = mac_write_back_failures();
    // Only bits that were clear in the previous frame count: with 1 seen and 5 reported, fresh is
    // 4. Storing the whole new mask also forgets failures that have ended, so the same file is
    // announced anew if it fails again.
    uint32_t fresh = failures & ~write_failures_seen;
    write_failures_seen = failures;
    if (fresh)
        ui_add_toast(ui_write_back_notice(fresh));
}

} // namespace

std::string ui_missing_rom_notice()
{
    if (missing_rom_text.empty() || settings_window_open || handheld_mode)
        return {};
    return app::machine_rom_problems(platform::dataFolder(), missing_rom_text) +
           ". F12 opens the settings, where you choose your X68000 ROM files.";
}

std::string ui_stats_text(uint32_t underruns, uint32_t ring_fill, uint32_t frame_us)
{
    // Three 32-bit values of up to ten digits each and the fixed text stay far below 128 bytes.
    char text[128];
    std::snprintf(text, sizeof text, "underruns %u  ring %u  frame %u \u00b5s", underruns, ring_fill, frame_us);
    return text;
}

void ui_frame()
{
    // Runs before any drawing, so the windows of this frame already see the new missing_rom_text.
    romImportFollowUp();
    show_slot_refusals();
    writeBackNotice();
    run_file_dialog();
    if (handheld_mode) {
        if (synth_panel_open)
            ui_synth_panel();
        handheld_draw();
        file_browser_draw(true);
    } else {
        popupMenu();
        if (show_stats)
            statsOverlay();
        if (synth_panel_open)
            ui_synth_panel();
        if (settings_window_open)
            ui_settings_window();
        missingRomLine();
        file_browser_draw(false);
    }
    noSoundNotice();
    notice();
    update_window(ui_settings(), handheld_mode);
}
