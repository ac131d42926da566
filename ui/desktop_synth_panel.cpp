// The synth panel window: the active sound module's front panel or LCD, or why it shows none.
#include <cfloat>
#include <vector>

#include <imgui.h>

#include "host/platform/sdl_presenter.h"
#include "host/synth/synth_host.h"
#include "ui/desktop_ui.h"
#include "ui/midi_status.h"

namespace {

// Shows the sound module's picture in a window that keeps the picture's proportions. The module
// renders into one reusable pixel buffer at most about ten times a second, and the texture made
// from it is drawn in each frame between. If midi_panel_text gives a reason, that text takes the
// picture's place.
constexpr int kPanelWidth = 1280;
constexpr int kPanelHeight = 480;

std::vector<uint16_t> panel_buffer;
int32_t panel_width = 0;
int32_t panel_height = 0;
bool panel_drawn = false;
void *panel_texture = nullptr;
int64_t panel_time = 0;
bool panel_rendered_once = false;

// Runs while the window is sized: the height follows the width, so 741 wide gives 268 high with
// the panel's ratio.
void keepAspect(ImGuiSizeCallbackData *data) { data->DesiredSize.y = data->DesiredSize.x / ui_synth_panel_aspect; }

} // namespace

void ui_synth_panel()
{
    if (panel_buffer.empty())
        panel_buffer.assign(size_t(kPanelWidth) * kPanelHeight, 0);
    const bool lcd = synth_active_kind() == 4;
    // Set on each call, before the window is sized, because the active kind can change and
    // keepAspect reads the ratio from this global.
    ui_synth_panel_aspect = lcd ? 480.0f / 152.0f : 741.0f / 268.0f;

    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoScrollbar;
    if (handheld_mode) {
        const ImGuiViewport *viewport = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x - 8, viewport->Pos.y + viewport->Size.y - 8),
                                ImGuiCond_Always, ImVec2(1, 1));
        float width = 0.4f * viewport->Size.x;
        ImGui::SetNextWindowSize(ImVec2(width, width / ui_synth_panel_aspect), ImGuiCond_Always);
        flags |= ImGuiWindowFlags_NoMouseInputs | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNavInputs |
                 ImGuiWindowFlags_NoNavFocus;
    } else {
        const float u = ImGui::GetFontSize() / 16;
        ui_place_window(80 * u, 80 * u, 741 * u * 0.8f, 268 * u * 0.8f);
        ImGui::SetNextWindowSizeConstraints(ImVec2(160, 0), ImVec2(FLT_MAX, FLT_MAX), keepAspect);
    }
    // Popped right after Begin, so the zero padding applies to this window alone.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    bool open = ImGui::Begin("Vonta SYNTH PANEL", &synth_panel_open, flags);
    ImGui::PopStyleVar();
    if (open) {
        ImVec2 available = ImGui::GetContentRegionAvail();
        int64_t now = ui_now_ms();
        if (!panel_rendered_once || now - panel_time > 99) {
            panel_rendered_once = true;
            panel_time = now;
            if (lcd) {
                panel_width = 480;
                panel_height = 152;
            } else {
                int32_t width = int32_t(available.x);
                // The width is held between 64 and 1280, and the height follows in whole pixels:
                // 2000 becomes 1280 by 462, which stays within the buffer's 480 rows.
                panel_width = width < 64 ? 64 : width > kPanelWidth ? kPanelWidth : width;
                panel_height = panel_width * 268 / 741;
            }
            panel_drawn = synth_render_panel(panel_buffer.data(), panel_width, panel_height) != 0;
            if (panel_drawn)
                panel_texture = panel_texture_update(panel_buffer.data(), panel_width, panel_height);
        }
        const std::string reason =
            midi_panel_text(midi_status_facts(), panel_drawn && panel_texture && panel_height > 0);
        if (reason.empty()) {
            // Fits the picture into the free area: a 480 by 152 LCD in 600 by 200 would need a
            // width of 631, so 600 is used and the height becomes 190.
            float width = available.y * float(panel_width) / float(panel_height);
            if (available.x < width)
                width = available.x;
            float height = width * float(panel_height) / float(panel_width);
            // Only the rendered corner of the 1280 by 480 area is shown; for the LCD the right
            // edge lies at 480 / 1280 = 0.375.
            ImGui::Image(panel_texture, ImVec2(width, height), ImVec2(0, 0),
                         ImVec2(float(panel_width) / kPanelWidth, float(panel_height) / kPanelHeight));
        } else {
            // The window has no padding of its own (the picture fills it): the text gets the usual.
            const ImVec2 pad = ImGui::GetStyle().WindowPadding;
            ImGui::SetCursorPos(pad);
            ImGui::PushTextWrapPos(ImGui::GetWindowContentRegionMax().x - pad.x);
            ImGui::TextDisabled("%s", reason.c_str());
            ImGui::PopTextWrapPos();
        }
    }
    ImGui::End();
}
