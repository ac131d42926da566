// Draws one displayed line from the video memories into an RGB565 picture row: text, the
// graphic pages in the current colour mode, sprites and BG, painted in priority order with
// the special-priority and translucency effects.
#pragma once

#include <cstdint>

#include "machine/x68k.h"
#include "common/cpu_level.h"

namespace x68k {

// Offsets inside the 120-byte line record. Fields 0-44 are host-order; registers big-endian.
namespace line_record {
constexpr int kLine = 0, kWidth = 2, kTextX = 4, kTextY = 6, kGraphicX = 8, kGraphicY = 16;
constexpr int kSpriteLine = 24, kSpriteXOrigin = 28, kSpriteYOrigin = 30;
constexpr int kBgMapBase = 32, kBgScrollX = 36, kBgScrollY = 40, kBg16 = 44, kScanMode = 45;
constexpr int kContrast = 46, kVideoRegs = 47, kCrtcRegs = 53, kSpriteRegs = 101;
} // namespace line_record

// Fills the sprite/BG part of a line record from the sprite controller registers.
void snapshotSprites(uint8_t *record, int line, const uint16_t *crtcRegs, const uint16_t *spriteRegs);

// blend(a, b): the average of two RGB565 colours, the I bit (bit 5) taken from b.
inline uint16_t blend(uint16_t a, uint16_t b)
{
    return uint16_t((((a >> 1) & 0x7BCF) + ((b >> 1) & 0x7BCF)) | (b & 0x20));
}

// A palette word without contrast in RGB565: the fields only change places, G5 R5 B5 I to
// R5 G5 I B5 (R and I move up five bits, G down five, B down one).
inline uint16_t paletteWordRgb(uint16_t p)
{
    return uint16_t((uint16_t(p << 5) & 0xF820) | ((p >> 5) & 0x07C0) | ((p >> 1) & 0x001F));
}

// A palette word (G5 R5 B5 I) in RGB565 at a contrast (-1: not set, else 0-15). A colour that
// is not black never becomes the transparent value 0.
inline uint16_t convertPaletteWord(uint16_t p, int contrast)
{
    unsigned g = (p >> 11) & 31, r = (p >> 6) & 31, b = (p >> 1) & 31, i = p & 1;
    if (contrast < 0)
        return paletteWordRgb(p);
    unsigned k = unsigned(contrast);
    unsigned c = (r * k / 15) << 11 | (g * k / 15) << 6 | (b * k / 15);
    if (c == 0 && p > 1)
        c = 1;
    return uint16_t(c + (i << 5));
}

class LineCompositor {
public:
    static constexpr int kMaxWidth = 1024;
    static constexpr int kMargin = 16;
    static constexpr int kBuffer = kMaxWidth + 64;

    void begin(const uint8_t *record, const x68k_video_memory_view *view);
    void compose(uint16_t *row);

    // Layer renderers, public for tests.
    void renderText(bool fill);
    void renderGraphics(bool &v, bool &s);
    void renderSprites(bool fill, bool bgFill);

    // Working state of the current line.
    int width = 0;
    uint16_t textPalette[256] = {};
    uint16_t graphicPalette[256] = {};
    uint16_t ts[kBuffer] = {};   // text/sprite line, index x + 16
    uint8_t fl[kBuffer] = {};    // bit 0 text pixel, bit 1 sprite/BG pixel, index x + 16
    uint16_t sn[kBuffer] = {};   // sprite number x 8 of the pixel, index x + 16
    uint16_t gn[kBuffer] = {};   // normal graphic composite
    uint16_t gs[kBuffer] = {};   // graphic special area
    uint16_t gf[kBuffer] = {};   // front graphic page outside the special area
    uint8_t gz[kBuffer] = {};    // special-area pixel whose colour is 0
    // 65,536 colours: the palette bytes each pixel byte selects, and (without contrast) their
    // RGB565 parts, which OR together because every output bit is one input bit.
    uint8_t wordHighByte[256] = {}, wordLowByte[256] = {};
    uint16_t wordHighRgb[256] = {}, wordLowRgb[256] = {};
    // Every pixel byte selects its own value: the palette of the usual 65,536-colour ramp.
    bool wordRamp = false;

private:
    void convertPalettes();
    void graphics16(bool &v, bool &s);
    void graphics1024(bool &v, bool &s);
    void graphics256(bool &v, bool &s);
    void graphics65536(bool &v, bool &s);
    void fetchNibbles(int page, uint8_t *out) const;
    void fetchByte(int page, bool twoPlane, uint8_t *out) const;
    void drawSprites(int priority);
    void drawBg(int layer, bool bgFill);

    // The painting steps of compose, in order.
    struct Layers;
    void renderTextSpriteLine(Layers &layers);
    void paintBackLayers(Layers &layers);
    void paintMiddleLayers(Layers &layers);
    void paintFrontLayers(Layers &layers);
    void paintSpecialArea(const Layers &layers);

    void paint(const uint16_t *x);
    void paintMask(const uint16_t *x, int bit);
    void paintLine(const Layers &layers);
    void paintLineMask(const Layers &layers, int bit);
    void tgt1();
    void tgt0();
    void overlayGf();

    const x68k_video_memory_view *view_ = nullptr;
    const uint8_t *record_ = nullptr;
    int y_ = 0, f_ = 0;
    uint16_t textX_ = 0, textY_ = 0, gx_[4] = {}, gy_[4] = {};
    int32_t spriteLine_ = 0;
    int16_t spriteXOrigin_ = 0, spriteYOrigin_ = 0;
    uint16_t bgBase_[2] = {}, bgX_[2] = {}, bgY_[2] = {};
    bool bg16_ = false;
    int contrast_ = -1;
    uint16_t r0_ = 0, r1_ = 0, r2_ = 0;
    uint16_t eb0808_ = 0, eb0810_ = 0;

    // Clears the text/sprite line over the width when it may hold anything there.
    void clearTextSpriteLine();
    // Clears fl.
    void clearFlags_plain();
    void clearFlags_sse2();

    uint16_t *out_ = nullptr;
    bool empty_ = true;
    // fl is all 0 (nothing drew since it was cleared); ts is 0 over [kMargin, kMargin + this).
    bool flClear_ = false;
    vonta::CpuLevel level_ = vonta::cpu_level(); // the kernels' level, the process's
    int tsClearWidth_ = 0;
    uint8_t idx_[kBuffer] = {};

    // Palette conversion cache: the store and contrast the palettes were converted from.
    uint8_t convertedFrom_[1024] = {};
    int convertedContrast_ = -2;
};

} // namespace x68k
