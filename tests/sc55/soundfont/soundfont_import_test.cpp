// SoundFont wave placement and the GS preset import over the kit's native sound data.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

#include "modules/sc55/data/converter.h"
#include "modules/sc55/data/sound_data.h"
#include "modules/sc55/soundfont/soundfont.h"
#include "modules/sc55/testkit/kit.h"
#include "modules/sc55/voicegen/voice_generator.h"
#include "tests/sc55/soundfont/sf2_builder.h"

using namespace sc55;
using namespace sc55_test;
namespace testkit = sc55::testkit;
namespace kit = sc55::testkit::kit;

namespace {

// The recognition state these tests load with, as a module instance holds one.
sc55::recognition_state &rs()
{
    static sc55::recognition_state state;
    return state;
}

// Values a voice would read from 'count' stored deltas at 'at', playing on past the end
// 'extra' times from the loop offset.
std::vector<int64_t> play(const std::vector<int32_t> &bank, const Placement &p, int extra)
{
    const uint32_t at = p.address & 0xFFFFF, end = p.end_offset, loop = end - p.loop_length;
    std::vector<int64_t> out;
    int64_t sum = 0;
    for (uint32_t i = 0; i <= end; ++i)
        out.push_back(sum += bank[at + i]);
    for (int k = 0; k < extra; ++k)
        for (uint32_t i = loop; i <= end; ++i)
            out.push_back(sum += bank[at + i]);
    return out;
}

struct import_fixture {
    std::vector<uint8_t> native;
    std::unique_ptr<native_sound_data> data;
    std::vector<uint16_t> presets = std::vector<uint16_t>(16384, 0xFFFF);
    std::vector<uint8_t> rhythm = std::vector<uint8_t>(16552, 0);
    const uint8_t *waves[3];
    size_t sizes[3];

    import_fixture()
    {
        testkit::use_kit_profile(rs());
        native = convert_rom_set(rs(), testkit::kit_rom(0), testkit::kit_rom(1));
        EXPECT_TRUE(read_sc55md(data, native.data(), native.size()));
        std::fill(rhythm.begin(), rhythm.begin() + 128, 0xFF);
        for (int set = 0; set < 14; ++set)
            std::fill_n(rhythm.begin() + 128 + 1164 * set, 256, 0xFF);
        for (int k = 0; k < 3; ++k) {
            waves[k] = testkit::kit_wave_image(k).data();
            sizes[k] = testkit::kit_wave_image(k).size();
        }
    }
    uint16_t group_of(const native_sound_data &d, int instrument, int partial) const
    {
        return be16(d.instrument(uint32_t(instrument))->partial[partial] + partial_byte::kGroupId);
    }
    // Drum set 'set' of the rhythm block: key -> instrument and play note.
    void drum(int set, int key, uint16_t instrument, uint8_t note)
    {
        uint8_t *s = rhythm.data() + 128 + 1164 * set;
        s[2 * key] = uint8_t(instrument >> 8);
        s[2 * key + 1] = uint8_t(instrument);
        s[384 + key] = note;
    }

    struct outcome {
        import_result result;
        std::string message;
        std::unique_ptr<native_sound_data> data;
    };
    outcome run(memory_file &file, const std::vector<uint8_t> *image = nullptr, uint32_t limit = 32)
    {
        outcome o;
        parsed_soundfont sf;
        const char *m = read_soundfont(sf, &file, &memory_file::read);
        EXPECT_EQ(m, nullptr) << m;
        const char *message = nullptr;
        const std::vector<uint8_t> &use = image ? *image : native;
        import_soundfont(o.result, use.data(), use.size(), presets.data(), rhythm.data(), waves, sizes, sf, message,
                         limit);
        o.message = message ? message : "";
        if (o.result.success) {
            EXPECT_TRUE(read_sc55md(o.data, o.result.sound_data.data(), o.result.sound_data.size()));
        }
        return o;
    }
};

sf_sample_def looped_sine(double period, uint8_t root)
{
    sf_sample_def s;
    s.data = sine_values(400, period, 9000);
    s.loop_start = 100;
    s.loop_end = 300;
    s.root = root;
    return s;
}

} // namespace

TEST(Sc55SoundFontPlacement, WaveDataLoopsAndBanks)
{
    WaveBankList list;
    list.limit = 2;
    // A one-shot sample of 10 values: a 32-value fade and a four-zero loop.
    std::vector<int32_t> ten{100, -200, 300, 400, 500, 600, 700, 800, 900, 1000};
    Placement a = append_wave_data(list, ten, 0, false);
    ASSERT_TRUE(a.placed);
    EXPECT_EQ(a.address, kSfSampleBase);
    EXPECT_EQ(a.end_offset, 45u);
    EXPECT_EQ(a.loop_length, 3u);
    std::vector<int64_t> v = play(list.banks[0], a, 2);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(v[size_t(i)], ten[size_t(i)]);
    for (int i = 1; i <= 32; ++i)
        EXPECT_EQ(v[size_t(9 + i)], (32 - i) * 1000 / 32);
    for (size_t i = 42; i < v.size(); ++i)
        EXPECT_EQ(v[i], 0);

    // A loop from the first value gains one leading value; the seam lands on the loop start.
    Placement b = append_wave_data(list, {5, 7, 9, 11}, 0, true);
    EXPECT_EQ(b.address, kSfSampleBase + 46);
    EXPECT_EQ(b.end_offset, 4u);
    EXPECT_EQ(b.loop_length, 3u);
    EXPECT_EQ(play(list.banks[0], b, 2), (std::vector<int64_t>{11, 5, 7, 9, 11, 5, 7, 9, 11, 5, 7, 9, 11}));

    // A loop in the middle: the step from the end back to the loop start is spread over the
    // 64 values before it on the first pass, so both passes meet the loop start alike.
    std::vector<int32_t> ramp(200);
    for (int i = 0; i < 200; ++i)
        ramp[size_t(i)] = 37 * i;
    Placement c = append_wave_data(list, ramp, 100, true);
    std::vector<int64_t> r = play(list.banks[0], c, 1);
    for (int i = 0; i < 36; ++i)
        EXPECT_EQ(r[size_t(i)], ramp[size_t(i)]);
    EXPECT_EQ(r[99], ramp[199]);
    EXPECT_EQ(r[100], ramp[100]);
    EXPECT_EQ(r[200], ramp[100]);
    for (int i = 37; i < 100; ++i)
        EXPECT_GE(r[size_t(i)], r[size_t(i) - 1]); // the spread keeps the ramp rising

    // Banks: what does not fit the rest of a bank starts another; past the limit nothing.
    std::vector<int32_t> big(600000, 1);
    Placement d = append_wave_data(list, big, 10, true);
    EXPECT_EQ(d.address, kSfSampleBase + 46 + 5 + 200);
    Placement e = append_wave_data(list, big, 10, true);
    EXPECT_EQ(e.address, kSfSampleBase + kSfBankValues);
    EXPECT_EQ(list.banks.size(), 2u);
    Placement f = append_wave_data(list, big, 10, true);
    EXPECT_FALSE(f.placed);
    EXPECT_FALSE(append_wave_data(list, std::vector<int32_t>(kSfBankValues + 1), 0, true).placed);
}

TEST(Sc55SoundFontPlacement, LevelsAndReads)
{
    sf2_builder b;
    sf_sample_def s;
    s.data = sine_values(1000, 50, 8000);
    b.samples.push_back(s);
    b.add_preset(0, 0, {{key_range(0, 127), 0}});
    memory_file file{b.build()};
    parsed_soundfont sf;
    ASSERT_EQ(read_soundfont(sf, &file, &memory_file::read), nullptr);
    const double rms = 8000 / std::sqrt(2.0);
    double in_peak = 0;
    for (int16_t v : s.data)
        in_peak = std::max(in_peak, std::fabs(double(v)));

    struct Case {
        int attenuation;
        double reference, scale;
    } cases[] = {
        {0, 0, 8},                      // no reference: 8 x 10^(-cB/200)
        {200, 0, 0.8},
        {0, rms * 2, 2},                // the reference's level
        {0, rms * 100, 262136.0 / in_peak}, // capped by the peak
    };
    for (const Case &c : cases) {
        PlacementContext context;
        context.sf = &sf;
        key_zone z{};
        z.start = 0;
        z.end = 1000;
        z.attenuation = int16_t(c.attenuation);
        Placement p;
        ASSERT_TRUE(place_soundfont_sample(context, z, c.reference, p));
        ASSERT_TRUE(p.placed);
        std::vector<int64_t> v = play(context.banks.banks[0], p, 0);
        double peak = 0;
        for (int i = 0; i < 1000; ++i)
            peak = std::max(peak, std::fabs(double(v[size_t(i)])));
        EXPECT_NEAR(peak, std::round(in_peak * c.scale), 1.0) << c.attenuation << " " << c.reference;
        EXPECT_NEAR(p.level, rms * c.scale, rms * c.scale * 0.01);
        // The same span again comes from the cache.
        int reads = file.reads;
        Placement again;
        ASSERT_TRUE(place_soundfont_sample(context, z, c.reference, again));
        EXPECT_EQ(again.address, p.address);
        EXPECT_EQ(file.reads, reads);
        EXPECT_EQ(context.placed_samples, 1u);
    }

    // A span longer than a bank is refused before it is read; a refused read is a failure.
    parsed_soundfont wide = sf;
    wide.sample_count = 3u << 20;
    PlacementContext context;
    context.sf = &wide;
    key_zone z{};
    z.start = 0;
    z.end = int32_t(kSfBankValues);
    int reads = file.reads;
    Placement p;
    EXPECT_TRUE(place_soundfont_sample(context, z, 0, p));
    EXPECT_FALSE(p.placed);
    EXPECT_EQ(file.reads, reads);
    z.end = 2000;
    EXPECT_FALSE(place_soundfont_sample(context, z, 0, p));
    EXPECT_TRUE(context.read_failed);
}

TEST(Sc55SoundFontPlacement, RomLevelsDecodeAsTheWaveBank)
{
    import_fixture f;
    RomLevelCache cache;
    const sample_bank &bank = f.data->bank;
    int measured = 0;
    for (const sample_record &s : bank.samples) {
        const uint8_t *b = s.bytes;
        uint32_t A = uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
        uint32_t E = A + (uint32_t(b[6]) << 8 | b[7]) + (uint32_t(b[16] & 15) << 16);
        uint32_t B = E - (uint32_t(b[8]) << 8 | b[9]) - (uint32_t(b[16] >> 4) << 16);
        uint32_t rom = (B >> 21) & 7;
        if (rom > 2 || measured > 20)
            continue;
        wave_bank w = waveBankFromRom(f.waves[rom], f.sizes[rom]);
        A &= 0xFFFFF, B &= 0xFFFFF, E &= 0xFFFFF;
        std::vector<int64_t> v;
        int64_t sum = 0;
        for (uint32_t i = A; i <= E; ++i)
            v.push_back(sum += w[i]);
        double total = 0;
        bool one_shot = (b[10] >> 1) & 1;
        size_t n = one_shot ? std::min<size_t>(v.size(), 4096) : 4096;
        for (size_t k = 0, i = 0; k < n; ++k) {
            total += double(v[i]) * double(v[i]);
            if (++i >= v.size())
                i = B - A;
        }
        EXPECT_DOUBLE_EQ(measure_rom_sample(cache, s, f.waves, f.sizes), std::sqrt(total / double(n))) << s.id;
        ++measured;
    }
    EXPECT_GT(measured, 0);
}

TEST(Sc55SoundFontImport, PresetsFallbacksAndNewGroups)
{
    import_fixture f;
    f.presets[0] = kit::kSine;
    f.presets[1] = kit::kSine;              // a second use: imported once
    f.presets[128 + 3] = kit::kSinePair;    // bank 1 program 3: through bank 0 preset 3
    f.presets[5 * 128 + 9] = kit::kVibrato; // bank 5 program 9: no preset 9 anywhere
    f.rhythm[0] = 0;                        // program 0 and 40 play drum sets 0 and 1
    f.rhythm[40] = 1;
    f.drum(0, 36, kit::kDrumKick, 36);
    f.drum(0, 42, kit::kDrumHat, 0x80 | 42); // bit 7: not listed
    f.drum(1, 38, kit::kOneShot, 50);

    sf2_builder b;
    b.samples.push_back(looped_sine(100, 60));
    b.samples.push_back(looped_sine(50, 72));
    b.samples.push_back(looped_sine(80, 36));
    b.add_preset(0, 0, {{key_range(0, 127), 0}}, {{GEN_SAMPLE_MODES, 1}});
    b.add_preset(0, 3, {{key_range(0, 127), 1}}, {{GEN_SAMPLE_MODES, 1}});
    b.add_preset(128, 0, {{key_range(0, 127), 2}}); // the one kit serves every set
    memory_file file{b.build()};
    import_fixture::outcome o = f.run(file);
    ASSERT_TRUE(o.result.success) << o.message;
    EXPECT_EQ(o.result.status.imported, 4u); // sine, kick, one-shot, sine pair
    EXPECT_EQ(o.result.status.left_on_rom, 1u);
    EXPECT_EQ(o.result.status.not_fitting, 0u);
    EXPECT_EQ(o.result.status.placed_samples, 3u);
    EXPECT_EQ(o.result.wave_banks.size(), 1u);

    const native_sound_data &old = *f.data, &now = *o.data;
    const uint16_t old_max = old.bank.groups.back().id;
    for (int instrument : {kit::kSine, kit::kDrumKick, kit::kOneShot})
        EXPECT_GT(f.group_of(now, instrument, 0), old_max) << instrument;
    for (int instrument : {kit::kDrumHat, kit::kVibrato})
        EXPECT_EQ(f.group_of(now, instrument, 0), f.group_of(old, instrument, 0)) << instrument;
    // Both partials of the pair get groups of their own, playing the bank 0 preset 3 sample.
    uint16_t g0 = f.group_of(now, kit::kSinePair, 0), g1 = f.group_of(now, kit::kSinePair, 1);
    EXPECT_GT(g0, old_max);
    EXPECT_GT(g1, old_max);
    EXPECT_NE(g0, g1);
    const sample_record *pair = findSample(now.bank, *find_group_sample(now.bank, g0, 60));
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->bytes[11], 72); // root key of sample 1

    // The sine's new sample: a looping SoundFont address with the pitch of root 60 at 32 kHz.
    const sample_record *s = findSample(now.bank, *find_group_sample(now.bank, f.group_of(now, kit::kSine, 0), 60));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->bytes[17], 0x01); // address bits 24-31
    EXPECT_EQ(s->bytes[11], 60);
    EXPECT_EQ(be16(s->bytes + 12), 1024);
    EXPECT_EQ(s->bytes[10] & 2, 0); // loops
    EXPECT_EQ(s->bytes[14], 0x04);
    uint32_t end = uint32_t(s->bytes[16] & 15) << 16 | be16(s->bytes + 6);
    uint32_t loop = uint32_t(s->bytes[16] >> 4) << 16 | be16(s->bytes + 8);
    EXPECT_EQ(end, 299u);      // values 0-299 of the sample
    EXPECT_EQ(loop, 199u);     // back to value 100
    // The imported SC55MD keeps the old bank's groups and samples.
    for (const group_record &g : old.bank.groups)
        EXPECT_TRUE(find_group_sample(now.bank, g.id, 60)) << g.id;
}

TEST(Sc55SoundFontImport, KeyZonesBecomeAtMostSixteenRanges)
{
    import_fixture f;
    f.presets[0] = kit::kSine;
    f.presets[1] = kit::kVibrato;
    sf2_builder b;
    b.samples.push_back(looped_sine(100, 60));
    b.samples.push_back(looped_sine(60, 60));
    // Program 0: 40 zones (root keys 20-59 over three keys each, the last one up to 127).
    std::vector<sf_zone> zones;
    for (int z = 0; z < 40; ++z) {
        int lo = 3 * z, hi = z == 39 ? 127 : 3 * z + 2;
        zones.push_back(sf_zone{{key_range(lo, hi), {GEN_ROOT_KEY, uint16_t(20 + z)}, {GEN_SAMPLE, 0}}});
    }
    b.instruments.push_back(zones);
    b.presets.push_back({0, 0, {sf_zone{{{GEN_INSTRUMENT, 0}}}}});
    // Program 1: keys 40-60 on sample 0, 61-80 on sample 1, nothing else.
    b.add_preset(0, 1, {{key_range(40, 60), 0}, {key_range(61, 80), 1}});
    memory_file file{b.build()};
    import_fixture::outcome o = f.run(file);
    ASSERT_TRUE(o.result.success) << o.message;

    const group_record *g = nullptr;
    for (const group_record &r : o.data->bank.groups)
        if (r.id == f.group_of(*o.data, kit::kSine, 0))
            g = &r;
    ASSERT_NE(g, nullptr);
    std::set<uint16_t> references;
    for (int z = 0; z < 16; ++z) {
        references.insert(g->reference(z));
        if (z) {
            EXPECT_GT(g->upperKey(z), g->upperKey(z - 1));
        }
    }
    EXPECT_EQ(g->upperKey(15), 127);
    EXPECT_EQ(references.size(), 16u);
    // Each range plays one of its own zones: the root key of a range covering key k is
    // one of the zones' roots 20 + k / 3.
    int lo = 0;
    for (int z = 0; z < 16; ++z) {
        const sample_record *s = findSample(o.data->bank, g->reference(z));
        ASSERT_NE(s, nullptr);
        int root = s->bytes[11], hi = g->upperKey(z);
        EXPECT_GE(root, 20 + lo / 3) << z;
        EXPECT_LE(root, 20 + std::min(hi / 3, 39)) << z;
        lo = hi + 1;
    }

    // Keys below the first zone take it, keys above the last one take that.
    uint16_t v = f.group_of(*o.data, kit::kVibrato, 0);
    uint16_t a = *find_group_sample(o.data->bank, v, 0), a60 = *find_group_sample(o.data->bank, v, 60);
    uint16_t c61 = *find_group_sample(o.data->bank, v, 61), c127 = *find_group_sample(o.data->bank, v, 127);
    EXPECT_EQ(a, a60);
    EXPECT_EQ(c61, c127);
    EXPECT_NE(a, c61);
}

TEST(Sc55SoundFontImport, Failures)
{
    import_fixture f;
    f.presets[0] = kit::kSine;
    sf2_builder b;
    b.samples.push_back(looped_sine(100, 60));
    b.add_preset(0, 0, {{key_range(0, 127), 0}}, {{GEN_SAMPLE_MODES, 1}});
    const bytes file_bytes = b.build();

    // No preset the GS map uses.
    {
        sf2_builder other = b;
        other.presets[0].bank = 5;
        memory_file file{other.build()};
        EXPECT_EQ(f.run(file).message, "SoundFont has no GS presets");
    }
    // The sample data refused.
    {
        memory_file file{file_bytes};
        parsed_soundfont sf;
        ASSERT_EQ(read_soundfont(sf, &file, &memory_file::read), nullptr);
        file.refuse_from = int64_t(sf.sample_position);
        file.refuse_to = int64_t(sf.sample_position + 2 * sf.sample_count);
        import_fixture::outcome o = f.run(file);
        EXPECT_EQ(o.message, "SoundFont sample data could not be read");
        EXPECT_FALSE(o.result.success);
        EXPECT_TRUE(o.result.wave_banks.empty());
    }
    // Sound data that is not SC55MD.
    {
        memory_file file{file_bytes};
        std::vector<uint8_t> junk(60000, 0);
        EXPECT_EQ(f.run(file, &junk).message, "SC-55 sound data unreadable");
    }
    // No room for any waveform: nothing is imported.
    {
        memory_file file{file_bytes};
        import_fixture::outcome o = f.run(file, nullptr, 0);
        EXPECT_EQ(o.message, "SoundFont has no GS presets");
    }
    // Sample ids and group ids running out: their own messages.
    auto with_bank = [&](const sample_bank &bank) {
        Sc55mdHeader h = check_sc55md_header(f.native.data(), f.native.size());
        std::vector<uint8_t> image(f.native.begin(), f.native.begin() + std::ptrdiff_t(h.bank_offset));
        std::vector<uint8_t> sb = write_sc55sb(bank);
        image.insert(image.end(), sb.begin(), sb.end());
        return image;
    };
    {
        sample_bank bank = f.data->bank;
        sample_record last = bank.samples.back();
        last.id = 0x7FFE;
        bank.samples.push_back(last);
        std::vector<uint8_t> image = with_bank(bank);
        memory_file file{file_bytes};
        EXPECT_EQ(f.run(file, &image).message, "too many SoundFont samples");
    }
    {
        sample_bank bank = f.data->bank;
        group_record last = bank.groups.back();
        last.id = 0xFFFD;
        bank.groups.push_back(last);
        std::vector<uint8_t> image = with_bank(bank);
        memory_file file{file_bytes};
        EXPECT_EQ(f.run(file, &image).message, "too many SoundFont groups");
    }
}
