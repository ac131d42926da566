/*
 * Turns controller buttons into key presses for the machine and draws the keyboard they steer.
 * Direction buttons shift a row and column cursor over the layout, and the press button sends the
 * code under it through the key function. The held code and the latched list record what went down
 * and is not yet up, and the release paths work from these two. The free functions act on one
 * shared Osk, whose state osk_draw reads, and on a separate visibility flag.
 */
#include "ui/osk.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <imgui.h>

#include "host/mac/mac.h"

namespace {

constexpr uint8_t kShift = 0x70;
constexpr uint8_t kCtrl = 0x71;

bool visible = false;

bool isSticky(uint8_t code) { return code == kShift || code == kCtrl; }

// Left edge and width of key `col` of `row`, in key units.
float keyLeft(const std::vector<OskKey> &row, int col)
{
    float x = 0;
    for (int i = 0; i < col; ++i)
        x += row[size_t(i)].width;
    return x;
}

// Six rows may take at most half the height and 23 units at most the full width, so the smaller
// limit wins: for 1280 by 720 that is min(60, 55.65) = 55.65 pixels, a keyboard about 334 high.
float keyUnit(float width, float height) { return std::min(height * 0.5f / kOskRows, width / kOskRowUnits); }

} // namespace

Osk::Osk()
    : key([](uint8_t code, bool down) { mac_x68k_key(code, down ? 1 : 0); })
{
}

bool Osk::padEvent(int slot, bool down)
{
    switch (slot) {
    case 0: if (down) move(0, -1); break;
    case 1: if (down) move(0, 1); break;
    case 2: if (down) move(-1, 0); break;
    case 3: if (down) move(1, 0); break;
    case 4: if (down) press(); else release(); break;
    case 5:
        if (down) {
            releaseAll();
            osk_set_visible(false);
        }
        break;
    default: break;
    }
    return true;
}

void Osk::move(int dx, int dy)
{
    const auto &layout = osk_layout();
    if (dy != 0) {
        // The column is picked again by position, since key widths can differ between rows: the
        // key whose centre lies nearest the old one wins, and on a tie the strict comparison keeps
        // the left one.
        const auto &from = layout[size_t(row)];
        float centre = keyLeft(from, col) + from[size_t(col)].width * 0.5f;
        // C++ leaves a negative remainder, so the row count is added back: going up from row 0,
        // (-1 % 6 + 6) % 6 = 5, the bottom row.
        row = ((row + dy) % kOskRows + kOskRows) % kOskRows;
        const auto &to = layout[size_t(row)];
        float best = FLT_MAX;
        float x = 0;
        for (size_t i = 0; i < to.size(); ++i) {
            float distance = std::abs(x + to[i].width * 0.5f - centre);
            if (distance < best) {
                best = distance;
                col = int(i);
            }
            x += to[i].width;
        }
    }
    int count = int(layout[size_t(row)].size());
    col = ((col + dx) % count + count) % count;
}

void Osk::press()
{
    if (held >= 0)
        return;
    uint8_t code = osk_layout()[size_t(row)][size_t(col)].code;
    auto latch = std::find(latched.begin(), latched.end(), code);
    // Pressing a latched sticky key again lets it go. held stays -1, so the button release that
    // follows does nothing instead of latching the key anew.
    if (isSticky(code) && latch != latched.end()) {
        latched.erase(latch);
        key(code, false);
        return;
    }
    held = code;
    key(code, true);
}

void Osk::release()
{
    if (held < 0)
        return;
    uint8_t code = uint8_t(held);
    held = -1;
    if (isSticky(code)) {
        latched.push_back(code);
        return;
    }
    // The ordinary key goes up before the latched ones, so the machine sees SHIFT or CTRL down for
    // the whole keystroke.
    key(code, false);
    std::vector<uint8_t> up;
    up.swap(latched);
    for (uint8_t c : up)
        key(c, false);
}

void Osk::releaseHeld()
{
    if (held >= 0)
        key(uint8_t(held), false);
    held = -1;
}

void Osk::releaseAll()
{
    releaseHeld();
    std::vector<uint8_t> up;
    up.swap(latched);
    for (uint8_t c : up)
        key(c, false);
}

Osk &osk()
{
    static Osk keyboard;
    return keyboard;
}

bool osk_visible() { return visible; }

void osk_set_visible(bool show)
{
    if (!show)
        osk_release_all();
    else if (!visible)
        mac_pad_release_all();
    visible = show;
}

bool osk_pad_event(int slot, bool down) { return osk().padEvent(slot, down); }
void osk_release_all() { osk().releaseAll(); }
void osk_release_held() { osk().releaseHeld(); }

float osk_height(float width, float height)
{
    return visible ? keyUnit(width, height) * kOskRows : 0.0f;
}

void osk_draw()
{
    if (!visible)
        return;
    const ImGuiViewport *viewport = ImGui::GetMainViewport();
    ImDrawList *draw = ImGui::GetForegroundDrawList();
    ImFont *font = ImGui::GetFont();
    const Osk &keyboard = osk();
    const float W = viewport->Size.x, H = viewport->Size.y;
    const float u = keyUnit(W, H);
    const float left = viewport->Pos.x;
    const float bottom = viewport->Pos.y + H;
    const float top = bottom - kOskRows * u;
    draw->AddRectFilled(ImVec2(left, top), ImVec2(left + W, bottom), 0xF0161414u);

    const float x0 = left + (W - kOskRowUnits * u) / 2;
    const float p = std::max(u * 0.06f, 1.0f);
    const float r = u * 0.12f;
    const float thickness = std::max(u * 0.08f, 2.0f);
    const float s = u * 0.42f;
    const auto &layout = osk_layout();
    for (int i = 0; i < kOskRows; ++i) {
        const auto &keys = layout[size_t(i)];
        float x = x0;
        const float y = top + i * u;
        for (size_t k = 0; k < keys.size(); ++k) {
            const OskKey &key = keys[k];
            const float w = key.width * u;
            bool latched = std::find(keyboard.latched.begin(), keyboard.latched.end(), key.code) !=
                           keyboard.latched.end();
            ImVec2 a(x + p, y + p), b(x + w - p, y + u - p);
            draw->AddRectFilled(a, b, latched ? 0xFFC85A28u : 0xFF3E3A3Au, r);
            if (i == keyboard.row && int(k) == keyboard.col)
                draw->AddRect(a, b, 0xFF3CD2FFu, r, 0, thickness);
            float size = s;
            ImVec2 text = font->CalcTextSizeA(size, FLT_MAX, 0, key.label);
            const float room = w - 3 * p;
            // A label too wide for its key is shrunk in proportion: at u = 50 a one-unit key has
            // room for 41 pixels, so a label 60 wide at size 21 is drawn at 21 * 41 / 60 = 14.35.
            if (text.x > room && text.x > 0) {
                size = s * room / text.x;
                text = font->CalcTextSizeA(size, FLT_MAX, 0, key.label);
            }
            draw->AddText(font, size, ImVec2(x + (w - text.x) / 2, y + (u - text.y) / 2), 0xFFFFFFFFu,
                          key.label);
            x += w;
        }
    }
}

