// The SoundFont 2 structure reader: the chunk walk, its bounds and its messages; key zones.
#include <gtest/gtest.h>

#include "modules/sc55/soundfont/soundfont.h"
#include "tests/sc55/soundfont/sf2_builder.h"

using namespace sc55;
using namespace sc55_test;

namespace {

sf2_builder one_preset()
{
    sf2_builder b;
    sf_sample_def s;
    s.data = sine_values(100, 25, 8000);
    s.loop_start = 20;
    s.loop_end = 80;
    b.samples.push_back(s);
    b.add_preset(0, 0, {{key_range(0, 127), 0}}, {{GEN_SAMPLE_MODES, 1}});
    return b;
}

// Reads the file; the message, or "" on success.
std::string read(memory_file &f, parsed_soundfont &sf)
{
    const char *m = read_soundfont(sf, &f, &memory_file::read);
    return m ? m : "";
}

std::string read(const bytes &data)
{
    memory_file f{data};
    parsed_soundfont sf;
    return read(f, sf);
}

} // namespace

TEST(Sc55SoundFontReader, ReadsTheListsOfAFile)
{
    sf2_builder b = one_preset();
    b.add_preset(128, 5, {{key_range(30, 40), 0}});
    memory_file f{b.build()};
    parsed_soundfont sf;
    ASSERT_EQ(read(f, sf), "");
    ASSERT_EQ(sf.presets.size(), 2u);
    EXPECT_EQ(sf.presets[1].bank, 128);
    EXPECT_EQ(sf.presets[1].preset, 5);
    EXPECT_EQ(sf.presets[1].first_bag, 1u);
    EXPECT_EQ(sf.presets[1].end_bag, 2u);
    EXPECT_EQ(sf.preset_bags.size(), 3u); // terminal included
    EXPECT_EQ(sf.instrument_first_bags.size(), 3u);
    ASSERT_EQ(sf.samples.size(), 1u);
    EXPECT_EQ(sf.samples[0].loop_start, 20u);
    EXPECT_EQ(sf.samples[0].end, 100u);
    EXPECT_EQ(sf.sample_count, 146u);
    // The sample data: its first value is where the reader says it is.
    uint8_t first[4];
    ASSERT_TRUE(readSoundfontBytes(sf, sf.sample_position + 2, first, 4));
    EXPECT_EQ(int16_t(first[0] | first[1] << 8), b.samples[0].data[1]);
    free_parsed_soundfont(sf);
    EXPECT_TRUE(sf.presets.empty());
    free_parsed_soundfont(sf); // again on an empty record
}

TEST(Sc55SoundFontReader, ChunkWalkAndMessages)
{
    sf2_builder b = one_preset();
    const bytes info = list("INFO", {chunk("ifil", {2, 0, 1, 0})});
    sf2_builder other = one_preset();
    other.presets[0].preset = 7;
    sf2_builder terminal_only = one_preset();
    terminal_only.presets.clear();
    std::vector<bytes> bad_pgen = b.pdta_chunks();
    bad_pgen[3] = chunk("pgen", bytes(10, 0));
    bytes overrun = list("sdta", {chunk("smpl", b.smpl())});
    overrun[4] = uint8_t(overrun[4] - 8); // the list ends before its sample chunk does

    struct Case {
        const char *what;
        bytes file;
        std::string message;
    } cases[] = {
        {"complete", b.build(), ""},
        {"odd chunk and its pad byte", riff({chunk("junk", {1, 2, 3}), b.sdta(), b.pdta()}), ""},
        {"chunks past the RIFF size are ignored",
         riff({b.sdta(), b.pdta(), list("pdta", {chunk("phdr", bytes(3, 0))})}, -int64_t(list("pdta", {chunk("phdr", bytes(3, 0))}).size())),
         ""},
        {"a pdta past the RIFF size is not read", riff({b.sdta(), b.pdta()}, -int64_t(b.pdta().size())),
         "SoundFont preset data is damaged"},
        {"not RIFF", bytes{'R', 'I', 'F', 'X', 4, 0, 0, 0, 's', 'f', 'b', 'k'}, "not a SoundFont 2 file"},
        {"not sfbk", bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 's', 'f', 'b', 'X'}, "not a SoundFont 2 file"},
        {"shorter than a header", bytes{'R', 'I', 'F', 'F'}, "not a SoundFont 2 file"},
        {"neither samples nor presets", riff({info}), "SoundFont has no sample data"},
        {"an empty smpl", riff({list("sdta", {chunk("smpl", {})}), b.pdta()}), "SoundFont has no sample data"},
        {"samples but no presets", riff({info, b.sdta()}), "SoundFont preset data is damaged"},
        {"only the terminal preset", terminal_only.build(), "SoundFont preset data is damaged"},
        {"pgen not whole records", riff({b.sdta(), list("pdta", bad_pgen)}), "SoundFont preset data is damaged"},
        {"pdta under 4 bytes", riff({b.sdta(), bytes{'L', 'I', 'S', 'T', 2, 0, 0, 0, 'p', 'd', 't', 'a'}}), "SoundFont preset data too large"},
        {"a sample chunk overrunning its list", riff({overrun, b.pdta()}), "SoundFont preset data is damaged"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(read(c.file), c.message) << c.what;

    // Two pdta lists: the later one counts.
    memory_file f{riff({b.sdta(), b.pdta(), other.pdta()})};
    parsed_soundfont sf;
    ASSERT_EQ(read(f, sf), "");
    ASSERT_EQ(sf.presets.size(), 1u);
    EXPECT_EQ(sf.presets[0].preset, 7);
}

TEST(Sc55SoundFontReader, CutFilesAndPositionsTheReaderCannotName)
{
    const bytes whole = one_preset().build();
    // Cut anywhere after the header: the walk meets a chunk it cannot read.
    for (size_t cut : {size_t(13), size_t(40), whole.size() / 2, whole.size() - 1}) {
        bytes part(whole.begin(), whole.begin() + std::ptrdiff_t(cut));
        EXPECT_EQ(read(part), "SoundFont cut short") << cut;
    }
    // A preset list declared at 64 MiB + 1: refused before anything is read or allocated.
    bytes huge = riff({one_preset().sdta()});
    bytes head{'L', 'I', 'S', 'T'};
    put32(head, 0x4000001);
    append(head, {'p', 'd', 't', 'a'});
    append(huge, head);
    uint32_t declared = uint32_t(huge.size() - 8 + 0x4000001 - 4);
    std::memcpy(huge.data() + 4, &declared, 4);
    memory_file f{huge};
    parsed_soundfont sf;
    EXPECT_EQ(read(f, sf), "SoundFont preset data too large");
    EXPECT_LT(f.largest_read, 64);
    // A 64 MiB list the file does not hold: one byte is tried, no buffer is made.
    declared = uint32_t(huge.size() - 8 + 0x4000000 - 4);
    std::memcpy(huge.data() + 4, &declared, 4);
    uint32_t size = 0x4000000;
    std::memcpy(huge.data() + huge.size() - 8, &size, 4);
    memory_file g{huge};
    EXPECT_EQ(read(g, sf), "SoundFont cut short");
    EXPECT_LT(g.largest_read, 64);

    // Positions past the declared end, or past what a 32-bit offset names, never reach the reader.
    memory_file h{whole};
    parsed_soundfont p;
    p.file = &h;
    p.read = &memory_file::read;
    p.file_end = uint64_t(1) << 40;
    uint8_t byte;
    EXPECT_FALSE(readSoundfontBytes(p, uint64_t(1) << 32, &byte, 1));
    EXPECT_FALSE(readSoundfontBytes(p, 0x80000000u, &byte, 1));
    EXPECT_EQ(h.reads, 0);
    p.file_end = 100;
    EXPECT_FALSE(readSoundfontBytes(p, 99, &byte, 2));
    EXPECT_EQ(h.reads, 0);
    EXPECT_TRUE(readSoundfontBytes(p, 99, &byte, 1));
}

TEST(Sc55SoundFontZones, GeneratorsOfPresetAndInstrument)
{
    sf2_builder b;
    sf_sample_def s;
    s.data = sine_values(300, 30, 10000);
    s.loop_start = 100;
    s.loop_end = 200;
    s.root = 64;
    s.correction = -7;
    b.samples.push_back(s);
    sf_sample_def rom = s;
    rom.type = 0x8001; // a ROM sample
    b.samples.push_back(rom);
    // Instrument 0: a global zone (tuning, loop mode), a zone whose start falls below 0, a
    // zone for keys 0-59, a ROM-sample zone for 120-127 and a zone for 60-127 with its start
    // moved by 10.
    b.instruments.push_back({
        sf_zone{{{GEN_FINE_TUNE, 5}, {GEN_SAMPLE_MODES, 1}}},
        sf_zone{{key_range(0, 127), {GEN_START_COARSE, uint16_t(-1)}, {GEN_SAMPLE, 0}}},
        sf_zone{{key_range(0, 59), {GEN_SCALE_TUNING, 5000}, {GEN_SAMPLE, 0}}},
        sf_zone{{key_range(120, 127), {GEN_SAMPLE, 1}}},
        sf_zone{{key_range(60, 127), {GEN_START, 10}, {GEN_ROOT_KEY, 70}, {GEN_KEY_NUMBER, 50}, {GEN_SAMPLE, 0}}},
    });
    // Preset 3: a global zone (attenuation, coarse tune) and one zone over keys 0-125 at
    // velocities 0-90.
    b.presets.push_back({3, 0,
                         {sf_zone{{{GEN_ATTENUATION, 100}, {GEN_COARSE_TUNE, 2}}},
                          sf_zone{{key_range(0, 125), {GEN_VEL_RANGE, 0 | 90 << 8}, {GEN_INSTRUMENT, 0}}}}});
    memory_file f{b.build()};
    parsed_soundfont sf;
    ASSERT_EQ(read(f, sf), "");

    key_zone z;
    evaluate_key_zone(sf, z, 0, 3, 40, 100);
    EXPECT_FALSE(z.found) << "velocity 100 is outside 0-90";
    evaluate_key_zone(sf, z, 0, 4, 40, 80);
    EXPECT_FALSE(z.found) << "no such preset";

    evaluate_key_zone(sf, z, 0, 3, 40, 80);
    ASSERT_TRUE(z.found);
    EXPECT_EQ(z.start, 0);
    EXPECT_EQ(z.end, 300);
    EXPECT_TRUE(z.looping);
    EXPECT_EQ(z.loop_start, 100);
    EXPECT_EQ(z.loop_end, 200);
    EXPECT_EQ(z.root_key, 64);
    EXPECT_EQ(z.tuning, 2 * 100 + 5 - 7); // preset coarse tune, instrument fine tune, correction
    EXPECT_EQ(z.scale_tuning, 1200);      // clamped
    EXPECT_EQ(z.attenuation, 100);
    EXPECT_EQ(z.key_override, 255);
    EXPECT_EQ(z.rate, 32000u);

    evaluate_key_zone(sf, z, 0, 3, 70, 80);
    ASSERT_TRUE(z.found);
    EXPECT_EQ(z.start, 10);
    EXPECT_EQ(z.root_key, 70);
    EXPECT_EQ(z.key_override, 50);
    EXPECT_EQ(z.scale_tuning, 100);

    // Key 122 passes over the ROM sample's zone; key 126 lies outside the preset's zone.
    evaluate_key_zone(sf, z, 0, 3, 122, 80);
    EXPECT_TRUE(z.found);
    EXPECT_EQ(z.start, 10);
    evaluate_key_zone(sf, z, 0, 3, 126, 80);
    EXPECT_FALSE(z.found);
}
