// The module front through its entry functions; each case has a module state of its own.
#include <gtest/gtest.h>

#include <cstring>

#include "modules/sc55/engine/engine_state.h"
#include "modules/sc55/front_state.h"
#include "modules/sc55/internal.h"
#include "modules/sc55/testkit/kit.h"

namespace kit = sc55::testkit;

namespace {

struct Sc55Front : ::testing::Test {
    sc55::module_state state;
    sc55::module_state &front() { return state; }
    sc55::rom_set kit_set(bool with_all = true);
    void load_kit();
    void offer(const std::vector<uint8_t> &m, int &renders);
    bool load_by_name(std::string &message);
};

sc55::rom_set Sc55Front::kit_set(bool with_all)
{
    sc55::rom_set set;
    for (int k = 0; k < 5; ++k) {
        if (!with_all && k == 3)
            continue;
        std::vector<uint8_t> bytes = kit::kit_rom(k);
        std::string verdict;
        EXPECT_TRUE(sc55_identify_rom(front(), set, kit::kKitFileNames[k], bytes, verdict));
    }
    return set;
}

// Loads the kit into the case's state.
void Sc55Front::load_kit()
{
    kit::use_kit_profile(front().recognition);
    sc55::rom_set set = kit_set();
    std::string message;
    ASSERT_TRUE(sc55_load_roms(front(), set, message, nullptr)) << message;
    for (const std::vector<uint8_t> &slot : set.roms)
        EXPECT_TRUE(slot.empty()); // moved into the module
}

} // namespace

TEST_F(Sc55Front, NoInstanceRendersSilenceAndIgnoresMidi)
{
    kit::use_kit_profile(front().recognition);
    EXPECT_FALSE(sc55_has_instance(front()));
    std::vector<int16_t> out(2 * 96, 0x1234);
    sc55_render(front(), out.data(), 96);
    for (int16_t s : out)
        ASSERT_EQ(s, 0);
    const uint8_t note[3] = {0x90, 60, 100};
    EXPECT_EQ(sc55_midi_in(front(), note, 3), 3); // dropped: no instance
    EXPECT_EQ(sc55_midi_in(front(), note, 0), 0);
    modules::FrontPanel panel;
    std::memset(&panel, 0x55, sizeof panel);
    EXPECT_FALSE(sc55_panel_state(front(), panel, 0));
    EXPECT_EQ(panel.active, 0x55);
}

TEST_F(Sc55Front, IncompleteSetIsNotLoaded)
{
    kit::use_kit_profile(front().recognition);
    sc55::rom_set set = kit_set(false);
    std::string message;
    EXPECT_FALSE(sc55_load_roms(front(), set, message, nullptr));
    EXPECT_EQ(message, "SC-55 v1.21 ROMs not found (5 files, recognized by content); missing sc55_wave2");
    EXPECT_FALSE(sc55_has_native_data(front()));
    EXPECT_FALSE(sc55_has_instance(front()));
    std::string start;
    EXPECT_FALSE(sc55_start_synth(front(), nullptr, start));
}

TEST_F(Sc55Front, LoadsTheKitAndRenders)
{
    load_kit();
    EXPECT_TRUE(sc55_has_native_data(front()));
    EXPECT_TRUE(sc55_has_instance(front()));

    // Every requested frame is written: 100 frames render 99 and zero the last one.
    for (int frames : {96, 100, 2, 1}) {
        std::vector<int16_t> out(2 * size_t(frames), 0x1234);
        sc55_render(front(), out.data(), frames);
        for (int16_t s : out)
            ASSERT_EQ(s, 0) << frames;
    }
    const uint8_t note[3] = {0x90, 60, 100};
    EXPECT_EQ(sc55_midi_in(front(), note, 3), 3);

    // With an instance running, a load returns at once, even for an empty set.
    sc55::rom_set empty;
    std::string again;
    EXPECT_TRUE(sc55_load_roms(front(), empty, again, nullptr));
    EXPECT_EQ(again, "SC-55 already running; no ROM files were offered");
    again.clear();
    // A restart builds a new instance from the held native data.
    EXPECT_TRUE(sc55_start_synth(front(), nullptr, again));
    EXPECT_TRUE(sc55_has_instance(front()));
    EXPECT_EQ(sc55_soundfont_error(front()), nullptr);
    uint8_t report[20];
    std::memset(report, 0xEE, sizeof report);
    sc55_import_status(front(), report);
    for (uint8_t b : report)
        EXPECT_EQ(b, 0);
}

namespace {

// Offers a message as the host does: what the module does not take waits for a render.
void Sc55Front::offer(const std::vector<uint8_t> &m, int &renders)
{
    int16_t out[2 * 96];
    int32_t at = 0, n = int32_t(m.size());
    for (int guard = 0; at < n && guard < 100000; ++guard) {
        at += sc55_midi_in(front(), m.data() + at, n - at);
        if (at < n) {
            sc55_render(front(), out, 96);
            ++renders;
        }
    }
    ASSERT_EQ(at, n);
}

std::vector<uint8_t> part_level(uint8_t value)
{
    std::vector<uint8_t> m = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x11, 0x19, value};
    m.push_back(uint8_t((128 - (0x40 + 0x11 + 0x19 + value) % 128) % 128));
    m.push_back(0xF7);
    return m;
}

} // namespace

TEST_F(Sc55Front, GsResetThenASysexBurstLosesNothing)
{
    load_kit();
    std::string message;
    ASSERT_TRUE(sc55_start_synth(front(), nullptr, message)); // a fresh instance
    int renders = 0;
    offer({0x90, 60, 100}, renders);
    int16_t out[2 * 96];
    for (int i = 0; i < 20; ++i)
        sc55_render(front(), out, 96);
    // The reset waits for the voice to fade; 200 messages of 11 bytes overflow the event ring.
    offer({0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}, renders);
    for (int i = 0; i < 200; ++i)
        offer(part_level(uint8_t(i % 128)), renders);
    EXPECT_GT(renders, 0);
    for (int i = 0; i < 200; ++i)
        sc55_render(front(), out, 96);
    sc55_counters c;
    sc55_engine_counters(front(), &c);
    EXPECT_STREQ(c.failure, "");
    EXPECT_EQ(c.gs_resets, 1u);
    EXPECT_EQ(c.rejected, 0u);
    EXPECT_EQ(c.dropped_bytes, 0u);
    EXPECT_EQ(c.queued_events, 0u);
    EXPECT_EQ(front().instance->engine->parts[1].level, 199 % 128);
}

TEST_F(Sc55Front, RenderChunksAndTheSilenceOfAFailedEngine)
{
    load_kit();
    std::string message;
    ASSERT_TRUE(sc55_start_synth(front(), nullptr, message));
    const uint8_t note[3] = {0x90, 72, 127};
    sc55_midi_in(front(), note, 3);
    std::vector<int16_t> out(2 * 100, 0x1234);
    for (int i = 0; i < 30; ++i)
        sc55_render(front(), out.data(), 100);
    int32_t peak = 0;
    for (int16_t s : out)
        peak = std::max<int32_t>(peak, std::abs(s));
    EXPECT_GT(peak, 1000);
    // An engine that stops renders silence from then on (once the resampler's history of 32
    // input frames has passed).
    front().instance->engine->engine_failure |= 1;
    sc55_render(front(), out.data(), 96);
    sc55_render(front(), out.data(), 96);
    for (int16_t s : std::vector<int16_t>(out.begin(), out.begin() + 2 * 96))
        EXPECT_EQ(s, 0);
    EXPECT_TRUE(front().instance->failed);
}

namespace {

// The kit under its documented names with the built-in table.
bool Sc55Front::load_by_name(std::string &message)
{
    sc55::use_recognition_profile(front().recognition, nullptr);
    std::vector<uint8_t> roms[5];
    for (int k = 0; k < 5; ++k)
        roms[k] = kit::kit_rom(k);
    sc55::rom_set set;
    for (int k = 0; k < 5; ++k) {
        std::string verdict;
        EXPECT_TRUE(sc55_identify_rom(front(), set, kit::kKitFileNames[k], roms[k], verdict)) << verdict;
        EXPECT_EQ(verdict.find("(by name, not verified)") == std::string::npos, false) << verdict;
    }
    return sc55_load_roms(front(), set, message, nullptr);
}

} // namespace

TEST_F(Sc55Front, KitTakenByNameLoadsAndSaysItIsUnverified)
{
    std::string message;
    ASSERT_TRUE(load_by_name(message)) << message;
    EXPECT_EQ(message, "SC-55 ready: dumps not verified (taken by file name)");
    // The converted data's digest is not compared; every later check passes for these dumps.
    std::string again;
    ASSERT_TRUE(sc55_start_synth(front(), nullptr, again));
    EXPECT_EQ(again, "SC-55 ready: dumps not verified (taken by file name)");
    const uint8_t note[3] = {0x90, 60, 100};
    sc55_midi_in(front(), note, 3);
    std::vector<int16_t> out(2 * 96);
    int32_t peak = 0;
    for (int i = 0; i < 40; ++i) {
        sc55_render(front(), out.data(), 96);
        for (int16_t s : out)
            peak = std::max<int32_t>(peak, std::abs(s));
    }
    EXPECT_GT(peak, 1000);
}
