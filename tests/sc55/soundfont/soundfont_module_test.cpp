// The module started with a SoundFont: the import report, the SoundFont's sound, and a
// failing SoundFont leaving the ROM instance with its message.
#include <gtest/gtest.h>

#include <cstring>

#include "host/synth/module_table.h"
#include "modules/sc55/internal.h"
#include "modules/sc55/testkit/kit.h"
#include "tests/sc55/kit_load.h"
#include "tests/sc55/soundfont/sf2_builder.h"

using namespace sc55_test;
namespace testkit = sc55::testkit;

namespace {

// The kit's profile is set on every call, while the ROMs load only when the shared front()
// instance has no native data yet, so the tests can run in any order or alone.
void load_kit()
{
    testkit::use_kit_profile(front().recognition);
    if (!sc55_has_native_data(front()))
        load_kit_roms();
}

// Middle C for half a second from a fresh instance: the left channel.
std::vector<int16_t> play_note()
{
    // The output holds interleaved stereo frames, so sample 2 * f is frame f's left channel; 250
    // blocks of 96 frames give 24000 frames. No note-off is sent, so each caller starts the synth
    // again first.
    std::vector<int16_t> out(2 * 96), left;
    const uint8_t on[3] = {0x90, 60, 110};
    EXPECT_EQ(sc55_midi_in(front(), on, 3), 3);
    for (int i = 0; i < 250; ++i) {
        sc55_render(front(), out.data(), 96);
        for (int f = 0; f < 96; ++f)
            left.push_back(out[size_t(2 * f)]);
    }
    return left;
}

int zero_crossings(const std::vector<int16_t> &v)
{
    int n = 0;
    // The first 4800 frames (0.1 s at 48 kHz) are skipped to leave out the note's onset, leaving
    // 0.4 s. Zero counts as positive, so touching it from above is no crossing.
    for (size_t i = 4800; i + 1 < v.size(); ++i)
        n += (v[i] < 0) != (v[i + 1] < 0);
    return n;
}

struct report {
    uint8_t used;
    uint32_t counts[4];
};
report import_report()
{
    uint8_t r[20];
    sc55_import_status(front(), r);
    report out;
    out.used = r[0];
    // The flag is byte 0 and the four 32-bit counts fill bytes 4 to 19; copying them avoids an
    // unaligned read.
    std::memcpy(out.counts, r + 4, 16);
    return out;
}

bytes square_soundfont()
{
    sf2_builder b;
    sf_sample_def s;
    for (int i = 0; i < 400; ++i)
        s.data.push_back(int16_t((i / 20) % 2 ? 9000 : -9000)); // period 40 at 32 kHz root 60: 800 Hz
    s.loop_start = 0;
    // The 400 values are ten whole periods, so the loop joins without a break. Unlooped they would
    // last 12.5 ms, ending before the measured stretch begins.
    s.loop_end = 400;
    b.samples.push_back(s);
    b.add_preset(0, 0, {{key_range(0, 127), 0}}, {{GEN_SAMPLE_MODES, 1}});
    return b.build();
}

} // namespace

TEST(Sc55SoundFontModule, StartsWithTheSoundFontsWaves)
{
    load_kit();
    std::string message;
    ASSERT_TRUE(sc55_start_synth(front(), nullptr, message));
    // Measured before the second start replaces the ROM waves in the same instance.
    const int rom = zero_crossings(play_note());

    memory_file file{square_soundfont()};
    modules::SoundFontReader reader{&file, &memory_file::read};
    message.clear();
    ASSERT_TRUE(sc55_start_synth(front(), &reader, message));
    EXPECT_EQ(message, "");
    EXPECT_EQ(sc55_soundfont_error(front()), nullptr);
    report r = import_report();
    EXPECT_EQ(r.used, 1);
    EXPECT_GT(r.counts[0], 0u); // imported
    EXPECT_EQ(r.counts[3], 1u); // one sample placed
    std::vector<int16_t> left = play_note();
    const int sf = zero_crossings(left);
    // The kit's sine sounds 500 Hz at key 60, the SoundFont's square 800 Hz (0.4 s measured).
    EXPECT_NEAR(rom, 2 * 500 * 0.4, 8);
    // A tone crosses zero twice a period, so 800 Hz gives 640 crossings against the ROM's 400; the
    // tolerance of 8 is 10 Hz.
    EXPECT_NEAR(sf, 2 * 800 * 0.4, 8);
}

TEST(Sc55SoundFontModule, AFailingSoundFontLeavesTheRomInstance)
{
    load_kit();
    const bytes whole = square_soundfont();
    // The first file keeps its header but loses half its data; the second fails at the header.
    struct Case {
        bytes file;
        const char *message;
    } cases[] = {
        {bytes(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2)), "SoundFont cut short"},
        {bytes{'n', 'o', 't', ' ', 'a', ' ', 's', 'o', 'u', 'n', 'd', 'f', 'o', 'n', 't'}, "not a SoundFont 2 file"},
    };
    for (const Case &c : cases) {
        memory_file file{c.file};
        modules::SoundFontReader reader{&file, &memory_file::read};
        std::string message;
        // A bad SoundFont still counts as a successful start, with the reason in the message.
        ASSERT_TRUE(sc55_start_synth(front(), &reader, message));
        EXPECT_EQ(message, c.message);
        ASSERT_NE(sc55_soundfont_error(front()), nullptr);
        EXPECT_STREQ(sc55_soundfont_error(front()), c.message);
        report r = import_report();
        EXPECT_EQ(r.used, 0);
        EXPECT_EQ(r.counts[0] | r.counts[1] | r.counts[2] | r.counts[3], 0u);
        EXPECT_NEAR(zero_crossings(play_note()), 2 * 500 * 0.4, 8);
    }
}
