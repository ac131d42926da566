// The module front: file classification, load messages, the 48 kHz render and MIDI in. Each case
// has a module state of its own and loads it when it needs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "modules/common/panel_charset.h"
#include "modules/mu2000/engine/engine.h"
#include "modules/mu2000/internal.h"
#include "modules/mu2000/output_resampler.h"
#include "modules/mu2000/data/revision_builtin.h"
#include "tests/mu2000/fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

using mu2000_test::kitSet;

struct Mu2000Front : ::testing::Test {
    zez2000::module_state state;
    zez2000::module_state &front() { return state; }
    zez2000::native_engine *loaded();
};

// The engine of the kit, loaded into the case's state.
zez2000::native_engine *Mu2000Front::loaded()
{
    if (!zez2000::mu2000_engine(front())) {
        front().profile = &zez2000::kit::profile();
        zez2000::rom_file_set set = kitSet();
        std::string message;
        EXPECT_TRUE(zez2000::mu2000_load(front(), set, message)) << message;
    }
    return zez2000::mu2000_engine(front());
}

} // namespace

namespace {

// A file of 'size' bytes that is no blank image.
Bytes image(size_t size)
{
    Bytes bytes(size, 0x11);
    bytes[size / 2] = 0x22;
    return bytes;
}

// What the set says of each file: its verdict when offered, as later files and the settling of
// the wave ROMs changed it.
struct Verdicts {
    std::vector<std::pair<std::string, std::string>> lines;

    void offer(zez2000::rom_file_set &set, const char *name, Bytes bytes)
    {
        std::string verdict;
        zez2000::mu2000_classify_rom(set, name, bytes, verdict);
        lines.push_back({name, verdict});
        apply(set);
    }
    void apply(zez2000::rom_file_set &set)
    {
        for (const auto &[name, verdict] : set.changed)
            for (auto &line : lines)
                if (line.first == name)
                    line.second = verdict;
        set.changed.clear();
    }
    std::string of(const std::string &name) const
    {
        for (const auto &line : lines)
            if (line.first == name)
                return line.second;
        return {};
    }
};

} // namespace

TEST_F(Mu2000Front, ClassifiesFilesBySizeAndMarkInAnyCase)
{
    const zez2000::kit::rom_files &k = mu2000_test::kit();
    zez2000::rom_file_set set;
    Verdicts v;
    v.offer(set, "anything.bin", k.program);
    v.offer(set, "second.bin", k.program);
    v.offer(set, "lcd", k.font);
    v.offer(set, "odd", image(1000));
    v.offer(set, "x_ic49_ic53", k.ic49);
    v.offer(set, "y_IC49_Ic53", k.ic53); // ic49 claimed: the next free mark
    v.offer(set, "z_ic49", k.ic49);
    v.offer(set, "MU2000_IC50.BIN", k.ic50);
    // Taken by size, the flash may still give way to one of its name: the wave ROMs wait.
    EXPECT_TRUE(set.roms[2].empty());
    zez2000::mu2000_settle_waves(set);
    v.apply(set);
    EXPECT_EQ(v.of("anything.bin"), "program flash (by size)");
    EXPECT_EQ(v.of("second.bin"), "not used: another file is the program flash");
    EXPECT_EQ(v.of("lcd"), "LCD font (by size)");
    EXPECT_EQ(v.of("odd"), "not used: not the size of an MU2000 ROM (4 KiB font, 4 MiB flash, 8 MiB wave ROM)");
    EXPECT_EQ(v.of("x_ic49_ic53"), "wave ROM ic49 (by size and name)");
    EXPECT_EQ(v.of("y_IC49_Ic53"), "wave ROM ic53 (by size and name)");
    EXPECT_EQ(v.of("z_ic49"), "not used: another file is the wave ROM ic49");
    EXPECT_EQ(v.of("MU2000_IC50.BIN"), "wave ROM ic50 (by size and name)");
    EXPECT_EQ(set.names[2], "x_ic49_ic53");
    EXPECT_EQ(set.names[4], "y_IC49_Ic53");
    EXPECT_TRUE(set.roms[5].empty());
    EXPECT_EQ(zez2000::mu2000_missing_message(set), "mu2000 wave roms missing (ic54)");
}

TEST_F(Mu2000Front, AFileIsJudgedByItsDocumentedNameFirst)
{
    using zez2000::mu2000_classify_rom;
    zez2000::rom_file_set set;
    std::string verdict;
    // A wave ROM cut to 4 MiB, a font file of a flash's size, a flash file of a font's size:
    // refused by their names, never taken as another file by their sizes; one byte is "1 byte".
    Bytes wave = image(4194304), font = image(4194304), flash = image(4096), one(1, 0x11);
    EXPECT_FALSE(mu2000_classify_rom(set, "mu2000_ic49.bin", wave, verdict));
    EXPECT_EQ(verdict, "refused as the wave ROM ic49: 4,194,304 bytes; it must have 8,388,608");
    EXPECT_FALSE(mu2000_classify_rom(set, "HD44780U_B04.BIN", font, verdict));
    EXPECT_EQ(verdict, "refused as the LCD font: 4,194,304 bytes; it must have 4,096");
    EXPECT_FALSE(mu2000_classify_rom(set, "zi2000_vuzud.bin", flash, verdict));
    EXPECT_EQ(verdict, "refused as the program flash: 4,096 bytes; it must have 4,194,304");
    EXPECT_FALSE(mu2000_classify_rom(set, "Zi2000_Vuzud.Bin", one, verdict));
    EXPECT_EQ(verdict, "refused as the program flash: 1 byte; it must have 4,194,304");
    for (int slot = 0; slot < 6; ++slot)
        EXPECT_TRUE(set.roms[slot].empty()) << slot;
    EXPECT_EQ(set.refused[2],
              "MU2000 wave ROM ic49 \"mu2000_ic49.bin\" refused: 4,194,304 bytes; it must have 8,388,608");

    // A file taken by size gives way to the file of the slot's name, which a later file taken by
    // size does not displace.
    const zez2000::kit::rom_files &k = mu2000_test::kit();
    Verdicts v;
    v.offer(set, "backup.bin", k.program);
    EXPECT_EQ(v.of("backup.bin"), "program flash (by size)");
    v.offer(set, "zi2000_vuzud.bin", k.program);
    EXPECT_EQ(v.of("zi2000_vuzud.bin"), "program flash (by name)");
    EXPECT_EQ(v.of("backup.bin"), "not used: \"zi2000_vuzud.bin\" is the program flash by its name");
    EXPECT_EQ(set.names[0], "zi2000_vuzud.bin");
    v.offer(set, "zz.bin", k.program);
    EXPECT_EQ(v.of("zz.bin"), "not used: another file is the program flash");
    EXPECT_TRUE(set.changed.empty());

    // The load names the refused wave ROM.
    zez2000::rom_file_set kit = kitSet();
    kit.roms[2].clear();
    kit.refused[2] = set.refused[2];
    std::string message;
    EXPECT_FALSE(zez2000::mu2000_load(front(), kit, message));
    EXPECT_EQ(message, "mu2000 wave roms missing (ic49): " + set.refused[2]);
}

TEST_F(Mu2000Front, BlankFilesAreRefusedUnderEveryNameAndByTheirSize)
{
    struct {
        const char *name;
        size_t size;
        uint8_t fill;
        const char *verdict;
    } const files[] = {
        {"zi2000_vuzud.bin", 4194304, 0x00, "refused as the program flash: holds only 00h bytes"},
        {"flash.bin", 4194304, 0xFF, "refused as the program flash (by size): holds only FFh bytes"},
        {"hd44780u_b04.bin", 4096, 0xFF, "refused as the LCD font: holds only FFh bytes"},
        {"font.bin", 4096, 0x00, "refused as the LCD font (by size): holds only 00h bytes"},
        {"a_ic49", 8388608, 0x00, "refused as the wave ROM ic49: holds only 00h bytes"},
        {"a_ic50", 8388608, 0xFF, "refused as the wave ROM ic50: holds only FFh bytes"},
        {"a_ic53", 8388608, 0x5A, "refused as the wave ROM ic53: holds only 5Ah bytes"},
        {"a_ic54", 8388608, 0xFF, "refused as the wave ROM ic54: holds only FFh bytes"},
    };
    zez2000::rom_file_set set;
    for (const auto &f : files) {
        Bytes bytes(f.size, f.fill);
        std::string verdict;
        EXPECT_FALSE(zez2000::mu2000_classify_rom(set, f.name, bytes, verdict)) << f.name;
        EXPECT_EQ(verdict, f.verdict);
        EXPECT_EQ(bytes.size(), f.size);
    }
    for (int slot = 0; slot < 6; ++slot)
        EXPECT_TRUE(set.roms[slot].empty()) << slot;
    EXPECT_EQ(zez2000::mu2000_missing_message(set),
              "no mu2000 program rom (zi2000_vuzud.bin): MU2000 program flash \"zi2000_vuzud.bin\" refused: holds only "
              "00h bytes; MU2000 program flash \"flash.bin\" refused: holds only FFh bytes");
}

TEST_F(Mu2000Front, OtherRevisionIsRefusedThenLoad)
{
    // A table that knows another revision refuses the flash (the other load messages:
    // rom_check_test.cpp).
    std::string message, refused;
    const zez2000::revision_profile other{true, 0x12345678, 0x0102};
    front().profile = &other;
    zez2000::rom_file_set otherRevision = kitSet();
    EXPECT_FALSE(zez2000::mu2000_load(front(), otherRevision, message, &refused));
    EXPECT_EQ(message, "MU2000 program flash revision not recognised (zi2000_vuzud.bin: hash DD8B4723, word 5A5A)");
    EXPECT_EQ(refused, "revision hash DD8B4723, word 5A5A not known");
    EXPECT_EQ(zez2000::mu2000_engine(front()), nullptr);

    front().profile = &zez2000::kit::profile();
    zez2000::rom_file_set set = kitSet();
    message.clear();
    ASSERT_TRUE(zez2000::mu2000_load(front(), set, message)) << message;
    EXPECT_EQ(message, ""); // recognised: nothing to say
    ASSERT_NE(zez2000::mu2000_engine(front()), nullptr);
    for (int i = 2; i < 6; ++i)
        EXPECT_TRUE(set.roms[i].empty());
    // A second load keeps the running engine.
    zez2000::native_engine *engine = zez2000::mu2000_engine(front());
    zez2000::rom_file_set again;
    EXPECT_TRUE(zez2000::mu2000_load(front(), again, message));
    EXPECT_EQ(zez2000::mu2000_engine(front()), engine);
}

TEST_F(Mu2000Front, UnknownRevisionIsReadAsTheModelledOne)
{
    // The built-in table knows no revision: a flash that passes the structure check completes
    // it with its own hash and word, and its voices play.
    front().profile = nullptr;
    zez2000::rom_file_set set = kitSet();
    std::string message;
    ASSERT_TRUE(zez2000::mu2000_load(front(), set, message)) << message;
    EXPECT_EQ(message, "MU2000 ready: dumps not verified (flash revision unknown, read as the modelled one)");
    zez2000::native_engine *e = zez2000::mu2000_engine(front());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->revision, 1);
    const uint8_t note[3] = {0x90, 0x45, 0x64};
    zez2000::mu2000_midi_in(front(), note, 3);
    std::vector<int16_t> out(2 * 96);
    int32_t peak = 0;
    for (int i = 0; i < 100; ++i) {
        zez2000::mu2000_render(front(), out.data(), 96);
        for (int16_t v : out)
            peak = std::max<int32_t>(peak, std::abs(v));
    }
    EXPECT_GT(peak, 1000);
}

TEST_F(Mu2000Front, KitPanelDrawsTheSynthPanelCharacters)
{
    // The panel function draws each code from the LCD font: the kit's font holds the synth
    // panel's own characters, so the display reads as its text.
    ASSERT_NE(loaded(), nullptr);
    const uint8_t change[2] = {0xC0, 0x01}; // the second kit voice's name on the play page
    zez2000::mu2000_midi_in(front(), change, 2);
    std::vector<int16_t> out(2 * 96);
    modules::LcdGlyphs glyphs{};
    bool drawn = false;
    for (int i = 0; i < 200; ++i) {
        zez2000::mu2000_render(front(), out.data(), 96);
        drawn = zez2000::mu2000_panel_state(front(), glyphs);
    }
    ASSERT_TRUE(drawn);
    const std::string text = zez2000::mu2000_panel_text(front()); // the two rows joined by " | "
    ASSERT_NE(text.find("SineCode"), std::string::npos) << text;
    int letters = 0;
    for (int cell = 0; cell < 48; ++cell) {
        const char c = text[size_t(cell < 24 ? cell : cell + 3)];
        if (c == ' ')
            continue;
        ++letters;
        const uint8_t *glyph = modules::panel_glyph(uint8_t(c));
        EXPECT_TRUE(std::equal(glyph, glyph + 8, glyphs.cells[cell])) << "cell " << cell << " '" << c << "'";
    }
    EXPECT_GE(letters, 8);
}

TEST_F(Mu2000Front, OutputFramesTakeEngineSamplesAtTheRateRatio)
{
    ASSERT_NE(loaded(), nullptr);
    const uint64_t start = zez2000::mu2000_engine_samples(front());
    std::vector<int16_t> out(2 * 96);
    for (int i = 0; i < 500; ++i)
        zez2000::mu2000_render(front(), out.data(), 96);
    EXPECT_EQ(zez2000::mu2000_engine_samples(front()) - start, 44100u);
    zez2000::mu2000_render(front(), out.data(), 0); // ticks the panel only
    EXPECT_EQ(zez2000::mu2000_engine_samples(front()) - start, 44100u);
}

TEST_F(Mu2000Front, MidiInTakesOnlyWhatTheQueueHolds)
{
    zez2000::native_engine *e = loaded();
    ASSERT_NE(e, nullptr);
    // 6,000 controller messages at once: the queue takes what fits, the rest waits for render.
    Bytes bytes;
    for (int i = 0; i < 6000; ++i) {
        bytes.push_back(0xB0);
        bytes.push_back(0x0B);
        bytes.push_back(uint8_t(i & 0x7F));
    }
    int32_t offset = 0;
    std::vector<int16_t> out(2 * 96);
    int renders = 0;
    while (offset < int32_t(bytes.size()) && renders < 100000) {
        offset += zez2000::mu2000_midi_in(front(), bytes.data() + offset, int32_t(bytes.size()) - offset);
        if (offset < int32_t(bytes.size())) {
            EXPECT_LT(e->event_count, zez2000::kEventCapacity + 1);
            zez2000::mu2000_render(front(), out.data(), 96);
            ++renders;
        }
    }
    EXPECT_EQ(offset, int32_t(bytes.size()));
    EXPECT_GT(renders, 0);
    EXPECT_EQ(e->dropped_events, 0u);
}

TEST_F(Mu2000Front, ResamplerPhasesHaveUnitGain)
{
    zez2000::output_resampler rs;
    for (int j = 0; j < 160; ++j) {
        double sum = 0;
        for (int t = 0; t < 32; ++t)
            sum += rs.coefficients[j][t];
        EXPECT_NEAR(sum, 1.0, 1e-6) << j;
    }
}

TEST_F(Mu2000Front, ResamplerSilenceSkipMatchesTheSum)
{
    zez2000::output_resampler rs;
    uint32_t seed = 7;
    for (int i = 0; i < 400; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float x = i < 100 ? float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 24) : 0.0f;
        rs.push(x, -x);
        rs.phase = int(seed % 160);
        float l, r;
        rs.output(l, r);
        if (rs.silent()) {
            EXPECT_EQ(l, 0.0f) << i;
            EXPECT_EQ(r, 0.0f) << i;
        }
        EXPECT_EQ(rs.silent(), i >= 131);
    }
}
