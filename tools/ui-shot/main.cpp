// ui-shot --out DIR [--check]: draws the desktop form in a few states with the software
// renderer and writes DIR/NAME.png for each. --check also verifies that each state's window
// covers its area with drawn pixels and that no glyph fell back to "?".
#include <cstdio>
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

#include "tests/ui/fakes.h"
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

} // namespace

int main(int argc, char **argv)
{
    std::string out = "shots";
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--out") && i + 1 < argc)
            out = argv[++i];
        else if (!std::strcmp(argv[i], "--check"))
            check = true;
    }
    std::filesystem::create_directories(out);
    std::string data = out + "/data";
    std::filesystem::create_directories(data);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);

    SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_ABGR8888);
    SDL_Renderer *renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    if (!renderer) {
        std::fprintf(stderr, "ui-shot: no software renderer: %s\n", SDL_GetError());
        return 1;
    }
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::StyleColorsDark();
    ImGui_ImplSDLRenderer_Init(renderer);
    ui_setup_fonts(1.0f);

    // The module panel as a plain grey picture.
    SDL_Texture *panel = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STATIC, 1280, 480);
    {
        std::vector<uint16_t> grey(1280 * 480, 0x8410);
        SDL_UpdateTexture(panel, nullptr, grey.data(), 1280 * 2);
    }
    const char *const japanese[] = {"記号入力", "登録", "かな", "ローマ字", "コード入力", "ひらがな", "全角", "←", "¥"};
    const Shot shots[] = {
        {"missing-rom", "Vonta SETTINGS", [] { ui_show_missing_rom("iplrom.dat"); }},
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
        {"overlays", "##stats",
         [panel] {
             settings_window_open = false;
             show_stats = true;
             synth_panel_open = true;
             uifake::world().panel_texture = panel;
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
             std::string home = out + "/home";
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
            ui_frame();
            ImGui::Render();
            SDL_SetRenderDrawColor(renderer, 16, 40, 72, 255); // stands in for the emulated picture
            SDL_RenderClear(renderer);
            ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
            SDL_RenderPresent(renderer);
        }
        countMissing(notice_text);
        std::string path = out + "/" + shot.name + ".png";
        stbi_write_png(path.c_str(), kWidth, kHeight, 4, surface->pixels, surface->pitch);
        ImGuiContext &g = *ImGui::GetCurrentContext();
        ImGuiWindow *window = shot.window ? ImGui::FindWindowByName(shot.window)
                                          : g.OpenPopupStack.Size ? g.OpenPopupStack[0].Window : nullptr;
        bool present = window && window->Active;
        long drawn = 0;
        if (present) {
            auto *pixels = static_cast<uint8_t *>(surface->pixels);
            for (int y = int(window->Pos.y); y < int(window->Pos.y + window->Size.y) && y < kHeight; ++y) {
                for (int x = int(window->Pos.x); x < int(window->Pos.x + window->Size.x) && x < kWidth; ++x) {
                    uint8_t *p = pixels + size_t(y) * size_t(surface->pitch) + size_t(x) * 4;
                    drawn += !(p[0] == 16 && p[1] == 40 && p[2] == 72);
                }
            }
        }
        bool ok = present && drawn > long(window->Size.x * window->Size.y) / 2 && missing_glyphs == 0;
        std::printf("%s: window %s, drawn %ld, missing glyphs %d -> %s\n", path.c_str(), present ? "shown" : "absent",
                    drawn, missing_glyphs, ok ? "ok" : "FAIL");
        failures += !ok;
    }
    ImGui_ImplSDLRenderer_Shutdown();
    SDL_DestroyTexture(panel);
    ImGui::DestroyContext();
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
    return check && failures ? 1 : 0;
}
