// The front panel: a backlit dot-matrix display with its lettering, drawn by exact area
// coverage into float layers that hold each pixel's colour minus the backlight colour.
#include <algorithm>
#include <cmath>

#include "host/synth/panel_art.h"
#include "host/synth/panel_draw.h"
#include "modules/common/panel_charset.h"

namespace synth {

namespace {

constexpr double kPanelW = 741, kPanelH = 268;

struct Field {
    double x, y;
    int length;
};
// The order must agree with fieldText: the part, the long text, then the six values. Each length
// is a number of character cells, and fieldText's arrays are read that far without looking for a
// terminator.
constexpr Field kFields[8] = {{34, 11, 3},  {153, 11, 16}, {34, 75, 3},   {153, 75, 3},
                              {34, 139, 3}, {153, 139, 3}, {34, 203, 3},  {153, 203, 3}};

// The static layer holds all that does not depend on the dots; each call copies its rows into the
// work layer and draws the dots there. Both are shared between calls, so two calls must not run at
// once.
float staticLayer[kPanelMaxPixels * 3];
float workLayer[kPanelMaxPixels * 3];
struct CacheKey {
    // No valid picture has a size of -1, so the first call builds the static layer.
    int32_t width = -1, height = -1;
    uint32_t lit = 0;
} cacheKey;

void channels(uint32_t rgb, float out[3])
{
    out[0] = float((rgb >> 16) & 0xFF);
    out[1] = float((rgb >> 8) & 0xFF);
    out[2] = float(rgb & 0xFF);
}

const char *fieldText(const FrontPanel &m, int field)
{
    if (field == 0)
        return m.part;
    if (field == 1)
        return m.text;
    return m.values[field - 2];
}

// Pixels are stored as differences from the backlight: 0 is the backlight itself and -lit is
// black. The whole picture starts black, and adding lit over the panel's rectangle brings that to
// 0, which leaves black borders where the picture's shape differs from the panel's.
void buildStatic(PanelLayer &layer, const float lit[3])
{
    const float black[3] = {-lit[0], -lit[1], -lit[2]};
    size_t n = size_t(layer.width) * size_t(layer.height);
    for (size_t i = 0; i < n; ++i) {
        layer.rgb[3 * i] = black[0];
        layer.rgb[3 * i + 1] = black[1];
        layer.rgb[3 * i + 2] = black[2];
    }
    panel_fill_rect(layer, lit, 0, 0, kPanelW, kPanelH, 1.0);
    const PanelArt *art = panel_art();
    for (int a = 0; a < kPanelArtCount; ++a) {
        const PanelArt &img = art[a];
        for (int v = 0; v < img.height; ++v) {
            for (int u = 0; u < img.width; ++u) {
                uint8_t m = img.coverage[v * img.width + u];
                // Each sample covers a square a third of a unit wide, and its coverage becomes the
                // weight.
                if (m)
                    panel_fill_rect(layer, black, (img.x3 + u) / 3.0, (img.y3 + v) / 3.0, 1.0 / 3, 1.0 / 3, m / 255.0);
            }
        }
    }
}

// Coverage of [a0, a1) over the unit cell starting at i.
inline double overlap(double a0, double a1, int32_t i)
{
    // For the span from 2.25 to 3.5, cell 2 gives 0.75 and cell 3 gives 0.5; a cell outside the
    // span gives 0.
    double lo = std::max(a0, double(i)), hi = std::min(a1, double(i + 1));
    return hi > lo ? hi - lo : 0.0;
}

} // namespace

// Adds to the pixels and does not replace them. Rectangles that meet inside a pixel therefore sum
// to the right mix, but one drawn twice counts twice.
void panel_fill_rect(PanelLayer &layer, const float colour[3], double x, double y, double w, double h, double weight)
{
    double x0 = layer.ox + layer.scale * x, x1 = x0 + layer.scale * w;
    double y0 = layer.oy + layer.scale * y, y1 = y0 + layer.scale * h;
    // Clipped to the layer's row range as well as to the picture, so a partial drawing leaves the
    // other rows alone.
    int32_t top = std::max<int32_t>({int32_t(std::floor(y0)), layer.first_row, 0});
    int32_t bottom = std::min<int32_t>({int32_t(std::ceil(y1)), layer.end_row, layer.height});
    int32_t left = std::max<int32_t>(int32_t(std::floor(x0)), 0);
    int32_t right = std::min<int32_t>(int32_t(std::ceil(x1)), layer.width);
    for (int32_t j = top; j < bottom; ++j) {
        double cy = overlap(y0, y1, j) * weight;
        float *row = layer.rgb + size_t(j) * size_t(layer.width) * 3;
        for (int32_t i = left; i < right; ++i) {
            float a = float(cy * overlap(x0, x1, i));
            row[3 * i] += a * colour[0];
            row[3 * i + 1] += a * colour[1];
            row[3 * i + 2] += a * colour[2];
        }
    }
}

} // namespace synth

using namespace synth;

bool synth_render_panel_image(uint16_t *pixels, int32_t stride, int32_t width, int32_t height, const FrontPanel &model,
                              int32_t first, int32_t end)
{
    // An active value of 0 gives the grey look, 1 gives the model's colours with dots, and any
    // other value gives the model's colours with all dots dim.
    bool lit_look = model.active != 0;
    float lit[3], dim[3];
    channels(lit_look ? model.lit : 0x707070u, lit);
    channels(lit_look ? model.dim : 0x545454u, dim);
    if (!pixels || width < 1 || height < 1 || int64_t(width) * int64_t(height) > kPanelMaxPixels)
        return false;
    first = std::max(first, 0);
    end = std::min(end, height);

    // The smaller ratio fits the whole panel, and the rest becomes equal borders. At 1280 x 480
    // the width decides, with a scale of about 1.727, and about 8.5 rows stay black above and
    // below.
    double scale = std::min(width / kPanelW, height / kPanelH);
    double ox = (width - kPanelW * scale) / 2, oy = (height - kPanelH * scale) / 2;
    uint32_t litKey = lit_look ? model.lit : 0x707070u;
    PanelLayer layer{staticLayer, width, height, 0, height, scale, ox, oy};
    // Built for all rows even when few are wanted, so that later calls for other rows can use it.
    // The dim colour is not part of the key because only dots use it, and they are not in this
    // layer.
    if (cacheKey.width != width || cacheKey.height != height || cacheKey.lit != litKey) {
        buildStatic(layer, lit);
        cacheKey = CacheKey{width, height, litKey};
    }
    if (first >= end)
        return true;
    size_t from = size_t(first) * size_t(width) * 3, to = size_t(end) * size_t(width) * 3;
    std::copy(staticLayer + from, staticLayer + to, workLayer + from);

    PanelLayer work{workLayer, width, height, first, end, scale, ox, oy};
    const float blackDiff[3] = {-lit[0], -lit[1], -lit[2]};
    const float dimDiff[3] = {dim[0] - lit[0], dim[1] - lit[1], dim[2] - lit[2]};
    bool on = model.active == 1;

    for (int f = 0; f < 8; ++f) {
        const Field &field = kFields[f];
        const char *text = fieldText(model, f);
        for (int k = 0; k < field.length; ++k) {
            uint8_t code = uint8_t(text[k]);
            // Codes below 16 select the eight custom glyphs, repeated once: codes 1 and 9 both
            // give glyph 1.
            const uint8_t *glyph = code < 16 ? model.custom[code & 7] : modules::panel_glyph(code);
            for (int r = 0; r < 8; ++r) {
                for (int c = 0; c < 5; ++c) {
                    bool set = on && (glyph[r] & (16 >> c));
                    // Bit 4 is the leftmost dot. Dots are 5 units wide at a pitch of 6, so a
                    // character spans 29 of its 35 units.
                    panel_fill_rect(work, set ? blackDiff : dimDiff, field.x + 35 * k + 6 * c, field.y + 6 * r, 5, 5, 1.0);
                }
            }
        }
    }

    for (int e = 0; e < 16; ++e) {
        for (int i = 0; i < 16; ++i) {
            bool set = false;
            if (on) {
                // In mode 1 the 16 x 16 field is a bitmap spread over the custom glyphs: five
                // columns per glyph pair, with the first of the pair for the upper eight rows.
                // Column 7, row 10 is read from glyph 3, row 2, bit 4 >> 0. Otherwise each column
                // is a bar from the bottom: level 3 lights rows 13, 14 and 15.
                if (model.dot_mode == 1)
                    set = model.custom[2 * (e / 5) + (i < 8 ? 0 : 1)][i % 8] & (16 >> (e % 5));
                else
                    set = model.levels[e] >= 16 - i;
            }
            panel_fill_rect(work, set ? blackDiff : dimDiff, 293 + 26 * e, 71 + 11 * i, 24, 9, 1.0);
        }
    }

    for (int32_t y = first; y < end; ++y) {
        const float *row = workLayer + size_t(y) * size_t(width) * 3;
        uint16_t *out = pixels + size_t(y) * size_t(stride);
        for (int32_t x = 0; x < width; ++x) {
            int v[3];
            for (int ch = 0; ch < 3; ++ch) {
                // Puts the backlight back and adds a half, so that the cast to int rounds. The
                // clamp comes before the cast to keep each channel within 8 bits.
                float value = row[3 * x + ch] + lit[ch] + 0.5f;
                v[ch] = int(std::clamp(value, 0.0f, 255.0f));
            }
            // Keeps the top 5, 6 and 5 bits: 255, 111, 15 become 31, 27, 1.
            out[x] = uint16_t((v[0] >> 3) << 11 | (v[1] >> 2) << 5 | (v[2] >> 3));
        }
    }
    return true;
}
