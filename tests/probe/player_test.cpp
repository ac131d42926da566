/*
 * Drives probe::Player against the test modules of testmod, checking when each message reaches the
 * module and how rendering is cut into chunks. Time is counted in frames at 48 per millisecond, so
 * a chunk of 96 frames lasts 2 ms. A test loads the fixture's folder, plays or sends messages,
 * then reads back the audio or the bytes testmod recorded. The test modules and the host's state
 * are global, so the fixture resets testmod before and after each test, and tests that examine
 * recorded messages clear them after the load.
 */
#include <gtest/gtest.h>

#include "host/synth/synth_state.h"
#include "tests/host/temp_dir.h"
#include "tests/synth/test_modules.h"
#include "tools/probe-support/probe.h"

namespace {

using probe::Bytes;

bool noKit(const std::string &, const std::vector<std::string> &, std::string &) { return false; }
void noProfile(modules::Module &) {}
int noCommand(const std::string &, const std::vector<std::string> &) { return -1; }
// Only the module kind matters to these tests; the callbacks are stubs, and the fixture writes its
// own files instead of calling mkroms.
const probe::Adapter kTestSc55{"test", modules::ModuleKind::Sc55, &noKit, &noProfile, nullptr, &noCommand, nullptr, "", nullptr};

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testmod::reset();
        // Comes after the reset and before any Player is made, so that the host loads the test
        // modules.
        synth::install_modules(testmod::all_modules());
        for (int i = 0; i < 5; ++i)
            testmod::write_file(dir.path("rom" + std::to_string(i) + ".bin"), "SC55-" + std::to_string(i) + " image");
        options.folder = dir.path();
    }
    void TearDown() override { testmod::reset(); }

    TempDir dir;
    probe::LoadOptions options;
};

TEST_F(PlayerTest, LoadsThroughTheHostAndReportsItsMessage)
{
    probe::Player player(kTestSc55);
    std::string message;
    ASSERT_TRUE(player.load(options, message)) << message;
    // Checks the host's own state, which shows that the load went through the host and not just
    // through the player.
    EXPECT_EQ(synth::state().active_kind.load(), modules::ModuleKind::Sc55);
    EXPECT_TRUE(testmod::logged("sc55 load_roms"));

    testmod::reset();
    probe::Player other(kTestSc55);
    probe::LoadOptions empty;
    empty.folder = dir.path("none");
    // message still holds the first load's text, so the refused load has to replace it.
    EXPECT_FALSE(other.load(empty, message));
    EXPECT_EQ(message, "no sc55 folder");
}

// play returns the index of the first event not yet sent, and the next call takes it up from
// there. The note on at 2 ms is due at frame 2 * 48 = 96, the note off at 4 ms at frame 192.
TEST_F(PlayerTest, EventsGoBeforeTheChunkHoldingTheirFrameAndChunksAre96Frames)
{
    probe::Player player(kTestSc55);
    std::string message;
    ASSERT_TRUE(player.load(options, message)) << message;
    std::vector<probe::Event> events;
    ASSERT_TRUE(probe::parse_events("2:90 3C 64;4:80 3C 00", events, message));
    std::vector<int16_t> audio;
    // Frames 96-191 hold 2 ms (frame 96): the note sounds from the second chunk to the third.
    size_t next = player.play(events, 0, 96, &audio);
    // Frame 96 is the first of the second chunk, so an event due there is not sent while rendering
    // up to 96.
    EXPECT_EQ(next, 0u);
    next = player.play(events, next, 100, &audio);
    // An end of 100 is rounded up to the whole chunk, frame 192. The note off is due exactly there
    // and so stays unsent.
    EXPECT_EQ(next, 1u);
    EXPECT_EQ(player.frames(), 192u);
    EXPECT_EQ(audio.size(), 2u * 192);
    // Samples are interleaved stereo, so 192 samples are the 96 frames of the first chunk.
    probe::Levels first = probe::measure(std::vector<int16_t>(audio.begin(), audio.begin() + 192));
    probe::Levels second = probe::measure(std::vector<int16_t>(audio.begin() + 192, audio.end()));
    EXPECT_EQ(first.peak, 0);
    EXPECT_EQ(second.peak, 100 * 100);
}

TEST_F(PlayerTest, AnotherBlockSizeCutsTheSameChunksIntoCallsOfThatSize)
{
    probe::PlayOptions seven;
    seven.block = 7;
    probe::Player player(kTestSc55, seven);
    std::string message;
    ASSERT_TRUE(player.load(options, message)) << message;
    std::vector<probe::Event> events;
    ASSERT_TRUE(probe::parse_events("1:90 3C 64;3:80 3C 00", events, message));
    std::vector<int16_t> audio;
    // Counted from here, so that renders made before play do not matter.
    const uint32_t renders = testmod::render_count(1);
    player.play(events, 0, 100, &audio);
    // Two host chunks of 96 frames in calls of 7, each chunk's last call cut at its end (the
    // note off falls due in the second): 13 + 1 calls each.
    EXPECT_EQ(player.frames(), 192u);
    // 96 = 13 * 7 + 5, so each chunk takes 13 calls of 7 frames and one of 5. Calls running across
    // the chunk border would give 192 / 7, rounded up to 28 as well, so the peaks below check the
    // timing too.
    EXPECT_EQ(testmod::render_count(1) - renders, 28u);
    // As in calls of 96: the note (frame 48) is sent before the first chunk, its note off
    // (frame 144) before the second.
    EXPECT_EQ(probe::measure(std::vector<int16_t>(audio.begin(), audio.begin() + 2 * 96)).peak, 100 * 100);
    EXPECT_EQ(probe::measure(std::vector<int16_t>(audio.begin() + 2 * 96, audio.end())).peak, 0);
}

TEST_F(PlayerTest, WhatTheModuleDoesNotTakeWaitsForTheNextChunkInOrder)
{
    probe::Player player(kTestSc55);
    std::string message;
    ASSERT_TRUE(player.load(options, message)) << message;
    testmod::clear_midi();
    testmod::take_limit.store(4);
    Bytes exclusive{0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 0xF7}, note{0x90, 60, 100};
    player.send(exclusive);
    player.send(note);
    // The module takes 4 of the exclusive's 10 bytes and 6 wait. The note's 3 bytes would fit the
    // limit but must queue behind them, or they would land inside the exclusive.
    EXPECT_EQ(player.waiting(), 6u + 3u);
    player.render_until(96, nullptr);
    player.render_until(192, nullptr);
    player.render_until(288, nullptr);
    EXPECT_EQ(player.waiting(), 0u);
    // The rest of the exclusive and the note went one chunk late.
    EXPECT_EQ(player.longest_wait_frames(), 96u);
    // The limit splits messages into pieces, so the byte stream is compared and not the list of
    // messages.
    Bytes joined;
    for (const Bytes &m : testmod::midi(1))
        joined.insert(joined.end(), m.begin(), m.end());
    Bytes expected = exclusive;
    expected.insert(expected.end(), note.begin(), note.end());
    EXPECT_EQ(joined, expected);
}

TEST_F(PlayerTest, AtWireRateMessagesGoWhenTheWireHasCarriedThem)
{
    // Ten notes at 0 ms take 0.96 ms each on the wire (46.08 frames); the note off at 20 ms
    // finds the wire free and arrives 0.96 ms after its time (frame 1006).
    std::vector<probe::Event> events;
    for (uint8_t i = 0; i < 10; ++i)
        events.push_back({0, {0x90, uint8_t(60 + i), 100}});
    events.push_back({20, {0x80, 60, 0}});
    struct Case {
        bool wire;
        std::vector<size_t> taken; // messages the module has after each chunk
    };
    // On the wire, note n is complete at frame 46.08 * n: the second at 92.16, within the first
    // chunk, and the tenth at 460.8, within the fifth. The note off is due at frame 960 and
    // complete at 1006.08, both in the eleventh chunk, so the two rows end alike.
    const Case cases[] = {
        {false, {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 11}},
        {true, {2, 4, 6, 8, 10, 10, 10, 10, 10, 10, 11}},
    };
    for (const Case &c : cases) {
        probe::Player player(kTestSc55, probe::PlayOptions{c.wire, true});
        std::string message;
        ASSERT_TRUE(player.load(options, message)) << message;
        testmod::clear_midi();
        std::vector<size_t> taken;
        size_t next = 0;
        for (uint64_t end = 96; end <= 11 * 96; end += 96) {
            next = player.play(events, next, end, nullptr);
            taken.push_back(testmod::midi(1).size());
        }
        EXPECT_EQ(taken, c.taken) << c.wire;
        // Time spent on the wire does not count as waiting; only bytes the module refused would.
        EXPECT_EQ(player.longest_wait_frames(), 0u);
        probe::RenderTiming timing = player.render_timing();
        EXPECT_EQ(timing.calls, 11u);
        EXPECT_LE(timing.p99_us, timing.max_us);
    }
}

TEST_F(PlayerTest, AnEventFarAheadWaitsForItsTime)
{
    probe::Player player(kTestSc55);
    std::string message;
    ASSERT_TRUE(player.load(options, message)) << message;
    // 2^62 ms x 48 is 0 in 64 bits; the largest time too must not come round early.
    std::vector<probe::Event> events = {{0, {0x90, 60, 100}}, {1ull << 62, {0x80, 60, 0}}, {UINT64_MAX, {0x80, 60, 0}}};
    // Only the first event has gone. A time wrapped round to frame 0 would send the second one too
    // and return more than 1.
    EXPECT_EQ(player.play(events, 0, 192, nullptr), 1u);
}

TEST_F(PlayerTest, WhileTheModuleIsBlockedLaterMessagesWaitInTheSourceAndArriveInOrder)
{
    probe::Player player(kTestSc55);
    std::string message;
    ASSERT_TRUE(player.load(options, message)) << message;
    testmod::clear_midi();
    testmod::take_limit.store(1);
    constexpr size_t kCount = 20000;
    std::vector<probe::Event> events;
    Bytes expected;
    for (size_t i = 0; i < kCount; ++i) {
        // The masked counter stays a valid data byte and makes a lost or swapped message show in
        // the comparison.
        events.push_back({0, {0xB0, 7, uint8_t(i & 0x7F)}});
        expected.insert(expected.end(), events.back().bytes.begin(), events.back().bytes.end());
    }
    probe::EventList list(events);
    player.play(list, 96, nullptr);
    // The 20,000 messages are 60,000 bytes, while at most 12,288 may be queued in the player. The
    // rest must stay in the list, as its position shows.
    EXPECT_LE(player.waiting(), 3u * 4096);
    EXPECT_LT(list.position(), kCount);

    // Zero lifts the limit, and the 20 chunks up to the new end must then clear the whole backlog.
    testmod::take_limit.store(0);
    player.play(list, 96 * 20, nullptr);
    EXPECT_EQ(list.position(), kCount);
    EXPECT_EQ(player.waiting(), 0u);
    Bytes taken;
    for (const Bytes &m : testmod::midi(1))
        taken.insert(taken.end(), m.begin(), m.end());
    EXPECT_EQ(taken, expected);
}

} // namespace
