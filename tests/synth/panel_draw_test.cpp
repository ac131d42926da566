// Front panel and LCD pictures: colours, geometry, dot sources, row ranges and size limits.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "host/synth/panel_draw.h"
#include "tests/synth/synth_fixture.h"

namespace {

using modules::FrontPanel;
using modules::LcdGlyphs;

// Keeps the top 5, 6 and 5 bits of the channels and drops the rest, so expected colours compare
// exactly with drawn pixels. For 0xFF6F0F the channels become 31, 27 and 1, packed as 0xFB61.
uint16_t rgb565(uint32_t rgb)
{
    return uint16_t(((rgb >> 16 & 0xFF) >> 3) << 11 | ((rgb >> 8 & 0xFF) >> 2) << 5 | ((rgb & 0xFF) >> 3));
}

// Levels, custom characters and dot mode stay zero from the value-initialization. The text fields
// need explicit spaces, because a zero byte is not a blank character code. Tests then change just
// the fields they check.
FrontPanel blankModel(uint8_t active)
{
    FrontPanel m{};
    m.active = active;
    std::memset(m.part, ' ', 3);
    std::memset(m.text, ' ', 16);
    std::memset(m.values, ' ', sizeof m.values);
    m.lit = 0x00FF6F0F;
    m.dim = 0x00C85000;
    return m;
}

// Rows are packed, so the stride equals the width. The default fill 0x1234 matches none of the
// colours the tests expect, which makes a pixel the renderer skipped recognisable. at() truncates
// its coordinates and does no bounds check.
struct Picture {
    int32_t width, height;
    std::vector<uint16_t> pixels;
    Picture(int32_t w, int32_t h, uint16_t fill = 0x1234) : width(w), height(h), pixels(size_t(w) * size_t(h), fill) {}
    uint16_t at(double x, double y) const { return pixels[size_t(int(y)) * size_t(width) + size_t(int(x))]; }
};

// Draws the full row range 0 to h; a refused picture fails the calling test through the EXPECT but
// still returns the filled buffer.
Picture panel(const FrontPanel &m, int32_t w = 741, int32_t h = 268)
{
    Picture p(w, h);
    EXPECT_TRUE(synth_render_panel_image(p.pixels.data(), w, w, h, m, 0, h));
    return p;
}

// Centre of dot-area cell (column e, row i) and of dot (r, c) of character k of a field, at scale 1.
double cellX(int e) { return 293 + 26 * e + 12; }
// Row 0 is the top cell. Row 15 gives 71 + 165 + 4.5 = 240.5, which Picture::at truncates to pixel
// row 240.
double cellY(int i) { return 71 + 11 * i + 4.5; }

TEST(PanelImage, InactivePanelIsGreyWithEveryDotOff)
{
    FrontPanel m = blankModel(0);
    // Text and levels ask for lit dots, so the grey results below come from the active flag and
    // not from an empty record.
    std::memcpy(m.text, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 16);
    for (auto &l : m.levels)
        l = 16;
    Picture p = panel(m);
    EXPECT_EQ(p.at(2, 2), rgb565(0x707070));
    EXPECT_EQ(p.at(153 + 2.5, 11 + 2.5), rgb565(0x545454)); // a full-block glyph, drawn off
    EXPECT_EQ(p.at(cellX(3), cellY(15)), rgb565(0x545454));
    // Active values other than 1 keep the lit colours but draw no dot.
    m.active = 2;
    // The same record is drawn again, with full-block text and full levels still set, so the dim
    // dot below shows that the value 2 suppresses them.
    p = panel(m);
    EXPECT_EQ(p.at(2, 2), rgb565(0xFF6F0F));
    EXPECT_EQ(p.at(153 + 2.5, 11 + 2.5), rgb565(0xC85000));
}

TEST(PanelImage, LevelBarsFillFromTheBottom)
{
    FrontPanel m = blankModel(1);
    m.levels[0] = 16;
    m.levels[1] = 1;
    m.levels[2] = 0;
    m.levels[3] = 9;
    Picture p = panel(m);
    const uint16_t black = 0, dim = rgb565(0xC85000);
    // A level v blackens the rows i >= 16 - v. Level 9 starts at row 7, level 1 leaves just row
    // 15, and level 0 none.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(p.at(cellX(0), cellY(i)), black) << i;
        EXPECT_EQ(p.at(cellX(1), cellY(i)), i == 15 ? black : dim) << i;
        EXPECT_EQ(p.at(cellX(2), cellY(i)), dim) << i;
        EXPECT_EQ(p.at(cellX(3), cellY(i)), i >= 7 ? black : dim) << i;
    }
    // Between cells the backlight shows.
    EXPECT_EQ(p.at(293 + 25, cellY(15)), rgb565(0xFF6F0F));
}

TEST(PanelImage, DotModeTakesTheCustomCharacterPairs)
{
    FrontPanel m = blankModel(1);
    m.dot_mode = 1;
    // Characters work in pairs: an even index supplies rows 0-7 and the following odd one rows
    // 8-15 of a block five columns wide. Character n, row r lands on row 8 * (n % 2) + r, with bit
    // 0x10 at column 5 * (n / 2). Thus custom[4][3] = 0x04 is column 10 + 2, row 3. The last pair
    // starts at column 15, so just its leftmost bit falls inside the 16 columns.
    m.custom[0][0] = 0x10; // column 0, row 0
    m.custom[1][7] = 0x01; // column 4, row 15
    m.custom[4][3] = 0x04; // column 12, row 3
    m.custom[7][0] = 0x10; // column 15, row 8
    m.levels[5] = 16;      // ignored in dot mode
    Picture p = panel(m);
    for (int e = 0; e < 16; ++e) {
        for (int i = 0; i < 16; ++i) {
            bool set = (e == 0 && i == 0) || (e == 4 && i == 15) || (e == 12 && i == 3) || (e == 15 && i == 8);
            ASSERT_EQ(p.at(cellX(e), cellY(i)), set ? 0 : rgb565(0xC85000)) << e << " " << i;
        }
    }
}

TEST(PanelImage, TextUsesTheCharacterSetAndCustomCharacters)
{
    FrontPanel m = blankModel(1);
    m.text[0] = 'A';  // row 0 is .###.
    m.text[1] = 9;    // custom character 1
    m.values[5][2] = 'L';
    // Bits 0x10 and 0x01 are the outer columns, so row 2 must show dots 0 and 4 with a gap between
    // them.
    m.custom[1][2] = 0x11;
    Picture p = panel(m);
    // Characters are 35 pixels apart and dots 6 apart; 2.5 moves the sample inside the dot.
    // Character 1, row 2, column 4 of the field at (153, 11) is sampled at (214.5, 25.5).
    auto dot = [&](double fx, double fy, int k, int r, int c) { return p.at(fx + 35 * k + 6 * c + 2.5, fy + 6 * r + 2.5); };
    const uint16_t dim = rgb565(0xC85000);
    EXPECT_EQ(dot(153, 11, 0, 0, 0), dim);
    EXPECT_EQ(dot(153, 11, 0, 0, 1), 0);
    EXPECT_EQ(dot(153, 11, 0, 4, 4), 0);
    EXPECT_EQ(dot(153, 11, 1, 2, 0), 0);
    EXPECT_EQ(dot(153, 11, 1, 2, 1), dim);
    EXPECT_EQ(dot(153, 11, 1, 2, 4), 0);
    EXPECT_EQ(dot(153, 203, 2, 6, 4), 0);  // MIDI CH field: the bottom bar of 'L'
    EXPECT_EQ(dot(153, 203, 2, 7, 0), dim); // the eighth row of a character is blank
    // Lettering is drawn in black ink onto the backlight.
    bool ink = false;
    // Scans a whole line instead of one point, so the check does not depend on the exact letter
    // shapes. The half-pixel step cannot skip a pixel.
    for (double x = 37; x < 37 + 37.67; x += 0.5)
        ink = ink || p.at(x, 64) == 0;
    EXPECT_TRUE(ink);
}

TEST(PanelImage, ScaleOneHasNoBorderAndWiderPicturesAreCentred)
{
    FrontPanel m = blankModel(1);
    Picture p = panel(m);
    const uint16_t lit = rgb565(0xFF6F0F);
    EXPECT_EQ(p.at(0, 0), lit);
    EXPECT_EQ(p.at(740, 267), lit);
    EXPECT_EQ(p.at(0, 267), lit);

    Picture wide = panel(m, 1000, 268);
    // The height limits the scale to 1, leaving 129.5 pixels on each side. Sampling one pixel
    // either side of that fractional edge reads columns 128 and 130 and avoids the boundary pixel
    // itself.
    double ox = (1000 - 741) / 2.0;
    for (int y : {0, 100, 267}) {
        EXPECT_EQ(wide.at(ox - 1, y), 0);
        EXPECT_EQ(wide.at(0, y), 0);
        EXPECT_EQ(wide.at(ox + 1, y), lit);
        EXPECT_EQ(wide.at(999, y), 0);
    }
    // Scaled down: half size, black bands above and below.
    Picture small = panel(m, 370, 200);
    // Here the width limits the scale: 370 / 741 shrinks 268 rows to about 133.8, so each band is
    // about 33.1 rows high and the lit sample falls on row 35.
    double oy = (200 - 268 * (370 / 741.0)) / 2;
    EXPECT_EQ(small.at(100, 0), 0);
    EXPECT_EQ(small.at(100, oy + 2), lit);
    EXPECT_EQ(small.at(100, 199), 0);
}

TEST(PanelImage, OnlyTheRequestedRowsAreWritten)
{
    FrontPanel m = blankModel(1);
    for (auto &l : m.levels)
        l = 16;
    Picture full = panel(m);
    Picture part(741, 268, 0x1234);
    // The end row is exclusive: row 149 is drawn and row 150 must keep its fill.
    ASSERT_TRUE(synth_render_panel_image(part.pixels.data(), 741, 741, 268, m, 100, 150));
    for (int y = 0; y < 268; ++y) {
        for (int x = 0; x < 741; x += 7) {
            uint16_t expected = y >= 100 && y < 150 ? full.at(x, y) : 0x1234;
            ASSERT_EQ(part.at(x, y), expected) << x << " " << y;
        }
    }
}

TEST(PanelImage, TooLargeAPictureIsRefusedAndLeftUntouched)
{
    FrontPanel m = blankModel(1);
    // One column more than the 1280 accepted below, at the same height, so the width alone causes
    // the refusal.
    Picture p(1281, 480, 0x1234);
    EXPECT_FALSE(synth_render_panel_image(p.pixels.data(), 1281, 1281, 480, m, 0, 480));
    EXPECT_EQ(p.at(640, 240), 0x1234);
    Picture ok(1280, 480);
    EXPECT_TRUE(synth_render_panel_image(ok.pixels.data(), 1280, 1280, 480, m, 0, 480));
    // An empty width is refused too, even though the buffer and stride are valid.
    EXPECT_FALSE(synth_render_panel_image(ok.pixels.data(), 1280, 0, 480, m, 0, 480));
}

LcdGlyphs zeroGlyphs(uint8_t contrast)
{
    LcdGlyphs g{};
    g.contrast = contrast;
    return g;
}

TEST(LcdImage, DotStatesFollowTheRecord)
{
    // Prefilled with 7, so a state the function fails to write shows up as neither 0 nor 1.
    std::vector<uint8_t> states(synth::kLcdDots, 7);
    LcdGlyphs g = zeroGlyphs(1);
    ASSERT_EQ(lcd_dot_states(g, states.data()), 1935);
    for (int i = 0; i < 1935; ++i)
        ASSERT_EQ(states[size_t(i)], i == 1872 ? 1 : 0) << i;

    g.cells[0][0] = 0x10;  // state 0
    // Each cell holds 8 rows of 5 dots: 16 * 40 + 7 * 5 + 4 = 679. Cells 0-16 thus fill states
    // 0-679, and cell 24 continues at 680.
    g.cells[16][7] = 0x01; // state 679
    g.cells[24][0] = 0x08; // state 681
    // A single record bit can drive a whole run of dots, here 32 of them.
    g.cells[23][4] = 0x01; // states 1362-1393
    g.cells[18][0] = 0x10; // state 1440
    g.cells[22][2] = 0x01; // upper meter row 2, column 14: 1600 + 32 + 14
    g.cells[47][3] = 0x10; // lower meter row 3, column 15: 1728 + 48 + 15
    g.cells[19][5] = 0x08; // segment 1856 + 10
    g.cells[47][7] = 0x01; // 1873
    g.cells[47][0] = 0x02; // 1903
    // The array still holds the first result, so this also checks that old states are overwritten.
    lcd_dot_states(g, states.data());
    std::vector<int> on{0, 679, 681, 1440, 1646, 1791, 1866, 1872, 1873, 1903};
    for (int i = 1362; i <= 1393; ++i)
        on.push_back(i);
    // Cell 23 row 4 bit 0 also feeds no icon; its bit 2 row 4 would be state 1912.
    for (int i = 0; i < 1935; ++i) {
        bool expected = std::find(on.begin(), on.end(), i) != on.end();
        ASSERT_EQ(states[size_t(i)], expected ? 1 : 0) << i;
    }
    g = zeroGlyphs(1);
    g.cells[23][0] = 0x0E; // icons 1904-1906 and 1934
    std::memset(g.cells[23] + 1, 0xFF, 7);
    lcd_dot_states(g, states.data());
    // With these bits set, state 1921 is the one icon in the range that stays off.
    for (int i = 1904; i < 1935; ++i)
        EXPECT_EQ(states[size_t(i)], i == 1921 ? 0 : 1) << i;
}

TEST(LcdImage, EmptyRecordShowsTheWindowAndTheFrame)
{
    LcdGlyphs g = zeroGlyphs(8);
    std::vector<uint16_t> pixels(480 * 270, 0x1234);
    synth_render_lcd(pixels.data(), 480, g, 0, 270);
    // The backlight colour given directly as 5-6-5 channel values, so it does not go through
    // rgb565.
    const uint16_t glow = uint16_t(21 << 11 | 60 << 5 | 1);
    for (int x = 0; x < 480; x += 5) {
        // The window covers rows 59 to 210, so rows 57 and 212 lie just outside it and stay black.
        EXPECT_EQ(pixels[size_t(57 * 480 + x)], 0);
        EXPECT_EQ(pixels[size_t(212 * 480 + x)], 0);
        EXPECT_EQ(pixels[size_t(80 * 480 + x)], glow) << x;
    }
    EXPECT_EQ(pixels[size_t(183 * 480 + 304)], glow);    // inside the frame
    EXPECT_NE(pixels[size_t(183 * 480 + 288)], glow);    // its border
    EXPECT_NE(pixels[size_t(170 * 480 + 300)], glow);
}

TEST(LcdImage, ContrastIsClampedToOneToEight)
{
    LcdGlyphs g = zeroGlyphs(0);
    // Rows alternate between 0x15 and 0x0A, a checkerboard that gives both lit and unlit dots for
    // the contrast to act on.
    for (int cell = 0; cell < 48; ++cell)
        for (int r = 0; r < 8; ++r)
            g.cells[cell][r] = uint8_t(0x15 >> (r % 2));
    auto draw = [&](uint8_t contrast) {
        g.contrast = contrast;
        std::vector<uint16_t> pixels(480 * 270);
        synth_render_lcd(pixels.data(), 480, g, 0, 270);
        return pixels;
    };
    EXPECT_EQ(draw(0), draw(1));
    EXPECT_EQ(draw(9), draw(8));
    EXPECT_EQ(draw(255), draw(8));
    // Neighbouring values inside the range must differ; otherwise a renderer that ignored contrast
    // would pass the equalities above.
    EXPECT_NE(draw(2), draw(1));
    EXPECT_NE(draw(7), draw(8));
}

TEST(LcdImage, RowRangeAndStride)
{
    LcdGlyphs g = zeroGlyphs(3);
    g.cells[5][3] = 0x1F;
    std::vector<uint16_t> full(480 * 270);
    synth_render_lcd(full.data(), 480, g, 0, 270);
    // The stride is 20 pixels wider than the picture. Those trailing pixels must keep the fill in
    // drawn rows too, and part is indexed by 500 while full is indexed by 480.
    std::vector<uint16_t> part(500 * 270, 0x1234);
    synth_render_lcd(part.data(), 500, g, 70, 90);
    for (int y = 0; y < 270; ++y) {
        for (int x = 0; x < 500; ++x) {
            uint16_t expected = y >= 70 && y < 90 && x < 480 ? full[size_t(y * 480 + x)] : 0x1234;
            ASSERT_EQ(part[size_t(y * 500 + x)], expected) << x << " " << y;
        }
    }
}

// Through the host: the active module's panel function and the kinds' record types.
TEST_F(SynthHostTest, PanelOfEachRecordKindThroughTheHost)
{
    // The files for the four kinds are written up front, since each select below loads from its
    // own folder.
    sc55Roms();
    file("sc88pro/sc88pro_valid.bin", "CONTROL");
    file("cm64/l.rom", "CM32L");
    file("mu2000/prog.bin", "P");
    file("mu2000/font.bin", "F");
    Picture p(741, 268);
    // The return value names what was drawn: 0 for nothing, 1 for a front panel and 2 for the LCD.
    EXPECT_EQ(synth_render_panel(p.pixels.data(), 741, 268), 0); // kind 0
    const uint16_t black = 0;

    ASSERT_TRUE(select(1));
    EXPECT_EQ(synth_render_panel(nullptr, 741, 268), 0);
    EXPECT_EQ(synth_render_panel(p.pixels.data(), 741, 268), 1);
    EXPECT_EQ(p.at(2, 2), rgb565(0xFF6F0F));
    EXPECT_EQ(p.at(cellX(15), cellY(0)), black); // level 16 in the last column
    EXPECT_EQ(p.at(cellX(0), cellY(14)), rgb565(0xC85000));
    // Beyond the layers' size nothing is drawn and nothing is reported drawn.
    std::vector<uint16_t> big(1300 * 480, 0x1234);
    // 1300 is wider than the 1280 limit, so the host must pass the refusal on as 0.
    EXPECT_EQ(synth_render_panel(big.data(), 1300, 480), 0);
    EXPECT_EQ(big[600], 0x1234);

    ASSERT_TRUE(select(2));
    EXPECT_EQ(synth_render_panel(p.pixels.data(), 741, 268), 1);
    EXPECT_EQ(p.at(cellX(0), cellY(0)), rgb565(0xC85000)); // dot mode: 0x0A row 0 -> column 0 off
    EXPECT_EQ(p.at(cellX(1), cellY(0)), black);

    ASSERT_TRUE(select(3));
    EXPECT_EQ(synth_render_panel(p.pixels.data(), 741, 268), 1);
    // The lit colour comes from the module's record, so this kind has a different backlight from
    // the SC-55.
    EXPECT_EQ(p.at(2, 2), rgb565(0xA8E01E));

    ASSERT_TRUE(select(4));
    // The host delivers only the 152 window rows of the 270-row LCD picture. One column or one row
    // less is refused.
    std::vector<uint16_t> lcd(480 * 152, 0x1234);
    EXPECT_EQ(synth_render_panel(lcd.data(), 479, 152), 0);
    EXPECT_EQ(synth_render_panel(lcd.data(), 480, 151), 0);
    EXPECT_EQ(synth_render_panel(lcd.data(), 480, 152), 2);
    LcdGlyphs g{};
    std::vector<uint16_t> direct(480 * 270);
    // The test module's record: cells 0-16 patterned, contrast 3.
    for (int cell = 0; cell < 17; ++cell)
        for (int r = 0; r < 8; ++r)
            g.cells[cell][r] = uint8_t(r == 7 ? 0 : 0x11 | (cell % 2 ? 0x0A : 0x04));
    g.contrast = 3;
    synth_render_lcd(direct.data(), 480, g, 0, 270);
    // Row 0 of the host's picture is row 59 of the direct one, so the comparison covers direct
    // rows 59 to 210.
    EXPECT_TRUE(std::equal(lcd.begin(), lcd.end(), direct.begin() + 59 * 480));
}

} // namespace
