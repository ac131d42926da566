// Each model of the family through the host's load, MIDI-in and render calls, as module-probe
// plays it: a hold-pedal storm offered at the wire's pace.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/host/temp_dir.h"
#include "tests/support/midi_storm.h"
#include "tools/probe-support/probe.h"

namespace {

class Cm64Intake : public ::testing::TestWithParam<const char *> {};

TEST_P(Cm64Intake, AHoldPedalStormAtWireRateIsTakenAtOnceAndEndsWithNothingLost)
{
    TempDir dir;
    std::string message;
    ASSERT_TRUE(probe::cm64_adapter.mkroms(dir.path(), {"--model", GetParam()}, message)) << message;
    probe::PlayOptions play;
    play.wire_rate = true;
    probe::Player player(probe::cm64_adapter, play);
    ASSERT_NE(player.module(), nullptr);
    probe::cm64_adapter.use_kit_profile(*player.module());
    probe::LoadOptions options;
    options.folder = dir.path();
    ASSERT_TRUE(player.load(options, message)) << message;

    // Every channel, the damper down: far more notes than either firmware can start as they
    // come. They sound late; none waits for the module's MIDI-in.
    std::vector<probe::Event> events;
    for (const testsupport::WireMessage &m :
         testsupport::hold_pedal_storm(4000, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}))
        events.push_back({m.us / 1000, m.bytes});
    player.play(events, 0, 48000 * 20, nullptr);
    EXPECT_LE(player.longest_wait_frames(), 48u * 100);

    modules::Counters counters;
    player.module()->counters(counters);
    std::map<std::string, std::string> value;
    for (const modules::Counter &c : counters.list())
        value[c.name] = c.value;
    for (const char *zero : {"refused", "parser_errors", "serial_dropped", "partials_keyed", "notes"})
        EXPECT_EQ(value[zero], "0") << zero;
    if (std::string(GetParam()) == "cm64") {
        for (const char *zero : {"cm32p_refused", "cm32p_midi_dropped", "cm32p_voices"})
            EXPECT_EQ(value[zero], "0") << zero;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, Cm64Intake, ::testing::Values("cm64", "cm32l", "mt32"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

} // namespace
