// The control signals' phases advance by whole idle stretches at once when next read: the
// same phases, and the same chorus and variation sweeps after the stretch, as advancing them
// block by block.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/mu2000/fixture.h"

using mu2000_test::Engine;

TEST(Mu2000ControlPhases, AdvancedLateAsBlockByBlock)
{
    Engine late, stepped;
    for (Engine *e : {&late, &stepped}) {
        e->sysex({0x43, 0x10, 0x4C, 0x02, 0x01, 0x20, 0x41, 0x02}); // chorus 3
        e->sysex({0x43, 0x10, 0x4C, 0x02, 0x01, 0x40, 0x48, 0x00}); // variation
        e->midi({0xB0, 93, 127});
        e->midi({0xB0, 94, 127});
    }
    for (int round = 0; round < 3; ++round) {
        for (Engine *e : {&late, &stepped})
            e->midi({0x90, uint8_t(60 + round), 100});
        for (int chunk = 0; chunk < 500; ++chunk) { // 0.5 s of a note, 4.5 s of silence and sleep
            if (chunk == 50)
                for (Engine *e : {&late, &stepped})
                    e->midi({0x80, uint8_t(60 + round), 0});
            const std::vector<float> a = late.render(441), b = stepped.render(441);
            stepped->flush_controls();
            ASSERT_EQ(std::memcmp(a.data(), b.data(), sizeof(float) * a.size()), 0) << round << " " << chunk;
        }
        EXPECT_GT(late->control_lag, 44100u);
        late->flush_controls();
        for (int set = 0; set < 2; ++set)
            for (int w = 0; w < 24; ++w)
                ASSERT_EQ(late->controls[set].s[w].phase, stepped->controls[set].s[w].phase) << set << " " << w;
    }
}
