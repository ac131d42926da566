// The OPM through the whole machine from a stand-in ROM that waits for the busy flag between
// writes: a note at key code 4Ah sounds at 491.6 Hz on both sides of the frame audio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "machine/x68k.h"
#include "tests/sound/tone_measure.h"
#include "tools/x68k-headless/stdio_host.h"

namespace {

using soundtest::frequency;

TEST(OpmToneRom, KeyCode4AhSoundsAt491_6HzOnBothSides)
{
    static const x68k_host_ops ops = headless::stdioHostTable();
    const char *missing = nullptr;
    ASSERT_EQ(x68k_init(&ops, VONTA_ROM_DIR, &missing), 0) << (missing ? missing : "");
    std::vector<int32_t> left, right;
    ASSERT_TRUE(soundtest::recordAudio(80, 10, left, right));
    ASSERT_GT(left.size(), 48000u);
    EXPECT_NEAR(frequency(left, 48000), 491.6, 0.5);
    EXPECT_NEAR(frequency(right, 48000), 491.6, 0.5);
    int32_t peak = 0;
    for (int32_t v : left)
        peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 1000);
}

} // namespace
