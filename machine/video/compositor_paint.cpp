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

void LineCompositor::compose(uint16_t *row)
{
    out_ = row;
    empty_ = true;
    bool v, s;
    renderGraphics(v, s);

    const int spp = (r1_ >> 8) & 3, txp = (r1_ >> 10) & 3, grp = (r1_ >> 12) & 3;
    const unsigned e = r2_ >> 8;
    const bool exon = e & 0x10;
    const bool sprites = (r2_ & 0x40) && (eb0808_ & 0x200) && !(eb0810_ & 0x02);
    const bool text = r2_ & 0x20;
    const uint16_t *t = ts + kMargin;

    // 1. The text/sprite line and its flags.
    bool to;
    if (grp < txp) {
        if (text)
            renderText(true);
        else
            std::memset(fl, 0, sizeof fl);
        if (sprites) {
            renderSprites(!text, false);
            to = false;
        } else {
            if (!text)
                std::memset(ts, 0, sizeof ts);
            to = true;
        }
    } else {
        std::memset(fl, 0, sizeof fl);
        if (sprites) {
            renderSprites(true, true);
        } else {
            uint16_t fill = text ? textPalette[0] : 0;
            for (int i = kMargin; i < width + kMargin; ++i)
                ts[i] = fill;
        }
        if (text)
            renderText(false);
        to = false;
    }

    // 2-6.
    bool n = (e & 0x5D) != 0x1D, g = false, a = false;
    if (spp >= 2) {
        if (v)
            paint(gn);
        if (s)
            paint(gf);
    }
    if (grp >= 2 && !to) {
        if (n || spp == 2 || !s) {
            paint(t);
            g = true;
        } else if (spp < txp) {
            tgt1();
            g = true;
        }
    }
    if (text && txp >= 2) {
        if (spp == 2 || n || !s) {
            if (g)
                paintMask(t, 0);
            else
                paint(t);
        } else {
            tgt0();
        }
    }
    if (spp == 1 && v)
        paint(gn);

    // 7-9.
    const bool h = to || spp >= grp;
    int next = 8;
    if (grp == 1 && !to) {
        if (spp == 0 && !n && s) {
            if (txp != 0) {
                tgt1();
            } else {
                n = false;
                a = true;
                next = 10;
            }
        } else if (txp == 2) {
            paintMask(t, 1);
        } else {
            paint(t);
        }
    }
    if (next == 8) {
        next = 10;
        if (spp == 0 || txp != 1 || n || h || !s) {
            const bool m = txp != 1;
            if (spp == 1 && !s) {
                a = false;
                next = (text && txp == 1) ? 9 : 10;
            } else {
                if (spp == 1) {
                    if (exon && v)
                        paint(gf);
                    a = false;
                } else {
                    a = spp == 0;
                }
                if (text && !m)
                    next = 9;
            }
        } else {
            n = false;
            tgt1();
            overlayGf();
            if (text)
                next = 9;
        }
    }
    if (next == 9) {
        if ((e & 0x5D) == 0x1D && a && s)
            tgt0();
        else if (grp != 0)
            paintMask(t, 0);
        else
            paint(t);
    }

    // 10-15.
    if (a && v)
        paint(gn);
    if (!to && grp == 0) {
        if (txp != 0)
            paintMask(t, 1);
        else
            paint(t);
    }
    if (txp != 0 || n || h || !s) {
        if (a && exon && s)
            paint(gf);
    } else {
        tgt1();
        overlayGf();
    }
    if (text && txp == 0)
        paintMask(t, 0);
    // A row that nothing painted is black; the special area then goes on top of it.
    if (empty_) {
        std::memset(out_, 0, sizeof(uint16_t) * size_t(width));
        empty_ = false;
    }
    if ((e & 0x5C) == 0x14 && s) {
        for (int x = 0; x < width; ++x)
            if (gs[x])
                out_[x] = gs[x];
    } else if ((e & 0x5D) == 0x1C && s) {
        for (int x = 0; x < width; ++x)
            if (gs[x] && !out_[x])
                out_[x] = uint16_t((gs[x] >> 1) & 0x7BCF);
    }
}

} // namespace x68k
