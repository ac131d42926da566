// Counts allocations while the CM-32P section renders notes, controllers, program changes,
// system exclusive writes, reverb changes and resets.
#include <gtest/gtest.h>

#include <vector>

#include "modules/cm64/cm32p/section.h"
#include "modules/cm64/cm32p/testkit/kit.h"
#include "tests/support/alloc_counter.h"

namespace {

using namespace cm64;
namespace kit = cm64::cm32p_kit;

TEST(Cm32pAlloc, RenderAllocatesNothing)
{
    Cm32pSection s;
    ASSERT_TRUE(cm32p_section_build(s, kit::rom_images(), nullptr, 0, kBuiltInCardProfile));
    cm32p_set_voice_count(*s.firmware, 32, 0);
    float l[32], r[32];
    auto send = [&](std::vector<uint8_t> m, uint64_t at) { cm32p_section_deliver(s, m.data(), m.size(), at); };
    auto render = [&](int blocks) {
        // Only rendering is counted. send() takes its message as a vector, which allocates by
        // itself, so it must stay outside the flag.
        alloc_counter::counting = true;
        for (int i = 0; i < blocks; ++i)
            cm32p_section_render(s, l, r, 32);
        alloc_counter::counting = false;
    };
    render(200); // the reverb program loads
    // Drops whatever the first 200 blocks allocated, so the final check covers the ten passes
    // below.
    alloc_counter::allocations = 0;
    for (int second = 0; second < 10; ++second) {
        for (int k = 0; k < 6; ++k) {
            // Five keys, four semitones apart, on six channels: 48 to 64 in the first pass, 57 to
            // 73 in the last. The note-offs below repeat the formula to release the same keys.
            for (int n = 0; n < 5; ++n)
                send({uint8_t(0x9A + k), uint8_t(48 + 4 * n + second), 100}, uint64_t(n));
            send({uint8_t(0xBA + k), 1, uint8_t(20 * k)}, 6);
            send({uint8_t(0xEA + k), 0, uint8_t(40 + 4 * k)}, 7);
        }
        render(500);
        // The byte before 0xF7 brings the sum from the address onward to a multiple of 128: 0x52 +
        // 0x02 + 0x05 + 0x27 = 0x80.
        if (second == 3)
            send({0xF0, 0x41, 0x10, 0x16, 0x12, 0x52, 0x00, 0x02, 0x05, 0x27, 0xF7}, 0); // reverb time
        if (second == 5)
            send({0xF0, 0x41, 0x10, 0x16, 0x12, 0x7F, 0x00, 0x00, 0x01, 0xF7}, 0);       // reset all
        if (second == 7)
            send({0xF0, 0x41, 0x10, 0x16, 0x12, 0x50, 0x00, 0x04, 0x0C, 0x20, 0xF7}, 0); // part write
        for (int k = 0; k < 6; ++k) {
            for (int n = 0; n < 5; ++n)
                send({uint8_t(0x8A + k), uint8_t(48 + 4 * n + second), 0}, uint64_t(n));
            send({uint8_t(0xCA + k), uint8_t(second & 1)}, 8);
            // Odd passes end with the pedal down, so the next pass gets its note-offs while it is
            // held.
            send({uint8_t(0xBA + k), 64, uint8_t(second & 1 ? 127 : 0)}, 9);
        }
        render(500);
    }
    EXPECT_EQ(alloc_counter::allocations.load(), 0u);
}

} // namespace
