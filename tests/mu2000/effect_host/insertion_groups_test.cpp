// The four insertions run together where their flows allow it: the output is the one of
// running them one by one (the plain paths), through chains, sleeps, wakes and a type that
// runs alone; an empty reverb skips its silent blocks.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/mu2000/fixture.h"

using mu2000_test::Engine;

TEST(Mu2000InsertionGroups, TogetherRenderAsOneByOne)
{
    Engine fast, plain;
    plain->wg.plain_paths = true;
    auto both = [&](auto &&f) {
        for (Engine *e : {&fast, &plain})
            f(*e);
    };
    both([](Engine &e) {
        e.sysex({0x43, 0x10, 0x4C, 0x02, 0x01, 0x5A, 0x01});
        for (uint8_t k = 0; k < 4; ++k) {
            e.sysex({0x43, 0x10, 0x4C, 0x03, k, 0x00, 0x49, 0x00});
            e.sysex({0x43, 0x10, 0x4C, 0x03, k, 0x0C, k});                      // part k + 1
            e.sysex({0x43, 0x10, 0x4C, 0x03, k, 0x02, uint8_t(20 + 30 * k)}); // drive
            e.midi({uint8_t(0xC0 | k), uint8_t(k % 2)});
        }
    });
    for (int chunk = 0; chunk < 40; ++chunk) { // silence into the empty effects
        const std::vector<float> a = fast.render(441), b = plain.render(441);
        ASSERT_EQ(std::memcmp(a.data(), b.data(), sizeof(float) * a.size()), 0) << chunk;
    }
    EXPECT_TRUE(fast->reverb.empty());
    both([](Engine &e) {
        for (uint8_t k = 0; k < 4; ++k)
            for (uint8_t n = 0; n < 3; ++n)
                e.midi({uint8_t(0x90 | k), uint8_t(40 + 7 * n + 3 * k), 110});
    });
    // Per phase (chunks of 441 samples): what changes at its start.
    for (int chunk = 0; chunk < 700; ++chunk) {
        if (chunk == 50) // insertion 4's input falls silent and, 1.6 s later, sleeps
            both([](Engine &e) {
                for (uint8_t n = 0; n < 3; ++n)
                    e.midi({0x93, uint8_t(49 + 7 * n), 0});
            });
        if (chunk == 300) // it wakes
            both([](Engine &e) { e.midi({0x93, 60, 100}); });
        if (chunk == 360) // insertion 2 feeds insertion 3
            both([](Engine &e) { e.sysex({0x43, 0x10, 0x4C, 0x03, 0x02, 0x0C, 0x01}); });
        if (chunk == 420) // back apart, and insertion 2 of a type that runs alone
            both([](Engine &e) {
                e.sysex({0x43, 0x10, 0x4C, 0x03, 0x02, 0x0C, 0x02});
                e.sysex({0x43, 0x10, 0x4C, 0x03, 0x01, 0x00, 0x42, 0x00});
            });
        if (chunk == 500) // its distortion again
            both([](Engine &e) { e.sysex({0x43, 0x10, 0x4C, 0x03, 0x01, 0x00, 0x49, 0x00}); });
        const std::vector<float> a = fast.render(441), b = plain.render(441);
        ASSERT_EQ(std::memcmp(a.data(), b.data(), sizeof(float) * a.size()), 0) << chunk;
    }
}
