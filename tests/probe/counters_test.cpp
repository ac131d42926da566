// Each module's counters through the module interface: the keys in the module's order, and
// the voice count the tools take from them while a note sounds and after it has ended.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/host/temp_dir.h"
#include "tools/probe-support/probe.h"

namespace {

// Plays one note on each module's generated kit and compares the counters with a fixed list. The
// test writes the kit into a temporary folder, loads it through a Player, takes one snapshot while
// the note sounds and another long after its release, and asks the adapter for the voice count
// each time. The key lists are built before or within the case table, which holds its own copies.
struct CounterCase {
    const char *name;
    const probe::Adapter &adapter;
    std::vector<std::string> flags; // mkroms flags
    const char *note_on;
    const char *note_off;
    std::vector<std::string> keys;
};

void PrintTo(const CounterCase &c, std::ostream *os) { *os << c.name; }

const std::vector<std::string> kCm32lKeys = {"model",          "partials",       "partials_free",  "partials_keyed",
                                             "notes",          "generator_time", "dropped_writes", "pending_overflow",
                                             "serial_dropped", "parser_errors",  "forced_frees",   "note_waits",
                                             "refused",        "reverb_idle",    "silent"};

std::vector<std::string> cm64Keys()
{
    std::vector<std::string> keys = kCm32lKeys;
    for (const char *k : {"cm32p_time", "cm32p_midi_dropped", "cm32p_refused", "cm32p_voices", "cm32p_lead"})
        keys.push_back(k);
    // Both prefixes take the same six suffixes, from cm32p_dsp0_mode to cm32p_dsp1_idle, so the
    // list ends at 15 + 5 + 12 = 32 keys.
    for (const char *dsp : {"cm32p_dsp0_", "cm32p_dsp1_"})
        for (const char *k : {"mode", "kernel", "quiet", "handler", "interpreted", "idle"})
            keys.push_back(std::string(dsp) + k);
    return keys;
}

// Must stay below kCm32lKeys: dynamic initialisation within a file runs in order of definition,
// and cm64Keys() copies that list while this table is built.
const CounterCase kCases[] = {
    {"SC55", probe::sc55_adapter, {}, "90 3C 64", "80 3C 00",
     {"voices", "gs_resets", "rejected", "ignored", "dropped", "refused", "failure", "soundfont_used", "imported",
      "left_on_rom", "not_fitting", "placed"}},
    {"SC88Pro", probe::sc88pro_adapter, {}, "90 3C 64", "80 3C 00",
     {"voices", "polyphony", "samples", "idle_samples", "status_frames", "refused"}},
    {"CM64", probe::cm64_adapter, {}, "91 45 64", "81 45 00", cm64Keys()},
    {"CM32L", probe::cm64_adapter, {"--model", "cm32l"}, "91 45 64", "81 45 00", kCm32lKeys},
    {"MU2000", probe::mu2000_adapter, {}, "90 45 64", "80 45 00",
     {"engine_samples", "voices_active", "events_dropped", "effects_enabled", "sysex_dropped", "idle_samples",
      "idle_run"}},
};

class CountersTest : public ::testing::TestWithParam<CounterCase> {};

probe::Bytes bytes(const char *hex)
{
    std::vector<probe::Event> events;
    std::string message;
    // EXPECT, as ASSERT's bare return does not compile in a function with a result; a text that
    // does not parse fails the test here, and an empty list gives empty bytes.
    EXPECT_TRUE(probe::parse_events(std::string("0:") + hex, events, message)) << message;
    return events.empty() ? probe::Bytes() : events[0].bytes;
}

TEST_P(CountersTest, KeysInTheModulesOrderAndTheVoiceCountFromThem)
{
    const CounterCase &c = GetParam();
    TempDir dir;
    std::string message;
    ASSERT_TRUE(c.adapter.mkroms(dir.path(), c.flags, message)) << message;
    probe::Player player(c.adapter);
    ASSERT_NE(player.module(), nullptr);
    c.adapter.use_kit_profile(*player.module());
    probe::LoadOptions options;
    options.folder = dir.path();
    ASSERT_TRUE(player.load(options, message)) << message;

    auto counters = [&] {
        modules::Counters out;
        player.module()->counters(out);
        return out;
    };
    player.send(bytes(c.note_on));
    player.render_until(48 * 100, nullptr);
    const modules::Counters sounding = counters();
    std::vector<std::string> keys;
    for (const modules::Counter &k : sounding.list())
        keys.push_back(k.name);
    // Vector equality checks order and length too, so a key added, dropped or moved in a module
    // fails here.
    EXPECT_EQ(keys, c.keys);
    EXPECT_GT(c.adapter.active_voices(sounding), 0u);
    EXPECT_EQ(player.counters(), sounding.line()); // what --stats prints

    player.send(bytes(c.note_off));
    // The target is 240,000 against 4,800 for the sounding note, so that its release can die away
    // before the count must be 0.
    player.render_until(48 * 5000, nullptr);
    EXPECT_EQ(c.adapter.active_voices(counters()), 0u);
}

INSTANTIATE_TEST_SUITE_P(Modules, CountersTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CounterCase> &info) { return std::string(info.param.name); });

} // namespace
