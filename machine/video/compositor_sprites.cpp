// Sprites and the two BG layers into the text/sprite line.
#include "machine/video/line_compositor.h"

namespace x68k {

namespace {

// Pixel (column k, row r) of a 16 x 16 pattern: four 8 x 8 blocks (top-left, bottom-left,
// top-right, bottom-right) of 32 bytes, 4 bytes per row, high nibble first.
inline unsigned pixel16(const uint8_t *pcg, unsigned base, unsigned k, unsigned r)
{
    unsigned rowAddr = (base + ((k >> 3) << 6) + ((r >> 3) << 5) + ((r & 7) << 2)) & 0x7FFC;
    uint8_t byte = pcg[rowAddr + ((k & 7) >> 1)];
    return (k & 1) ? (byte & 0xF) : (byte >> 4);
}

} // namespace

void LineCompositor::renderSprites(bool fill, bool bgFill)
{
    flClear_ = false;
    tsClearWidth_ = 0;
    for (int i = 0; i < kBuffer; ++i)
        sn[i] = 0xFFFF;
    if (fill)
        for (int i = kMargin; i < width + kMargin; ++i)
            ts[i] = textPalette[0];
    drawSprites(1);
    if ((eb0808_ & 0x08) && !bg16_)
        drawBg(1, bgFill);
    drawSprites(2);
    if (eb0808_ & 0x01)
        drawBg(0, bgFill);
    drawSprites(3);
}

void LineCompositor::drawSprites(int priority)
{
    const uint16_t *table = view_->sprite_regs;
    const uint8_t *pcg = view_->pcg;
    for (int n = 127; n >= 0; --n) {
        const uint16_t *e = table + 4 * n;
        if ((e[3] & 3) != unsigned(priority))
            continue;
        unsigned x0 = unsigned(e[0] + spriteXOrigin_) & 0x3FF;
        if (x0 >= unsigned(width + kMargin))
            continue;
        int r = spriteLine_ - spriteYOrigin_ - int(e[1] & 0x3FF) + 16;
        if (r < 0 || r > 15)
            continue;
        uint16_t attr = e[2];
        unsigned row = (attr & 0x8000) ? unsigned(15 - r) : unsigned(r);
        unsigned base = unsigned(attr & 0xFF) * 128;
        unsigned colour = ((attr >> 8) & 0x0F) * 16;
        bool hflip = attr & 0x4000;
        uint16_t number = uint16_t(8 * n);
        for (unsigned k = 0; k < 16; ++k) {
            unsigned v = pixel16(pcg, base, hflip ? 15 - k : k, row);
            unsigned i = x0 + k;
            if (v && sn[i] >= number) {
                ts[i] = textPalette[colour + v];
                sn[i] = number;
                fl[i] |= 2;
            }
        }
    }
}

void LineCompositor::drawBg(int layer, bool bgFill)
{
    const uint8_t *pcg = view_->pcg;
    const unsigned tile = bg16_ ? 16 : 8;
    uint16_t g = uint16_t(spriteLine_ + bgY_[layer] - spriteYOrigin_);
    unsigned t = g % tile;
    unsigned mapRow = bgBase_[layer] + 128 * ((g / tile) % 64);
    uint16_t xs = uint16_t(bgX_[layer] - ((tile == 8 || bgFill) ? spriteXOrigin_ : 0));
    unsigned column = (xs / tile) % 64;
    unsigned at = kMargin - (xs % tile);
    // Enough tiles to reach the right edge from a first tile that starts up to T - 1 pixels
    // left of the screen, also when the width is not a multiple of the tile size.
    unsigned tiles = (unsigned(width) + tile - 1) / tile + 1;
    for (unsigned n = 0; n < tiles; ++n, at += tile, column = (column + 1) & 63) {
        const uint8_t *entry = pcg + ((mapRow + 2 * column) & 0x7FFF);
        uint8_t a = entry[0];
        unsigned pattern = entry[1];
        unsigned row = (a & 0x80) ? tile - 1 - t : t;
        bool hflip = a & 0x40;
        unsigned block = a & 0x0F;
        for (unsigned k = 0; k < tile; ++k) {
            unsigned kk = hflip ? tile - 1 - k : k;
            unsigned v;
            if (tile == 8) {
                uint8_t byte = pcg[((pattern * 32 + row * 4) & 0x1FFF) + (kk >> 1)];
                v = (kk & 1) ? (byte & 0xF) : (byte >> 4);
            } else {
                v = pixel16(pcg, pattern * 128, kk, row);
            }
            unsigned i = at + k;
            bool draw = bgFill ? ((block || v) && (v || !(fl[i] & 2))) : v != 0;
            if (draw) {
                ts[i] = textPalette[block * 16 + v];
                fl[i] |= 2;
            }
        }
    }
}

} // namespace x68k
