// The OPM through the whole machine: a stand-in program keys a note and the frame audio
// carries it at its pitch.
#include <gtest/gtest.h>

#include <vector>

#include "tests/machine/fixture.h"
#include "tests/sound/tone_measure.h"

namespace {

// move.b #value, (address).l
void moveByte(std::vector<uint16_t> &p, uint8_t value, uint32_t address)
{
    p.insert(p.end(), {0x13FC, value, uint16_t(address >> 16), uint16_t(address)});
}

class OpmTone : public testhost::MachineTest {
protected:
    std::vector<uint16_t> program() const override
    {
        std::vector<uint16_t> p = {0x46FC, 0x2700}; // move.w #$2700, sr
        const uint8_t writes[][2] = {
            {0x20, 0xc7}, {0x28, 0x4a}, {0x30, 0x00}, {0x40, 0x01}, {0x60, 0x00}, {0x80, 0x1f},
            {0xa0, 0x00}, {0xc0, 0x00}, {0xe0, 0x0f}, {0x68, 0x7f}, {0x70, 0x7f}, {0x78, 0x7f},
            {0x08, 0x08},
        };
        for (const auto &w : writes) {
            moveByte(p, w[0], 0xE90001);
            moveByte(p, w[1], 0xE90003);
        }
        p.push_back(0x60FE); // bra.s *
        return p;
    }
};

using soundtest::frequency;

TEST_F(OpmTone, KeyCode4AhMeasures491_6HzOnBothChannels)
{
    std::vector<int32_t> left, right;
    ASSERT_TRUE(soundtest::recordAudio(80, 10, left, right));
    ASSERT_GT(left.size(), 48000u);
    EXPECT_NEAR(frequency(left, 48000), 491.6, 0.5);
    EXPECT_NEAR(frequency(right, 48000), 491.6, 0.5);
    int32_t peak = 0;
    for (int32_t v : left)
        peak = std::max(peak, std::abs(v));
    EXPECT_NEAR(peak, 8168 * 0.398, 60); // output level 12: 10^-0.4
}

} // namespace
