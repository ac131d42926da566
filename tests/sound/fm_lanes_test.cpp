#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/sound/fm_test_chip.h"

namespace {

// render() of many samples at once (the process's kernels) against clock() and output() of all
// channels one sample at a time with the plain kernels: the same sums and the same state, over
// every algorithm and feedback, LFO AM and PM, pans, channels left silent, noise, key-offs,
// silence and new key-ons, and a CSM key-on.
struct LaneCase {
    const char *name;
    uint8_t pan[8];  // register 0x20 bits 6-7
    uint8_t keyed;   // channels keyed on
    uint8_t noise;   // register 0x0f
    uint8_t lfoWave; // register 0x1b
};
void PrintTo(const LaneCase &c, std::ostream *os) { *os << c.name; }

class FmLanes : public ::testing::TestWithParam<LaneCase> {};

void setUp(TestChip &t, const LaneCase &lc)
{
    uint32_t rnd = 777;
    auto next = [&] {
        rnd = rnd * 1103515245u + 12345u;
        return uint8_t(rnd >> 16);
    };
    t.write(0x18, 0xc4);
    t.write(0x1b, lc.lfoWave);
    t.write(0x19, 0x50);
    t.write(0x19, 0xa0);
    t.write(0x0f, lc.noise);
    for (uint8_t c = 0; c < 8; ++c) {
        t.write(uint8_t(0x20 + c), uint8_t(lc.pan[c] | c | ((next() & 7) << 3)));
        t.write(uint8_t(0x28 + c), uint8_t(next() & 0x7f));
        t.write(uint8_t(0x30 + c), uint8_t(next() & 0xfc));
        t.write(uint8_t(0x38 + c), uint8_t(next() & 0x73));
        for (uint8_t s = 0; s < 4; ++s) {
            uint8_t op = uint8_t(c + 8 * s);
            t.write(uint8_t(0x40 + op), uint8_t(next() & 0x7f));
            t.write(uint8_t(0x60 + op), uint8_t(next() & 0x1f));
            t.write(uint8_t(0x80 + op), uint8_t(0x10 | (next() & 0xcf)));
            t.write(uint8_t(0xa0 + op), uint8_t(next() & 0x8f));
            t.write(uint8_t(0xc0 + op), uint8_t(next() & 0xc7));
            t.write(uint8_t(0xe0 + op), uint8_t(next() | 0x03));
        }
        if ((lc.keyed >> c) & 1)
            t.write(0x08, uint8_t(0x78 | c));
    }
}

TEST_P(FmLanes, RenderMatchesClockAndOutput)
{
    const LaneCase &lc = GetParam();
    TestChip lanes, plain;
    plain.chip.set_level(vonta::CpuLevel::plain);
    setUp(lanes, lc);
    setUp(plain, lc);
    // Runs of one sample, and of one less, as many and one more than a block of lanes.
    const uint32_t chunks[] = {1, 7, 64, 333, 2, 1000, 63, 65};
    std::vector<int32_t> got, want;
    for (uint32_t k = 0, done = 0; done < 24000; ++k) {
        for (TestChip *t : {&lanes, &plain}) {
            for (uint8_t c = 0; c < 8; c += 3) {
                if (k == 9) { // key-offs with a quick release: those channels fall silent
                    for (uint8_t s = 0; s < 4; ++s)
                        t->write(uint8_t(0xe0 + c + 8 * s), 0x0f);
                    t->write(0x08, c);
                }
                if (k == 60) // keyed again after the silence
                    t->write(0x08, uint8_t(0x78 | c));
            }
        }
        if (k == 14) { // a CSM key-on
            for (TestChip *t : {&lanes, &plain}) {
                t->write(0x14, 0x81);
                t->engine().timer_expired(0);
            }
        }
        uint32_t n = chunks[k % 8];
        std::vector<int32_t> block(2 * n, -1);
        lanes.engine().render(block.data(), n);
        got.insert(got.end(), block.begin(), block.end());
        for (uint32_t i = 0; i < n; ++i) {
            int32_t out[2];
            plain.raw_sample(out);
            want.push_back(out[0]);
            want.push_back(out[1]);
        }
        done += n;
    }
    ASSERT_EQ(got, want);
    for (uint32_t j = 0; j < 32; ++j) {
        EXPECT_EQ(lanes.engine().debug_phase(j), plain.engine().debug_phase(j)) << j;
        EXPECT_EQ(lanes.engine().debug_attenuation(j), plain.engine().debug_attenuation(j)) << j;
    }
    for (uint32_t c = 0; c < 8; ++c)
        EXPECT_EQ(lanes.engine().debug_feedback_input(c), plain.engine().debug_feedback_input(c)) << c;
    int sounding = 0;
    for (int32_t v : got)
        sounding += v != 0;
    EXPECT_GT(sounding, 10000);
}

const LaneCase kLaneCases[] = {
    {"AllKeyedCentre", {0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0}, 0xff, 0x00, 2},
    {"PannedWithNoise", {0x40, 0x80, 0xc0, 0x00, 0x80, 0x40, 0xc0, 0xc0}, 0xff, 0x8c, 0},
    {"SomeSilentNoiseOnQuiet", {0xc0, 0x40, 0xc0, 0x80, 0xc0, 0xc0, 0x40, 0x80}, 0x5a, 0x93, 3},
    {"NoiseChannelKeyedAlone", {0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0}, 0x80, 0x9f, 1},
};

INSTANTIATE_TEST_SUITE_P(FmLanes, FmLanes, ::testing::ValuesIn(kLaneCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
