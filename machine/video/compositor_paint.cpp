// Painting the layers of one line in priority order, with special priority and translucency.
#include <cstring>

#include "machine/video/line_compositor.h"

namespace x68k {

void LineCompositor::paint(const uint16_t *src)
{
    if (empty_) {
        std::memcpy(out_, src, sizeof(uint16_t) * size_t(width));
        empty_ = false;
        return;
    }
    uint16_t *__restrict out = out_;
    const uint16_t *__restrict in = src;
    for (int x = 0, n = width; x < n; ++x)
        out[x] = in[x] ? in[x] : out[x];
}

void LineCompositor::paintMask(const uint16_t *src, int bit)
{
    if (empty_) {
        std::memcpy(out_, src, sizeof(uint16_t) * size_t(width));
        empty_ = false;
        return;
    }
    const uint8_t *__restrict flags = fl + kMargin;
    uint16_t *__restrict out = out_;
    const uint16_t *__restrict in = src;
    const uint8_t m = uint8_t(1u << bit);
    for (int x = 0, n = width; x < n; ++x)
        out[x] = (in[x] && (flags[x] & m)) ? in[x] : out[x];
}

// Graphic-text translucency under sprites and BG.
void LineCompositor::tgt1()
{
    const uint16_t *t = ts + kMargin;
    const uint8_t *flags = fl + kMargin;
    if (empty_) {
        for (int x = 0; x < width; ++x)
            out_[x] = gs[x] ? blend(gs[x], t[x]) : t[x];
        empty_ = false;
        return;
    }
    for (int x = 0; x < width; ++x)
        if ((flags[x] & 2) && t[x])
            out_[x] = gs[x] ? blend(gs[x], t[x]) : t[x];
}

// The same under text.
void LineCompositor::tgt0()
{
    const uint16_t *t = ts + kMargin;
    const uint8_t *flags = fl + kMargin;
    if (empty_) {
        for (int x = 0; x < width; ++x)
            out_[x] = gs[x] ? blend(gs[x], t[x]) : ((flags[x] & 1) ? t[x] : 0);
        empty_ = false;
        return;
    }
    for (int x = 0; x < width; ++x)
        if ((flags[x] & 1) && t[x])
            out_[x] = gs[x] ? blend(gs[x], t[x]) : t[x];
}

void LineCompositor::overlayGf()
{
    for (int x = 0; x < width; ++x)
        if (gf[x])
            out_[x] = gf[x];
}

// The line's priorities and what its layers hold, shared by the painting steps.
struct LineCompositor::Layers {
    int sprite = 0, text = 0, graphic = 0; // priorities from video R1 (0 in front)
    unsigned effects = 0;                  // video R2's high byte: special priority, translucency
    bool exon = false;                     // the effects are on
    bool spritesOn = false, textOn = false;
    bool normalShown = false;  // the normal graphic composite has pixels (gn)
    bool specialShown = false; // the special area has pixels (gs, gf)
    bool textOnly = false;     // the text/sprite line holds only text, behind the graphics
    bool plainPriority = false; // not the special-priority mode of the effects
    bool textPainted = false;
    bool graphicAfter = false; // the normal composite still goes on after the text
    bool textOverGraphic = false;
    bool lineEmpty = false;         // no text and no sprites: the text/sprite line is all 0
    const uint16_t *line = nullptr; // the text/sprite line
};

// Painting a line of 0 leaves the row as it is (or 0 where nothing was painted yet, which the
// row is at the end anyway), so an empty text/sprite line is not painted.
void LineCompositor::paintLine(const Layers &l)
{
    if (!l.lineEmpty)
        paint(l.line);
}

void LineCompositor::paintLineMask(const Layers &l, int bit)
{
    if (!l.lineEmpty)
        paintMask(l.line, bit);
}

void LineCompositor::compose(uint16_t *row)
{
    out_ = row;
    empty_ = true;
    Layers l;
    renderGraphics(l.normalShown, l.specialShown);
    l.sprite = (r1_ >> 8) & 3;
    l.text = (r1_ >> 10) & 3;
    l.graphic = (r1_ >> 12) & 3;
    l.effects = r2_ >> 8;
    l.exon = l.effects & 0x10;
    l.spritesOn = (r2_ & 0x40) && (eb0808_ & 0x200) && !(eb0810_ & 0x02);
    l.textOn = r2_ & 0x20;
    l.lineEmpty = !l.textOn && !l.spritesOn;
    l.line = ts + kMargin;

    renderTextSpriteLine(l);
    paintBackLayers(l);
    paintMiddleLayers(l);
    paintFrontLayers(l);
    paintSpecialArea(l);
}

// Step 1: the text/sprite line and its flags (clear since begin).
void LineCompositor::renderTextSpriteLine(Layers &l)
{
    if (l.graphic < l.text) {
        if (l.textOn)
            renderText(true);
        if (l.spritesOn) {
            renderSprites(!l.textOn, false);
            l.textOnly = false;
        } else {
            if (!l.textOn)
                clearTextSpriteLine();
            l.textOnly = true;
        }
    } else {
        if (l.spritesOn) {
            renderSprites(true, true);
        } else if (l.textOn) {
            for (int i = kMargin; i < width + kMargin; ++i)
                ts[i] = textPalette[0];
            tsClearWidth_ = 0;
        } else {
            clearTextSpriteLine();
        }
        if (l.textOn)
            renderText(false);
        l.textOnly = false;
    }
}

// Painting and the translucency steps read the text/sprite line over the width only.
void LineCompositor::clearTextSpriteLine()
{
    if (tsClearWidth_ >= width)
        return;
    std::memset(ts + kMargin, 0, sizeof ts[0] * size_t(width));
    tsClearWidth_ = width;
}

// Steps 2-6: the layers at the back.
void LineCompositor::paintBackLayers(Layers &l)
{
    l.plainPriority = (l.effects & 0x5D) != 0x1D;
    if (l.sprite >= 2) {
        if (l.normalShown)
            paint(gn);
        if (l.specialShown)
            paint(gf);
    }
    if (l.graphic >= 2 && !l.textOnly) {
        if (l.plainPriority || l.sprite == 2 || !l.specialShown) {
            paintLine(l);
            l.textPainted = true;
        } else if (l.sprite < l.text) {
            tgt1();
            l.textPainted = true;
        }
    }
    if (l.textOn && l.text >= 2) {
        if (l.sprite == 2 || l.plainPriority || !l.specialShown) {
            if (l.textPainted)
                paintLineMask(l, 0);
            else
                paintLine(l);
        } else {
            tgt0();
        }
    }
    if (l.sprite == 1 && l.normalShown)
        paint(gn);
}

// Steps 7-9: the layers in the middle.
void LineCompositor::paintMiddleLayers(Layers &l)
{
    const bool s = l.specialShown;
    l.textOverGraphic = l.textOnly || l.sprite >= l.graphic;
    int next = 8;
    if (l.graphic == 1 && !l.textOnly) {
        if (l.sprite == 0 && !l.plainPriority && s) {
            if (l.text != 0) {
                tgt1();
            } else {
                l.plainPriority = false;
                l.graphicAfter = true;
                next = 10;
            }
        } else if (l.text == 2) {
            paintLineMask(l, 1);
        } else {
            paintLine(l);
        }
    }
    if (next == 8) {
        next = 10;
        if (l.sprite == 0 || l.text != 1 || l.plainPriority || l.textOverGraphic || !s) {
            const bool textInFront = l.text != 1;
            if (l.sprite == 1 && !s) {
                l.graphicAfter = false;
                next = (l.textOn && l.text == 1) ? 9 : 10;
            } else {
                if (l.sprite == 1) {
                    if (l.exon && l.normalShown)
                        paint(gf);
                    l.graphicAfter = false;
                } else {
                    l.graphicAfter = l.sprite == 0;
                }
                if (l.textOn && !textInFront)
                    next = 9;
            }
        } else {
            l.plainPriority = false;
            tgt1();
            overlayGf();
            if (l.textOn)
                next = 9;
        }
    }
    if (next == 9) {
        if ((l.effects & 0x5D) == 0x1D && l.graphicAfter && s)
            tgt0();
        else if (l.graphic != 0)
            paintLineMask(l, 0);
        else
            paintLine(l);
    }
}

// Steps 10-14: the layers in front.
void LineCompositor::paintFrontLayers(Layers &l)
{
    const bool s = l.specialShown;
    if (l.graphicAfter && l.normalShown)
        paint(gn);
    if (!l.textOnly && l.graphic == 0) {
        if (l.text != 0)
            paintLineMask(l, 1);
        else
            paintLine(l);
    }
    if (l.text != 0 || l.plainPriority || l.textOverGraphic || !s) {
        if (l.graphicAfter && l.exon && s)
            paint(gf);
    } else {
        tgt1();
        overlayGf();
    }
    if (l.textOn && l.text == 0)
        paintLineMask(l, 0);
}

// Step 15: a row that nothing painted is black; the special area then goes on top of it.
void LineCompositor::paintSpecialArea(const Layers &l)
{
    if (empty_) {
        std::memset(out_, 0, sizeof(uint16_t) * size_t(width));
        empty_ = false;
    }
    if ((l.effects & 0x5C) == 0x14 && l.specialShown) {
        for (int x = 0; x < width; ++x)
            if (gs[x])
                out_[x] = gs[x];
    } else if ((l.effects & 0x5D) == 0x1C && l.specialShown) {
        for (int x = 0; x < width; ++x)
            if (gs[x] && !out_[x])
                out_[x] = uint16_t((gs[x] >> 1) & 0x7BCF);
    }
}

} // namespace x68k
