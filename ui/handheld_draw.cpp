// The handheld menu screen: a full-screen window with a header and the rows of the shown menu.
#include <algorithm>

#include <imgui.h>

#include "ui/desktop_ui.h"
#include "ui/handheld_font.h"
#include "ui/handheld_nav.h"
#include "ui/osk.h"

namespace {

const char *const kBackHint = "\xE2\x80\xB9 B";      // "‹ B"
const char *const kSubmenuMark = "  \xE2\x80\xBA";   // "  ›"
const char *const kDone = "DONE (B)";

std::string menuTitle(const MenuPath &path)
{
    if (path.empty())
        return "Settings";
    MenuPath parent(path.begin(), path.end() - 1);
    const std::vector<Entry> &above = menu_entries(parent);
    int32_t k = path.back();
    if (k < 0 || size_t(k) >= above.size())
        return "";
    return above[size_t(k)].label;
}

// Lays the rows out in units of the text height E. With E = 36 a row is 57.6 pixels high, with 18
// pixels of margin at each side of its text.
void drawRows(const HandheldNav &n, float E)
{
    std::vector<Row> rows = n.rows(n.path);
    const float W = ImGui::GetContentRegionAvail().x;
    ImDrawList *D = ImGui::GetWindowDrawList();
    const float H = 1.6f * E;
    const float R = 0.25f * E;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row &row = rows[i];
        const bool selected = int32_t(i) == n.cursor;
        if (!row.heading.empty()) {
            ImGui::Dummy(ImVec2(0, 0.3f * E));
            FontSizeScope small(0.7f * E);
            // A heading of one space prints nothing but still takes up its line, which sets the
            // rows below apart.
            ImGui::TextDisabled("%s", row.heading == " " ? "" : row.heading.c_str());
        }
        const ImVec2 P = ImGui::GetCursorScreenPos();
        D->AddRectFilled(P, ImVec2(P.x + W, P.y + H),
                         selected ? IM_COL32(40, 90, 200, 255) : IM_COL32(44, 44, 46, 255), R);
        const std::string right = row.value_text + (row.has_submenu ? kSubmenuMark : "");
        const float w_v = ImGui::CalcTextSize(right.c_str()).x;
        ImGui::SetCursorScreenPos(ImVec2(P.x + E / 2, P.y + (H - E) / 2));
        // Only a row with nothing on its right may wrap; it does so when its label has a line
        // break or is wider than the row less its margins.
        if (row.value_text.empty() && !row.has_submenu &&
            (row.label.find('\n') != std::string::npos || ImGui::CalcTextSize(row.label.c_str()).x > W - E)) {
            // The wrap position is window-relative and the cursor already stands E / 2 in, so
            // lines end E / 2 before the right edge.
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + W - E);
            {
                FontSizeScope small(0.7f * E);
                ImGui::TextWrapped("%s", row.label.c_str());
            }
            ImGui::PopTextWrapPos();
        } else {
            // A long label is cut off before the value. With W = 600, E = 36 and a value 100 wide,
            // the clip ends at 464 and the value starts at 482.
            ImGui::PushClipRect(P, ImVec2(P.x + W - w_v - E, P.y + H), true);
            ImGui::TextUnformatted(row.label.c_str());
            ImGui::PopClipRect();
            D->AddText(ImVec2(P.x + W - E / 2 - w_v, P.y + (H - E) / 2),
                       selected ? IM_COL32(255, 255, 255, 255) : IM_COL32(160, 160, 165, 255), right.c_str());
            // The draw list does not move the layout cursor and the text is lower than the row, so
            // the cursor is set to the row's bottom by hand.
            ImGui::SetCursorScreenPos(ImVec2(P.x, P.y + H));
        }
        // Asked for on every frame, so the list follows the cursor without scroll input of its
        // own.
        if (selected)
            ImGui::SetScrollHereY(0.5f);
        ImGui::Dummy(ImVec2(0, 0.15f * E));
    }
}

} // namespace

void handheld_draw()
{
    HandheldNav &n = nav();
    // While a ROM text is reported the menu cannot be closed, and it is opened here if it was
    // shut. The cache is cleared first so that the root is built from the current state.
    n.closable = ui_missing_rom_text().empty();
    if (!n.closable && !n.is_open) {
        clear_entry_cache();
        n.set_open(true);
    }
    // Comes before the early return, as the keyboard is also used with the menu closed.
    osk_draw();
    if (!n.is_open)
        return;

    const ImGuiViewport *V = ImGui::GetMainViewport();
    // A twentieth of the screen height, at least 14 pixels: 720 gives 36, while 240 would give 12
    // and is raised to 14.
    const float E = std::max(V->Size.y / 20, 14.0f);
    ImGui::SetNextWindowPos(V->Pos, ImGuiCond_Always, ImVec2(0, 0));
    ImGui::SetNextWindowSize(V->Size, ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(0.85f);
    FontSizeScope font(E);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(E, E / 2));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNavInputs |
                                   ImGuiWindowFlags_NoNavFocus;
    ImGui::Begin("##handheld", nullptr, flags);

    ImGui::TextDisabled("%s", n.path.empty() ? "" : kBackHint);
    ImGui::SameLine();
    const std::string title = menuTitle(n.path);
    ImGui::SetCursorPosX((V->Size.x - ImGui::CalcTextSize(title.c_str()).x) / 2);
    ImGui::TextUnformatted(title.c_str());
    // The hint appears only where Back would really close the menu: at the root, when closing is
    // allowed.
    if (n.path.empty() && n.closable) {
        ImGui::SameLine(V->Size.x - E - ImGui::CalcTextSize(kDone).x);
        ImGui::TextColored(ImVec4(0.35f, 0.6f, 1.0f, 1.0f), "%s", kDone);
    }
    ImGui::Separator();
    // The rows scroll in a child window of their own, so the header stays in place.
    ImGui::BeginChild("##rows", ImVec2(0, 0), false, ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus);
    drawRows(n, E);
    ImGui::EndChild();
    ImGui::End();
    ImGui::PopStyleVar(1);
}
