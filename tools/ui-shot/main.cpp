// ui-shot --out DIR [--check]: draws the desktop form in a few states as the program draws it
// (its presenter's renderer on an off-screen window, its fonts at the display's scale, its ROM
// section) and writes DIR/NAME.png for each. --check also verifies that each state's window
// covers its area with drawn pixels and that no glyph fell back to "?". The machine and the
// sound-module host are recording stand-ins; scratch files live in a folder of their own.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdlrenderer.h>
#include <imgui_internal.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "common/cpu_level.h"
#include "host/platform/sdl_presenter.h"
#include "host/platform/sdl_video.h"
#include "host/platform/sdl_window_internal.h"
#include "tests/ui/fakes.h"
#include "tools/options.h"
#include "ui/desktop_ui.h"
#include "ui/file_browser.h"
#include "ui/settings.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;

struct Shot {
    const char *name;
    const char *window; // the window that must show; null: the open pop-up
    std::function<void()> setup;
    bool right_click = false; // over the picture, in the first frame
};

// Glyphs asked for that the font does not hold (drawn as the fallback "?").
int missing_glyphs = 0;

void countMissing(const std::string &text)
{
    ImFont *font = ImGui::GetFont();
    const char *p = text.c_str();
    while (*p) {
        unsigned int c = 0;
        p += ImTextCharFromUtf8(&c, p, nullptr);
        if (c >= 0x20 && !font->FindGlyphNoFallback(ImWchar(c)))
            ++missing_glyphs;
    }
}

// Folds (or unfolds again) the settings window's SYSTEM and DISKS sections, so that its MIDI
// section shows at the top.
void showMidiSection(bool on)
{
    settings_window_open = true;
    ImGuiWindow *window = ImGui::FindWindowByName("Vonta SETTINGS");
    if (!window)
        return;
    for (const char *header : {"SYSTEM", "DISKS"})
        window->StateStorage.SetInt(window->GetID(header), on ? 0 : 1);
    window->Scroll.y = window->ScrollTarget.y = 0;
}

// A folder of its own under the system's temporary folder, removed at the end.
struct Scratch {
    std::string path;
    Scratch()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ui-shot.XXXXXX").string();
        if (char *made = ::mkdtemp(pattern.data()))
            path = made;
    }
    ~Scratch()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
};

} // namespace

int main(int argc, char **argv)
{
    vonta::cpu_level(); // a refused VONTA_CPU_LEVEL ends the program here
    tools::Options args("ui-shot", "usage: ui-shot --out DIR [--check]\n", argc, argv);
    if (args.helpAsked())
        return args.help();
    std::string out;
    bool check = false;
    while (args.next()) {
        if (args.flag("--check"))
            check = true;
        else if (!args.value("--out", out))
            args.unknown();
    }
    if (out.empty())
        args.missing("--out DIR");
    if (args.failed())
        return args.usageError();
    std::error_code made;
    std::filesystem::create_directories(out, made);
    if (made) {
        std::fprintf(stderr, "ui-shot: cannot make %s: %s\n", out.c_str(), made.message().c_str());
        return 1;
    }
    Scratch scratch;
    if (scratch.path.empty()) {
        std::fprintf(stderr, "ui-shot: cannot make a scratch folder\n");
        return 1;
    }
    const std::string data = scratch.path + "/data";
    const std::string home = scratch.path + "/home";
    std::filesystem::create_directories(data + "/Vonta");
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);

    // The program's presenter over a window nobody sees, of the program's size at 1:1.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
    platform::Window window;
    if (platform::video_start())
        window.sdl = SDL_CreateWindow("Vonta", 0, 0, kWidth, kHeight, SDL_WINDOW_HIDDEN);
    if (!window.sdl || !presenter_init(&window)) {
        std::fprintf(stderr, "ui-shot: no renderer: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Renderer *renderer = SDL_GetRenderer(window.sdl);
    ui_setup_fonts(platform::display_scale());
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer, &info);
    std::printf("renderer: %s\n", info.name ? info.name : "?");
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    const char *const japanese[] = {"記号入力", "登録", "かな", "ローマ字", "コード入力", "ひらがな", "全角", "←", "¥"};
    const Shot shots[] = {
        {"missing-rom", "Vonta SETTINGS", [] { ui_show_missing_rom("iplrom.dat"); }},
        // F12 closed the settings window: the line over the picture says what is missing.
        {"missing-rom-closed", "##missing_rom", [] { settings_window_open = false; }},
        {"settings", "Vonta SETTINGS",
         [&] {
             ui_show_missing_rom(nullptr);
             settings_window_open = true;
             uifake::world().folders = {1, 4};
             uifake::world().active_kind = 1;
             ui_settings().midi = 1;
             ui_settings().slots[0] = "/games/GAME.XDF";
             ui_settings().slots[4] = "/games/disk.hds";
             slot_failed[4] = true;
         }},
        {"mapping-ja", "Vonta SETTINGS",
         [&] {
             uifake::world().pads = 3;
             uifake::world().pad_choices.assign(26, {});
             uifake::world().pad_mapped.assign(26, {});
             for (int i = 0; i < 26; ++i) {
                 for (const char *name : japanese)
                     uifake::world().pad_choices[size_t(i)].push_back(name);
                 uifake::world().pad_mapped[size_t(i)] = japanese[size_t(i) % std::size(japanese)];
             }
         }},
        // The MIDI section with SYSTEM and DISKS folded, the synth panel window beside it.
        {"midi-long-message", "Vonta SETTINGS",
         [] {
             showMidiSection(true);
             synth_panel_open = true;
             uifake::world().folders = {1, 2, 3, 4};
             uifake::world().active_kind = 0;
             ui_settings().midi = 3;
             uifake::world().status =
                 "No ROMs for CM-64 (CM-32L control, PCM, reverb + CM-32P program, 3 waves), CM-32L (control, PCM) or "
                 "MT-32 (control v1.04-1.07, PCM)";
         }},
        // No MIDI line in the settings file and no machine ROM: the choice the settings imply
        // (the SC-55, its folder exists) waits for the machine.
        {"midi-not-ready", "Vonta SETTINGS",
         [] {
             ui_settings().midi = -1;
             uifake::world().status.clear();
             uifake::world().started = uifake::world().synth_running = false;
             ui_show_missing_rom("cgrom.dat");
         }},
        {"midi-no-sound-device", "Vonta SETTINGS",
         [] {
             ui_show_missing_rom(nullptr);
             uifake::world().started = uifake::world().synth_running = true;
             ui_settings().midi = 1;
             uifake::world().active_kind = 1;
             uifake::world().sound_problem = "no sound device (ALSA: Couldn't open audio device: No such file or directory)";
         }},
        // MIDI OFF and no sound device: the MIDI line and the notice say that nothing sounds.
        {"midi-off-no-sound", "Vonta SETTINGS",
         [] {
             ui_settings().midi = 0;
             uifake::world().active_kind = 0;
         }},
        // The files of the chosen module's folder as its load found them.
        {"midi-files", "Vonta SETTINGS",
         [] {
             showMidiSection(true);
             synth_panel_open = false;
             notice_text.clear();
             uifake::world().sound_problem.clear();
             uifake::world().active_kind = 1;
             uifake::world().status = "SC-55 ready: dumps not verified (taken by file name)";
             ui_settings().midi = 1;
             const char *by_name = " (by name, not verified)";
             uifake::world().files = {
                 {"readme.txt", 1204, "2c26b46b68ffc68ff99b453c1d30413413422d706483bfa0f98a5e886266e7ae",
                  "not used: unknown digest and not an SC-55 ROM file name"},
                 {"sc55_control.bin", 262144, "28984c0f6fbd5f05b871edf5738f4a5715d69d73614d85d8409638d652339660",
                  std::string("control ROM") + by_name},
                 {"sc55_program.bin", 32768, "79eb5d21b9c29ffe999e0c680e5102b63b1c0e3742dfe21080753875d0f9fb59",
                  std::string("program ROM") + by_name},
                 {"sc55_wave1.bin", 1048576, "4d8715e75246536d2437c746af778c4cf9325512cd5b88bdeade8088323c411c",
                  std::string("wave ROM 1") + by_name},
                 {"sc55_wave2.bin", 1048576, "284dd109bbd1b1dd7c172b2f19ac69fa1da991f2afbe93820fd25809e1802173",
                  std::string("wave ROM 2") + by_name},
                 {"sc55_wave3.bin", 1048576, "d7e71ec1c936c4a9b31219142db9848fe3cc88bf9992043bd1333f4f0bca7bee",
                  std::string("wave ROM 3") + by_name},
                 {"sc55_wave3_old.bin", 2097152, "", "not used: larger than 1,048,576 bytes"},
             };
             for (const SynthFileLine &line : uifake::world().files)
                 countMissing(line.name + line.verdict);
         }},
        {"overlays", "##stats",
         [] {
             showMidiSection(false);
             uifake::world().sound_problem.clear();
             settings_window_open = false;
             show_stats = true;
             synth_panel_open = true;
             uifake::world().panel_colour = 0x8410; // the module panel as a plain grey picture
             ui_show_toast("新しい版を確認しています…");
         }},
        {"menu", nullptr,
         [] {
             show_stats = false;
             synth_panel_open = false;
             notice_text.clear();
         },
         true},
        {"file-browser", "OPEN FILES###file_browser",
         [&] {
             std::filesystem::create_directories(home + "/games");
             for (const char *name : {"GAME.XDF", "work.hdf", "ディスク.dim"})
                 if (std::FILE *file = std::fopen((home + "/" + name).c_str(), "wb"))
                     std::fclose(file);
             ::setenv("HOME", home.c_str(), 1);
             request_file_dialog(true, [](std::vector<std::string>) {});
         }},
    };

    int failures = 0;
    for (const Shot &shot : shots) {
        missing_glyphs = 0;
        shot.setup();
        for (int frame = 0; frame < 4; ++frame) {
            ImGuiIO &io = ImGui::GetIO();
            io.DisplaySize = ImVec2(kWidth, kHeight);
            io.DeltaTime = 1.0f / 60;
            io.MousePos = ImVec2(700, 300);
            io.MouseDown[1] = shot.right_click && frame == 1;
            ImGui_ImplSDLRenderer_NewFrame();
            ImGui::NewFrame();
            if (!std::strcmp(shot.name, "mapping-ja")) {
                // Opens the MAPPING tree and scrolls the settings window to it.
                ImGuiWindow *window = ImGui::FindWindowByName("Vonta SETTINGS");
                if (window) {
                    window->StateStorage.SetInt(window->GetID("MAPPING\xe2\x80\xa6"), 1);
                    window->ScrollTarget.y = 1e6f;
                    window->ScrollTargetCenterRatio.y = 0;
                }
                for (const char *name : japanese)
                    countMissing(name);
            }
            if (!std::strncmp(shot.name, "midi-", 5)) {
                // The synth panel window beside the settings window, not over it.
                if (ImGuiWindow *panel = ImGui::FindWindowByName("Vonta SYNTH PANEL"))
                    ImGui::SetWindowPos(panel, ImVec2(660, 60));
            }
            ui_frame();
            ImGui::Render();
            SDL_SetRenderDrawColor(renderer, 16, 40, 72, 255); // stands in for the emulated picture
            SDL_RenderClear(renderer);
            ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
            if (frame == 3 && SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ABGR8888, pixels.data(),
                                                   kWidth * 4) != 0)
                std::fprintf(stderr, "ui-shot: cannot read the picture: %s\n", SDL_GetError());
            SDL_RenderPresent(renderer);
        }
        countMissing(notice_text);
        std::string path = out + "/" + shot.name + ".png";
        stbi_write_png(path.c_str(), kWidth, kHeight, 4, pixels.data(), kWidth * 4);
        ImGuiContext &g = *ImGui::GetCurrentContext();
        ImGuiWindow *window = shot.window ? ImGui::FindWindowByName(shot.window)
                                          : g.OpenPopupStack.Size ? g.OpenPopupStack[0].Window : nullptr;
        bool present = window && window->Active;
        long drawn = 0;
        if (present) {
            for (int y = int(window->Pos.y); y < int(window->Pos.y + window->Size.y) && y < kHeight; ++y) {
                for (int x = int(window->Pos.x); x < int(window->Pos.x + window->Size.x) && x < kWidth; ++x) {
                    const uint8_t *p = pixels.data() + (size_t(y) * kWidth + size_t(x)) * 4;
                    drawn += !(p[0] == 16 && p[1] == 40 && p[2] == 72);
                }
            }
        }
        bool ok = present && drawn > long(window->Size.x * window->Size.y) / 2 && missing_glyphs == 0;
        std::printf("%s: window %s, drawn %ld, missing glyphs %d -> %s\n", path.c_str(), present ? "shown" : "absent",
                    drawn, missing_glyphs, ok ? "ok" : "FAIL");
        failures += !ok;
    }
    presenter_shutdown();
    SDL_DestroyWindow(window.sdl);
    platform::video_stop();
    return check && failures ? 1 : 0;
}
