#include <imgui.h>
#include <imgui_internal.h>

#include "tests/ui_roms/import_fixture.h"
#include "ui/file_browser.h"
#include "ui/rom_manager.h"

namespace {

// Draws the section inside a window for one frame, with the mouse at `mouse` (pressed or not).
void frame(ImVec2 mouse, bool down) {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60;
    io.MousePos = mouse;
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::Begin("settings");
    ui::roms_section();
    ImGui::End();
    ImGui::Render();
}

} // namespace

// A click on the first button asks for a multiple-selection dialog whose paths go to the
// machine-ROM import.
TEST_F(ImportTest, RomsSectionButtonStartsAMachineRomImport) {
    std::vector<std::function<void(std::vector<std::string>)>> requests;
    std::vector<bool> multi;
    // The dialog's request, as a host with a dialog of its own takes it.
    auto takeRequest = [&] {
        bool m = false;
        FileDialogCallback cb;
        if (take_file_dialog_request(m, cb)) {
            multi.push_back(m);
            requests.push_back(std::move(cb));
        }
    };
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(800, 600);
    io.IniFilename = nullptr;
    unsigned char* pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);

    frame(ImVec2(-1, -1), false);
    const ImVec2 start = ImGui::FindWindowByName("settings")->DC.CursorStartPos;
    const ImVec2 on_button(start.x + 4, start.y + 4);
    frame(on_button, false);
    frame(on_button, true);
    frame(on_button, false);
    takeRequest();
    ImGui::DestroyContext();

    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(multi[0]);
    requests[0]({write("IPL.ROM", zipfix::pattern(131072))});
    EXPECT_EQ(run_job({}, ""), (std::vector<std::string>{"iplrom.dat \u2190 IPL.ROM"}));
    EXPECT_TRUE(fs::exists(data / "iplrom.dat"));
}
