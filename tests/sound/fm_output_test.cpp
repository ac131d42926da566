#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/sound/fm_test_chip.h"

namespace {

TEST(FmOutput, DacStage)
{
    // In range the value keeps 10 significant bits; beyond the range it is limited, not rounded.
    const int32_t cases[][2] = {
        {0, 0}, {511, 511}, {-512, -512}, {512, 512}, {513, 512}, {1001, 1000}, {-513, -514},
        {20000, 19968}, {16384, 16384}, {16447, 16384}, {-20000, -20032}, {32767, 32704},
        {40000, 32767}, {-40000, -32768}, {-32768, -32768},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Ym2151::dac_output(c[0]), c[1]) << c[0];
}

// One case per level; a level this processor does not run is skipped.
class FmOutputAtLevel : public ::testing::TestWithParam<vonta::CpuLevel> {};

// The many-value form gives the same for every value in and around the range, at each level.
TEST_P(FmOutputAtLevel, DacStageOfManyValues)
{
    const vonta::CpuLevel level = GetParam();
    if (!vonta::processor_runs(level))
        GTEST_SKIP() << "this processor does not run " << vonta::cpu_level_name(level);
    std::vector<int32_t> in, want;
    for (int32_t v = -40000; v <= 40000; ++v) {
        in.push_back(v);
        want.push_back(Ym2151::dac_output(v));
    }
    in.push_back(INT32_MAX);
    want.push_back(32767);
    in.push_back(INT32_MIN);
    want.push_back(-32768);
    std::vector<int32_t> values = in;
    Ym2151::dac_outputs(values.data(), uint32_t(values.size()), level);
    EXPECT_EQ(values, want);
}

INSTANTIATE_TEST_SUITE_P(Levels, FmOutputAtLevel, ::testing::ValuesIn(vonta::kCpuLevels),
                         [](const ::testing::TestParamInfo<vonta::CpuLevel> &info) {
                             return std::string(vonta::cpu_level_name(info.param));
                         });

// Raw output of channel 0 for n samples with the given operators keyed (bit k = operator k+1).
std::vector<int32_t> render_ops(uint32_t algorithm, uint8_t keyed, uint32_t n)
{
    TestChip t;
    t.simple_voice(0, 0x4a);
    t.write(0x20, uint8_t(0xc0 | algorithm));
    const uint8_t reg_of[4] = {0, 16, 8, 24}; // operators 1-4: M1, C1, M2, C2
    for (uint32_t k = 0; k < 4; ++k) {
        t.write(uint8_t(0x60 + reg_of[k]), 0x08);
        t.write(uint8_t(0x40 + reg_of[k]), uint8_t(k + 1)); // distinct multiples
    }
    t.key_on(0, keyed);
    std::vector<int32_t> left(n);
    for (uint32_t i = 0; i < n; ++i) {
        int32_t out[2];
        t.raw_sample(out);
        left[i] = out[0];
    }
    return left;
}

TEST(FmOutput, AlgorithmCarriersAndConnections)
{
    // Carriers per algorithm (bit k = operator k+1) and the direct connections src -> dst.
    const uint8_t carriers[8] = {0x8, 0x8, 0x8, 0x8, 0xa, 0xe, 0xe, 0xf};
    const char *links[8] = {"12 23 34", "13 23 34", "23 14 34", "12 24 34", "12 34", "12 13 14", "12", ""};
    const uint32_t n = 400;
    for (uint32_t alg = 0; alg < 8; ++alg) {
        std::vector<int32_t> alone[4];
        for (uint32_t k = 0; k < 4; ++k) {
            alone[k] = render_ops(alg, uint8_t(1 << k), n);
            bool sounds = false;
            for (int32_t v : alone[k])
                sounds |= v != 0;
            EXPECT_EQ(sounds, ((carriers[alg] >> k) & 1) != 0) << "alg " << alg << " op " << k + 1;
        }
        for (uint32_t src = 0; src < 4; ++src) {
            for (uint32_t dst = 0; dst < 4; ++dst) {
                if (src == dst || !((carriers[alg] >> dst) & 1))
                    continue;
                std::vector<int32_t> both = render_ops(alg, uint8_t((1 << src) | (1 << dst)), n);
                bool linear = true;
                for (uint32_t i = 0; i < n; ++i)
                    linear &= both[i] == alone[src][i] + alone[dst][i];
                char link[3] = {char('1' + src), char('2' + dst - 1), 0};
                bool connected = std::string(links[alg]).find(link) != std::string::npos;
                EXPECT_EQ(!linear, connected) << "alg " << alg << " " << src + 1 << "->" << dst + 1;
            }
        }
    }
}

TEST(FmOutput, FeedbackRunsWithOutputsOff)
{
    TestChip t;
    t.simple_voice(0, 0x4a);
    t.write(0x20, 0x3f); // FB 7, algorithm 7, both outputs off
    t.key_on(0);
    bool moved = false;
    for (int i = 0; i < 200; ++i) {
        int32_t out[2];
        t.raw_sample(out);
        EXPECT_EQ(out[0], 0);
        EXPECT_EQ(out[1], 0);
        moved |= t.engine().debug_feedback_input(0) != 0;
    }
    EXPECT_TRUE(moved);
}

TEST(FmOutput, FeedbackChangesTheWave)
{
    std::vector<int32_t> plain, fed;
    for (uint8_t fb : {0, 5}) {
        TestChip t;
        t.simple_voice(0, 0x4a);
        t.write(0x20, uint8_t(0xc7 | (fb << 3)));
        t.key_on(0);
        (fb ? fed : plain) = t.render_left(500);
    }
    EXPECT_NE(plain, fed);
}

TEST(FmOutput, PanAndClip)
{
    TestChip t;
    for (uint32_t c = 0; c < 8; ++c) {
        t.simple_voice(c, 0x4a);
        t.write(uint8_t(0x20 + c), uint8_t((c < 4 ? 0x40 : 0x80) | 7));
        t.key_on(c, 0xf);
        for (uint32_t slot = 0; slot < 4; ++slot)
            t.write(uint8_t(0x60 + c + 8 * slot), 0);
    }
    int32_t lmax = 0, rmax = 0;
    for (int i = 0; i < 2000; ++i) {
        int32_t out[2];
        t.sample(out);
        lmax = std::max(lmax, out[0]);
        rmax = std::max(rmax, out[1]);
    }
    // Four channels of four in-phase carriers at 8168 each: 4 x 32672 beyond 16 bits -> clipped.
    EXPECT_EQ(lmax, 32767);
    EXPECT_EQ(rmax, 32767);
}

} // namespace

namespace {

// A long run over every algorithm, feedback, AM and PM with each LFO waveform, noise, key-on
// and key-off and a CSM key-on, hashed (FNV-1a over the 16-bit outputs). The value was taken
// from the plain one-operator-at-a-time form of the engine; the lane-wise paths must match it.
TEST(FmOutput, LaneWisePathsMatchThePlainOperatorRules)
{
    fm::chip_interface intf;
    Ym2151 c(intf);
    c.reset();
    auto w = [&](int r, int d) {
        c.set_address(uint8_t(r));
        c.write_data(uint8_t(d));
    };
    uint64_t h = 1469598103934665603ull;
    uint32_t rnd = 12345;
    auto next = [&] {
        rnd = rnd * 1103515245u + 12345u;
        return int(rnd >> 16);
    };
    int32_t o[2];
    for (int phase = 0; phase < 16; ++phase) {
        w(0x18, next() & 0xff);
        w(0x1b, phase & 3);
        w(0x19, next() & 0x7f);
        w(0x19, 0x80 | (next() & 0x7f));
        w(0x0f, (phase & 4) ? 0x80 | (next() & 31) : 0);
        for (int ch = 0; ch < 8; ch++) {
            w(0x20 + ch, 0xc0 | ((ch + phase) & 7) | ((next() & 7) << 3));
            w(0x28 + ch, next() & 0x7f);
            w(0x30 + ch, next() & 0xfc);
            w(0x38 + ch, next() & 0x73);
            for (int s = 0; s < 4; s++) {
                int op = ch + 8 * s;
                w(0x40 + op, next() & 0x7f);
                w(0x60 + op, next() & 0x3f);
                w(0x80 + op, next() & 0xdf);
                w(0xa0 + op, next() & 0x9f);
                w(0xc0 + op, next() & 0xdf);
                w(0xe0 + op, next() & 0xff);
            }
            w(8, ((next() & 15) << 3) | ch);
        }
        if (phase == 9) {
            w(0x14, 0x81);
            c.engine().timer_expired(0);
        }
        for (int k = 0; k < 20000; k++) {
            if (k == 12000)
                for (int ch = 0; ch < 8; ch++)
                    w(8, ch);
            c.generate(o, 1);
            for (int v : {o[0], o[1]}) {
                h ^= uint32_t(v);
                h *= 1099511628211ull;
            }
        }
    }
    EXPECT_EQ(h, 0x1e896f38a4520a45ull);
}

} // namespace
