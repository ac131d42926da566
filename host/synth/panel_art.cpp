/*
 * Makes the panel's fixed lettering and marks as 8-bit coverage images, once, on the first call of
 * panel_art. makeArt lists the pieces in design units, draws each at three samples per unit with
 * textImage or discImage, and then packs the results into one pool that the images point into. The
 * image array has a fixed size and is filled by piece index, so the number of pieces must agree
 * with kPanelArtCount.
 */
#include "host/synth/panel_art.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "modules/common/panel_charset.h"

namespace synth {

namespace {

constexpr int kSub = 4; // subsamples per sample and axis

// The coverage pointers in images lead into pool. The pool must not grow once they are set, and a
// copy of this struct would still point into the pool of the first.
struct Art {
    PanelArt images[kPanelArtCount];
    std::vector<uint8_t> pool;
};

// Text in the panel character set's letters (rows 0-6, one blank column between letters),
// stretched over a box.
void textImage(std::vector<uint8_t> &out, const char *text, int w, int h)
{
    int n = int(std::strlen(text));
    // Five columns and a gap per letter, without the gap after the last: three letters give 17
    // columns.
    int columns = 6 * n - 1;
    out.assign(size_t(w) * size_t(h), 0);
    for (int v = 0; v < h; ++v) {
        for (int u = 0; u < w; ++u) {
            int hits = 0;
            for (int sy = 0; sy < kSub; ++sy) {
                for (int sx = 0; sx < kSub; ++sx) {
                    double fx = (u + (sx + 0.5) / kSub) / w * columns;
                    double fy = (v + (sy + 0.5) / kSub) / h * 7;
                    int column = int(fx), row = int(fy);
                    int k = column / 6, c = column % 6;
                    // Skips the gap between letters and whatever rounding might push past the last
                    // letter or row.
                    if (c == 5 || k >= n || row >= 7)
                        continue;
                    if (modules::panel_glyph(uint8_t(text[k]))[row] & (16 >> c))
                        ++hits;
                }
            }
            // Hits out of 16 scaled to 0-255 with rounding: 8 hits give (2040 + 8) / 16 = 128, and
            // 16 give 255.
            out[size_t(v) * size_t(w) + size_t(u)] = uint8_t((hits * 255 + kSub * kSub / 2) / (kSub * kSub));
        }
    }
}

// A round mark of the given diameter.
void discImage(std::vector<uint8_t> &out, int size)
{
    out.assign(size_t(size) * size_t(size), 0);
    double r = size / 2.0;
    for (int v = 0; v < size; ++v) {
        for (int u = 0; u < size; ++u) {
            int hits = 0;
            for (int sy = 0; sy < kSub; ++sy) {
                for (int sx = 0; sx < kSub; ++sx) {
                    // Distance from the centre of the image, measured at the middle of each
                    // subsample.
                    double dx = u + (sx + 0.5) / kSub - r, dy = v + (sy + 0.5) / kSub - r;
                    if (dx * dx + dy * dy <= r * r)
                        ++hits;
                }
            }
            out[size_t(v) * size_t(size) + size_t(u)] = uint8_t((hits * 255 + kSub * kSub / 2) / (kSub * kSub));
        }
    }
}

Art makeArt()
{
    struct Piece {
        double x, y, w, h;
        std::string text; // empty: a mark
    };
    std::vector<Piece> pieces;
    constexpr double kLetter = 37.67 / 5; // design units per letter of the labels
    auto label = [&](double x, double y, const char *text) {
        // The last letter's gap, a sixth of its pitch, is left off. For "LEVEL" that is 37.67 -
        // 1.26 = 36.41 units, which makes 109 samples.
        double w = kLetter * double(std::strlen(text)) - kLetter / 6;
        pieces.push_back({x, y, w, 9.33, text});
    };
    label(37, 59.67, "LEVEL");
    label(156, 59.67, "PAN");
    label(37, 123.67, "REVERB");
    label(155.33, 123.33, "CHORUS");
    label(37, 187.33, "K SHIFT");
    label(156, 187.33, "MIDI CH");
    // Three large marks with four small ones after each of the first two, eleven in all. Pieces
    // hold their top left corner, so half the diameter is taken off the centre position.
    for (double big : {73.0, 155.0, 237.0}) {
        pieces.push_back({287 - 3, big - 3, 6, 6, ""});
        if (big < 237)
            for (int k = 1; k <= 4; ++k)
                pieces.push_back({287 - 1.665, big + 16.33 * k - 1.665, 3.33, 3.33, ""});
    }
    static constexpr double kLeft[16] = {302.3, 327.7, 353.7, 379,   406,   431.3, 458,   483.7,
                                         509.3, 532.3, 558.3, 584.3, 610.3, 636.3, 662.3, 688.3};
    for (int i = 0; i < 16; ++i) {
        std::string digits = std::to_string(i + 1);
        pieces.push_back({kLeft[i], 247.33, digits.size() == 1 ? 5.4 : 13.4, 8, digits});
    }

    Art art;
    std::vector<std::vector<uint8_t>> images(pieces.size());
    size_t total = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece &p = pieces[i];
        int w = int(std::lround(p.w * 3)), h = int(std::lround(p.h * 3));
        if (p.text.empty())
            discImage(images[i], w);
        else
            textImage(images[i], p.text.c_str(), w, h);
        // A mark takes its width as its height too, to agree with the square image that discImage
        // made. The coverage pointer is filled in below, once the pool exists.
        art.images[i] = PanelArt{int32_t(std::lround(p.x * 3)), int32_t(std::lround(p.y * 3)), w, p.text.empty() ? w : h,
                                 nullptr};
        total += images[i].size();
    }
    // Reserving the full size keeps the pool from moving while it fills; otherwise a later insert
    // could leave the earlier coverage pointers dangling.
    art.pool.reserve(total);
    for (size_t i = 0; i < pieces.size(); ++i) {
        size_t at = art.pool.size();
        art.pool.insert(art.pool.end(), images[i].begin(), images[i].end());
        art.images[i].coverage = art.pool.data() + at;
    }
    // Returning elides or moves the struct, and a moved vector keeps its buffer, so the pointers
    // stay valid.
    return art;
}

} // namespace

const PanelArt *panel_art()
{
    static const Art art = makeArt();
    return art.images;
}

} // namespace synth
