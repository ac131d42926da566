// The CM-32L pitch step over its whole range of step shifts.
#include <gtest/gtest.h>

#include <cmath>

#include "modules/cm64/cm32l/firmware/routines.h"
#include "tests/cm64/section_fixture.h"

namespace {

using namespace cm64;

using Cm32lPitchStep = KitProfileTest;

// A flat segment (ramp target equal to the current value) with a long time has the largest
// step shift: 31 + 15 + 2, so the elapsed time is shifted right by 35 while it runs. The
// increment is 0, and the value stays at the level (the sanitizer build reports a shift past
// the width).
TEST_F(Cm32lPitchStep, FlatLongSegmentHoldsItsLevel)
{
    KitSection k;
    Cm32lFirmware &fw = k.fw();
    std::vector<uint8_t> block = k.partialBlock(1);
    block[3] = 0;    // no bender
    block[8] = 10;   // depth
    block[9] = 0;    // no velocity sensitivity
    block[11] = 125; // T1: tau 124, tau div 8 = 15
    block[16] = 50;  // L1: level 0, the current value
    cm32l_partial_setup(fw, 3, 0x00, block.data(), 1, 60, 100, -1);
    const int32_t base = k.state().partials[3].basePitch + k.state().masterTuneOffset;
    auto registerAt = [&](uint16_t tick) {
        fw.queue->count = 0;
        uint32_t code = cm32l_pitch_step(fw, 3, tick, tick);
        const Cm32lWrite &w = fw.queue->records[fw.queue->count - 1];
        return std::make_pair(int32_t(w.b[2] | w.b[3] << 8) - base, code & 0xFF);
    };
    EXPECT_EQ(registerAt(0).first, 0);
    ASSERT_EQ(k.state().partials[3].pitchShift, 48);
    for (uint16_t tick : {1, 100, 1000}) {
        auto [value, code] = registerAt(tick);
        EXPECT_EQ(value, 0) << tick;
        EXPECT_EQ(code & 2, 2u) << tick; // interpolated inside the segment
    }
    fw.queue->count = 0;
}

} // namespace
