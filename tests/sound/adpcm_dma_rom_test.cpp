// ADPCM fed by DMA channel 3 through the whole machine: a stand-in ROM plays a square wave of
// 2,048 bytes from RAM at the voice's own request pace and stops; the frame audio carries the
// wave at its pitch and decays to silence after the stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "machine/core_interface.h"
#include "machine/machine.h"
#include "machine/bus/memory_bus.h"
#include "machine/x68k.h"
#include "tests/sound/tone_measure.h"
#include "tools/x68k-headless/stdio_host.h"

namespace {

using soundtest::frequency;

TEST(AdpcmDmaRom, PlaysFromRamAtTheRequestPaceAndDecaysAfterTheStop)
{
    static const x68k_host_ops ops = headless::stdioHostTable();
    const char *missing = nullptr;
    ASSERT_EQ(x68k_init(&ops, VONTA_ROM_DIR, &missing), 0) << (missing ? missing : "");
    x68k::Machine &m = x68k::processMachine();
    x68k::MemoryBus &bus = x68k::processMachine().bus;

    std::vector<int32_t> peaks, playing;
    int completedIn = -1;
    bool sidesEqual = true;
    for (int f = 0; f < 150; ++f) {
        x68k_frame frame{};
        x68k_run_frame(&frame);
        ASSERT_NE(frame.audio, nullptr);
        int32_t peak = 0;
        for (int32_t i = 0; i < frame.audio_frames; ++i) {
            int32_t left = frame.audio[2 * i];
            peak = std::max(peak, std::abs(left));
            sidesEqual &= left == frame.audio[2 * i + 1];
            if (f >= 2 && f < 26)
                playing.push_back(left);
        }
        peaks.push_back(peak);
        if (completedIn < 0 && (m.dmac.registers(3).csr & 0x80))
            completedIn = f;
    }

    EXPECT_EQ(bus.read32(0x1F004), 0x600DF00Du) << "the ROM saw the transfer end";
    EXPECT_EQ(bus.read8(0x1F000), 0xE0) << "channel 3 status";
    EXPECT_EQ(m.dmac.unitsTransferred(3), 2048u);
    EXPECT_EQ(m.dmac.registers(3).mar, 0x10800u);
    // One byte per two sample periods of 128 us: 2,048 bytes take 524 ms, 29 frames.
    EXPECT_GE(completedIn, 28);
    EXPECT_LE(completedIn, 30);

    EXPECT_TRUE(sidesEqual);
    EXPECT_NEAR(frequency(playing, 48000), 7812.5 / 64, 0.5) << "16 rising and 16 falling bytes";
    EXPECT_GT(*std::max_element(peaks.begin() + 2, peaks.begin() + 26), 5000);

    EXPECT_FALSE(m.adpcm.playing);
    const int stop = completedIn + 1;
    EXPECT_GT(peaks[size_t(stop)], 100) << "the step to silence passes the DC blocker";
    for (size_t f = size_t(stop) + 1; f < peaks.size(); ++f)
        EXPECT_LE(peaks[f], peaks[f - 1]) << f;
    EXPECT_LT(peaks.back(), 3);
}

} // namespace
