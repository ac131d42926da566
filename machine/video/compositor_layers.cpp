// Line set-up, palettes, the text layer and the graphic layers.
#include <cstring>

#include "machine/video/line_compositor.h"
#if VONTA_X86
#include <emmintrin.h>
#endif

namespace x68k {

namespace {

// Prepares one scan line from its recorded registers and draws the text and graphic layers into
// per-pixel line buffers. begin() has to run first, since it loads the scrolls, control words and
// palettes that the layer methods read. renderText() writes ts and bit 0 of fl. renderGraphics()
// picks a layout from r0_ and tells its caller through v and s which graphic buffers now hold this
// line. The graphic methods share idx_ as scratch for one page's colour indices, so each fetch is
// used up before the next.
inline uint16_t get16(const uint8_t *p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// High byte first on any host, so bytes 0x12, 0x34 give 0x1234; get16() takes the host's own
// order.
inline uint16_t getBe16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }

// n words converted as their own palette words (a loop the compiler runs in vector lanes).
void wordsAsPaletteWords(const uint16_t *__restrict src, uint16_t *__restrict out, unsigned n)
{
    for (unsigned k = 0; k < n; ++k)
        out[k] = paletteWordRgb(src[k]);
}

} // namespace

// The view is kept as a pointer, so it must stay valid until the line's layers are drawn.
void LineCompositor::begin(const uint8_t *record, const x68k_video_memory_view *view)
{
    using namespace line_record;
    record_ = record;
    view_ = view;
    y_ = get16(record + kLine);
    width = get16(record + kWidth);
    // The loops over the line buffers run up to width, so this cap also bounds their writes.
    if (width > kMaxWidth)
        width = kMaxWidth;
    textX_ = get16(record + kTextX);
    textY_ = get16(record + kTextY);
    for (int n = 0; n < 4; ++n) {
        gx_[n] = get16(record + kGraphicX + 2 * n);
        gy_[n] = get16(record + kGraphicY + 2 * n);
    }
    std::memcpy(&spriteLine_, record + kSpriteLine, 4);
    spriteXOrigin_ = int16_t(get16(record + kSpriteXOrigin));
    spriteYOrigin_ = int16_t(get16(record + kSpriteYOrigin));
    for (int l = 0; l < 2; ++l) {
        bgBase_[l] = get16(record + kBgMapBase + 2 * l);
        bgX_[l] = get16(record + kBgScrollX + 2 * l);
        bgY_[l] = get16(record + kBgScrollY + 2 * l);
    }
    bg16_ = record[kBg16] != 0;
    // Read as signed: a byte of 0xFF becomes -1, and graphics65536() takes separate paths for
    // negative values.
    contrast_ = int8_t(record[kContrast]);
    r0_ = getBe16(record + kVideoRegs);
    r1_ = getBe16(record + kVideoRegs + 2);
    r2_ = getBe16(record + kVideoRegs + 4);
    uint16_t r20 = getBe16(record + kCrtcRegs + 40);
    f_ = (r20 & 0x1C) == 0x1C ? y_ : 0;
    eb0808_ = getBe16(record + kSpriteRegs + 8);
    eb0810_ = getBe16(record + kSpriteRegs + 16);

    // Needs view_ and contrast_ from above, and must precede any layer, as they look colours up in
    // its tables.
    convertPalettes();
    // gz is written wherever it is read, on the line itself.
    if (!flClear_) {
#if VONTA_X86
        if (level_ >= vonta::CpuLevel::sse2)
            clearFlags_sse2();
        else
#endif
            clearFlags_plain();
        flClear_ = true;
    }
}

void LineCompositor::clearFlags_plain() { std::memset(fl, 0, sizeof fl); }

#if VONTA_X86
// In 16-byte stores: a string store starts slowly for a buffer of this size.
void LineCompositor::clearFlags_sse2()
{
    // The loop has no tail, so with a remainder its last store would run past the end of fl.
    static_assert(sizeof fl % 16 == 0, "fl is cleared in 16-byte stores");
    const __m128i zero = _mm_setzero_si128();
    for (size_t i = 0; i < sizeof fl; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(fl + i), zero);
}
#endif

// Both palettes for this line's contrast; skipped when neither the store nor the contrast
// changed since the last conversion, which gives the same values.
void LineCompositor::convertPalettes()
{
    const uint8_t *p = view_->palette;
    if (contrast_ == convertedContrast_ && std::memcmp(p, convertedFrom_, sizeof convertedFrom_) == 0)
        return;
    std::memcpy(convertedFrom_, p, sizeof convertedFrom_);
    convertedContrast_ = contrast_;
    // Stays true only if both byte tables map every index to itself, in which case a pixel word
    // equals its palette word.
    wordRamp = true;
    for (int i = 0; i < 256; ++i) {
        // The first 512 bytes are the graphic palette, the next 512 the text palette.
        graphicPalette[i] = convertPaletteWord(getBe16(p + 2 * i), contrast_);
        textPalette[i] = convertPaletteWord(getBe16(p + 512 + 2 * i), contrast_);
        // The graphic palette's bytes again, as lookups for 65536-colour pixels. Of every four
        // bytes the first two serve low bytes and the last two high bytes: i = 5 takes p[11] for
        // the high table and p[9] for the low.
        wordHighByte[i] = p[4 * (i >> 1) + 2 + (i & 1)];
        wordLowByte[i] = p[4 * (i >> 1) + (i & 1)];
        // The halves are converted apart so that graphics65536() can make a colour by OR-ing two
        // lookups.
        wordHighRgb[i] = convertPaletteWord(uint16_t(wordHighByte[i] << 8), -1);
        wordLowRgb[i] = convertPaletteWord(wordLowByte[i], -1);
        wordRamp = wordRamp && wordHighByte[i] == i && wordLowByte[i] == i;
    }
}

// With fill every pixel of the line is written, index 0 as textPalette[0] with its flag bit
// cleared. Without it only non-zero indices are written, and what lies in ts and fl stays around
// them.
void LineCompositor::renderText(bool fill)
{
    // fl is about to be written, so the next begin() has to clear it again.
    flClear_ = false;
    tsClearWidth_ = 0;
    // A row is 64 words of 16 pixels; rows wrap at 1024.
    const uint16_t *plane = view_->text_vram + ((unsigned(y_ + f_ + textY_) & 0x3FF) * 64);
    uint16_t *t = ts + kMargin;
    uint8_t *flags = fl + kMargin;
    int x = 0;
    unsigned c = textX_;
    // Columns do not wrap: from textX_ = 1000 only 24 pixels come from the plane, and the rest is
    // left to the last loop.
    while (x < width && c < 1024) {
        unsigned wi = c >> 4;
        // Four planes 0x10000 words apart, each giving one bit of the colour index.
        unsigned a = plane[wi], b = plane[wi + 0x10000], d = plane[wi + 0x20000], e = plane[wi + 0x30000];
        // Bit 15 is the leftmost pixel: column 18 is bit 13 of word 1.
        int bit = 15 - int(c & 15);
        // Sixteen empty pixels are passed in one step, cut at the line's end; from column 18 that
        // is up to 14 pixels.
        if (!(a | b | d | e)) {
            int n = bit + 1 < width - x ? bit + 1 : width - x;
            if (fill)
                for (int k = 0; k < n; ++k) {
                    t[x + k] = textPalette[0];
                    flags[x + k] &= 0xFE;
                }
            x += n;
            c += unsigned(n);
            continue;
        }
        for (; bit >= 0 && x < width; --bit, ++x, ++c) {
            unsigned idx = ((a >> bit) & 1) | ((b >> bit) & 1) << 1 | ((d >> bit) & 1) << 2 | ((e >> bit) & 1) << 3;
            if (idx) {
                t[x] = textPalette[idx];
                flags[x] |= 1;
            } else if (fill) {
                t[x] = textPalette[0];
                flags[x] &= 0xFE;
            }
        }
    }
    if (fill)
        for (; x < width; ++x) {
            t[x] = textPalette[0];
            flags[x] &= 0xFE;
        }
}

// v says that gn was drawn, s that gs and gf were. A buffer whose flag stays false still holds
// older contents and must not be read for this line.
void LineCompositor::renderGraphics(bool &v, bool &s)
{
    v = s = false;
    switch (r0_ & 3) {
    case 0:
        if (r0_ & 4)
            graphics1024(v, s);
        else
            graphics16(v, s);
        break;
    case 3: graphics65536(v, s); break;
    default: graphics256(v, s); break;
    }
}

// Nibble of page 'page' for every pixel, at that plane's scroll.
void LineCompositor::fetchNibbles(int page, uint8_t *out) const
{
    // The four pages share each word, a nibble apiece, and wrap at 512 both ways: page 2 is bits 8
    // to 11.
    const uint16_t *row = view_->graphic_vram + ((unsigned(y_ + f_ + gy_[page]) & 0x1FF) << 9);
    unsigned col = gx_[page], shift = unsigned(4 * page);
    for (int x = 0; x < width; ++x)
        out[x] = uint8_t((row[(col + unsigned(x)) & 0x1FF] >> shift) & 0xF);
}

// Colour index of 256-colour page 'page' (0: low byte, 1: high byte). Two-plane: each nibble at
// its own plane's scroll; otherwise the whole byte at the scroll of the even plane.
void LineCompositor::fetchByte(int page, bool twoPlane, uint8_t *out) const
{
    // Page 1 is made of planes 2 and 3, in the word's high byte.
    int lo = 2 * page, hi = lo + 1;
    unsigned shift = unsigned(8 * page);
    const uint16_t *rowLo = view_->graphic_vram + ((unsigned(y_ + f_ + gy_[lo]) & 0x1FF) << 9);
    unsigned colLo = gx_[lo];
    if (!twoPlane) {
        for (int x = 0; x < width; ++x)
            out[x] = uint8_t(rowLo[(colLo + unsigned(x)) & 0x1FF] >> shift);
        return;
    }
    const uint16_t *rowHi = view_->graphic_vram + ((unsigned(y_ + f_ + gy_[hi]) & 0x1FF) << 9);
    unsigned colHi = gx_[hi];
    for (int x = 0; x < width; ++x)
        out[x] = uint8_t(((rowLo[(colLo + unsigned(x)) & 0x1FF] >> shift) & 0x0F) |
                         ((rowHi[(colHi + unsigned(x)) & 0x1FF] >> shift) & 0xF0));
}

// Layers go into gn from position 3 at the back to position 0 at the front, so later ones cover
// earlier ones.
void LineCompositor::graphics16(bool &v, bool &s)
{
    const uint16_t *pal = graphicPalette;
    const bool exon = r2_ & 0x1000, bp = r2_ & 0x0400;
    const unsigned e = r2_ >> 8;
    // The front page is split by the index's lowest bit, both halves coloured from the even entry:
    // index 5 puts pal[4] into gs, index 4 puts it into gf. The blend below needs this done first.
    if ((r2_ & 1) && exon) {
        fetchNibbles(r1_ & 3, idx_);
        for (int x = 0; x < width; ++x) {
            unsigned n = idx_[x];
            uint16_t colour = pal[n & 0xE];
            gs[x] = (n & 1) ? colour : 0;
            gf[x] = (n & 1) ? 0 : colour;
        }
        s = true;
    }
    bool drawn = false;
    for (int pos = 3; pos >= 0; --pos) {
        if (!(r2_ & (1u << pos)))
            continue;
        // This page is already in gs and gf, so it is kept out of gn.
        if (pos == 0 && bp && exon)
            continue;
        // Two bits of r1_ per position name the page: 0xE4 puts page 3 at position 3 and page 0 at
        // position 0.
        fetchNibbles((r1_ >> (2 * pos)) & 3, idx_);
        // gn still holds an older line, so the first layer drawn must write every pixel, zeros
        // included.
        bool fill = !drawn;
        if (pos == 1 && (e & 0x1E) == 0x1E && s) {
            for (int x = 0; x < width; ++x) {
                unsigned n = idx_[x];
                uint16_t c = pal[n];
                // Where gs is set, index 0 gives 0 even over a layer behind it. A non-zero index
                // with colour 0 gives 0 on the first layer but leaves a later one's gn as it was.
                if (fill)
                    gn[x] = gs[x] ? ((n && c) ? blend(gs[x], c) : 0) : c;
                else if (gs[x])
                    gn[x] = n == 0 ? 0 : c ? blend(gs[x], c) : gn[x];
                else if (n)
                    gn[x] = c;
            }
        } else if (fill) {
            for (int x = 0; x < width; ++x)
                gn[x] = pal[idx_[x]];
        } else {
            for (int x = 0; x < width; ++x)
                if (idx_[x])
                    gn[x] = pal[idx_[x]];
        }
        drawn = true;
    }
    v = drawn;
}

void LineCompositor::graphics1024(bool &v, bool &s)
{
    if (!(r2_ & 0x10))
        return;
    const uint16_t *pal = graphicPalette;
    unsigned yy = unsigned(y_ + f_ + gy_[0]) & 0x3FF;
    const uint16_t *row = view_->graphic_vram + ((yy & 0x1FF) << 9);
    // The 1024 x 1024 plane is four 512 x 512 quarters, one per nibble of the same words; xq and
    // yq choose the nibble, both 1 giving bits 12 to 15.
    unsigned col = gx_[0] & 0x1FF, xq = (gx_[0] >> 9) & 1, yq = (yy >> 9) & 1;
    const bool split = (r2_ & 0x0400) && (r2_ & 0x1000);
    for (int x = 0; x < width; ++x) {
        unsigned n = (row[col] >> (4 * xq + 8 * yq)) & 0xF;
        if (split) {
            uint16_t colour = pal[n & 0xE];
            gs[x] = (n & 1) ? colour : 0;
            gf[x] = (n & 1) ? 0 : colour;
        } else {
            gn[x] = pal[n];
        }
        // Past column 511 the row starts again in the other horizontal quarter, so the picture
        // wraps at 1024.
        if (++col == 512) {
            col = 0;
            xq ^= 1;
        }
    }
    if (split)
        s = true;
    else
        v = true;
}

void LineCompositor::graphics256(bool &v, bool &s)
{
    const uint16_t *pal = graphicPalette;
    const bool exon = r2_ & 0x1000, bp = r2_ & 0x0400;
    const unsigned e = r2_ >> 8;
    // The page with the lower priority number is in front, page 0 on a tie: r1_ = 0x4E compares 0
    // with 2 and puts page 1 in front.
    const int front = ((r1_ >> 4) & 3) < (r1_ & 3) ? 1 : 0, back = 1 - front;
    if ((r2_ & 1) && exon) {
        fetchByte(front, true, idx_);
        for (int x = 0; x < width; ++x) {
            unsigned i = idx_[x];
            if (i & 1) {
                // Later tests take gs = 0 as not selected, so 0x20 keeps a selected pixel non-zero
                // even if its palette entry is 0. Index 1 alone still gives 0.
                gs[x] = (i & 0xFE) ? uint16_t(pal[i & 0xFE] | 0x20) : 0;
                gf[x] = 0;
                gz[x] = 0;
            } else {
                gs[x] = 0;
                gf[x] = i ? pal[i] : 0;
                // Marks a non-zero index whose colour is 0, which gf alone cannot tell from an
                // empty pixel.
                gz[x] = i && !pal[i];
            }
        }
        s = true;
    }
    if (r2_ & 4) {
        // s being true also means that gs and gz were written on this line, which both special
        // cases rely on.
        if ((e & 0x1E) == 0x1E && s) {
            fetchByte(back, false, idx_);
            for (int x = 0; x < width; ++x) {
                unsigned b = idx_[x];
                uint16_t c = pal[b];
                gn[x] = gs[x] ? ((b && c) ? blend(gs[x], c) : 0) : c;
            }
        } else if ((e & 0x1D) == 0x1D && s) {
            // No blending here: the back page is blanked wherever the front has a selected pixel
            // or a solid one of colour 0.
            fetchByte(back, false, idx_);
            for (int x = 0; x < width; ++x)
                gn[x] = (gs[x] || gz[x]) ? 0 : pal[idx_[x]];
        } else {
            fetchByte(back, true, idx_);
            for (int x = 0; x < width; ++x)
                gn[x] = pal[idx_[x]];
        }
        v = true;
    }
    if ((r2_ & 1) && !(bp && exon)) {
        fetchByte(front, true, idx_);
        // Without the back page nothing has written gn yet, so index 0 must be stored too.
        if (!(r2_ & 4)) {
            for (int x = 0; x < width; ++x)
                gn[x] = pal[idx_[x]];
        } else {
            for (int x = 0; x < width; ++x)
                if (idx_[x])
                    gn[x] = pal[idx_[x]];
        }
        v = true;
    }
}

void LineCompositor::graphics65536(bool &v, bool &s)
{
    if (!(r2_ & 0x0F))
        return;
    const uint8_t *pb = view_->palette;
    const uint16_t *row = view_->graphic_vram + ((unsigned(y_ + f_ + gy_[0]) & 0x1FF) << 9);
    const unsigned col = gx_[0];
    const int contrast = contrast_;
    if ((r2_ & 0x0400) && (r2_ & 0x1000)) {
        for (int x = 0; x < width; ++x) {
            unsigned w = row[(col + unsigned(x)) & 0x1FF];
            unsigned h = w >> 8, l = w & 0xFF;
            // The high and low pixel bytes each look up one palette byte: 0x1203 reads pb[36] and
            // pb[7]. The lowest bit of the result is dropped, as the pixel's own lowest bit only
            // chooses between gs and gf.
            uint16_t c = convertPaletteWord(uint16_t(pb[2 * h] << 8 | (pb[2 * l + 1] & 0xFE)), contrast);
            gs[x] = (l & 1) ? c : 0;
            gf[x] = (l & 1) ? 0 : c;
        }
        s = true;
        return;
    }
    const unsigned count = unsigned(width);
    uint16_t *__restrict dst = gn;
    if (contrast < 0 && wordRamp) {
        // Each word is its own palette word: converted in place, in runs up to the row's wrap.
        for (unsigned x = 0; x < count;) {
            unsigned start = (col + x) & 0x1FF;
            // From column 500 with 256 pixels to go, the first run is 12 words and the second 244
            // from the row's start.
            unsigned n = count - x < 512 - start ? count - x : 512 - start;
            wordsAsPaletteWords(row + start, dst + x, n);
            x += n;
        }
    } else if (contrast < 0) {
        const uint16_t *hi = wordHighRgb, *lo = wordLowRgb;
        for (unsigned x = 0; x < count; ++x) {
            unsigned w = row[(col + x) & 0x1FF];
            // Pixel word 0 gives 0 whatever the palette holds for it.
            dst[x] = w ? uint16_t(hi[w >> 8] | lo[w & 0xFF]) : 0;
        }
    } else {
        for (unsigned x = 0; x < count; ++x) {
            unsigned w = row[(col + x) & 0x1FF];
            // The ready-made halves were converted at -1, so here the palette word is put together
            // first and converted at the line's contrast.
            dst[x] = w ? convertPaletteWord(uint16_t(wordHighByte[w >> 8] << 8 | wordLowByte[w & 0xFF]), contrast) : 0;
        }
    }
    v = true;
}

} // namespace x68k
