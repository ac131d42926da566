/*
 * Checks the voice renderer against results worked out by hand and against a second path through
 * the same work. recomputeVoice turns a voice's registers into addresses, a step, a bank pointer
 * and, for some loops, a cache; rendering then decodes bytes through the delta table, sums them
 * into a running value, interpolates, scales by the level and advances position, ramp and event
 * timer. The random tests start two generators from the same state, send them down different paths
 * and demand equal output and state.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "modules/cm64/cm32p/generator/voice_generator.h"
#include "modules/cm64/cm32p/generator/voice_internal.h"
#include "tests/cm64/cm32p/dsp_random.h"

using namespace cm64;

namespace {

// Gives each test a zeroed wave space of 4 MiB and a reset generator. The generator keeps a raw
// pointer into wave, so the vector must not be resized while g is in use.
class VoiceGen : public ::testing::Test {
protected:
    void SetUp() override
    {
        wave.assign(4194304, 0);
        g = std::make_unique<Cm32pVoiceGenerator>();
        g->waveSpace = wave.data();
        cm32p_voice_generator_reset(*g);
    }
    // A voice of bank 0 with its loop geometry, playing at full level.
    void voice(int v, uint8_t mode, uint16_t endReg, uint16_t loopReg, uint32_t address, uint16_t pitch)
    {
        // The registers go in first because recomputeVoice derives the addresses from them. Both
        // count in units of four addresses, with the loop start one step further: end register
        // 0x41 gives 0x104, loop register 0x40 gives 0x101.
        g->mode[v] = mode;
        g->endRegister[v] = endReg;
        g->loopRegister[v] = loopReg;
        recomputeVoice(*g, v);
        // The position has 14 fraction bits, so a pitch of 0x4000 moves one address per sample.
        g->position[v] = address << 14;
        g->pitch[v] = pitch;
        // Level and target are equal and the rate is 0, so the level holds. Its low 10 bits are a
        // fraction, which makes the multiplier 65535.
        g->level[v] = g->levelTarget[v] = 65535 << 10;
        g->rateRegister[v] = 0;
        g->active |= 1u << v;
    }
    // Returns a mask with a bit for each voice whose event fell due within these 32 samples.
    uint32_t render() { return cm32p_render_voices(*g, 32, block); }
    std::vector<uint8_t> wave;
    std::unique_ptr<Cm32pVoiceGenerator> g;
    int32_t block[32][32] = {};
};

TEST(VoiceTables, DeltaTable)
{
    // The step between neighbouring codes grows with the magnitude: codes 224 to 239 cover 15 in
    // 15 steps, while 112 to 127 cover 960, or 64 a step.
    struct {
        int b, d;
    } cases[] = {{0, 0}, {31, 31}, {32, 32}, {47, 62}, {112, 1024}, {127, 1984},
                 {128, -2048}, {143, -1088}, {224, -32}, {239, -17}, {240, -16}, {255, -1}};
    for (auto c : cases)
        EXPECT_EQ(kCm32pDeltaTable[c.b], c.d) << c.b;
}

TEST_F(VoiceGen, UnityPitchAdvancesABlockAndMixesThreeSamples)
{
    for (int i = 0; i < 64; ++i)
        wave[0x1000 + i] = uint8_t(i % 3 == 0 ? 20 : (i % 3 == 1 ? 200 : 5));
    voice(0, 0, 0x2000, 0x1FFF, 0x1000, 0x4000);
    render();
    EXPECT_EQ(g->position[0] >> 14, 0x1020u);
    EXPECT_EQ(g->position[0] & 0x3FFF, 0u);
    // Output 0 at phase 0 from the values 0, 20 and 20 + delta(200).
    const int32_t v0 = 0, v1 = 20, v2 = 20 + kCm32pDeltaTable[200];
    const int32_t d0 = v1 - v0, d1 = v2 - v1;
    // Each product is shifted on its own and rounds down, as 3385 * 20 = 67700 gives 16; adding
    // both before a single shift could give another result.
    const int32_t sample = v0 + ((3385 * d0) >> 12) + ((710 * d1) >> 12);
    EXPECT_EQ(block[0][0], (sample * 65535) >> 10);
    EXPECT_EQ(g->outputMask, 1u);
}

TEST_F(VoiceGen, QuietVoicesOnlyAdvance)
{
    std::memset(&wave[0], 1, 4096);
    voice(3, 0, 0x400, 0x3FF, 0, 0x4000);
    // 1023 >> 10 is 0, so the voice makes no sound. Its column must stay as it was, which the
    // marker 777 shows, while position and running value still move on by 32.
    g->level[3] = g->levelTarget[3] = 1023;
    block[5][3] = 777;
    render();
    EXPECT_EQ(block[5][3], 777);
    EXPECT_EQ(g->outputMask, 0u);
    EXPECT_EQ(g->position[3] >> 14, 32u);
    EXPECT_EQ(g->accumulator[3], 32);
}

TEST_F(VoiceGen, RunningValueWrapsAtTwelveBits)
{
    std::memset(&wave[0x100], 1, 64);
    voice(0, 0, 0x100, 0xFF, 0x100, 0x4000);
    // 2047 is the largest signed 12-bit value; 32 more makes 2079, which wraps to -2017.
    g->accumulator[0] = 2047;
    g->level[0] = g->levelTarget[0] = 0; // silent: only the accumulator moves
    render();
    EXPECT_EQ(g->accumulator[0], int16_t(2047 + 32 - 4096));
}

TEST_F(VoiceGen, AlternatingLoopCachesBothWays)
{
    // Loop of 4 addresses: loop register 0x40 (address 0x101 after the step), end 0x104.
    for (int i = 0; i < 8; ++i)
        wave[0x100 + i] = uint8_t(10 + i);
    voice(0, 0x20, 0x41, 0x40, 0x101, 0x4000);
    EXPECT_EQ(g->loopAddress[0], 0x101);
    EXPECT_EQ(g->endAddress[0], 0x104);
    EXPECT_EQ(g->loopSpan[0], 3);
    ASSERT_EQ(g->cacheLength[0], 8);
    // An alternating loop plays both end addresses twice, so its 4 addresses fill 8 cache entries.
    // The cache holds deltas, not running values.
    const int order[8] = {0x101, 0x102, 0x103, 0x104, 0x104, 0x103, 0x102, 0x101};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(g->loopCache[0][i], kCm32pDeltaTable[wave[size_t(order[i])]]) << i;
}

TEST_F(VoiceGen, CachedLoopsMatchTheBoundaryPath)
{
    cm32p_test::Rng r(7);
    for (size_t i = 0; i < 0x80000; ++i)
        wave[i] = uint8_t(r.next());
    for (int trial = 0; trial < 300; ++trial) {
        const uint8_t mode = uint8_t((r.chance(50) ? 0x20 : 0) | (r.chance(50) ? 0x10 : 0) | r.below(2));
        const uint16_t loopReg = uint16_t(r.below(0x10000));
        const uint16_t endReg = uint16_t(loopReg + (mode & 0x10 ? -int(r.below(16)) : int(r.below(16))));
        Cm32pVoiceGenerator a{}, b{};
        a.waveSpace = b.waveSpace = wave.data();
        cm32p_voice_generator_reset(a);
        cm32p_voice_generator_reset(b);
        for (Cm32pVoiceGenerator *x : {&a, &b}) {
            x->mode[0] = mode;
            x->endRegister[0] = endReg;
            x->loopRegister[0] = loopReg;
            recomputeVoice(*x, 0);
            x->position[0] = (uint32_t(x->loopAddress[0]) << 14) | r.below(0x4000);
            x->pitch[0] = uint16_t(r.below(0x10000));
            x->level[0] = x->levelTarget[0] = 50000 << 10;
            x->active = 1;
        }
        // Each generator drew its own numbers in the loop above, so b takes over those of a. A
        // cache length of 0 makes b walk the loop boundary without the cache.
        b.position[0] = a.position[0];
        b.pitch[0] = a.pitch[0];
        b.cacheLength[0] = 0;
        int32_t ba[32][32], bb[32][32];
        for (int blk = 0; blk < 20; ++blk) {
            cm32p_render_voices(a, 32, ba);
            cm32p_render_voices(b, 32, bb);
            for (int t = 0; t < 32; ++t)
                ASSERT_EQ(ba[t][0], bb[t][0]) << trial << " " << blk << " " << t;
            ASSERT_EQ(a.position[0], b.position[0]);
            ASSERT_EQ(a.direction[0], b.direction[0]);
            ASSERT_EQ(a.accumulator[0], b.accumulator[0]);
        }
    }
}

TEST_F(VoiceGen, BankWrapEventsAndRates)
{
    // A forward voice at 3FFFEh whose end lies further on decodes 3FFFE, 3FFFF, 0, 1.
    wave[0x3FFFE] = 1, wave[0x3FFFF] = 2, wave[0] = 3, wave[1] = 4;
    voice(0, 0, 0x2000, 0x1FFF, 0x3FFFE, 0x300); // four samples: 3FFFEh to 1
    g->endRegister[0] = 0xFFFF; // end 3FFFCh: ahead of the voice only through the wrap
    g->loopRegister[0] = 0x1000;
    recomputeVoice(*g, 0);
    // A timer that runs out within the block sets the voice's bit and goes back to no event; 33 is
    // one sample too long and leaves 1.
    g->eventTimer[0] = 32;
    EXPECT_EQ(render(), 1u);
    EXPECT_EQ(g->eventTimer[0], kCm32pNoEvent);
    EXPECT_EQ(g->deltaScratch[0], kCm32pDeltaTable[1]);
    EXPECT_EQ(g->deltaScratch[1], kCm32pDeltaTable[2]);
    EXPECT_EQ(g->deltaScratch[2], kCm32pDeltaTable[3]);
    EXPECT_EQ(g->deltaScratch[3], kCm32pDeltaTable[4]);
    g->eventTimer[0] = 33;
    EXPECT_EQ(render(), 0u);
    EXPECT_EQ(g->eventTimer[0], 1);

    // Rate 255 jumps to the target at the start of the block; rate 0 holds.
    g->level[0] = 0;
    g->levelTarget[0] = 40000 << 10;
    g->rateRegister[0] = 255;
    render();
    EXPECT_EQ(g->level[0], 40000 << 10);
    g->levelTarget[0] = 0;
    g->levelRate[0] = 1000;
    g->rateRegister[0] = 0;
    render();
    EXPECT_EQ(g->level[0], 40000 << 10);
    // Rate 7 ramps by levelRate for each sample: 32000 in a block, from 40960000 down to 40928000.
    g->rateRegister[0] = 7;
    render();
    EXPECT_EQ(g->level[0], (40000 << 10) - 32 * 1000);
    EXPECT_EQ(g->rampActive[0], 1);
}

#if VONTA_X86
TEST_F(VoiceGen, BankTenFallsBackwardAlternating)
{
    // Mode 0x3A is 0x20 for alternating, 0x10 for backward and bank 10. The step 0x3FFFF is -1
    // modulo the bank size 0x40000, and each 0xFF byte adds -1, so 32 samples take 100 down to 68.
    voice(0, 0x3A, 0x100, 0x80, 0x300, 0x4000);
    for (size_t i = 0xA * 0x40000; i < 0xB * 0x40000; ++i)
        wave[i] = 0xFF;
    EXPECT_EQ(g->bank[0], wave.data() + 10 * 0x40000);
    EXPECT_EQ(g->step[0], 0x3FFFF);
    EXPECT_EQ(g->alternating[0], 1);
    g->accumulator[0] = 100;
    render();
    EXPECT_EQ(g->accumulator[0], 100 - 32);
    EXPECT_EQ(g->position[0] >> 14, 0x300u - 32);
}
// The lane decode against the table: every byte in every position of a lane, runs short of a
// lane and between whole lanes (nothing written past what it reports).
TEST(VoiceTables, LaneDecodeMatchesTheTable)
{
    // The decoder is called directly below, so a processor without these instructions must not get
    // that far.
    if (!vonta::processor_runs(vonta::CpuLevel::avx2))
        GTEST_SKIP() << "no avx2 level here";
    uint8_t bytes[256 + 40];
    for (int i = 0; i < int(std::size(bytes)); ++i)
        bytes[i] = uint8_t(i * 7 + i / 256);
    for (int32_t m : {0, 15, 16, 17, 40, 256, 271}) {
        for (int shift = 0; shift < 16; ++shift) {
            int16_t delta[300];
            std::fill(std::begin(delta), std::end(delta), int16_t(0x5A5A));
            // Bytes are decoded 16 at a time and the count returned is rounded down: 15 gives 0,
            // 17 gives 16 and 271 gives 256. The marker shows that the remainder stays untouched.
            const int32_t k = cm32p_voice::cm32p_decode_run_avx2(bytes + shift, m, delta);
            ASSERT_EQ(k, m / 16 * 16) << m;
            for (int32_t i = 0; i < k; ++i)
                ASSERT_EQ(delta[i], kCm32pDeltaTable[bytes[shift + i]]) << m << " " << shift << " " << i;
            for (int32_t i = k; i < 300; ++i)
                ASSERT_EQ(delta[i], int16_t(0x5A5A)) << m << " " << i;
        }
    }
    std::vector<uint8_t> all(256);
    for (int b = 0; b < 256; ++b)
        all[size_t(b)] = uint8_t(b);
    int16_t delta[256];
    ASSERT_EQ(cm32p_voice::cm32p_decode_run_avx2(all.data(), 256, delta), 256);
    for (int b = 0; b < 256; ++b)
        ASSERT_EQ(delta[b], kCm32pDeltaTable[b]) << b;
}
#endif

// Random voices over every decode path, level ramps (some silent, some outside 26 bits) and run
// lengths across the 64-sample split: the lane render gives the plain render's block and state.
TEST(VoiceLanes, MatchThePlainRender)
{
    std::vector<uint8_t> wave(4194304);
    cm32p_test::Rng r(11);
    for (uint8_t &b : wave)
        b = uint8_t(r.next());
    const int32_t counts[] = {32, 1, 3, 31, 64, 65, 100, 130, 200};
    for (int trial = 0; trial < 60; ++trial) {
        auto a = std::make_unique<Cm32pVoiceGenerator>(), b = std::make_unique<Cm32pVoiceGenerator>();
        a->kernels = &cm32p_kernels_for(vonta::processor_cpu_level());
        a->waveSpace = wave.data();
        cm32p_voice_generator_reset(*a);
        for (int v = 0; v < 32; ++v) {
            if (r.chance(20))
                continue;
            a->mode[v] = uint8_t(r.below(64));
            a->loopRegister[v] = uint16_t(r.below(0x10000));
            a->endRegister[v] = uint16_t(r.chance(50) ? a->loopRegister[v] + r.range(-20, 20) : r.below(0x10000));
            a->direction[v] = uint8_t(r.below(2));
            recomputeVoice(*a, v);
            // Starting at the loop address brings short loops into play at once; the other draw
            // starts anywhere below address 0x10000.
            a->position[v] = r.chance(50) ? (uint32_t(a->loopAddress[v]) << 14 | r.below(0x4000)) : r.below(1u << 30);
            a->pitch[v] = uint16_t(r.chance(30) ? 0x4000 : r.below(0x10000));
            a->accumulator[v] = int16_t(r.chance(5) ? r.range(-20000, 20000) : r.range(-2048, 2047));
            a->eventTimer[v] = r.chance(30) ? int32_t(r.below(300)) : kCm32pNoEvent;
            a->active |= 1u << v;
        }
        *b = *a;
        for (int blk = 0; blk < 12; ++blk) {
            for (int v = 0; v < 32; ++v) {
                if (!r.chance(40))
                    continue;
                // Levels below 1024 are silent, and full scale, 65535 << 10, lies just under 1 <<
                // 26. The draws up to 1 << 30 and the negative levels below go outside that range.
                const int32_t level = r.chance(10) ? int32_t(r.below(1024)) : int32_t(r.below(1u << 26));
                a->levelTarget[v] = r.chance(5) ? int32_t(r.below(1u << 30)) : level;
                a->levelRate[v] = r.chance(50) ? int32_t(r.below(1u << 20)) : int32_t(r.below(64));
                a->rateRegister[v] = uint8_t(r.chance(10) ? 255 : (r.chance(10) ? 0 : 1 + r.below(254)));
                if (r.chance(5))
                    a->level[v] = r.chance(50) ? -int32_t(r.below(1u << 20)) : int32_t(r.below(1u << 27));
                // The settings are drawn once and copied, as separate draws would part the two
                // generators.
                b->levelTarget[v] = a->levelTarget[v];
                b->levelRate[v] = a->levelRate[v];
                b->rateRegister[v] = a->rateRegister[v];
                b->level[v] = a->level[v];
            }
            // Twelve blocks step through all nine lengths, starting one further in each trial, so
            // a length meets different voice states.
            const int32_t count = counts[(trial + blk) % std::size(counts)];
            // Both buffers start with the same random content, so a column that one render writes
            // and the other skips shows up as a difference.
            std::vector<int32_t> fill(size_t(count) * 32);
            for (int32_t &x : fill)
                x = int32_t(r.next());
            std::vector<int32_t> ba(fill), bb(fill);
            const uint32_t ea = cm32p_render_voices(*a, count, reinterpret_cast<int32_t(*)[32]>(ba.data()));
            const uint32_t eb = cm32p_render_voices_plain(*b, count, reinterpret_cast<int32_t(*)[32]>(bb.data()));
            ASSERT_EQ(ea, eb) << trial << " " << blk;
            ASSERT_EQ(a->outputMask, b->outputMask) << trial << " " << blk;
            for (size_t i = 0; i < ba.size(); ++i)
                ASSERT_EQ(ba[i], bb[i]) << trial << " " << blk << " row " << i / 32 << " voice " << i % 32;
            for (int v = 0; v < 32; ++v) {
                ASSERT_EQ(a->position[v], b->position[v]) << trial << " " << blk << " " << v;
                ASSERT_EQ(a->direction[v], b->direction[v]) << v;
                ASSERT_EQ(a->accumulator[v], b->accumulator[v]) << v;
                ASSERT_EQ(a->level[v], b->level[v]) << v;
                ASSERT_EQ(a->rampActive[v], b->rampActive[v]) << v;
                ASSERT_EQ(a->eventTimer[v], b->eventTimer[v]) << v;
            }
        }
    }
}

} // namespace
