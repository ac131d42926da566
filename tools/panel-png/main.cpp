// panel-png: draws sample module displays with the synth panel's drawing and writes them as
// PNG files, for looking at the result.
//   panel-png OUTPUT_FOLDER [WIDTH HEIGHT]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/cpu_level.h"
#include "host/synth/panel_draw.h"
#include "modules/common/panel_charset.h"
#include "tools/options.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

// Expands 16-bit pixels, with 5 bits of red, 6 of green and 5 of blue from the top down, to 8 bits
// a channel and writes them as a PNG. The path is printed only once the file is written.
bool writePng(const std::string &path, const uint16_t *pixels, int width, int height)
{
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
        uint16_t v = pixels[i];
        uint8_t r = uint8_t(v >> 11 & 31), g = uint8_t(v >> 5 & 63), b = uint8_t(v & 31);
        // Repeating the top bits in the low ones makes full scale reach 255 instead of 248: 31
        // gives 248 | 7 = 255, 16 gives 128 | 4 = 132, and 0 stays 0.
        rgb[3 * i] = uint8_t(r << 3 | r >> 2);
        rgb[3 * i + 1] = uint8_t(g << 2 | g >> 4);
        rgb[3 * i + 2] = uint8_t(b << 3 | b >> 2);
    }
    if (!stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3)) {
        std::fprintf(stderr, "panel-png: cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

// Fills a fixed-width field, padding short text with spaces and cutting long text. No terminating
// zero is written, so the field must be read by its length.
void put(char *field, const char *text, size_t length)
{
    std::memset(field, ' ', length);
    std::memcpy(field, text, std::min(length, std::strlen(text)));
}

modules::FrontPanel sampleModel(uint8_t active, uint8_t dotMode, uint32_t lit, uint32_t dim)
{
    modules::FrontPanel m{};
    m.active = active;
    m.dot_mode = dotMode;
    m.lit = lit;
    m.dim = dim;
    put(m.part, "A01", 3);
    put(m.text, "Piano 1  \x7E Vonta", 16);
    const char *values[6] = {"100", "L12", " 40", "  0", "+12", " 1"};
    for (int i = 0; i < 6; ++i)
        put(m.values[i], values[i], 3);
    // The text " 1" left a space in this third place, which code 0 now replaces.
    m.values[5][2] = 0; // a custom character
    // Steps of 5 modulo 17 give sixteen different heights, 3, 8, 13, 1 and so on, including both
    // ends, 0 and 16.
    for (int i = 0; i < 16; ++i)
        m.levels[i] = uint8_t((i * 5 + 3) % 17);
    // Each row is five bits wide. In dot mode 0x11 shifted by one is 0x22, which the mask cuts to
    // 0x02; otherwise character c has a full row at height c and a single middle dot in the
    // others.
    for (int c = 0; c < 8; ++c)
        for (int r = 0; r < 8; ++r)
            m.custom[c][r] = uint8_t(dotMode ? ((r + c) % 3 ? 0x11 << (r % 2) : 0x0E) & 0x1F : (r == c ? 0x1F : 0x04));
    return m;
}

// Fills cells 0 to 47, two rows of 24, so a cell's lower neighbour is its index plus 24. The text
// takes the first 17 cells of each row, and digits and test patterns take the rest.
modules::LcdGlyphs sampleLcd()
{
    modules::LcdGlyphs g{};
    const char *lines[2] = {"XG  Grand Piano   ", "001  Pan C  Vol 100"};
    for (int row = 0; row < 2; ++row) {
        for (int k = 0; k < 17 && lines[row][k]; ++k)
            std::memcpy(g.cells[24 * row + k], modules::panel_glyph(uint8_t(lines[row][k])), 8);
    }
    for (int cell : {17, 18, 41, 42, 43})
        std::memcpy(g.cells[cell], modules::panel_glyph(uint8_t('0' + cell % 10)), 8);
    for (int r = 0; r < 8; ++r) {
        for (int cell = 20; cell < 23; ++cell) {
            // Bars that grow from the bottom: cell 20 starts at row 4, cell 21 at row 2 and cell
            // 22 at row 0, giving heights of 4, 6 and 8.
            g.cells[cell][r] = uint8_t(r >= 8 - (cell - 18) * 2 ? 0x1F : 0);
            g.cells[cell + 24][r] = uint8_t(r >= 3 ? 0x15 : 0);
        }
        g.cells[19][r] = uint8_t(r % 2 ? 0x18 : 0x03);
        g.cells[23][r] = 0x0F;
        g.cells[47][r] = uint8_t(r < 4 ? 0x0F : 0x05);
    }
    g.contrast = 4;
    return g;
}

} // namespace

int main(int argc, char **argv)
{
    vonta::cpu_level(); // a refused VONTA_CPU_LEVEL ends the program here
    tools::Options args("panel-png", "usage: panel-png OUTPUT_FOLDER [WIDTH HEIGHT]\n", argc, argv);
    if (args.helpAsked())
        return args.help();
    std::string folder, widthText, heightText;
    // The operands fill the three texts in order, so a height implies a width, and a fourth
    // operand is an error.
    while (args.next())
        if (!args.operand(folder) && !args.operand(widthText) && !args.operand(heightText))
            args.unknown();
    if (folder.empty())
        args.missing("OUTPUT_FOLDER");
    if (!widthText.empty() && heightText.empty())
        args.missing("HEIGHT");
    int width = 741, height = 268;
    if (!heightText.empty()) {
        char *end1 = nullptr, *end2 = nullptr;
        long w = std::strtol(widthText.c_str(), &end1, 10), h = std::strtol(heightText.c_str(), &end2, 10);
        // The end pointers catch trailing characters, as in "12px". Each side is held to the limit
        // before the two are multiplied, so the product is not formed from huge values.
        if (*end1 || *end2 || w < 1 || h < 1 || w > synth::kPanelMaxPixels || h > synth::kPanelMaxPixels ||
            w * h > synth::kPanelMaxPixels)
            args.fail("bad size " + widthText + " " + heightText + " (WIDTH and HEIGHT positive, at most " +
                      std::to_string(synth::kPanelMaxPixels) + " pixels in all)");
        // Also runs after a bad size, but the failed() test below returns before the numbers are
        // used.
        width = int(w);
        height = int(h);
    }
    if (args.failed())
        return args.usageError();

    struct Sample {
        const char *name;
        modules::FrontPanel model;
    };
    const Sample samples[] = {
        {"panel-levels.png", sampleModel(1, 0, 0x00FF6F0F, 0x00C85000)},
        {"panel-dots.png", sampleModel(1, 1, 0x00FF6F0F, 0x00C85000)},
        {"panel-green.png", sampleModel(1, 0, 0x00A8E01E, 0x007EA816)},
        {"panel-inactive.png", sampleModel(0, 0, 0x00FF6F0F, 0x00C85000)},
    };
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made) {
        std::fprintf(stderr, "panel-png: cannot make %s: %s\n", folder.c_str(), made.message().c_str());
        return 1;
    }
    std::vector<uint16_t> pixels(size_t(width) * size_t(height));
    bool ok = true;
    for (const Sample &s : samples) {
        // One buffer serves the samples in turn, so each must be written out before the next is
        // drawn. A failed drawing ends the program, while a failed write only makes the exit
        // status 1.
        if (!synth_render_panel_image(pixels.data(), width, width, height, s.model, 0, height)) {
            std::fprintf(stderr, "panel-png: the panel could not be drawn at %dx%d\n", width, height);
            return 1;
        }
        // writePng() stands left of && so that it still runs after an earlier file has failed.
        ok = writePng(folder + "/" + s.name, pixels.data(), width, height) && ok;
    }
    // The LCD picture has a fixed size of its own; WIDTH and HEIGHT do not affect it.
    std::vector<uint16_t> lcd(size_t(synth::kLcdWidth) * synth::kLcdHeight);
    synth_render_lcd(lcd.data(), synth::kLcdWidth, sampleLcd(), 0, synth::kLcdHeight);
    ok = writePng(folder + "/lcd.png", lcd.data(), synth::kLcdWidth, synth::kLcdHeight) && ok;
    return ok ? 0 : 1;
}
