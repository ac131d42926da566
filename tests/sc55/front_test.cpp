// The module front through its entry functions, in one process: the cases run in order.
#include <gtest/gtest.h>

#include <cstring>

#include "modules/sc55/sc55.h"
#include "modules/sc55/testkit/kit.h"

namespace kit = sc55::testkit;

namespace {

synth::Sc55RomSet kit_set(bool with_all = true)
{
    synth::Sc55RomSet set;
    for (int k = 0; k < 5; ++k) {
        if (!with_all && k == 3)
            continue;
        std::vector<uint8_t> bytes = kit::kit_rom(k);
        EXPECT_TRUE(sc55_identify_rom(set, bytes));
    }
    return set;
}

// Loads the kit (each test runs in a process of its own).
void load_kit()
{
    kit::use_kit_profile();
    if (sc55_has_instance())
        return;
    synth::Sc55RomSet set = kit_set();
    std::string message;
    ASSERT_TRUE(sc55_load_roms(set, message, nullptr)) << message;
    for (const std::vector<uint8_t> &slot : set.roms)
        EXPECT_TRUE(slot.empty()); // moved into the module
}

} // namespace

TEST(Sc55Front, NoInstanceRendersSilenceAndIgnoresMidi)
{
    kit::use_kit_profile();
    EXPECT_FALSE(sc55_has_instance());
    std::vector<int16_t> out(2 * 96, 0x1234);
    sc55_render(out.data(), 96);
    for (int16_t s : out)
        ASSERT_EQ(s, 0);
    const uint8_t note[3] = {0x90, 60, 100};
    EXPECT_EQ(sc55_midi_in(note, 3), 3); // dropped: no instance
    EXPECT_EQ(sc55_midi_in(note, 0), 0);
    synth::FrontPanel panel;
    std::memset(&panel, 0x55, sizeof panel);
    EXPECT_FALSE(sc55_panel_state(panel, 0));
    EXPECT_EQ(panel.active, 0x55);
}

TEST(Sc55Front, IncompleteSetIsNotLoaded)
{
    kit::use_kit_profile();
    synth::Sc55RomSet set = kit_set(false);
    std::string message;
    EXPECT_FALSE(sc55_load_roms(set, message, nullptr));
    EXPECT_EQ(message, "SC-55 v1.21 ROMs not found (5 files, recognized by content)");
    EXPECT_FALSE(sc55_has_native_data());
    EXPECT_FALSE(sc55_has_instance());
    std::string start;
    EXPECT_FALSE(sc55_start_synth(nullptr, start));
}

TEST(Sc55Front, LoadsTheKitAndRenders)
{
    load_kit();
    EXPECT_TRUE(sc55_has_native_data());
    EXPECT_TRUE(sc55_has_instance());

    // Every requested frame is written: 100 frames render 99 and zero the last one.
    for (int frames : {96, 100, 2, 1}) {
        std::vector<int16_t> out(2 * size_t(frames), 0x1234);
        sc55_render(out.data(), frames);
        for (int16_t s : out)
            ASSERT_EQ(s, 0) << frames;
    }
    const uint8_t note[3] = {0x90, 60, 100};
    EXPECT_EQ(sc55_midi_in(note, 3), 3);

    // With an instance running, a load returns at once, even for an empty set.
    synth::Sc55RomSet empty;
    std::string again;
    EXPECT_TRUE(sc55_load_roms(empty, again, nullptr));
    // A restart builds a new instance from the held native data.
    EXPECT_TRUE(sc55_start_synth(nullptr, again));
    EXPECT_TRUE(sc55_has_instance());
    EXPECT_EQ(sc55_soundfont_error(), nullptr);
    uint8_t report[20];
    std::memset(report, 0xEE, sizeof report);
    sc55_import_status(report);
    for (uint8_t b : report)
        EXPECT_EQ(b, 0);
}
