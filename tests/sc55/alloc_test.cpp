// Counts allocations while the module takes MIDI and renders (publishing panel snapshots) ten
// seconds of notes, controllers, program changes, system exclusive writes, resets and effect
// changes.
#include <gtest/gtest.h>

#include <vector>

#include "modules/sc55/internal.h"
#include "tests/sc55/kit_load.h"
#include "tests/support/alloc_counter.h"

namespace {

// Counting is on only around sc55_midi_in and sc55_render, so the message vectors the test builds
// and its panel reads are not counted.
TEST(Sc55Alloc, MidiAndRenderAllocateNothing)
{
    ASSERT_NO_FATAL_FAILURE(sc55_test::load_kit_roms());

    static int16_t out[2 * 480];
    auto send = [&](std::vector<uint8_t> m) {
        alloc_counter::counting = true;
        EXPECT_EQ(sc55_midi_in(sc55_test::front(), m.data(), int32_t(m.size())), int32_t(m.size()));
        alloc_counter::counting = false;
    };
    uint64_t ms = 0;
    auto render = [&](int blocks) {
        for (int i = 0; i < blocks; ++i) {
            modules::FrontPanel panel;
            // Each block moves ms on by 10, so the two render(50) calls of a pass add up to 1000,
            // one second.
            sc55_panel_state(sc55_test::front(), panel, ms += 10); // each render then publishes a snapshot
            alloc_counter::counting = true;
            sc55_render(sc55_test::front(), out, 480);
            alloc_counter::counting = false;
        }
    };
    auto gs = [&](uint8_t a1, uint8_t a2, uint8_t a3, uint8_t v) {
        // The checksum brings the address and data bytes to a multiple of 128. For 40 00 7F 00 the
        // sum is 191, its low seven bits are 63, and 128 - 63 = 65 (41h). The outer mask turns 128
        // into 0.
        uint8_t sum = uint8_t(128 - ((a1 + a2 + a3 + v) & 127)) & 127;
        send({0xF0, 0x41, 0x10, 0x42, 0x12, a1, a2, a3, v, sum, 0xF7});
    };
    render(20);
    // Allocations made during the first 20 blocks are dropped here; the ten seconds that follow
    // must make none.
    alloc_counter::allocations = 0;
    for (int second = 0; second < 10; ++second) {
        for (int ch = 0; ch < 16; ++ch) {
            // Data bytes must stay below 128: the highest program is 9 * 7 + 15 = 78, the highest
            // key 40 + 10 + 15 + 9 = 74.
            send({uint8_t(0xC0 | ch), uint8_t(second * 7 + ch)});
            for (int n = 0; n < 3; ++n)
                send({uint8_t(0x90 | ch), uint8_t(40 + 5 * n + ch + second), uint8_t(60 + 20 * n)});
            send({uint8_t(0xB0 | ch), 1, uint8_t(12 * second)});
            send({uint8_t(0xB0 | ch), 10, uint8_t(8 * ch)});
            send({uint8_t(0xE0 | ch), 0, uint8_t(40 + 4 * second)});
            send({uint8_t(0xB0 | ch), 91, 127});
            send({uint8_t(0xB0 | ch), 93, 100});
        }
        render(50);
        if (second == 2)
            gs(0x40, 0x01, 0x30, uint8_t(second)); // reverb macro
        if (second == 3)
            gs(0x40, 0x01, 0x38, 2);               // chorus macro
        if (second == 4)
            gs(0x40, 0x00, 0x7F, 0x00);            // GS reset
        if (second == 6)
            send({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}); // GM on
        if (second == 8)
            gs(0x40, 0x11, 0x15, 0x01);            // part 1 becomes a drum part
        for (int ch = 0; ch < 16; ++ch) {
            for (int n = 0; n < 3; ++n)
                send({uint8_t(0x80 | ch), uint8_t(40 + 5 * n + ch + second), 0});
            send({uint8_t(0xB0 | ch), 64, uint8_t(second & 1 ? 127 : 0)});
            send({uint8_t(0xB0 | ch), 121, 0});
        }
        render(50);
    }
    EXPECT_EQ(alloc_counter::allocations.load(), 0u);
    sc55_counters c;
    sc55_engine_counters(sc55_test::front(), &c);
    // A count of 0 would prove little if the module had failed or turned messages away, so its own
    // counters are checked as well.
    EXPECT_STREQ(c.failure, "");
    EXPECT_EQ(c.rejected, 0u);
    EXPECT_GE(c.gs_resets, 1u);
}

} // namespace
