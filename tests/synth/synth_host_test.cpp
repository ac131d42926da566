// The sound-module thread over test modules: MIDI through the ring, kind switching under the
// generation counters, gain, loudness and status texts.
#include <cstring>

#include "tests/synth/synth_fixture.h"

namespace {

using Bytes = testmod::Bytes;

std::vector<Bytes> allNotesOff()
{
    std::vector<Bytes> out;
    for (uint8_t n = 0; n < 16; ++n) {
        out.push_back({uint8_t(0xB0 + n), 0x78, 0x00});
        out.push_back({uint8_t(0xB0 + n), 0x7B, 0x00});
    }
    return out;
}

Bytes sysex(int32_t length, uint8_t seed)
{
    Bytes m(size_t(length), 0);
    for (int32_t i = 0; i < length; ++i)
        m[size_t(i)] = uint8_t((seed + i) & 0x7F);
    m.front() = 0xF0;
    m.back() = 0xF7;
    return m;
}

// Frames now in the module ring, as samples.
std::vector<int32_t> takeFrames(uint32_t frames)
{
    std::vector<int32_t> out(2 * frames);
    uint32_t n = mac::module_audio_ring().readShifted(out.data(), frames);
    out.resize(2 * n);
    for (int32_t &v : out)
        v >>= 16;
    return out;
}

// One chunk rendered after the current settings took effect.
std::vector<int32_t> freshChunk()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    drainModuleRing();
    EXPECT_TRUE(waitFor([] { return mac::module_audio_ring().fill() >= 96; }));
    return takeFrames(96);
}

TEST_F(SynthHostTest, MessagesReachTheActiveModuleInOrderThroughTheRing)
{
    sc55Roms();
    ASSERT_TRUE(select(1));
    testmod::clear_midi();

    // Lengths 1 to 65,534, enough bytes in all to wrap the ring several times.
    std::vector<Bytes> sent;
    for (int32_t length : {1, 2, 3, 9, 200, 4096, 30000, 65534, 3, 65534, 1, 20000, 65534, 2}) {
        Bytes m = length == 1 ? Bytes{0xF8} : length == 2 ? Bytes{0xC0, 5} : length == 3 ? Bytes{0x90, 60, 100}
                                                                                             : sysex(length, uint8_t(sent.size()));
        ASSERT_TRUE(waitFor([&] { return synth::state().ring.freeSpace() >= uint32_t(length) + 2; }));
        synth_midi_out(m.data(), int32_t(m.size()));
        sent.push_back(m);
    }
    ASSERT_TRUE(waitFor([&] { return testmod::midi(1).size() == sent.size(); }));
    EXPECT_TRUE(testmod::midi(1) == sent);
    EXPECT_TRUE(testmod::midi(2).empty());
}

TEST_F(SynthHostTest, WhatTheModuleDoesNotTakeIsOfferedAgainInOrderBetweenRenders)
{
    sc55Roms();
    ASSERT_TRUE(select(1));
    testmod::clear_midi();
    testmod::take_limit.store(3);
    uint32_t renders = testmod::render_count(1);

    Bytes first = sysex(10, 1), second{0x90, 60, 100};
    synth_midi_out(first.data(), int32_t(first.size()));
    synth_midi_out(second.data(), int32_t(second.size()));
    // 3 + 3 + 3 + 1 bytes of the first message, then the second whole.
    // The host renders only while the module ring has room: keep draining it.
    ASSERT_TRUE(waitFor([] {
        drainModuleRing();
        return testmod::midi(1).size() == 5;
    }));
    std::vector<Bytes> got = testmod::midi(1);
    Bytes joined;
    for (size_t i = 0; i < 4; ++i)
        joined.insert(joined.end(), got[i].begin(), got[i].end());
    EXPECT_EQ(joined, first);
    EXPECT_EQ(got[4], second);
    // The module rendered between the offers of one message.
    EXPECT_GE(testmod::render_count(1) - renders, 3u);
}

TEST_F(SynthHostTest, ConcurrentProducerMessagesArriveWholeAndInOrder)
{
    sc55Roms();
    ASSERT_TRUE(select(1));
    testmod::clear_midi();
    constexpr uint32_t kCount = 20000;
    uint32_t before = synth_midi_in_count();
    std::thread producer([] {
        Bytes m;
        for (uint32_t seq = 0; seq < kCount; ++seq) {
            m.assign(5 + (seq * 131) % 600, 0);
            m[0] = 0xF0;
            m[1] = uint8_t(seq & 0x7F);
            m[2] = uint8_t(seq >> 7 & 0x7F);
            m[3] = uint8_t(seq >> 14 & 0x7F);
            for (size_t i = 4; i + 1 < m.size(); ++i)
                m[i] = uint8_t((seq + i) & 0x7F);
            m.back() = 0xF7;
            synth_midi_out(m.data(), int32_t(m.size())); // dropped when the ring is full
        }
    });
    producer.join();
    ASSERT_TRUE(waitFor([] { return synth::state().ring.empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<Bytes> got = testmod::midi(1);
    EXPECT_EQ(synth_midi_in_count() - before, kCount);
    ASSERT_GT(got.size(), 100u);
    int64_t last = -1;
    for (const Bytes &m : got) {
        ASSERT_GE(m.size(), 5u);
        uint32_t seq = uint32_t(m[1]) | uint32_t(m[2]) << 7 | uint32_t(m[3]) << 14;
        ASSERT_GT(int64_t(seq), last);
        last = seq;
        ASSERT_EQ(m.size(), 5 + (seq * 131) % 600);
        for (size_t i = 4; i + 1 < m.size(); ++i)
            ASSERT_EQ(m[i], uint8_t((seq + i) & 0x7F)) << seq;
        ASSERT_EQ(m.back(), 0xF7);
    }
}

TEST_F(SynthHostTest, OversizedMessagesAreDroppedButCounted)
{
    sc55Roms();
    ASSERT_TRUE(select(1));
    testmod::clear_midi();
    uint32_t before = synth_midi_in_count();
    Bytes big = sysex(65535, 0);
    synth_midi_out(big.data(), 65535);
    synth_midi_out(big.data(), 0);
    Bytes note{0x90, 64, 1};
    synth_midi_out(note.data(), 3);
    ASSERT_TRUE(waitFor([] { return !testmod::midi(1).empty(); }));
    EXPECT_EQ(testmod::midi(1), std::vector<Bytes>{note});
    EXPECT_EQ(synth_midi_in_count() - before, 3u);
}

TEST_F(SynthHostTest, KindZeroStoresNothingAndDrainsWhatIsLeft)
{
    sc55Roms();
    ASSERT_TRUE(select(1));
    testmod::clear_midi();
    ASSERT_TRUE(select(0));
    // The previous kind is silenced on leaving.
    ASSERT_TRUE(waitFor([] { return testmod::midi(1).size() == 32; }));
    EXPECT_EQ(testmod::midi(1), allNotesOff());

    uint32_t before = synth_midi_in_count();
    uint32_t renders = testmod::render_count(1);
    Bytes note{0x90, 64, 100};
    for (int i = 0; i < 10; ++i)
        synth_midi_out(note.data(), 3);
    EXPECT_EQ(synth_midi_in_count() - before, 10u);
    EXPECT_TRUE(synth::state().ring.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(testmod::midi(1).size(), 32u);
    EXPECT_EQ(testmod::render_count(1), renders);
    EXPECT_EQ(std::string(synth_status_text()), "");
}

TEST_F(SynthHostTest, MessagesLeftWhenSwitchingToZeroAreDiscarded)
{
    sc55Roms();
    ASSERT_TRUE(select(1));
    // Hold the thread in a load of another kind so messages pile up in the ring.
    file("mu2000/prog.bin", "P");
    file("mu2000/font.bin", "F");
    testmod::hold_loads.store(true);
    synth_set_kind(4);
    ASSERT_TRUE(waitFor([] { return synth_loading_kind() == 4; }));
    testmod::clear_midi();
    Bytes note{0x90, 64, 100};
    for (int i = 0; i < 5; ++i)
        synth_midi_out(note.data(), 3); // active kind is still 1: stored
    EXPECT_FALSE(synth::state().ring.empty());
    synth_set_kind(0);
    testmod::hold_loads.store(false);
    ASSERT_TRUE(waitFor([] { return synth::state().ring.empty() && synth_active_kind() == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(testmod::midi(1).empty());
    EXPECT_TRUE(testmod::midi(4).empty());
    // The cancelled MU2000 load left it unloaded; a later selection loads it.
    ASSERT_TRUE(select(4));
}

// What the program sends while the chosen kind loads (at start-up the kind fed is none) is
// held and reaches the module in order once it is ready; what the ring cannot hold is dropped
// and counted.
TEST_F(SynthHostTest, MessagesSentWhileTheChosenKindLoadsAreHeldInOrder)
{
    sc55Roms();
    testmod::hold_loads.store(true);
    synth_set_kind(1);
    ASSERT_TRUE(waitFor([] { return synth_loading_kind() == 1; }));
    uint32_t dropped = synth_midi_dropped_count();
    std::vector<Bytes> sent;
    for (int i = 0; i < 10; ++i) {
        Bytes m = sysex(7000, uint8_t(i));
        synth_midi_out(m.data(), int32_t(m.size()));
        if (i < 9) // nine entries of 7,002 bytes fill the ring but for 2,518 bytes
            sent.push_back(m);
    }
    EXPECT_EQ(synth_midi_dropped_count() - dropped, 1u);
    Bytes note{0x90, 60, 100};
    synth_midi_out(note.data(), 3);
    sent.push_back(note);
    testmod::hold_loads.store(false);
    ASSERT_TRUE(waitFor([&] { return testmod::midi(1).size() >= sent.size(); }));
    EXPECT_TRUE(testmod::midi(1) == sent);
    EXPECT_EQ(synth_midi_dropped_count() - dropped, 1u);
}

// A change of kind while one plays: the old kind is silenced and keeps nothing of what was sent
// during the new kind's load, which the new kind gets.
TEST_F(SynthHostTest, TheNewKindGetsWhatWasSentDuringItsLoad)
{
    sc55Roms();
    file("mu2000/prog.bin", "P");
    file("mu2000/font.bin", "F");
    ASSERT_TRUE(select(1));
    testmod::clear_midi();
    testmod::hold_loads.store(true);
    synth_set_kind(4);
    ASSERT_TRUE(waitFor([] { return synth_loading_kind() == 4; }));
    Bytes note{0x90, 62, 90};
    synth_midi_out(note.data(), 3);
    testmod::hold_loads.store(false);
    ASSERT_TRUE(waitFor([] { return testmod::midi(4).size() == 1 && synth_active_kind() == 4; }));
    EXPECT_EQ(testmod::midi(4), std::vector<Bytes>{note});
    EXPECT_EQ(testmod::midi(1), allNotesOff());
}

TEST_F(SynthHostTest, SwitchingSilencesTheOldKindAndReselectingIsImmediate)
{
    sc55Roms();
    file("sc88pro/sc88pro_valid.bin", "CONTROL");
    ASSERT_TRUE(select(1));
    ASSERT_TRUE(select(2));
    ASSERT_TRUE(waitFor([] { return testmod::midi(1).size() == 32; }));
    EXPECT_EQ(testmod::midi(1), allNotesOff());
    testmod::clear_log();
    testmod::clear_midi();

    // Back to the loaded SC-55: no file is read again.
    ASSERT_TRUE(select(1));
    EXPECT_TRUE(testmod::log().empty());
    ASSERT_TRUE(waitFor([] { return testmod::midi(2).size() == 32; }));
    testmod::clear_midi();

    Bytes note{0x90, 60, 50};
    synth_midi_out(note.data(), 3);
    ASSERT_TRUE(waitFor([] { return testmod::midi(1).size() == 1; }));
    EXPECT_EQ(testmod::midi(1), std::vector<Bytes>{note});
    EXPECT_TRUE(testmod::midi(2).empty());
}

// The module chosen again while it is the chosen one loads again: after a failed load (which
// standard error names with its reason) once its files are put right, and when it plays, from
// its files anew, keeping in order what is sent while it loads.
TEST_F(SynthHostTest, ChoosingTheChosenKindAgainLoadsItAgain)
{
    for (int i = 0; i < 4; ++i)
        file("sc55/rom" + std::to_string(i) + ".bin", "SC55-" + std::to_string(i) + " image");
    const std::string reason = "SC-55 v1.21 ROMs not found (5 files, recognized by content)";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(selectFailing(1), reason);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[sc55] SC-55 not loaded: " + reason + "\n"), std::string::npos) << log;
    EXPECT_EQ(synth_active_kind(), 0);
    file("sc55/rom4.bin", "SC55-4 image");
    ASSERT_TRUE(select(1));

    file("mu2000/prog.bin", "P");
    file("mu2000/font.bin", "F");
    ASSERT_TRUE(select(4));
    Bytes before{0x90, 61, 70};
    synth_midi_out(before.data(), 3);
    ASSERT_TRUE(waitFor([] { return testmod::midi(4).size() == 1; }));
    testmod::clear_midi();
    testmod::clear_log();
    testmod::hold_loads.store(true);
    synth_set_kind(4);
    ASSERT_TRUE(waitFor([] { return synth_loading_kind() == 4; }));
    EXPECT_EQ(synth_active_kind(), 0);
    Bytes during{0x90, 62, 90};
    synth_midi_out(during.data(), 3);
    testmod::hold_loads.store(false);
    ASSERT_TRUE(waitFor([] { return synth_loading_kind() == 0 && synth_active_kind() == 4; }));
    EXPECT_TRUE(testmod::logged("mu2000 prog.bin 1"));
    // Silenced before the load, then what was sent meanwhile.
    std::vector<Bytes> expected = allNotesOff();
    expected.push_back(during);
    ASSERT_TRUE(waitFor([&] { return testmod::midi(4).size() >= expected.size(); }));
    EXPECT_TRUE(testmod::midi(4) == expected);

    // Chosen after another kind, a loaded kind is taken as it is.
    ASSERT_TRUE(select(1));
    testmod::clear_log();
    ASSERT_TRUE(select(4));
    EXPECT_TRUE(testmod::log().empty());
}

TEST_F(SynthHostTest, AFailureWhilePlayingShowsInTheStatusUntilTheModuleIsChosenAgain)
{
    sc55Roms();
    ASSERT_TRUE(select(1));
    EXPECT_FALSE(synth_active_failed());
    testmod::fail_sc55();
    ASSERT_TRUE(waitFor([] {
        drainModuleRing(); // the thread renders
        return synth_active_failed();
    }));
    EXPECT_STREQ(synth_status_text(), "SC-55 failed: test");
    EXPECT_EQ(synth_active_kind(), 1);
    // Chosen again, the failed module is loaded anew.
    testmod::clear_log();
    ASSERT_TRUE(select(1));
    EXPECT_FALSE(synth_active_failed());
    EXPECT_TRUE(testmod::logged("sc55 no soundfont"));
    // So is it when another SoundFont rebuilds it.
    testmod::fail_sc55();
    ASSERT_TRUE(waitFor([] {
        drainModuleRing();
        return synth_active_failed();
    }));
    file("soundfonts/b.sf2", "BBBBBBBB");
    synth_scan_folders();
    synth_select_soundfont(0);
    ASSERT_TRUE(waitFor([] { return testmod::logged("sc55 soundfont BBBBBBBB"); }));
    EXPECT_TRUE(waitFor([] { return !synth_active_failed(); }));
    EXPECT_EQ(synth_active_kind(), 1);
}

TEST_F(SynthHostTest, SoundFontAndCardRequestsSilenceTheFedKind)
{
    sc55Roms();
    ASSERT_TRUE(select(1));
    testmod::clear_midi();
    synth_select_card(0); // no CM-64 loaded: nothing is rebuilt
    ASSERT_TRUE(waitFor([] { return testmod::midi(1).size() == 32; }));
    synth_select_soundfont(-1); // same as used: no rebuild
    ASSERT_TRUE(waitFor([] { return testmod::midi(1).size() == 64; }));
    EXPECT_EQ(synth_active_kind(), 1);
    Bytes note{0x90, 60, 50};
    synth_midi_out(note.data(), 3);
    ASSERT_TRUE(waitFor([] { return testmod::midi(1).size() == 65; }));
}

TEST_F(SynthHostTest, OutputReachesTheModuleRingUnchangedAtUnityGain)
{
    sc55Roms();
    ASSERT_TRUE(select(1));
    testmod::set_constant(1, -1234);
    std::vector<int32_t> chunk = freshChunk();
    ASSERT_EQ(chunk.size(), 192u);
    for (int32_t v : chunk)
        ASSERT_EQ(v, -1234);

    // A note from the ring starts the tone generator.
    Bytes note{0x90, 60, 20};
    synth_midi_out(note.data(), 3);
    ASSERT_TRUE(waitFor([] { return !testmod::midi(1).empty() && testmod::midi(1).back()[0] == 0x90; }));
    chunk = freshChunk();
    for (int32_t v : chunk)
        ASSERT_TRUE(v == 2000 || v == -2000) << v;
}

TEST_F(SynthHostTest, VolumeTableAndSaturation)
{
    struct Case {
        int32_t db;
        int32_t gain;
    };
    for (Case c : {Case{-30, 4135}, Case{-24, 4135}, Case{-6, 32846}, Case{0, 65536}, Case{6, 130762}, Case{24, 1038676},
                   Case{99, 1038676}}) {
        synth_set_volume_db(c.db);
        EXPECT_EQ(synth::state().gain.load(), c.gain) << c.db;
    }

    sc55Roms();
    ASSERT_TRUE(select(1));
    struct Sample {
        int32_t db;
        int16_t in;
        int32_t out;
    };
    for (Sample c : {Sample{24, 100, 1584}, Sample{24, 3000, 32767}, Sample{24, -3000, -32768}, Sample{-6, 1000, 501},
                     Sample{-6, -1000, -502}}) {
        synth_set_volume_db(c.db);
        testmod::set_constant(1, c.in);
        std::vector<int32_t> chunk = freshChunk();
        ASSERT_EQ(chunk.size(), 192u);
        EXPECT_EQ(chunk[0], c.out) << c.db << " " << c.in;
        EXPECT_EQ(chunk[191], c.out);
    }
}

TEST_F(SynthHostTest, LoudTimeFollowsTheLargestSampleAfterGain)
{
    sc55Roms();
    ASSERT_TRUE(select(1));
    testmod::set_constant(1, 8);
    testmod::set_spike(1, -1, 0);
    freshChunk();
    uint64_t quiet = synth_last_loud_time();
    freshChunk();
    EXPECT_EQ(synth_last_loud_time(), quiet); // magnitude 8 is not loud

    testmod::set_constant(1, 0);
    testmod::set_spike(1, 191, -9);
    freshChunk();
    uint64_t loud = synth_last_loud_time();
    EXPECT_GT(loud, quiet);

    // At -24 dB a sample of 30 becomes 1: quiet again.
    testmod::set_spike(1, 5, 30);
    synth_set_volume_db(-24);
    freshChunk();
    uint64_t after = synth_last_loud_time();
    freshChunk();
    EXPECT_EQ(synth_last_loud_time(), after);
}

TEST_F(SynthHostTest, ModulesNotBuiltInReportThatTheyAreNotAvailable)
{
    startWith(synth::built_in_modules());
    sc55Roms();
    struct Case {
        int kind;
        const char *text;
    };
    const synth::ModuleSet &m = synth::built_in_modules();
    bool builtIn[synth::kKindCount] = {true};
    for (int k = 1; k < synth::kKindCount; ++k)
        builtIn[k] = m.make[k] != nullptr;
    for (Case c : {Case{1, "SC-55 module not available"}, Case{2, "SC-88PRO module not available"},
                   Case{3, "CM-64 module not available"}, Case{4, "MU2000 module not available"}}) {
        if (builtIn[c.kind])
            continue; // a module in the program loads instead
        synth::set_status("");
        EXPECT_EQ(selectFailing(c.kind), c.text);
        EXPECT_EQ(synth_active_kind(), 0);
    }
    EXPECT_EQ(std::string(synth_kind_name(3)), "CM-64");
    // A built-in CM-64 family module offers the card setting until its ROMs say otherwise.
    EXPECT_EQ(synth_has_cm64(), builtIn[3]);
    // The off entry works fully and clears the text.
    ASSERT_TRUE(select(0));
    EXPECT_TRUE(waitFor([] { return std::string(synth_status_text()).empty(); }));
    uint16_t pixels[480 * 152];
    EXPECT_EQ(synth_render_panel(pixels, 480, 152), 0);
}

TEST_F(SynthHostTest, KindNames)
{
    const char *names[] = {"OFF", "SC-55", "SC-88PRO", "CM-64", "MU2000"};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(std::string(synth_kind_name(k)), names[k]);
    EXPECT_EQ(std::string(synth_kind_name(5)), "");
    EXPECT_EQ(std::string(synth_kind_name(-1)), "");
    // Kind 3 names the model the found ROMs allow.
    file("cm64/mt32.rom", "MT32 control");
    synth_scan_folders();
    EXPECT_EQ(std::string(synth_kind_name(3)), "MT-32");
    EXPECT_FALSE(synth_has_cm64());
}

TEST_F(SynthHostTest, StopSilencesTheFedKindAndRestartKeepsTheLoadedModule)
{
    sc55Roms();
    ASSERT_TRUE(select(1));
    testmod::clear_midi();
    synth_stop();
    EXPECT_EQ(testmod::midi(1), allNotesOff());
    testmod::clear_log();
    synth_start();
    Bytes note{0x90, 61, 5};
    synth_midi_out(note.data(), 3);
    ASSERT_TRUE(waitFor([] { return testmod::midi(1).size() == 33; }));
    EXPECT_TRUE(testmod::log().empty());
}

} // namespace
