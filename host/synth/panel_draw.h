// Drawing of the module displays into RGB565 pictures (UI thread).
#pragma once

#include <cstdint>

#include "host/synth/module_table.h"

namespace synth {

using modules::FrontPanel;
using modules::LcdGlyphs;

constexpr int32_t kPanelMaxPixels = 1280 * 480;
constexpr int32_t kLcdWidth = 480;
constexpr int32_t kLcdHeight = 270;
constexpr int32_t kLcdFirstRow = 59; // rows 59-210 are the visible window
constexpr int32_t kLcdRows = 152;
constexpr int32_t kLcdDots = 1935;

// A float layer of a panel picture (three channels per pixel) with the design-to-pixel
// mapping and the rows a drawing may touch.
struct PanelLayer {
    float *rgb;
    int32_t width, height;
    int32_t first_row, end_row;
    double scale, ox, oy;
};

// Adds weight x covered area x colour to the layer's pixels under the rectangle (design units).
void panel_fill_rect(PanelLayer &layer, const float colour[3], double x, double y, double w, double h, double weight);

} // namespace synth

// Draws rows first to end - 1 of the front panel for a model; false (nothing drawn) when the
// picture would exceed the layers' 614,400 pixels or the size is not positive.
bool synth_render_panel_image(uint16_t *pixels, int32_t stride, int32_t width, int32_t height,
                              const modules::FrontPanel &model, int32_t first, int32_t end);
// Draws rows first to end - 1 of the 480 x 270 LCD picture.
void synth_render_lcd(uint16_t *pixels, int32_t stride, const modules::LcdGlyphs &glyphs, int32_t first, int32_t end);
// The 1,935 LCD dot states (0 or 1) of a glyph record; returns 1,935.
int32_t lcd_dot_states(const modules::LcdGlyphs &glyphs, uint8_t *states);
