// ADPCM through the whole machine: a stand-in program plays a byte for half a second and stops;
// the frame audio carries it and decays to silence after the stop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "tests/machine/fixture.h"

namespace {

class AdpcmPlayback : public testhost::MachineTest {
protected:
    std::vector<uint16_t> program() const override
    {
        return {
            0x46FC, 0x2700,                 // move.w #$2700, sr
            0x13FC, 0x0077, 0x00E9, 0x2003, // move.b #$77, $E92003 (data)
            0x13FC, 0x0002, 0x00E9, 0x2001, // move.b #$02, $E92001 (play)
            0x203C, 0x0004, 0x0000,         // move.l #$40000, d0
            0x5380,                         // subq.l #1, d0
            0x66FC,                         // bne.s *-2
            0x13FC, 0x0001, 0x00E9, 0x2001, // move.b #$01, $E92001 (stop)
            0x60FE,                         // bra.s *
        };
    }
};

TEST_F(AdpcmPlayback, SoundsWhilePlayingAndDecaysAfterTheStop)
{
    std::vector<int32_t> peaks;
    bool sides_equal = true;
    for (int f = 0; f < 150; ++f) {
        x68k_frame frame;
        x68k_run_frame(&frame);
        ASSERT_NE(frame.audio, nullptr);
        int32_t peak = 0;
        for (int32_t i = 0; i < frame.audio_frames; ++i) {
            peak = std::max(peak, std::abs(int32_t(frame.audio[2 * i])));
            sides_equal &= frame.audio[2 * i] == frame.audio[2 * i + 1];
        }
        peaks.push_back(peak);
    }
    EXPECT_TRUE(sides_equal);
    EXPECT_GT(*std::max_element(peaks.begin(), peaks.begin() + 20), 5000);
    EXPECT_FALSE(machine().adpcm.playing);
    EXPECT_LT(peaks.back(), 3);
}

} // namespace
