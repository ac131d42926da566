// Effect settings whose loops hold a small value through the rounding of their returns: once
// no voice feeds them their tails die away and the network sleeps, as every other setting's do.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/sc55/engine/engine_fixture.h"

using namespace sc55;
using namespace sc55_test;

TEST(Sc55EffectTails, ResiduesEndAndTheNetworkSleeps)
{
    const struct {
        const char *name;
        std::vector<std::vector<uint8_t>> settings; // GS addresses with one data byte
        int seconds;                                // by when the network sleeps after the ring
    } cases[] = {
        {"chorus feedback 127", {{0x40, 0x01, 0x3B, 0x7F}}, 12},
        {"chorus rate 0, feedback and send to reverb 127",
         {{0x40, 0x01, 0x3D, 0x00}, {0x40, 0x01, 0x3B, 0x7F}, {0x40, 0x01, 0x3F, 0x7F}, {0x40, 0x01, 0x3A, 0x7F}},
         18},
        {"panning delay at its longest, the chorus looped into it",
         {{0x40, 0x01, 0x31, 0x07}, {0x40, 0x01, 0x34, 0x7F}, {0x40, 0x01, 0x35, 0x7F}, {0x40, 0x01, 0x33, 0x7F},
          {0x40, 0x01, 0x3D, 0x00}, {0x40, 0x01, 0x3B, 0x7F}, {0x40, 0x01, 0x3F, 0x7F}, {0x40, 0x01, 0x3C, 0x7F}},
         120},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        engine_fixture f;
        for (const std::vector<uint8_t> &s : c.settings) {
            f.send(engine_fixture::dt1(s));
            f.run_ms(20);
        }
        for (uint8_t ch = 0; ch < 4; ++ch) {
            f.send({uint8_t(0xB0 | ch), 91, 127});
            f.send({uint8_t(0xB0 | ch), 93, 127});
            for (uint8_t key : {36, 60, 69, 84})
                f.send({uint8_t(0x90 | ch), key, 127});
        }
        f.run_ms(2000);
        for (uint8_t ch = 0; ch < 4; ++ch)
            f.send({uint8_t(0xB0 | ch), 120, 0});
        f.run_ms(10);
        ASSERT_EQ(f.sounding(), 0);
        // The tail rings on at first: nothing is cut.
        f.out.clear();
        f.run_ms(1000, true);
        EXPECT_TRUE(std::any_of(f.out.begin(), f.out.end(), [](int32_t s) { return s != 0; }));
        for (int t = 0; t < c.seconds && !f.g->effects->asleep; ++t)
            f.run_ms(1000);
        EXPECT_TRUE(f.g->effects->asleep);
        f.out.clear();
        f.run_ms(1000, true);
        EXPECT_TRUE(std::all_of(f.out.begin(), f.out.end(), [](int32_t s) { return s == 0; }));
        EXPECT_FALSE(f.failed_engine());
    }
}
