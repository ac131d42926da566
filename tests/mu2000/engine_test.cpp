// Engine construction, load, the event queue and the render scheduler.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/mu2000/fixture.h"

using mu2000_test::Engine;

TEST(Mu2000Engine, NoteSounds)
{
    Engine e;
    e.render(100);
    e.midi({0x90, 0x45, 0x64});
    e.render(200);
    int active = 0;
    for (auto &v : e->vm.voices)
        active += v.active;
    EXPECT_EQ(active, 1);
    auto out = e.render(4410);
    float peak = 0;
    for (float x : out)
        peak = std::max(peak, std::fabs(x));
    EXPECT_GT(peak, 0.01f);
}
