// The module's MIDI input bound through the host's load, MIDI-in and render calls, as
// module-probe plays it: exclusives at the wire's pace on either side of the longest one taken.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/sc88pro/midi_stream.h"
#include "tests/host/temp_dir.h"
#include "tools/probe-support/probe.h"

namespace {

// An exclusive of 'length' bytes from F0 to F7.
probe::Bytes exclusive(size_t length)
{
    probe::Bytes bytes(length, 0x55);
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    return bytes;
}

TEST(Sc88proIntake, AnExclusiveLongerThanTheBoundIsRefusedWholeAndCounted)
{
    TempDir dir;
    std::string message;
    ASSERT_TRUE(probe::sc88pro_adapter.mkroms(dir.path(), {}, message)) << message;
    probe::PlayOptions play;
    play.wire_rate = true;
    probe::Player player(probe::sc88pro_adapter, play);
    probe::LoadOptions options;
    options.folder = dir.path();
    ASSERT_TRUE(player.load(options, message)) << message;

    // One byte over the bound, then the longest exclusive taken, then a note behind them.
    constexpr size_t kLimit = gs88::MidiStream::kSysexLimit;
    const std::vector<probe::Event> events = {
        {0, exclusive(kLimit + 1)}, {0, exclusive(kLimit)}, {0, {0x90, 0x45, 0x64}}};
    const uint64_t wireMs = (2 * kLimit + 4) * 1000 / 3125;
    EXPECT_EQ(player.play(events, 0, 48 * (wireMs + 200), nullptr), events.size());
    modules::Counters counters;
    player.module()->counters(counters);
    EXPECT_EQ(probe::counter_number(counters, "refused"), int64_t(kLimit + 1));
    EXPECT_GT(probe::counter_number(counters, "voices"), 0);
    EXPECT_NE(player.counters().find(" refused=65537"), std::string::npos) << player.counters();
}

} // namespace
