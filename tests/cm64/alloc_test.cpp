// Counts allocations inside the render entry over notes, controllers, sysex and resets.
#include <gtest/gtest.h>

#include "tests/support/alloc_counter.h"
#include "tests/cm64/kit_profile_fixture.h"
#include "modules/cm64/front.h"

namespace {

using namespace cm64;
using AllocTest = KitProfileTest;

TEST_F(AllocTest, RenderAllocatesNothing)
{
    for (const char *model : {"cm32l", "cm64"}) {
        Cm64RomSet *set = cm64_romset_new(front);
        std::string verdict;
        for (kit::KitFile &f : kit::kit_files(model))
            cm64_romset_add(front, set, f.name.c_str(), f.bytes, verdict);
        modules::CardFile card;
        std::string message;
        ASSERT_TRUE(cm64_create(front, set, card, message)) << message;
        int16_t out[192];
        // Each message is a freshly built vector and may allocate. That does not disturb the
        // result, because counting is raised only inside render's loop and messages are sent
        // between render calls.
        auto send = [this](std::vector<uint8_t> m) { cm64_midi_in(front, m.data(), int32_t(m.size())); };
        auto render = [&](int chunks) {
            alloc_counter::counting = true;
            for (int i = 0; i < chunks; ++i)
                cm64_render(front, out, 96);
            alloc_counter::counting = false;
        };
        render(500); // warm-up: the resampler history reaches its size
        // Cleared after the warm-up, so the total covers the 20 calls of render(250) below: 5000
        // chunks, or 480000 frames.
        alloc_counter::allocations = 0;
        std::vector<uint8_t> reset = {0xF0, 0x41, 0x10, 0x16, 0x12, 0x7F, 0x00, 0x00, 0x00, 0x01, 0xF7};
        // The byte before F7h is a checksum and must follow any change of address or data: 10h +
        // 00h + 01h + 02h + 07h + 05h = 1Fh, and 80h - 1Fh = 61h.
        std::vector<uint8_t> reverb = {0xF0, 0x41, 0x10, 0x16, 0x12, 0x10, 0x00, 0x01, 0x02, 0x07, 0x05, 0x61, 0xF7};
        for (int second = 0; second < 10; ++second) {
            for (int k = 0; k < 8; ++k) {
                send({uint8_t(0x91 + k), uint8_t(40 + 5 * k + second), 100});
                send({uint8_t(0xB1 + k), 1, uint8_t(10 * k)});
                send({uint8_t(0xE1 + k), 0, uint8_t(32 + 8 * k)});
            }
            send({0x99, uint8_t(31 + second), 120});
            render(250);
            // Sent between the note-ons and note-offs, so the reset meets held notes and its
            // after-effects fall into the counted render below.
            if (second == 4)
                send(reset);
            if (second == 6)
                send(reverb);
            for (int k = 0; k < 8; ++k)
                send({uint8_t(0x81 + k), uint8_t(40 + 5 * k + second), 0});
            send({0xC1, uint8_t(second)});
            render(250);
        }
        EXPECT_EQ(alloc_counter::allocations.load(), 0u) << model;
        cm64_unload(front);
    }
}

} // namespace
