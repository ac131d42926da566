// The MU2000 LCD: 1,935 dot elements fed by the glyph record, darkening a yellow-green window.
#include <algorithm>
#include <cmath>
#include <vector>

#include "host/synth/panel_draw.h"

namespace synth {

namespace {

struct Dot {
    int32_t x, y, w, h;
    uint32_t mask; // offset into the mask pool
};

// The order of the add calls is the dot's index, and lcd_dot_states must write its states in that
// same order. The masks of the dots lie one after another in the pool, row by row.
struct DotTable {
    Dot dots[kLcdDots];
    std::vector<uint8_t> pool;
    int count = 0;

    // A rectangle at a fractional position, by area coverage; 'frame' > 0 leaves the inside
    // open with that border width.
    void add(double x, double y, double w, double h, double frame = 0)
    {
        if (count >= kLcdDots)
            return;
        // The smallest whole-pixel box around the rectangle. For y 67.2 and h 3.9 it starts at row
        // 67 and ends before row 72, so it has 5 rows; row 67 is covered by 0.8 (mask 204 where
        // the column is full) and row 71 by 0.1.
        int32_t x0 = int32_t(std::floor(x)), y0 = int32_t(std::floor(y));
        int32_t mw = int32_t(std::ceil(x + w)) - x0, mh = int32_t(std::ceil(y + h)) - y0;
        Dot &d = dots[count++];
        d = Dot{x0, y0, mw, mh, uint32_t(pool.size())};
        auto cover = [](double a0, double a1, int32_t i) {
            double lo = std::max(a0, double(i)), hi = std::min(a1, double(i + 1));
            return hi > lo ? hi - lo : 0.0;
        };
        for (int32_t v = 0; v < mh; ++v) {
            for (int32_t u = 0; u < mw; ++u) {
                double a = cover(y, y + h, y0 + v) * cover(x, x + w, x0 + u);
                if (frame > 0)
                    a -= cover(y + frame, y + h - frame, y0 + v) * cover(x + frame, x + w - frame, x0 + u);
                pool.push_back(uint8_t(std::lround(std::clamp(a, 0.0, 1.0) * 255)));
            }
        }
    }

    // 5 x 8 characters in a row starting at x, y.
    void characters(int n, double x, double y)
    {
        // A character takes 40 dots, by row and then left to right. Columns are 4.6 apart and 4.1
        // wide, which leaves a gap of 0.5.
        for (int k = 0; k < n; ++k)
            for (int r = 0; r < 8; ++r)
                for (int c = 0; c < 5; ++c)
                    add(x + 26 * k + 4.6 * c, y + 4.4 * r, 4.1, 3.9);
    }
};

DotTable makeTable()
{
    DotTable t;
    t.characters(17, 15, 67.2);   // 0-679
    t.characters(17, 15, 102.4);  // 680-1359
    for (int i = 0; i < 40; ++i)  // 1360-1399
        t.add(14.5 + 11.07 * i, 141, 9, 3.5);
    t.characters(2, 17, 168);     // 1400-1479
    t.characters(3, 69, 168);     // 1480-1599
    for (int half = 0; half < 2; ++half) // 1600-1855
        for (int r = 0; r < 8; ++r)
            for (int k = 0; k < 16; ++k)
                t.add(147 + 4.25 * k, 165 + 17 * half + 2.125 * r, 3.6, 1.7);
    for (int r = 0; r < 8; ++r) // 1856-1871
        for (int s = 0; s < 2; ++s)
            t.add(228 + 27 * s, 167 + 4.25 * r, 25, 3.4);
    t.add(288, 170, 32, 26, 2); // 1872
    for (int i = 0; i < 7; ++i) // 1873-1879
        t.add(291, 173 + 3.05 * i, 26, 2.3);
    for (int group = 0; group < 3; ++group) // 1880-1903
        for (int i = 0; i < 8; ++i)
            t.add(323 + 35 * group, 164 + 4.125 * i, 31, 3.3);
    for (int i = 0; i < 15; ++i) // 1904-1918
        t.add(98 + 25 * i, 158, 12, 4);
    for (int i = 0; i < 16; ++i) // 1919-1934
        t.add(430 + 12 * (i % 4), 166 + 9 * (i / 4), 10, 7);
    return t;
}

const DotTable &table()
{
    static const DotTable t = makeTable();
    return t;
}

// Scratch space shared by the calls of synth_render_lcd, so two renders must not overlap in time.
float coverage[kLcdWidth * kLcdHeight];
uint8_t states[kLcdDots];

inline uint8_t bit(const LcdGlyphs &g, int cell, int row, int b) { return (g.cells[cell][row] >> b) & 1; }

} // namespace

} // namespace synth

using namespace synth;

// Turns the glyph record into one 0 or 1 per dot, in makeTable's order, and returns the number
// written, 1,935; 's' needs room for them. A change to the order or number of dots here has to be
// made there too.
int32_t lcd_dot_states(const LcdGlyphs &g, uint8_t *s)
{
    int n = 0;
    auto character = [&](int cell) {
        for (int r = 0; r < 8; ++r)
            for (int b = 4; b >= 0; --b)
                s[n++] = bit(g, cell, r, b);
    };
    for (int cell = 0; cell <= 16; ++cell)
        character(cell);
    for (int cell = 24; cell <= 40; ++cell)
        character(cell);
    // These 2 states, the 32 below and the 6 after them fill the row of 40 dots at 1360-1399.
    s[n++] = bit(g, 23, 3, 0);
    s[n++] = bit(g, 23, 3, 0);
    for (int i = 0; i < 32; ++i)
        s[n++] = bit(g, 23, 4, 0);
    for (int r : {1, 2, 0, 0, 5, 5})
        s[n++] = bit(g, 23, r, 0);
    character(17);
    character(18);
    for (int cell = 41; cell <= 43; ++cell)
        character(cell);
    // Cells 20-22 feed the upper half and 44-46 the lower. Three cells of 5 bits give 15 columns,
    // and the sixteenth is bit 4 of cell 23 or 47. Column 7, for example, is bit 2 of cell base +
    // 1.
    for (int base : {20, 44}) {
        int last = base == 20 ? 23 : 47;
        for (int r = 0; r < 8; ++r)
            for (int k = 0; k < 16; ++k)
                s[n++] = k < 15 ? bit(g, base + k / 5, r, 4 - k % 5) : bit(g, last, r, 4);
    }
    for (int r = 0; r < 8; ++r) {
        // Each wide dot lights when either of its two bits is set; bit 2 is not used.
        s[n++] = uint8_t(bit(g, 19, r, 4) | bit(g, 19, r, 3));
        s[n++] = uint8_t(bit(g, 19, r, 1) | bit(g, 19, r, 0));
    }
    s[n++] = 1;
    // Rows run downwards in the record's numbers: row 7 drives the top dot and row 1 the lowest.
    for (int r = 7; r >= 1; --r)
        s[n++] = bit(g, 47, r, 0);
    for (int b : {3, 2, 1})
        for (int r = 7; r >= 0; --r)
            s[n++] = bit(g, 47, r, b);
    struct Icon {
        int row, b; // row -1: always off
    };
    // Dots 1904-1934 in order. Several entries share a bit, such as {1, 3}, so those dots switch
    // together.
    static constexpr Icon kIcons[31] = {{0, 2}, {0, 3}, {0, 3}, {1, 3}, {1, 2}, {7, 3}, {1, 3}, {1, 3},
                                        {4, 2}, {1, 3}, {6, 2}, {6, 3}, {3, 3}, {2, 3}, {2, 2}, {7, 2},
                                        {3, 2}, {-1, 0}, {5, 2}, {4, 3}, {5, 3}, {2, 1}, {3, 1}, {4, 1},
                                        {5, 1}, {6, 1}, {7, 1}, {6, 0}, {7, 0}, {1, 1}, {0, 1}};
    for (const Icon &icon : kIcons)
        s[n++] = icon.row < 0 ? 0 : bit(g, 23, icon.row, icon.b);
    return n;
}

void synth_render_lcd(uint16_t *pixels, int32_t stride, const LcdGlyphs &glyphs, int32_t first, int32_t end)
{
    int c = std::clamp<int>(glyphs.contrast, 1, 8);
    // Higher contrast values lighten the dots: at 2 a lit dot has 1.0 and an unlit one 0.06, at 5
    // they have 0.76 and 0.03, at 8 0.52 and 0.
    double onI = c == 1 ? 1.0 : 1 - 0.08 * (c - 2);
    double offI = c == 1 ? 0.35 : (8 - c) * 0.06 / 6;
    first = std::max(first, 0);
    end = std::min(end, kLcdHeight);
    if (!pixels || first >= end)
        return;
    std::fill(coverage + size_t(first) * kLcdWidth, coverage + size_t(end) * kLcdWidth, 0.0f);
    lcd_dot_states(glyphs, states);

    const DotTable &t = table();
    for (int i = 0; i < kLcdDots; ++i) {
        const Dot &d = t.dots[i];
        // Dividing by 255 here turns the mask's 0-255 straight into darkness.
        float w = float((states[i] == 1 ? onI : offI) / 255);
        if (w == 0)
            continue;
        const uint8_t *mask = t.pool.data() + d.mask;
        // Clips the dot to the requested rows: a dot at y 67 with 5 rows and first 70 starts at
        // its row 3. One wholly outside gives an empty range.
        int32_t r0 = std::max(first - d.y, 0), r1 = std::min(end - d.y, d.h);
        for (int32_t r = r0; r < r1; ++r) {
            float *row = coverage + size_t(d.y + r) * kLcdWidth + d.x;
            for (int32_t u = 0; u < d.w; ++u)
                row[u] += mask[r * d.w + u] * w;
        }
    }

    for (int32_t y = first; y < end; ++y) {
        // The share of this pixel row inside the lit window: about 0.077 for rows 58 and 211, 1
        // between them, and 0 outside, which comes out black.
        double f = std::clamp(std::min(y + 1.0, 211.07655502392345) - std::max(double(y), 58.92344497607655), 0.0, 1.0);
        const float *row = coverage + size_t(y) * kLcdWidth;
        // The stride counts pixels, and 'pixels' is row 0 of the image even when 'first' is
        // larger.
        uint16_t *out = pixels + size_t(y) * size_t(stride);
        for (int32_t x = 0; x < kLcdWidth; ++x) {
            // Neighbouring dots that share a pixel add up, so the sum may pass 1; max stops at
            // black.
            double a = f * std::max(0.0, 1.0 - double(row[x]));
            int R = int(std::floor(168 * a + 0.5)), G = int(std::floor(241 * a + 0.5)), B = int(std::floor(9 * a + 0.5));
            // RGB565: an undarkened pixel of 168, 241, 9 becomes 21, 60, 1, or 0xAF81.
            out[x] = uint16_t((R >> 3) << 11 | (G >> 2) << 5 | (B >> 3));
        }
    }
}
