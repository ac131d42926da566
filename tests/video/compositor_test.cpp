#include <gtest/gtest.h>

#include <memory>

#include <vector>

#include "machine/video/crtc.h"
#include "machine/video/video.h"
#include "machine/bus/memory_bus.h"
#include "machine/video/line_record.h"
#include "machine/video/line_compositor.h"

namespace x68k {
namespace {

constexpr uint16_t kUntouched = 0xDEAD;

// Video memories of one test screen, the registers, and one composed line.
class Screen {
public:
    Screen()
        : text(0x40000), graphic(0x40000), sprite(0x4000), palette(1024), pcg(0x8000),
          view{text.data(), graphic.data(), pcg.data(), sprite.data(), palette.data()}
    {
        video.r[0] = video.r[1] = video.r[2] = 0;
        video.contrast = -1;
    }

    void setPalette(int index, uint16_t word)
    {
        palette[size_t(2 * index)] = uint8_t(word >> 8);
        palette[size_t(2 * index + 1)] = uint8_t(word);
    }
    uint16_t &spriteReg(uint32_t address) { return sprite[(address - 0xEB0000) / 2]; }
    // Sprite controller set so that sprite and BG coordinates match the screen: sprite X/Y 16
    // is the top-left pixel; sprites on.
    void spritesOn(uint16_t eb0808, uint16_t eb0810)
    {
        spriteReg(0xEB0808) = eb0808;
        spriteReg(0xEB080C) = uint16_t(crtc.reg[2] + 4);
        spriteReg(0xEB080E) = crtc.reg[6];
        spriteReg(0xEB0810) = eb0810;
        video.r[2] |= 0x40;
    }

    std::vector<uint16_t> line(int y)
    {
        uint8_t record[kLineRecordBytes] = {};
        crtc.snapshot(record, y);
        video.snapshot(record);
        snapshotSprites(record, y, crtc.reg, sprite.data());
        std::vector<uint16_t> row(800, kUntouched);
        compositor.begin(record, &view);
        compositor.compose(row.data());
        return row;
    }

    std::vector<uint16_t> text, graphic, sprite;
    std::vector<uint8_t> palette, pcg;
    x68k_video_memory_view view;
    Crtc crtc{nullptr};   // registers and records only: no video-memory window is used
    Video video{nullptr};
    LineCompositor compositor;
};

uint16_t rgb(uint16_t word) { return convertPaletteWord(word, -1); }

TEST(PaletteConversion, ContrastAndIntensityBit)
{
    struct Case {
        uint16_t word;
        int contrast;
        uint16_t rgb565;
    } cases[] = {
        {0xFFFE, -1, 0xFFDF}, {0xFFFF, -1, 0xFFFF}, {0x0001, -1, 0x0020}, {0x8000, -1, 0x0400},
        {0x0040, -1, 0x0800}, {0x0002, -1, 0x0001}, {0xFFFE, 15, 0xFFDF}, {0xFFFE, 7, 0x738E},
        {0xFFFE, 0, 0x0001},  {0x0002, 0, 0x0001},  {0x0001, 0, 0x0020}, {0x0000, 0, 0x0000},
        {0x0003, 0, 0x0021},
    };
    for (const Case &c : cases)
        EXPECT_EQ(convertPaletteWord(c.word, c.contrast), c.rgb565)
            << std::hex << c.word << " contrast " << std::dec << c.contrast;
}

TEST(PaletteConversion, BlendAveragesAndTakesTheIntensityOfTheSecond)
{
    EXPECT_EQ(blend(0xF800, 0xF800), 0xF000);
    EXPECT_EQ(blend(0xFFFF, 0x0000), 0x7BCF);
    EXPECT_EQ(blend(0x0000, 0x0020), 0x0020);
    EXPECT_EQ(blend(0x0020, 0x0000), 0x0000);
    EXPECT_EQ(blend(0x001E, 0x0002), 0x0010);
}

TEST(Compositor, TextLayerAndItsScrollEdge)
{
    Screen s;
    s.video.r[2] = 0x20;
    s.setPalette(256 + 1, 0xFFFE);
    s.setPalette(256 + 0, 0x0002);
    s.text[0] = 0x8001; // row 0, plane 0: pixels 0 and 15
    s.text[0x10000 + 1] = 0x4000; // plane 1: pixel 17 is index 2
    s.setPalette(256 + 2, 0x07C0);
    auto row = s.line(0);
    EXPECT_EQ(row[0], rgb(0xFFFE));
    EXPECT_EQ(row[1], rgb(0x0002));
    EXPECT_EQ(row[15], rgb(0xFFFE));
    EXPECT_EQ(row[17], rgb(0x07C0));
    EXPECT_EQ(row[767], rgb(0x0002));
    EXPECT_EQ(row[768], kUntouched);

    // Scroll X 1000: 24 pixels of columns 1000-1023, then no text.
    for (int w = 0; w < 64; ++w)
        s.text[size_t(w)] = 0xFFFF;
    s.crtc.reg[10] = 1000;
    row = s.line(0);
    for (int x = 0; x < 24; ++x)
        ASSERT_EQ(row[size_t(x)], rgb(0xFFFE)) << x;
    EXPECT_EQ(row[24], rgb(0x0002));
    EXPECT_EQ(row[700], rgb(0x0002));

    // Scroll Y picks the row, modulo 1,024.
    s.crtc.reg[10] = 0;
    s.crtc.reg[11] = 1023;
    s.text[1023 * 64] = 0x8000;
    row = s.line(0);
    EXPECT_EQ(row[0], rgb(0xFFFE));
    EXPECT_EQ(row[1], rgb(0x0002));
}

// Column c of graphic row 0 holds c in each page's nibble (16 colours), byte (256) or word.
void fillColumns(Screen &s, uint16_t (*word)(unsigned))
{
    for (unsigned c = 0; c < 512; ++c)
        s.graphic[c] = word(c);
}

TEST(Compositor, SixteenColourPagesAndScrollWrap)
{
    Screen s;
    s.video.r[0] = 0;
    s.video.r[1] = 0x00E4; // pages 0-3 at positions 0-3
    s.video.r[2] = 0x03;   // positions 0 and 1
    for (int i = 0; i < 16; ++i)
        s.setPalette(i, uint16_t(i << 1));
    fillColumns(s, [](unsigned c) { return uint16_t(c & 15 ? (c & 15) : 0x0050); });
    auto row = s.line(0);
    EXPECT_EQ(row[3], rgb(3 << 1)); // page 0 in front
    EXPECT_EQ(row[16], rgb(5 << 1)); // page 0 transparent: page 1 behind it shows 5

    s.crtc.reg[12] = 500;
    s.crtc.reg[14] = 500;
    row = s.line(0);
    EXPECT_EQ(row[0], rgb((500 & 15) << 1)); // column 500
    EXPECT_EQ(row[11], rgb((511 & 15) << 1));
    EXPECT_EQ(row[13], rgb(1 << 1)); // column 1 after the wrap
    EXPECT_EQ(row[12], rgb(5 << 1)); // column 0: page 1's nibble
}

TEST(Compositor, TwoFiftySixColoursAndScrollWrap)
{
    Screen s;
    s.video.r[0] = 1;
    s.video.r[2] = 0x01;
    for (int i = 0; i < 256; ++i)
        s.setPalette(i, uint16_t(i << 1));
    fillColumns(s, [](unsigned c) { return uint16_t(0xAA00 | (c & 0xFF)); });
    auto row = s.line(0);
    EXPECT_EQ(row[0x37], rgb(0x37 << 1));
    s.crtc.reg[12] = 500;
    s.crtc.reg[14] = 500;
    row = s.line(0);
    EXPECT_EQ(row[0], rgb((500 & 0xFF) << 1));
    EXPECT_EQ(row[12], rgb(0));
    EXPECT_EQ(row[13], rgb(1 << 1));
    // The two nibbles follow their own planes' scroll.
    s.crtc.reg[14] = 516;
    row = s.line(0);
    EXPECT_EQ(row[0], rgb(uint16_t(((500 & 0x0F) | (516 & 0xF0)) << 1)));
}

TEST(Compositor, SixtyFiveThousandColourLookups)
{
    Screen s;
    s.video.r[0] = 3;
    s.video.r[2] = 0x01;
    s.palette[4] = 0xCD;
    s.palette[5] = 0x33;
    s.palette[6] = 0x77;
    s.palette[7] = 0xAB;
    s.palette[0] = 0x12;
    s.palette[1] = 0x35;
    s.graphic[0] = 0x0302;
    s.graphic[1] = 0x0000;
    auto row = s.line(0);
    EXPECT_EQ(row[0], rgb(0xABCD)); // palette bytes 7 and 4
    EXPECT_EQ(row[1], 0);           // word 0 is transparent

    s.video.r[2] = 0x1401; // B/P and EXON: the split lookup
    row = s.line(0);
    EXPECT_EQ(row[0], rgb(0x7732)); // bytes 6 and 5 with bit 0 cleared
    EXPECT_EQ(row[1], rgb(0x1234)); // word 0 takes palette word 0, I bit cleared

    s.video.r[2] = 0x01;
    for (unsigned c = 0; c < 512; ++c)
        s.graphic[c] = uint16_t(c + 1);
    for (int i = 0; i < 512; ++i)
        s.setPalette(i, uint16_t(i * 0x0102 + 0x0100));
    s.crtc.reg[12] = 500;
    row = s.line(0);
    auto expect = [&](unsigned c) {
        unsigned w = c + 1, h = w >> 8, l = w & 0xFF;
        return rgb(uint16_t(s.palette[4 * (h >> 1) + 2 + (h & 1)] << 8 | s.palette[4 * (l >> 1) + (l & 1)]));
    };
    EXPECT_EQ(row[0], expect(500));
    EXPECT_EQ(row[11], expect(511));
    EXPECT_EQ(row[12], expect(0));
}

// Every word through the usual ramp palette (each pixel byte selects its own value) and through
// the same palette with one byte changed: each pixel is the lookup of its two palette bytes.
TEST(Compositor, SixtyFiveThousandColourRampMatchesTheLookup)
{
    Screen s;
    s.video.r[0] = 3;
    s.video.r[2] = 0x01;
    for (unsigned k = 0; k < 0x40000; ++k)
        s.graphic[k] = uint16_t(k * 0x9E37u + (k >> 9));
    for (int i = 0; i < 256; ++i)
        s.setPalette(i, uint16_t((i & ~1) << 8 | (i & ~1) | 1));
    s.crtc.reg[12] = 301; // a scroll that wraps inside the line
    auto expect = [&](uint16_t w) {
        unsigned h = w >> 8, l = w & 0xFF;
        return w ? rgb(uint16_t(s.palette[4 * (h >> 1) + 2 + (h & 1)] << 8 | s.palette[4 * (l >> 1) + (l & 1)])) : 0;
    };
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1)
            s.palette[9] ^= 0x40; // no longer the ramp
        int mismatches = 0;
        for (int y = 0; y < 512; y += 3) {
            auto row = s.line(y);
            for (unsigned x = 0; x < 768; ++x) {
                uint16_t w = s.graphic[unsigned(y) * 512 + ((301 + x) & 0x1FF)];
                mismatches += row[x] != expect(w);
            }
        }
        EXPECT_EQ(mismatches, 0) << "pass " << pass;
    }
}

TEST(Compositor, ContrastAppliesToEveryLayer)
{
    Screen s;
    s.video.r[0] = 3;
    s.video.r[2] = 0x21;
    s.video.contrast = 0;
    s.palette[7] = 0xFF; // word 0x0302 -> 0xFFFE, full white
    s.palette[4] = 0xFE;
    s.graphic[0] = 0x0302;
    s.setPalette(257, 0xF000);
    s.text[0] = 0x4000; // pixel 1: text index 1
    s.video.r[1] = 0x0100; // text above graphics
    auto row = s.line(0);
    EXPECT_EQ(row[0], 0x0001); // dark, but not transparent
    EXPECT_EQ(row[1], 0x0001);
}

TEST(Compositor, TextOverGraphicsInTheUsualOrder)
{
    Screen s;
    s.video.r[0] = 3;
    s.video.r[1] = 0x12E4; // sprites 2, text 0, graphics 1
    s.video.r[2] = 0x21;
    s.palette[4] = 0x07;
    s.palette[7] = 0xC0;
    for (int c = 0; c < 4; ++c)
        s.graphic[size_t(c)] = 0x0302;
    s.setPalette(257, 0xFFFE);
    s.text[0] = 0x4000;
    auto row = s.line(0);
    EXPECT_EQ(row[0], rgb(0xC007));
    EXPECT_EQ(row[1], rgb(0xFFFE));
    EXPECT_EQ(row[4], 0);
}

TEST(Compositor, TranslucentSpecialArea)
{
    Screen s;
    s.video.r[0] = 0;
    s.video.r[1] = 0x0004;  // page 1 at position 1
    s.video.r[2] = 0x1E03;  // positions 0 and 1, G/G, B/P, H/P, EXON
    s.setPalette(2, 0xF800);
    s.setPalette(4, 0x07C0);
    s.setPalette(5, 0x003E);
    s.graphic[0] = 0x0053; // page 0 nibble 3 (special, colour 2), page 1 nibble 5
    s.graphic[1] = 0x0054; // page 0 nibble 4 (front page), page 1 nibble 5
    s.graphic[2] = 0x0003; // special over nothing
    auto row = s.line(0);
    EXPECT_EQ(row[0], blend(rgb(0xF800), rgb(0x003E)));
    EXPECT_EQ(row[1], rgb(0x07C0));
    EXPECT_EQ(row[2], (rgb(0xF800) >> 1) & 0x7BCF);
}

TEST(Compositor, SpecialAreaShowsOnALineWithNothingElsePainted)
{
    // Sprites at 1, text at 1 (off), graphics at 0, only position 0 on and split by B/P and
    // EXON: no layer paints the row, yet the special area on top must show on black.
    Screen s;
    s.video.r[0] = 0;
    s.video.r[1] = 0x0500;
    s.video.r[2] = 0x1401;
    s.setPalette(2, 0xF800);
    s.setPalette(4, 0x07C0);
    s.graphic[0] = 3; // special area, colour 2
    s.graphic[1] = 4; // outside the special area
    auto row = s.line(0);
    EXPECT_EQ(row[0], rgb(0xF800));
    EXPECT_EQ(row[1], 0);
    EXPECT_EQ(row[2], 0);
    EXPECT_EQ(row[767], 0);
    EXPECT_EQ(row[768], kUntouched);

    s.video.r[2] = 0x1C01; // B/P, H/P and EXON: the halved special area where nothing shows
    row = s.line(0);
    EXPECT_EQ(row[0], (rgb(0xF800) >> 1) & 0x7BCF);
    EXPECT_EQ(row[1], 0);
}

TEST(Compositor, TextTranslucentOverTheSpecialArea)
{
    Screen s;
    s.video.r[0] = 0;
    s.video.r[1] = 0x0800;  // text priority 2, graphics and sprites 0
    s.video.r[2] = 0x1D21;  // position 0, text, G/T, B/P, H/P, EXON
    s.setPalette(2, 0xF800);
    s.setPalette(4, 0x07C0);
    s.setPalette(257, 0x003E);
    s.graphic[0] = 3; // special area (colour 2) under a text pixel
    s.graphic[1] = 3; // special area alone
    s.graphic[2] = 4; // the page outside the special area
    s.text[0] = 0x8000;
    auto row = s.line(0);
    EXPECT_EQ(row[0], blend(rgb(0xF800), rgb(0x003E)));
    EXPECT_EQ(row[1], blend(rgb(0xF800), 0));
    EXPECT_EQ(row[2], rgb(0x07C0));
    EXPECT_EQ(row[3], 0);
}

TEST(Compositor, TwoFiftySixColourSpecialAreaHidesTheBackPage)
{
    Screen s;
    s.video.r[0] = 1;
    s.video.r[2] = 0x1D05; // both pages, G/T, B/P, H/P, EXON
    s.setPalette(4, 0x07C0);
    s.setPalette(2, 0xF800);
    s.setPalette(9, 0x003E);
    s.graphic[0] = 0x0903; // front byte 3: special area
    s.graphic[1] = 0x0904; // front byte 4: the front page's own colour
    s.graphic[2] = 0x0900; // front byte 0: the back page shows
    s.graphic[3] = 0x0906; // front byte 6, palette 0: a special pixel of colour 0 hides it too
    auto row = s.line(0);
    EXPECT_EQ(row[0], 0);
    EXPECT_EQ(row[1], rgb(0x07C0));
    EXPECT_EQ(row[2], rgb(0x003E));
    EXPECT_EQ(row[3], 0);
}

TEST(Compositor, LowerSpriteNumberWinsWhateverItsPriority)
{
    Screen s;
    s.spritesOn(0x0200, 0x0015);
    for (int b = 0; b < 128; ++b) {
        s.pcg[size_t(128 + b)] = 0x11;  // pattern 1: all 1
        s.pcg[size_t(256 + b)] = 0x22;  // pattern 2: all 2
    }
    s.setPalette(256 + 17, 0xF800);
    s.setPalette(256 + 18, 0x07C0);
    auto put = [&](int n, uint16_t x, uint16_t y, uint16_t attr, uint16_t prio) {
        uint16_t *e = &s.sprite[size_t(4 * n)];
        e[0] = x, e[1] = y, e[2] = attr, e[3] = prio;
    };
    put(3, 16, 16, 0x0101, 1);  // lower number, lowest priority
    put(10, 24, 16, 0x0102, 3);
    auto row = s.line(0);
    EXPECT_EQ(row[0], rgb(0xF800));
    EXPECT_EQ(row[15], rgb(0xF800));  // overlap: sprite 3
    EXPECT_EQ(row[16], rgb(0x07C0));
    EXPECT_EQ(row[23], rgb(0x07C0));
    EXPECT_EQ(row[24], 0);
    put(3, 16, 16, 0x0101, 0);  // priority 0 is never drawn
    row = s.line(0);
    EXPECT_EQ(row[0], 0);
    EXPECT_EQ(row[8], rgb(0x07C0));
    row = s.line(16); // below both sprites
    EXPECT_EQ(row[8], 0);
}

TEST(Compositor, SpritePriorityPlacesSpritesAroundTheBgLayers)
{
    Screen s;
    s.spritesOn(0x0201, 0x0014); // BG0 on, 8 x 8 tiles
    for (int c = 0; c < 64; ++c) {
        s.pcg[size_t(0x4000 + 2 * c)] = 0x02; // every tile: colour block 2, pattern 8
        s.pcg[size_t(0x4001 + 2 * c)] = 8;
    }
    for (int b = 0; b < 32; ++b)
        s.pcg[size_t(8 * 32 + b)] = (b & 3) < 2 ? 0x11 : 0x00; // tile pixels 0-3 opaque
    for (int b = 0; b < 128; ++b)
        s.pcg[size_t(128 + b)] = 0x55;
    s.setPalette(256 + 33, 0x07C0);
    s.setPalette(256 + 32, 0x0002);
    s.setPalette(256 + 16 + 5, 0xF800);
    uint16_t *e = &s.sprite[0];
    e[0] = 16, e[1] = 16, e[2] = 0x0101, e[3] = 1; // sprite 0, priority 1: below BG0
    e = &s.sprite[4];
    e[0] = 32, e[1] = 16, e[2] = 0x0101, e[3] = 3; // sprite 1, priority 3: above it
    auto row = s.line(0);
    EXPECT_EQ(row[0], rgb(0x07C0));  // BG0 pixel covers the priority-1 sprite
    EXPECT_EQ(row[4], rgb(0xF800));  // the sprite shows where the tile pixel is 0
    EXPECT_EQ(row[16], rgb(0xF800)); // priority 3 over BG0
    EXPECT_EQ(row[40], rgb(0x07C0));
    EXPECT_EQ(row[44], rgb(0x0002)); // BG fill: pixel value 0 in colour block 2
}

TEST(Compositor, BgTilesWithFlipsAndScroll)
{
    Screen s;
    s.spritesOn(0x0201, 0x0010); // BG0 on, map at 0x4000, 8 x 8 tiles
    s.pcg[0x4000] = 0x02;        // column 0: colour block 2, pattern 5
    s.pcg[0x4001] = 5;
    s.pcg[0x4002] = 0x42;        // column 1: horizontally flipped
    s.pcg[0x4003] = 5;
    s.pcg[5 * 32 + 0] = 0x12;
    s.pcg[5 * 32 + 1] = 0x34;
    for (int v = 0; v < 16; ++v)
        s.setPalette(256 + 32 + v, uint16_t(0x0800 * v + 2));
    auto row = s.line(0);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(row[size_t(x)], rgb(uint16_t(0x0800 * (x + 1) + 2))) << x;
    EXPECT_EQ(row[4], rgb(2)); // pixel value 0 in colour block 2, BG fill
    EXPECT_EQ(row[15], rgb(0x0800 + 2));
    EXPECT_EQ(row[12], rgb(0x0800 * 4 + 2));

    s.spriteReg(0xEB0800) = 2; // BG0 scroll X
    row = s.line(0);
    EXPECT_EQ(row[0], rgb(0x0800 * 3 + 2));
}

TEST(Compositor, SixteenPixelBgTilesCoverALineOfOddEightDotWidth)
{
    Screen s;
    s.crtc.reg[3] = uint16_t(s.crtc.reg[2] + 33); // 264 pixels: not a multiple of 16
    s.crtc.computeTiming();
    ASSERT_EQ(s.crtc.displayedWidth(), 264);
    s.spritesOn(0x0201, 0x0011); // BG0 on, 16 x 16 tiles
    for (int c = 0; c < 64; ++c) {
        s.pcg[size_t(0x4000 + 2 * c)] = 0x01; // colour block 1, pattern 1
        s.pcg[size_t(0x4001 + 2 * c)] = 1;
    }
    for (int b = 0; b < 128; ++b)
        s.pcg[size_t(128 + b)] = 0x11;
    s.setPalette(256 + 17, 0x07C0);
    for (uint16_t scroll : {0, 8, 9, 15}) {
        s.spriteReg(0xEB0800) = scroll;
        auto row = s.line(0);
        for (int x = 0; x < 264; ++x)
            ASSERT_EQ(row[size_t(x)], rgb(0x07C0)) << "scroll " << scroll << " x " << x;
        EXPECT_EQ(row[264], kUntouched);
    }
}

} // namespace
} // namespace x68k

namespace x68k {
namespace {

// One compositor used line after line gives every line what a fresh one gives: nothing drawn
// for a line's text, sprites or flags shows on the next.
TEST(Compositor, EachLineComposesAsOnAFreshCompositor)
{
    Screen s;
    s.spritesOn(0x0200, 0x0015);
    for (int b = 0; b < 128; ++b)
        s.pcg[size_t(128 + b)] = 0x11; // pattern 1: all colour 1
    uint16_t *sprite = &s.sprite[0];
    sprite[0] = 40, sprite[1] = 16, sprite[2] = 0x0101, sprite[3] = 3; // x 24-39 of lines 0-15
    s.setPalette(256 + 17, 0xF800);
    s.setPalette(256 + 1, 0xFFFE);
    s.setPalette(256 + 0, 0x0002);
    s.setPalette(2, 0x07C0);
    s.setPalette(4, 0x003E);
    for (int w = 0; w < 4; ++w)
        s.text[size_t(w)] = 0xF0F0;
    for (unsigned c = 0; c < 512 * 32; ++c)
        s.graphic[c] = uint16_t(c & 4 ? 3 : 4); // special area (colour 2) in runs of four

    struct Line {
        uint16_t r0, r1, r2;
        int y;
    };
    // In turn: text, sprites and the special area, then lines that draw less.
    const Line full{0, 0x0600, 0x1C61, 0}, noText{0, 0x0600, 0x1C41, 0};
    const Line lines[] = {full, {0, 0x0600, 0x1C61, 20}, noText, {0, 0x0600, 0x1C41, 20},
                          full, {0, 0x2400, 0x1D01, 0},  full,   {0, 0x0800, 0x1D01, 0},
                          full, {0, 0x0004, 0x1E03, 0},  full,   {0, 0x0500, 0x1C01, 0},
                          full, {0, 0x0A00, 0x1D41, 0},  full,   {1, 0x0000, 0x1D05, 0},
                          full, {3, 0x12E4, 0x0021, 0},  full,   {0, 0x0800, 0x1D21, 0}};
    for (const Line &now : lines) {
        s.video.r[0] = now.r0, s.video.r[1] = now.r1, s.video.r[2] = now.r2;
        uint8_t record[kLineRecordBytes] = {};
        s.crtc.snapshot(record, now.y);
        s.video.snapshot(record);
        snapshotSprites(record, now.y, s.crtc.reg, s.sprite.data());
        std::vector<uint16_t> reused(800, kUntouched), fresh(800, kUntouched);
        s.compositor.begin(record, &s.view);
        s.compositor.compose(reused.data());
        auto own = std::make_unique<LineCompositor>();
        own->begin(record, &s.view);
        own->compose(fresh.data());
        EXPECT_EQ(reused, fresh) << std::hex << now.r0 << " " << now.r1 << " " << now.r2 << " line " << std::dec
                                 << now.y;
    }
}

TEST(VideoController, WindowPaletteRegistersAndChangeCounter)
{
    auto memory = std::make_unique<MemoryBus>();
    Video v(memory.get());
    v.reset();
    int changes = v.changeCounter();
    v.writeWord(3, 0x1234, 0xFF00); // high byte only
    v.writeWord(3, 0x0056, 0x00FF);
    EXPECT_EQ(v.readWord(3, 0xFFFF), 0x1256);
    EXPECT_EQ(v.changeCounter(), changes + 2);
    v.writeWord(600, 0x0003, 0xFFFF); // anywhere in R0's range
    v.writeWord(700, 0x12E4, 0xFFFF);
    v.writeWord(895, 0x0020, 0x00FF);
    EXPECT_EQ(v.readWord(512, 0xFFFF), 0x0003);
    EXPECT_EQ(v.readWord(640, 0xFFFF), 0x12E4);
    EXPECT_EQ(v.readWord(768, 0xFFFF), 0x0020);
    EXPECT_EQ(v.readWord(513, 0xFFFF), 0x00FF);
    EXPECT_EQ(v.readWord(2000, 0xFFFF), 0x00FF);
    EXPECT_EQ(v.changeCounter(), changes + 2); // registers do not count
    v.setContrast(5);
    v.setContrast(5);
    EXPECT_EQ(v.changeCounter(), changes + 3);
    uint8_t record[120] = {};
    v.snapshot(record);
    EXPECT_EQ(record[46], 5);
    EXPECT_EQ(record[49], 0x12);
    EXPECT_EQ(record[50], 0xE4);
}

} // namespace
} // namespace x68k
