// Rendering allocates nothing: a counting operator new over 10 s of notes, controllers,
// system exclusive, resets and effect changes.
#include <gtest/gtest.h>

#include "tests/support/alloc_counter.h"
#include "tests/mu2000/fixture.h"

TEST(Mu2000Realtime, RenderAllocatesNothing)
{
    mu2000_test::Engine e;
    auto sysex = [&](std::initializer_list<uint8_t> body) { e.sysex(body); };
    // 441 frames are 10 ms at 44.1 kHz, so the 1000 steps of a pass make its 10 s.
    float left[441], right[441];
    auto chunk = [&]() {
        // Counting is on only while render runs. The MIDI and system exclusive calls between
        // chunks build their own message buffers, so they stay outside the count.
        alloc_counter::counting = true;
        e->render(left, right, 441, nullptr, nullptr);
        alloc_counter::counting = false;
    };
    // Warm-up: one pass of everything.
    for (int pass = 0; pass < 2; ++pass) {
        // Taken anew in each pass, so the check at the end sees only the second pass. Whatever the
        // first pass had to allocate on first use does not count against render.
        const uint64_t before = alloc_counter::allocations.load();
        for (int step = 0; step < 1000; ++step) { // 10 s
            // 7 and 60 share no factor, so the notes run through all 60 keys from 36 to 95 before
            // one repeats: step 1 gives 43, step 9 gives 36 + 63 % 60 = 39.
            const uint8_t note = uint8_t(36 + (step * 7) % 60);
            const uint8_t channel = uint8_t(step % 16);
            e.midi({uint8_t(0x90 | channel), note, 100});
            if (step % 3 == 0)
                e.midi({uint8_t(0x80 | ((step + 5) % 16)), uint8_t(36 + ((step - 9) * 7) % 60), 0});
            // Controller numbers run from 1 to 90, and 7 shares no factor with 90, so 630 steps
            // reach each of them once.
            if (step % 7 == 0)
                e.midi({uint8_t(0xB0 | channel), uint8_t(1 + step % 90), uint8_t(step % 128)});
            if (step % 11 == 0)
                e.midi({uint8_t(0xE0 | channel), 0x00, uint8_t(step % 128)});
            if (step % 13 == 0)
                e.midi({uint8_t(0xC0 | channel), uint8_t(step % 2)});
            if (step % 50 == 0)
                sysex({0x43, 0x10, 0x4C, 0x02, 0x01, 0x40, uint8_t(step % 2 ? 0x05 : 0x49), 0x00});
            // 70 % 3 is 1, so successive messages select 1, 2, 3 and then 1 again.
            if (step % 70 == 0)
                sysex({0x43, 0x10, 0x4C, 0x02, 0x01, 0x00, uint8_t(1 + step % 3), 0x00});
            if (step % 90 == 0)
                sysex({0x43, 0x10, 0x4C, 0x03, uint8_t(step % 4), 0x0C, uint8_t(step % 16)});
            if (step % 333 == 0)
                sysex({0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00});
            // A GS reset. Its last byte is the checksum: 0x40 + 0x7F is 191, and 128 - 191 % 128
            // gives 0x41.
            if (step % 400 == 0)
                sysex({0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41});
            if (step % 123 == 0)
                e.midi({uint8_t(0xB0 | channel), 120, 0});
            chunk();
        }
        if (pass == 1) {
            EXPECT_EQ(alloc_counter::allocations.load() - before, 0u);
        }
    }
}

#include "modules/mu2000/internal.h"

TEST(Mu2000Realtime, TheRenderEntryAllocatesNothingWithPanelSnapshots)
{
    zez2000::module_state m;
    m.profile = &zez2000::kit::profile();
    zez2000::rom_file_set set = mu2000_test::kitSet();
    std::string message;
    // The loop needs a loaded module, so a failed load must end the test here, with the loader's
    // message.
    ASSERT_TRUE(zez2000::mu2000_load(m, set, message)) << message;
    int16_t out[2 * 96];
    modules::LcdGlyphs glyphs;
    for (int pass = 0; pass < 2; ++pass) {
        const uint64_t before = alloc_counter::allocations.load();
        for (int chunk = 0; chunk < 2000; ++chunk) {
            if (chunk % 10 == 0) {
                // Only multiples of 10 get here, so the notes are 40, 50, 60 and 70 in turn. None
                // is released.
                const uint8_t note[3] = {0x90, uint8_t(40 + chunk % 40), 100};
                zez2000::mu2000_midi_in(m, note, 3);
            }
            // Asked for before counting starts, so the request itself may allocate, while render's
            // share of the snapshot work falls inside the count.
            zez2000::mu2000_panel_state(m, glyphs); // the UI side asks for a snapshot
            alloc_counter::counting = true;
            zez2000::mu2000_render(m, out, 96);
            alloc_counter::counting = false;
        }
        if (pass == 1) {
            EXPECT_EQ(alloc_counter::allocations.load() - before, 0u);
        }
    }
}
