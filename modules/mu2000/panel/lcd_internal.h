// Shared pieces of the LCD pages.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "modules/mu2000/panel/lcd.h"

namespace zez2000::lcd {

struct canvas {
    lcd_page &page;
    const flash_holder &holder;
    const panel_snapshot &s;

    uint8_t &at(int row, int col) { return page.chars[24 * row + col]; }
    // Copies characters until the text's end or the field is full.
    void put(int row, int col, const std::string &text, int width)
    {
        for (int i = 0; i < width && i < int(text.size()) && col + i < 24; ++i) {
            if (text[size_t(i)] == 0)
                break;
            at(row, col + i) = uint8_t(text[size_t(i)]);
        }
    }
    void put(int row, int col, const char *text, int width) { put(row, col, std::string(text), width); }
    void code(int row, int col, int c) { at(row, col) = uint8_t(c); }
    void blank(int row, int from, int to)
    {
        for (int c = from; c <= to; ++c)
            at(row, c) = ' ';
    }
    std::string text(uint32_t offset, int length) const { return read_rom_text(holder, offset, length); }
    std::string label(uint32_t offset, int length) const { return read_rom_label(holder, offset, length); }
};

// As snprintf into a buffer of 'size' bytes: the text is cut to size - 1 characters.
template <class... A> std::string format(int size, const char *fmt, A... args)
{
    char buf[96];
    const int n = std::snprintf(buf, sizeof buf, fmt, args...);
    std::string s(buf, size_t(std::clamp(n, 0, int(sizeof buf) - 1)));
    if (int(s.size()) > size - 1)
        s.resize(size_t(std::max(size - 1, 0)));
    return s;
}

// The part state glyph of a part: 16 sounding, 17 muted.
int part_state(const panel_snapshot &s, int part);
// The voice line (8 characters) and voice name (up to 8) of the selected part.
void voice_line(canvas &c, int row, int col);
void voice_name(canvas &c, int row, int col);
// The value text of a play item (Algorithm 10 of the play pages).
std::string item_value(const canvas &c, int item);
// The bar row of the play pages: column 0 the A/D pair, columns 1-16 part pairs from h.
void bar_row(canvas &c, int row, int divisor, int shift_divisor, int h, bool edit_rule);

void play_page(canvas &c);
void edit_page(canvas &c);
void menu_page(canvas &c);
void utility_page(canvas &c);
void mode_page(canvas &c);
void message_page(canvas &c);

} // namespace zez2000::lcd
