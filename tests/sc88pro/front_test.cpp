// The module front (loading, MIDI in, 48 kHz render, panel entry) and the engine's render
// loop: control ticks, status frames, panel commands and the output conversion.
#include <gtest/gtest.h>

#include <cstring>

#include "modules/sc88pro/data/rom_map.h"
#include "modules/sc88pro/internal.h"
#include "tests/sc88pro/fixtures.h"

namespace {

gs88::RomFileSet romFileSet(const sc88kit::RomFiles &f)
{
    gs88::RomFileSet set;
    set.roms[0] = f.control;
    set.roms[1] = f.waveA;
    set.roms[2] = f.waveB;
    set.roms[3] = f.waveC;
    return set;
}

TEST(Sc88proFront, WaveRomLetter)
{
    // The mark and its letter in any case; the first mark of the name counts.
    const std::pair<const char *, int> cases[] = {
        {"Sample_ROM_A", 0},      {"dump of Sample_ROM_A.bin", 0}, {"Sample_ROM_B.bin", 1},
        {"Sample_ROM_C", 2},      {"SAMPLE_ROM_C.BIN", 2},         {"sample_rom_a", 0},
        {"Sample_ROM_D", -1},     {"Sample_ROM_", -1},             {"Sample_ROM_x Sample_ROM_A", -1},
        {"sc88pro_valid.bin", -1}, {"Sample_RO", -1}};
    for (auto [name, letter] : cases)
        EXPECT_EQ(sc88pro_wave_rom_letter(name), letter) << name;
}

TEST(Sc88proFront, LoadMessages)
{
    gs88::ModuleState m;
    const sc88kit::RomFiles &f = sc88test::minimalFiles();
    std::string message;
    gs88::RomFileSet set = romFileSet(f);
    set.roms[2].clear();
    EXPECT_FALSE(sc88pro_load(m, set, message));
    EXPECT_EQ(message, "wave ROM B (Sample_ROM_B) is missing or has the wrong size");
    set.roms[0].clear();
    EXPECT_FALSE(sc88pro_load(m, set, message));
    EXPECT_EQ(message, "sc88pro_valid.bin is missing or has the wrong size");
    // A file of the wrong size is refused by its name (the documented one where the set has
    // none) with the size it must have.
    set.roms[0].resize(1000);
    EXPECT_FALSE(sc88pro_load(m, set, message));
    EXPECT_EQ(message, "control ROM \"sc88pro_valid.bin\" refused: 1,000 bytes; it must have 1,048,576");
    EXPECT_EQ(set.problems[0], "1,000 bytes; it must have 1,048,576");
    // A control ROM check fails the load with its own text, naming the file, and leaves no
    // engine.
    set = romFileSet(f);
    set.roms[0][gs88::kTablePointerRecord.address + gs88::kPointerLastToneGroup] = 151;
    set.names[0] = "SC88PRO_VALID.BIN";
    EXPECT_FALSE(sc88pro_load(m, set, message));
    EXPECT_EQ(message, "control ROM \"SC88PRO_VALID.BIN\" refused: control ROM is not the supported SC-88Pro image "
                       "(table descriptors differ)");
    EXPECT_EQ(sc88pro_has_instance(m), 0);
    EXPECT_EQ(sc88pro_polyphony(m), 0);
}

TEST(Sc88proFront, PanelAndRenderBeforeLoad)
{
    gs88::ModuleState m;
    modules::FrontPanel model;
    std::memset(&model, 0x5A, sizeof model);
    EXPECT_FALSE(sc88pro_panel_state(m, model));
    EXPECT_EQ(model.active, 0x5A);
    int16_t out[12];
    std::memset(out, 1, sizeof out);
    sc88pro_render(m, out, 6);
    for (int16_t s : out)
        EXPECT_EQ(s, 0);
    const uint8_t note[3] = {0x90, 60, 100};
    EXPECT_EQ(sc88pro_midi_in(m, note, 3), 3);
}

TEST(Sc88proFront, LoadedMinimalSetRendersSilence)
{
    gs88::ModuleState m;
    gs88::RomFileSet set = romFileSet(sc88test::minimalFiles());
    std::string message = "untouched";
    ASSERT_TRUE(sc88pro_load(m, set, message));
    EXPECT_EQ(message, "untouched");
    for (const auto &v : set.roms)
        EXPECT_TRUE(v.empty());
    EXPECT_EQ(sc88pro_has_instance(m), 1);
    EXPECT_EQ(sc88pro_polyphony(m), 64);
    EXPECT_EQ(sc88pro_voice_count(m), 0);
    // 100 frames: 67 samples at 32 kHz, the last one opening a group of three frames; the next
    // 2 frames close it, one more sample for the last of them.
    std::vector<int16_t> out(200, 7);
    const uint64_t before = sc88pro_engine(m)->totalSamples();
    sc88pro_render(m, out.data(), 100);
    EXPECT_EQ(sc88pro_engine(m)->totalSamples() - before, 67u);
    EXPECT_EQ(out, std::vector<int16_t>(200, 0));
    std::vector<int16_t> two(4, 7);
    sc88pro_render(m, two.data(), 2);
    EXPECT_EQ(two, std::vector<int16_t>(4, 0));
    EXPECT_EQ(sc88pro_engine(m)->totalSamples() - before, 68u);
    modules::FrontPanel model{};
    EXPECT_TRUE(sc88pro_panel_state(m, model));
    EXPECT_EQ(model.dot_mode, 1);
}

TEST(Sc88proFront, MalformedMidiIsIgnored)
{
    gs88::ModuleState m;
    gs88::RomFileSet set = romFileSet(sc88test::audibleFiles());
    std::string message;
    ASSERT_TRUE(sc88pro_load(m, set, message));
    const uint8_t shortNote[2] = {0x90, 69};
    const uint8_t unterminated[11] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x01, 0x40, 0x00};
    const uint8_t tiny[2] = {0xF0, 0xF7};
    sc88pro_midi_in(m, shortNote, 2);
    sc88pro_midi_in(m, unterminated, 11);
    sc88pro_midi_in(m, tiny, 2);
    std::vector<int16_t> out(2 * 960);
    sc88pro_render(m, out.data(), 960);
    EXPECT_EQ(sc88pro_voice_count(m), 0);
    const uint8_t on[3] = {0x90, 69, 100}, zero[3] = {0x90, 69, 0};
    sc88pro_midi_in(m, on, 3);
    sc88pro_render(m, out.data(), 960);
    EXPECT_EQ(sc88pro_voice_count(m), 1);
    sc88pro_midi_in(m, zero, 3); // velocity 0 is a note off
    EXPECT_EQ(sc88pro_engine(m)->layer().notes[sc88pro_engine(m)->layer().partials[63].note].keyHeld, 0);
}

TEST(Sc88proFront, AFailureAfterLoadingLeavesSilenceAndItsMessage)
{
    gs88::ModuleState m;
    sc88kit::RomFiles f = sc88test::audibleFiles();
    f.control[sc88kit::kSineTone + gs88::kTonePanKeyCurve] = 0x12; // outside the pan key curve family
    gs88::RomFileSet set = romFileSet(f);
    std::string message;
    ASSERT_TRUE(sc88pro_load(m, set, message)); // nothing reads the curve while loading
    EXPECT_STREQ(sc88pro_status(m), "");
    const uint8_t on[3] = {0x90, 69, 100};
    EXPECT_EQ(sc88pro_midi_in(m, on, 3), 3);
    EXPECT_STREQ(sc88pro_status(m), "curve pointer outside its curve family");
    std::vector<int16_t> out(2 * 960, 5);
    sc88pro_render(m, out.data(), 960);
    EXPECT_EQ(out, std::vector<int16_t>(2 * 960, 0));
    // A fresh load brings the module back.
    gs88::RomFileSet good = romFileSet(sc88test::audibleFiles());
    ASSERT_TRUE(sc88pro_load(m, good, message));
    EXPECT_STREQ(sc88pro_status(m), "");
}

TEST(Sc88proEngine, DataSetBuilder)
{
    uint8_t out[16];
    const uint8_t data[1] = {0x00};
    const int n = gs88::buildDataSet(0x40007F, 0x10, data, 1, out, sizeof out);
    const std::vector<uint8_t> reset = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
    EXPECT_EQ(std::vector<uint8_t>(out, out + n), reset);
    EXPECT_EQ(gs88::buildDataSet(0x40007F, 0x10, data, 1, out, 10), 0); // does not fit
}

TEST(Sc88proEngine, TicksAndStatusFrames)
{
    auto e = sc88test::audibleEngine();
    const uint16_t ticks = e->controlTicks();
    const uint64_t frames = e->statusFrames();
    // Odd call sizes: a tick still falls on every 256th sample.
    int rendered = 0;
    for (int n : {1, 7, 100, 255, 3, 1}) {
        sc88test::render(*e, n);
        rendered += n;
    }
    EXPECT_EQ(e->controlTicks() - ticks, rendered / 256);
    sc88test::render(*e, 768 * 10 - rendered);
    EXPECT_EQ(e->statusFrames() - frames, 10u);
    EXPECT_EQ(e->controlTicks() - ticks, 30);
}

TEST(Sc88proEngine, OutputConversion)
{
    auto e = sc88test::audibleEngine();
    // Silence settles at the output offset 32, which the conversion clears to 0.
    std::vector<float> l = sc88test::render(*e, 64);
    EXPECT_EQ(l[63], 0.0f);
    EXPECT_EQ(float(8388607 & ~0x3F) / 8388608.0f, 8388544.0f / 8388608.0f);
}

TEST(Sc88proEngine, PanelCommands)
{
    auto e = sc88test::audibleEngine();
    e->setToneMapOverride(7);
    EXPECT_EQ(e->toneMapOverride(), 0);
    e->setToneMapOverride(2);
    EXPECT_EQ(e->toneMapOverride(), 2);
    // Muting a part silences it at once; note-ons to it are ignored.
    e->handleNoteOn(0, 69, 100, 0);
    sc88test::render(*e, 512);
    EXPECT_EQ(e->layer().activeVoiceCount(), 1);
    e->setPartMuteMask(1u << 1); // part 1 of block A listens on channel 1
    EXPECT_EQ(e->layer().partials[63].state, 3); // damping at once
    sc88test::render(*e, 256);
    EXPECT_EQ(e->layer().activeVoiceCount(), 0);
    e->handleNoteOn(0, 70, 100, 0);
    sc88test::render(*e, 256);
    EXPECT_EQ(e->layer().activeVoiceCount(), 0);
    e->setPartMuteMask(0);
    sc88test::render(*e, 256);
    EXPECT_EQ(e->layer().activeVoiceCount(), 0);
}

} // namespace
