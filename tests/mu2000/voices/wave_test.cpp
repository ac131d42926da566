// The wave generator on a small wave memory: gains, rate steps, interpolation weights, loop
// wrapping, the compressed format and key-on details.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "modules/mu2000/voices/wave_generator.h"

using zez2000::wave_generator;

namespace {

struct test_generator {
    std::unique_ptr<wave_generator> wg = std::make_unique<wave_generator>();
    std::vector<uint8_t> memory = std::vector<uint8_t>(1 << 16, 0);
    zez2000::bus_set a{}, b{};
    uint64_t t = 0;

    test_generator()
    {
        wg->init();
        wg->set_memory(memory.data(), uint32_t(memory.size()), nullptr, 0);
    }
    void sample16(uint32_t word, int index, int16_t v) { std::memcpy(memory.data() + 4 * word + 2 * index, &v, 2); }
    // A voice on buses 0 and 1 at full level, open filter, sections bypassed.
    void voice(int v, uint32_t word, int format, uint32_t start, uint32_t loop, bool one_shot = false)
    {
        wave_generator &w = *wg;
        w.write_register(v, 0, 0x07FF);
        w.write_register(v, 4, 0x7F00); // fastest attack from level 0
        w.write_register(v, 5, 0x7F00);
        w.write_register(v, 6, 0x7F00);
        w.write_register(v, 7, 0x0000);
        w.write_register(v, 12, uint16_t((one_shot ? 0x4000 : 0) | (start >> 16)));
        w.write_register(v, 13, uint16_t(start & 0xFFFF));
        w.write_register(v, 14, uint16_t(loop >> 16));
        w.write_register(v, 15, uint16_t(loop & 0xFFFF));
        w.write_register(v, 16, uint16_t(format << 14 | (word >> 16)));
        w.write_register(v, 17, uint16_t(word & 0xFFFF));
        w.write_register(v, 20, 8192);
        w.write_register(v, 23, 8192);
        w.write_register(v, 24, 0x0000);
        w.write_register(v, 25, 0x00FF);
        w.write_register(v, 26, 0xFFFF);
        w.write_register(v, 27, 0x4D00);
        w.write_register(v, 28, 0x4800);
        w.write_register(v, 29, 0x4400);
    }
    void render(int n)
    {
        wg->render_wave_voices(n, t, a, b);
        t += uint64_t(n);
    }
};

// The same random wave memory in both, the second on the plain paths.
void plain_twins(test_generator &fast, test_generator &plain, uint32_t seed)
{
    plain.wg->plain_paths = true;
    for (size_t i = 0; i < fast.memory.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        fast.memory[i] = plain.memory[i] = uint8_t(seed >> 24);
    }
}

} // namespace

TEST(Mu2000Wave, AttenuationCodesAndEnvelopeGain)
{
    for (int code : {0, 1, 15, 16, 31, 100, 253, 254})
        EXPECT_FLOAT_EQ(zez2000::code_gain(code), (1.0f - float(code % 16) / 32.0f) / float(1 << (code / 16))) << code;
    EXPECT_EQ(zez2000::code_gain(255), 0.0f);
    EXPECT_EQ(zez2000::code_gain(300), 0.0f);
    EXPECT_FLOAT_EQ(zez2000::attenuation_gain(0), 1.0f);
    EXPECT_FLOAT_EQ(zez2000::attenuation_gain(1024), 0.5f);
    EXPECT_FLOAT_EQ(zez2000::attenuation_gain(2048), 0.25f);
    EXPECT_FLOAT_EQ(zez2000::attenuation_gain(512), 0.75f);
    EXPECT_FLOAT_EQ(zez2000::attenuation_gain(1536), 0.375f);
    EXPECT_GT(zez2000::attenuation_gain(16382), 0.0f);
    EXPECT_EQ(zez2000::attenuation_gain(16383), 0.0f);
    // A route exists only while its code sum is at most 254.
    test_generator g;
    g.wg->write_register(0, 25, 0xFEFF);
    g.wg->write_register(0, 27, 0x4D00);
    g.wg->write_register(0, 28, 0x4800);
    g.wg->write_register(0, 29, 0x4400);
    g.wg->write_register(0, 24, 0x0000);
    EXPECT_EQ(g.wg->route_count[0], 2); // bus 0 left and right at 254
    g.wg->write_register(0, 24, 0x0100);
    EXPECT_EQ(g.wg->route_count[0], 1); // left at 255 is gone
    g.wg->write_register(0, 29, 0x4401);
    EXPECT_EQ(g.wg->route_count[0], 0);
}

TEST(Mu2000Wave, InterpolationWeights)
{
    const auto &k1 = zez2000::kInterpK1, &k2 = zez2000::kInterpK2;
    for (int w = 0; w < 2048; ++w)
        EXPECT_EQ(-k1[2047 - w] + k2[2047 - w] + k2[w] - k1[w], 1024) << w;
    EXPECT_EQ(k2[0], 0);
    EXPECT_EQ(k2[2047], 1024);
    EXPECT_EQ(k2[1023], 576);
    EXPECT_EQ(k2[1024], 576);
    EXPECT_EQ(k1[1023], 64);
    EXPECT_EQ(k1[1024], 64);
    EXPECT_EQ(k1[512], 40);
    EXPECT_EQ(k1[1535], 56);
    EXPECT_EQ(k1[0], 0);
    EXPECT_EQ(k1[2047], 0);
    EXPECT_EQ(*std::max_element(k1.begin(), k1.end()), 65);
}

// The vectorised interpolation (from a run or in place, to words or floats) equals the plain one
// and the weights' formula, saturation included, over every phase and a count that leaves a tail.
TEST(Mu2000Wave, VectorInterpolationMatchesThePlainOne)
{
    const bool lanes = vonta::processor_runs(vonta::CpuLevel::sse2);
    const auto &k1 = zez2000::kInterpK1, &k2 = zez2000::kInterpK2;
    std::vector<int16_t> run(4096);
    uint32_t seed = 12345;
    for (size_t i = 0; i < run.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const int pick = int(seed >> 29);
        run[i] = pick == 0 ? int16_t(-32768) : pick == 1 ? int16_t(32767) : int16_t(seed >> 16);
    }
    const int n = 2047;
    std::vector<int32_t> pos(n), phase(n);
    for (int k = 0; k < n; ++k) {
        pos[size_t(k)] = 100 + k + (k % 7) * 3;
        phase[size_t(k)] = (k * 1031) % 2048;
    }
    std::vector<int16_t> plain(n), vec(n), memory(n);
    zez2000::interpolate_plain(run.data(), pos.data(), 100, phase.data(), n, plain.data());
    zez2000::interpolate(run.data(), pos.data(), 100, phase.data(), n, vec.data(), lanes);
    // The in-place and the float forms (the float form is the output x 2^-17).
    std::vector<int32_t> offsets(n);
    for (int k = 0; k < n; ++k)
        offsets[size_t(k)] = pos[size_t(k)] - 100;
    const auto *bytes = reinterpret_cast<const uint8_t *>(run.data());
    std::vector<float> vec_float(n), memory_float(n);
    zez2000::interpolate_memory(bytes, offsets.data(), phase.data(), n, memory.data(), lanes);
    zez2000::interpolate(run.data(), pos.data(), 100, phase.data(), n, vec_float.data(), lanes);
    zez2000::interpolate_memory(bytes, offsets.data(), phase.data(), n, memory_float.data(), lanes);
    int saturated = 0;
    for (int k = 0; k < n; ++k) {
        const int16_t *s = run.data() + (pos[size_t(k)] - 100);
        const int w = phase[size_t(k)];
        const int32_t y = (-k1[2047 - w] * s[0] + k2[2047 - w] * s[1] + k2[w] * s[2] - k1[w] * s[3]) >> 10;
        saturated += y > 32767 || y < -32768;
        ASSERT_EQ(plain[size_t(k)], std::clamp(y, -32768, 32767)) << k;
        ASSERT_EQ(vec[size_t(k)], plain[size_t(k)]) << k;
        ASSERT_EQ(memory[size_t(k)], plain[size_t(k)]) << k;
        const float expected = float(plain[size_t(k)]) * (1.0f / 131072.0f);
        ASSERT_EQ(vec_float[size_t(k)], expected) << k;
        ASSERT_EQ(memory_float[size_t(k)], expected) << k;
    }
    EXPECT_GT(saturated, 0);
    // The float forms write just count outputs and return the last, after whole fours and after
    // tails.
    for (const int count : {1, 2, 3, 4, 5, 6, 7, 8, 11, n}) {
        const int16_t last = plain[size_t(count - 1)];
        for (int form = 0; form < 2; ++form) {
            std::vector<float> f(static_cast<size_t>(count) + 4, -1.0f);
            const int16_t got =
                form ? zez2000::interpolate_memory(bytes, offsets.data(), phase.data(), count, f.data(), lanes)
                     : zez2000::interpolate(run.data(), pos.data(), 100, phase.data(), count, f.data(), lanes);
            EXPECT_EQ(got, last) << count << " " << form;
            for (int k = 0; k < count + 4; ++k)
                ASSERT_EQ(f[size_t(k)], k < count ? float(plain[size_t(k)]) * (1.0f / 131072.0f) : -1.0f)
                    << count << " " << form << " " << k;
        }
    }
}

TEST(Mu2000Wave, PitchTableAndRateSteps)
{
    EXPECT_EQ(zez2000::kPitchTable[0], 4096);
    EXPECT_EQ(zez2000::kPitchTable[1023], 8186); // floor(4096 x 2^(1023/1024))
    EXPECT_EQ(zez2000::kPitchTable[512], 5792);
    // Amplitude rate 120 and above step 127 at once; pitch rates behave as amplitude rate - 16.
    EXPECT_EQ(zez2000::envelope_step(120, 5), 127);
    for (int r = 16; r < 120; r += 7)
        for (uint64_t t = 0; t < 64; ++t)
            EXPECT_EQ(zez2000::pitch_envelope_step(r + 16, t), zez2000::envelope_step(r, t)) << r << " " << t;
}

TEST(Mu2000Wave, KeyOnStartsAtTheLoopStartWithThePreviousSampleZero)
{
    test_generator g;
    for (int i = 0; i < 8; ++i)
        g.sample16(100, i, int16_t(1000 * (i + 1)));
    g.sample16(99, 1, 30000); // the sample before the loop start
    g.voice(0, 100, 0, 0, 4);
    g.wg->key_on(0, 1);
    g.render(1);
    // Pitch 0, phase 0: the output is the sample at the loop start (x 2^-17, halved by the
    // filter stage), and the sample before it reads as 0.
    const float out = g.wg->out[0][0];
    EXPECT_GT(out, 0.0f);
    EXPECT_NEAR(out / (0.5f * 1000.0f / 131072.0f), 1.0f, 0.2f);
}

TEST(Mu2000Wave, HighestPitchOnATwoSampleLoopStaysInTheLoop)
{
    test_generator g;
    for (int i = 0; i < 16; ++i)
        g.sample16(200, i, int16_t(i % 2 ? 8000 : -8000));
    g.voice(0, 200, 0, 0, 2);
    g.wg->write_register(0, 11, 0x1FFF); // +8191: about 256 samples per output sample
    g.wg->key_on(0, 1);
    for (int block = 0; block < 200; ++block) {
        g.render(32);
        ASSERT_GE(g.wg->pos[0], -1);
        ASSERT_LT(g.wg->pos[0], 2);
        for (int i = 0; i < 32; ++i)
            ASSERT_LE(std::fabs(g.wg->out[0][i]), 0.5f);
    }
}

TEST(Mu2000Wave, OneShotEndsAndHoldsItsLastSample)
{
    test_generator g;
    for (int i = 0; i < 8; ++i)
        g.sample16(300, i, 4000);
    g.voice(0, 300, 0, 0, 0, true);
    g.wg->key_on(0, 1);
    g.render(8);
    EXPECT_EQ(g.wg->ended[0], 1);
    EXPECT_EQ(g.wg->env_state[0], 3);
    EXPECT_EQ(g.wg->release_rate[0], 127);
}

TEST(Mu2000Wave, CompressedCode128DiffersFromCode0)
{
    for (int code : {0, 128}) {
        test_generator g;
        for (int i = 0; i < 64; ++i)
            g.memory[4 * 400 + i] = uint8_t(code);
        g.voice(0, 400, 3, 0, 16);
        g.wg->write_register(0, 16, uint16_t(3 << 14 | 3 << 9)); // compressed, predictor 3, shift 0
        g.wg->write_register(0, 17, 400);
        g.wg->key_on(0, 1);
        g.render(8);
        // Code 0 adds nothing; code 128 adds +136 per code.
        if (code == 0)
            EXPECT_EQ(g.wg->last_out[0], 0);
        else
            EXPECT_GT(g.wg->last_out[0], 136 * 4);
    }
}

TEST(Mu2000Wave, PitchEnvelopeTargetOfTheCurrentValueDoesNotActivate)
{
    test_generator g;
    g.wg->write_register(5, 10, 0);
    EXPECT_EQ(g.wg->active_mask[0], 0u);
    g.wg->write_register(5, 10, 100);
    EXPECT_EQ(g.wg->active_mask[0], uint64_t(1) << 5);
}

// One case per lane width: four voices, or eight (skipped where the processor does not run avx2).
class Mu2000WaveLanes : public ::testing::TestWithParam<bool> {};

TEST_P(Mu2000WaveLanes, GroupedFilterChainsMatchTheSingleVoiceChain)
{
    const bool wide = GetParam();
    if (wide && !vonta::processor_runs(vonta::CpuLevel::avx2))
        GTEST_SKIP() << "this processor does not run avx2";
    // Variants 0-3 in one group of four voices, then again in two to eight groups run together,
    // in the case's lanes; the voices scattered, then consecutive (whole-vector state); gains per
    // sample or held.
    for (int run = 0; run < 128; ++run) {
        const int variant = run & 3, groups = 1 + (run / 4) % wave_generator::kMaxFilterGroups;
        const bool consecutive = run >= 64;
        if (((run / 32) % 2 != 0) != wide)
            continue; // the other width's run
        test_generator one, four;
        four.wg->wide_lanes = wide;
        uint32_t seed = 12345u + uint32_t(variant);
        auto rnd = [&]() {
            seed = seed * 1664525u + 1013904223u;
            return float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 23);
        };
        const int all[32] = {3,  17, 64,  100, 5,  90, 127, 40, 8,  71, 33, 120, 9,  66, 2,  110,
                             51, 12, 126, 77,  30, 0,  88,  45, 99, 21, 60, 115, 36, 83, 14, 104};
        std::vector<int> voices(all, all + 4 * groups);
        if (consecutive)
            std::iota(voices.begin(), voices.end(), 60);
        for (test_generator *g : {&one, &four})
            for (int v : voices) {
                g->wg->write_register(v, 0, uint16_t(0x0400 + v));
                g->wg->write_register(v, 1, uint16_t(variant & 1 ? 0x0300 + v : 0));
                g->wg->write_register(v, 2, uint16_t((v % 32) << 11));
                const int16_t sections[6] = {4000, -3000, 8192, -2000, 1000, 7000};
                for (int k = 0; k < 6; ++k)
                    g->wg->write_register(v, 18 + k,
                                          uint16_t(variant & 2 ? sections[k] : (k == 2 || k == 5 ? 8192 : 0)));
            }
        for (int block = 0; block < 20; ++block) {
            for (int v : voices)
                for (int i = 0; i < zez2000::kMaxStep; ++i) {
                    const float x = rnd() * 0.25f, gain = std::fabs(rnd());
                    one.wg->voice_in[v][i] = four.wg->voice_in[v][i] = x;
                    one.wg->voice_gain[v][i] = four.wg->voice_gain[v][i] = gain;
                }
            // Blocks of four samples and a tail of 0-3, the mix's longest and the voices'.
            const int n = (block % 8 < 4 ? zez2000::kMaxBlock : zez2000::kMaxStep) - block % 4;
            const bool held = block % 2;
            for (int v : voices) {
                const float gain = std::fabs(rnd());
                for (test_generator *g : {&one, &four}) {
                    g->wg->produced[v] = uint8_t(n);
                    g->wg->gain_constant[v] = held;
                    g->wg->block_gain[v] = gain;
                }
                one.wg->filter_voice(v, n);
            }
            four.wg->filter_group(voices.data(), groups, n, variant & 1, variant & 2, held);
            for (int v : voices) {
                ASSERT_EQ(std::memcmp(one.wg->out[v], four.wg->out[v], sizeof(float) * size_t(n)), 0)
                    << run << " " << v;
                const wave_generator &x = *one.wg, &y = *four.wg;
                const float a[8] = {x.lp_low[v],    x.lp_band[v],   x.hp_low[v],    x.hp_band[v],
                                    x.sec_in[v][0], x.sec_in[v][1], x.sec_out[v][0], x.sec_out[v][1]};
                const float b[8] = {y.lp_low[v],    y.lp_band[v],   y.hp_low[v],    y.hp_band[v],
                                    y.sec_in[v][0], y.sec_in[v][1], y.sec_out[v][0], y.sec_out[v][1]};
                ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << run << " " << v;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, Mu2000WaveLanes, ::testing::Bool(), [](const ::testing::TestParamInfo<bool> &info) {
    return std::string(info.param ? "eight_voices" : "four_voices");
});

TEST(Mu2000Wave, FastPathsMatchThePlainPaths)
{
    // Voices that take each form of the positions, the samples and the mix: constant steps with
    // and without wraps (short loops, loop fractions, the top pitch), a moving pitch envelope,
    // the pitch LFO, 16-bit samples near the memory's end, compressed codes of each scale and
    // predictor, a one-shot and a reverse sample; the amplitude LFO and a slow decay (gains
    // moving under a held or a moving LFO), pitch targets changed while playing; routes onto
    // every bus, pans changed while playing; blocks of 1 to kMaxStep samples.
    struct setup {
        uint32_t word;
        int format;
        uint32_t loop;
        uint16_t pitch, loop_fraction, peg_target, lfo;
        bool one_shot, reverse;
    };
    const setup setups[] = {
        {100, 0, 100, 0x0000, 0, 0, 0, false, false},      {100, 0, 37, 0x0C00, 0, 0, 0, false, false},
        {100, 0, 5, 0x1400, 40, 0, 0, false, false},       {100, 0, 2, 0x1FFF, 63, 0, 0, false, false},
        {100, 0, 64, 0x0800, 0, 0x1800, 0, false, false},  {100, 0, 50, 0x0400, 0, 0, 0x3F7F, false, false},
        {16380, 0, 30, 0x0C00, 0, 0, 0, false, false},     {400, 3, 100, 0x0800, 0, 0, 0, false, false},
        {400, 3, 9, 0x1200, 20, 0, 0, false, false},       {400, 3, 40, 0x0600, 0, 0x0900, 0x3F40, false, false},
        {100, 0, 200, 0x0C00, 0, 0, 0, true, false},       {100, 0, 60, 0x0400, 0, 0, 0, false, true},
    };
    test_generator fast, narrow, plain; // narrow: four-voice filter lanes and four-sample bus sums
    plain_twins(fast, plain, 99);
    narrow.wg->wide_lanes = false;
    narrow.memory = fast.memory;
    for (test_generator *g : {&fast, &narrow, &plain}) {
        for (int v = 0; v < 96; ++v) {
            const setup &s = setups[size_t(v) % std::size(setups)];
            g->voice(v, s.word, s.format, uint32_t(v % 7), s.loop, s.one_shot);
            if (s.reverse)
                g->wg->write_register(v, 14, uint16_t(0x8000 | (s.loop >> 16)));
            if (s.format == 3) // compressed codes of every scale and predictor
                g->wg->write_register(v, 16, uint16_t(3 << 14 | (v % 8) << 11 | (v / 8) % 4 << 9));
            g->wg->write_register(v, 12, uint16_t((s.one_shot ? 0x4000 : 0) | s.loop_fraction << 8));
            g->wg->write_register(v, 11, uint16_t(s.pitch + 0x40 * (v / 12)));
            g->wg->write_register(v, 9, 0x3000);
            g->wg->write_register(v, 10, s.peg_target);
            g->wg->write_register(v, 8, s.lfo);
            if (v % 4 == 1)
                g->wg->write_register(v, 3, uint16_t(0x20 + v));
            if (v % 8 == 3)
                g->wg->write_register(v, 6, 0x2C60); // a slow decay to a held level
            g->wg->write_register(v, 1, uint16_t(v % 2 ? 0x0300 + v : 0));
            g->wg->write_register(v, 25, uint16_t(v % 3 ? 0x0010 : 0x00FF));
            g->wg->write_register(v, 26, uint16_t(v % 4 ? 0x2030 : 0xFFFF));
            if (v % 5 == 4) { // one bus of 3-7 by the three equal selects
                const uint16_t select[5] = {0x4000, 0x1000, 1, 2, 4};
                for (int r = 27; r <= 29; ++r)
                    g->wg->write_register(v, r, select[(v / 5) % 5]);
            }
        }
        g->wg->key_on(0, ~uint64_t(0));
        g->wg->key_on(1, (uint64_t(1) << 32) - 1);
    }
    for (int block = 0; block < 600; ++block) {
        const int n = 1 + (block * 7) % zez2000::kMaxStep;
        if (block == 300) // new pans while the same voices sound
            for (test_generator *g : {&fast, &narrow, &plain})
                for (int v = 0; v < 96; v += 7)
                    g->wg->write_register(v, 24, 0x1030);
        if (block == 120) // pitch envelopes set moving
            for (test_generator *g : {&fast, &narrow, &plain})
                for (int v = 0; v < 96; v += 5)
                    g->wg->write_register(v, 10, uint16_t(0x0400 + 0x100 * (v % 3)));
        fast.render(n);
        narrow.render(n);
        plain.render(n);
        for (int k = 0; k < 16; ++k)
            for (const test_generator *g : {&fast, &narrow}) {
                ASSERT_EQ(std::memcmp(g->a.buf[k], plain.a.buf[k], sizeof(float) * size_t(n)), 0) << block << " " << k;
                ASSERT_EQ(std::memcmp(g->b.buf[k], plain.b.buf[k], sizeof(float) * size_t(n)), 0) << block << " " << k;
            }
    }
    for (int v = 0; v < 96; ++v) {
        EXPECT_EQ(fast.wg->pos[v], plain.wg->pos[v]) << v;
        EXPECT_EQ(fast.wg->frac[v], plain.wg->frac[v]) << v;
    }
}

TEST(Mu2000Wave, SteadyVoicesFollowEveryChange)
{
    // Sustaining looped voices (16-bit and compressed, loops with and without wraps) keep their
    // step and gain between blocks; each row below changes an input of those while they sound,
    // and the voices must go on exactly as the plain paths do.
    struct change {
        int reg;
        uint16_t (*value)(int v);
        bool settles; // the voices are steady again at the end of the row's blocks
    };
    const change changes[] = {
        {3, [](int v) { return uint16_t(0x20 + v); }, true},                 // amplitude LFO depth at phase 0
        {8, [](int v) { return uint16_t(0x0A00 | (v % 2) << 14 | 0x30); }, false}, // LFO running
        {8, [](int v) { return uint16_t((v % 2) << 14 | 0x30); }, true},          // LFO standing off phase 0
        {3, [](int v) { return uint16_t(0x60 - v); }, true},                 // amplitude depth off phase 0
        {11, [](int v) { return uint16_t(0x0500 + 0x30 * v); }, true},       // pitch
        {9, [](int) { return uint16_t(0x5800); }, true},                     // pitch envelope rate
        {10, [](int v) { return uint16_t(0x0100 + 0x10 * v); }, true},       // pitch envelope moving
        {6, [](int v) { return uint16_t(0x6000 | (v + 8)); }, true},         // new decay-2 target
        {7, [](int v) { return uint16_t(0x0010 + v); }, true},               // total level
        {4, [](int) { return uint16_t(0x7010); }, true},                     // attack and decay 1 (no effect
        {5, [](int) { return uint16_t(0x7020); }, true},                     // while sustaining)
        {15, [](int v) { return uint16_t(5 + 41 * (v % 5)); }, true},        // loop length
        {14, [](int v) { return uint16_t((v % 3) << 9); }, true},            // loop pitch offset
        {12, [](int v) { return uint16_t((v % 4) << 12); }, true},           // loop fraction
        {13, [](int v) { return uint16_t(v % 6); }, true},                   // loop start
        {17, [](int v) { return uint16_t(2000 + 50 * v); }, true},           // sample address
        {16, [](int v) { return uint16_t(v % 2 ? 3 << 14 | (v % 4) << 11 | 3 << 9 : 0); }, true}, // format
        {-1, nullptr, true},                                                 // key-on again
        {7, [](int v) { return uint16_t(0x8000 | (0x30 + v) << 8); }, false}, // key off
    };
    test_generator fast, plain;
    plain_twins(fast, plain, 5);
    constexpr int kCount = 24;
    for (test_generator *g : {&fast, &plain}) {
        for (int v = 0; v < kCount; ++v) {
            const bool compressed = v % 2;
            g->voice(v, 100 + 60 * uint32_t(v), compressed ? 3 : 0, uint32_t(v % 3), v % 3 ? 3 + v : 400);
            if (compressed)
                g->wg->write_register(v, 16, uint16_t(3 << 14 | (v % 8) << 11 | 3 << 9));
            g->wg->write_register(v, 11, uint16_t(0x0200 + 0x40 * v));
        }
        g->wg->key_on(0, (uint64_t(1) << kCount) - 1);
    }
    auto compare = [&](int block, int n) {
        for (int k = 0; k < 16; ++k)
            ASSERT_EQ(std::memcmp(fast.a.buf[k], plain.a.buf[k], sizeof(float) * size_t(n)), 0) << block << " " << k;
        const wave_generator &f = *fast.wg, &p = *plain.wg;
        for (int v = 0; v < kCount; ++v) {
            ASSERT_EQ(f.pos[v], p.pos[v]) << block << " " << v;
            ASSERT_EQ(f.frac[v], p.frac[v]) << block << " " << v;
            ASSERT_EQ(f.env_level[v], p.env_level[v]) << block << " " << v;
            ASSERT_EQ(f.env_state[v], p.env_state[v]) << block << " " << v;
            ASSERT_EQ(f.peg_value[v], p.peg_value[v]) << block << " " << v;
            ASSERT_EQ(f.lfo_phase[v], p.lfo_phase[v]) << block << " " << v;
            ASSERT_EQ(f.dec_next[v], p.dec_next[v]) << block << " " << v;
            ASSERT_EQ(f.last_out[v], p.last_out[v]) << block << " " << v;
        }
    };
    int block = 0;
    auto play = [&](int blocks) {
        for (int end = block + blocks; block < end; ++block) {
            const int n = 1 + (block * 11) % zez2000::kMaxStep;
            fast.render(n);
            plain.render(n);
            compare(block, n);
        }
    };
    play(40);
    for (int v = 0; v < kCount; ++v)
        ASSERT_TRUE(fast.wg->steady_valid[v]) << v;
    for (const change &c : changes) {
        for (test_generator *g : {&fast, &plain}) {
            if (c.reg < 0)
                g->wg->key_on(0, (uint64_t(1) << kCount) - 1);
            else
                for (int v = 0; v < kCount; ++v)
                    g->wg->write_register(v, c.reg, c.value(v));
        }
        play(60);
        if (HasFatalFailure())
            return;
        // Steady again, so that the next change meets kept values.
        int steady = 0;
        for (int v = 0; v < kCount; ++v)
            steady += fast.wg->steady_valid[v];
        EXPECT_EQ(steady, c.settles ? kCount : 0) << c.reg;
    }
}

TEST(Mu2000Wave, CompressedSumsMatchCodeByCode)
{
    // Predictor-3 codes are summed eight at a time where nothing clamps: every scale, codes that
    // run into both rails and back, groups cut short by the block, and a loop ending at the
    // memory's last byte (no eight bytes to read past the codes); eight and sixteen codes a lane
    // group.
    test_generator fast, narrow, plain;
    plain_twins(fast, plain, 17);
    for (size_t i = 0; i < fast.memory.size(); ++i) {
        const uint8_t code = (i / 96) % 3 == 0 ? fast.memory[i] : (i / 96) % 3 == 1 ? 127 : 255;
        fast.memory[i] = plain.memory[i] = (i & 15) == 5 ? 128 : code;
    }
    for (size_t i = fast.memory.size() - 256; i < fast.memory.size(); ++i) // small steps: no clamps
        fast.memory[i] = plain.memory[i] = uint8_t((i * 7) % 16 | (i & 1) << 7);
    narrow.wg->wide_lanes = false;
    narrow.memory = fast.memory;
    const uint32_t last_word = uint32_t(fast.memory.size() / 4);
    constexpr int kCount = 32;
    for (test_generator *g : {&fast, &narrow, &plain}) {
        for (int v = 0; v < kCount; ++v) {
            const uint32_t loop = 40 + 36 * uint32_t(v % 5) + (v % 4 == 3 ? 0 : 1);
            const uint32_t word = v % 4 == 3 ? last_word - loop / 4 : 300 + 500 * uint32_t(v);
            g->voice(v, word, 3, 0, loop);
            g->wg->write_register(v, 16, uint16_t(3 << 14 | (v % 8) << 11 | 3 << 9 | word >> 16));
            g->wg->write_register(v, 11, uint16_t(0x0100 * (v % 9)));
        }
        g->wg->key_on(0, (uint64_t(1) << kCount) - 1);
    }
    for (int block = 0; block < 400; ++block) {
        const int n = 1 + (block * 13) % zez2000::kMaxStep;
        fast.render(n);
        narrow.render(n);
        plain.render(n);
        for (const test_generator *g : {&fast, &narrow}) {
            for (int k = 0; k < 16; ++k)
                ASSERT_EQ(std::memcmp(g->a.buf[k], plain.a.buf[k], sizeof(float) * size_t(n)), 0) << block << " " << k;
            for (int v = 0; v < kCount; ++v) {
                ASSERT_EQ(g->wg->dec_last[v], plain.wg->dec_last[v]) << block << " " << v;
                ASSERT_EQ(g->wg->dec_next[v], plain.wg->dec_next[v]) << block << " " << v;
                ASSERT_EQ(g->wg->last_out[v], plain.wg->last_out[v]) << block << " " << v;
            }
        }
    }
}
