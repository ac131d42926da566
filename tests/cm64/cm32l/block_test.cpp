/*
 * Drives the CM-32L sound generator in blocks of 32 frames and checks its output and inner state.
 * A Generator is initialised, given the kit's PCM and reset; a test then starts a tone or sets
 * fields by hand, runs the render or mix step, and looks at the ring, level, write queue or
 * report. Times and frequencies rest on 32000 frames per second. Tests that set fields directly
 * depend on the generator's layout and must change with it.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <random>

#include "modules/cm64/cm32l/generator/generator_internal.h"
#include "modules/cm64/testkit/kit.h"

namespace {

using namespace cm64;

struct Generator {
    std::unique_ptr<Cm32lGenerator> g = std::make_unique<Cm32lGenerator>();
    explicit Generator(bool reverb = false)
    {
        cm32l_sound_generator_init(*g);
        Bytes pcm = kit::cm32l_pcm_rom();
        cm32l_load_pcm(g->half[0], pcm.data(), pcm.size());
        cm32l_load_pcm(g->half[1], pcm.data(), pcm.size());
        // Without this the mix carries no reverb return, which the exact sample values in the mix
        // test rely on.
        if (reverb) {
            Bytes rom = kit::cm32l_reverb_rom();
            EXPECT_TRUE(cm32l_reverb_build(g->reverb, rom.data(), rom.size()));
        }
        cm32l_sound_generator_reset(*g);
    }
    // Renders blocks and takes everything from the output ring.
    std::vector<float> run(int blocks, std::vector<float> *right = nullptr)
    {
        std::vector<float> left;
        for (int b = 0; b < blocks; ++b) {
            cm32l_render_block(*g);
            // The ring is emptied after each block because it drops its oldest frames when full:
            // 500 blocks give 16000 frames, far more than it holds.
            while (g->ring_count) {
                left.push_back(g->ring_left[g->ring_read]);
                if (right)
                    right->push_back(g->ring_right[g->ring_read]);
                g->ring_read = (g->ring_read + 1) & (kRingSize - 1);
                --g->ring_count;
            }
        }
        return left;
    }
};

// Measures pitch from rising zero crossings at or after index from. N crossings enclose N - 1
// periods, so crossings at 100, 172 and 244 give 32000 * 2 / 144 = 444.4 Hz. Fewer than two
// crossings give 0 instead of a division by zero.
double frequency(const std::vector<float> &s, size_t from)
{
    int crossings = 0;
    size_t first = 0, last = 0;
    for (size_t i = from + 1; i < s.size(); ++i)
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (!crossings)
                first = i;
            last = i;
            ++crossings;
        }
    return crossings > 1 ? 32000.0 * (crossings - 1) / double(last - first) : 0.0;
}

TEST(GeneratorBlock, ToneAtPitch9D0DIs440Hz)
{
    for (bool synth : {false, true}) {
        Generator gen;
        kit::start_tone(*gen.g, 0x9D0D, synth);
        std::vector<float> right;
        std::vector<float> left = gen.run(500, &right);
        // Starting at 3200 skips the first 100 blocks, a tenth of a second, so the onset does not
        // affect the measurement.
        EXPECT_NEAR(frequency(left, 3200), 440.06, 0.2) << synth;
        float peak = 0;
        for (float v : left)
            peak = std::max(peak, std::fabs(v));
        EXPECT_GT(peak, 4000.0f) << synth;
        EXPECT_NE(left, right); // centre pan (3) leans right
    }
}

TEST(GeneratorBlock, EmptyHalfEmitsItsCarriesOnce)
{
    Generator gen;
    Cm32lHalf &h = gen.g->half[1];
    // 40000 lies outside 16 bits, with the sign alternating by channel, so frame 0 must show
    // clipping at both ends. The later frames and the cleared carries prove that the value is not
    // emitted twice.
    for (int c = 0; c < 8; ++c)
        h.channelCarry[c] = 40000 * (c & 1 ? -1 : 1);
    int16_t channels[32][8];
    cm32l_render_half(h, 32, channels);
    EXPECT_EQ(channels[0][0], 32767);
    EXPECT_EQ(channels[0][1], -32768);
    for (int i = 1; i < 32; ++i)
        for (int c = 0; c < 8; ++c)
            ASSERT_EQ(channels[i][c], 0);
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(h.channelCarry[c], 0);
    EXPECT_EQ(h.time, 32u);
}

TEST(GeneratorBlock, WritesDueAtTheBlockStartOrAfterIt)
{
    Generator gen;
    kit::start_tone(*gen.g, 0x9D0D, false);
    auto queue = [&](uint64_t due, uint8_t attenuation) {
        QueuedWrite q{};
        q.due = due;
        q.write.kind = kWriteLevel;
        q.write.b[0] = attenuation;
        gen.g->queue[gen.g->queued++] = q;
    };
    // The block covers frames 0 to 31, so a write due at 32 falls exactly on its end, yet the same
    // call consumes it. The final target is the second write's, (255 - 128) / 255 = 0.498. The
    // level below 1 comes from the first, since the second arrives after the mix.
    queue(0, 255);
    queue(32, 128);
    cm32l_render_block(*gen.g);
    // The first was applied before the block, the second after it.
    EXPECT_FLOAT_EQ(gen.g->levelTarget, 0.49803922f);
    EXPECT_LT(gen.g->level, 1.0f);
    EXPECT_EQ(gen.g->queued, 0u);
}

TEST(GeneratorBlock, ReportOrdersByKeyAndDropsStaleRampEvents)
{
    Generator gen;
    kit::start_tone(*gen.g, 0x9D0D, false);
    Cm32lGenerator &g = *gen.g;
    g.half[0].finished = 0;
    // Mark finished events by hand: partial 0 of both halves at one key, half 1 first queued.
    for (int h = 0; h < 2; ++h) {
        g.half[h].events[0] = {uint64_t(40) * 32, uint8_t(0xC0)};
        g.half[h].cacheValid = 1;
        g.half[h].dirty = 0;
        g.half[h].earliestKey = uint64_t(40) * 32;
    }
    // Key 40 * 32 = 1280 and write time 5000 are the same moment: 125 * 1280 = 32 * 5000 = 160000.
    // Equality does not make an event stale. Index 32 is partial 0 of half 1, and at equal keys
    // the report puts the lower partial first.
    g.rampWriteTime[0][32] = 40 * 125 / 1; // 125 k = 32 W: kept
    g.rampWriteTime[0][0] = 0;
    g.half[0].time = g.half[1].time = 32;
    g.time = 32;
    uint32_t n = cm32l_render_block(g);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(g.report[0].partial, 0);
    EXPECT_EQ(g.report[1].partial, 32);
    // A ramp rewritten after the event's time makes it stale.
    for (int h = 0; h < 2; ++h) {
        g.half[h].events[0] = {uint64_t(70) * 32, uint8_t(0xC0)};
        g.half[h].earliestKey = uint64_t(70) * 32;
        g.half[h].dirty = 0;
    }
    // One unit later than the event: 32 * 8751 = 280032 against 125 * 2240 = 280000. Half 1's
    // event is therefore dropped, while half 0's, whose write time is still 0, stays.
    g.rampWriteTime[0][32] = 70 * 125 + 1;
    n = cm32l_render_block(g);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(g.report[0].partial, 0);
}

TEST(GeneratorBlock, MixRotatesDataLinesAndAFullRingDropsItsOldest)
{
    Generator gen;
    Cm32lGenerator &g = *gen.g;
    // Bit 15 keeps its place and the lower 15 bits rotate left by one: 4000h becomes 0001h, 7FFFh
    // stays 32767, and C000h becomes 8001h, which is -32767.
    g.channels[0][0][2] = 0x4000;
    g.channels[0][1][2] = 0x7FFF;
    g.channels[0][2][2] = int16_t(0xC000);
    // With the ring at its limit, 32 new frames push out the 32 oldest: the read index goes from 5
    // to 37 and the count stays. The new frames are thus the last 32 before the write end, which
    // is where at() looks.
    g.ring_count = 8161;
    g.ring_read = 5;
    cm32l_mix_block(g);
    EXPECT_EQ(g.ring_count, 8161u);
    EXPECT_EQ(g.ring_read, 37u);
    auto at = [&](int i) { return g.ring_left[(g.ring_read + 8161 - 32 + uint64_t(i)) & (kRingSize - 1)]; };
    const float gain = (1.0f + std::bit_cast<float>(0xBC57E21Fu)) * std::bit_cast<float>(0x3F81B588u);
    EXPECT_FLOAT_EQ(at(0), gain * 1.0f);
    EXPECT_FLOAT_EQ(at(1), gain * 32767.0f);
    EXPECT_FLOAT_EQ(at(2), gain * -32767.0f);
}

TEST(GeneratorBlock, LevelFadesToTheTargetAndSnaps)
{
    Generator gen;
    Cm32lGenerator &g = *gen.g;
    g.levelTarget = 0.0f;
    g.channels[0][0][2] = 100;
    int blocks = 0;
    // Comparing with exactly 0 works because the level finally lands on its target; a fade that
    // only came closer would stop at the cap of 1000 blocks. More than 50 blocks, or 50 ms, rules
    // out a jump.
    while (g.level != 0.0f && blocks < 1000) {
        g.channels[0][0][2] = 100;
        cm32l_mix_block(g);
        ++blocks;
    }
    EXPECT_EQ(g.level, 0.0f);
    EXPECT_GT(blocks, 50);
}

TEST(GeneratorBlock, ReverbFallsIdleAfterAQuietSecond)
{
    Generator gen(true);
    kit::start_tone(*gen.g, 0x9D0D, false);
    gen.run(50);
    EXPECT_EQ(gen.g->reverb.idle, 0);
    Cm32lWrite off{};
    off.kind = kWritePitch;
    off.b[2] = off.b[3] = 0xFF;
    cm32l_apply_write(*gen.g, off);
    int blocks = 0;
    while (!gen.g->reverb.idle && blocks < 4000) {
        gen.run(1);
        ++blocks;
    }
    EXPECT_EQ(gen.g->reverb.idle, 1);
    // 1024 blocks of 32 frames are 32768 frames, just over one second.
    EXPECT_GE(blocks, 1024);
    // Now silent, idle and settled: every further block is exact zeros without the reverb.
    uint32_t position = gen.g->reverb.writePosition;
    for (float v : gen.run(10))
        ASSERT_EQ(v, 0.0f);
    // An unmoved write position shows that the reverb was skipped, not merely fed with zeros.
    EXPECT_EQ(gen.g->reverb.writePosition, position);
}

#if VONTA_X86
// The fused build of the mix against the plain one, to the bit: random bus words with and
// without the reverb's return, the level steady and fading, through a full ring.
TEST(GeneratorBlock, FusedMixMatchesThePlainOne)
{
    if (!vonta::processor_runs(vonta::CpuLevel::avx2))
        GTEST_SKIP() << "no avx2 level here";
    Generator a(true), b(true);
    std::mt19937 rng(7);
    for (int block = 0; block < 600; ++block) {
        // Spans of 40 blocks alternate between full-range words and words of 0 to 2. A quiet span
        // is far shorter than the 1024 blocks needed for idling, so the reverb keeps running, as
        // the last check confirms.
        const bool loud = (block / 40) % 2 == 0;
        for (int h = 0; h < 2; ++h)
            for (int i = 0; i < 32; ++i)
                for (int c = 0; c < 8; ++c)
                    a.g->channels[h][i][c] = b.g->channels[h][i][c] = loud ? int16_t(rng()) : int16_t(rng() % 3);
        if (block % 97 == 0)
            a.g->levelTarget = b.g->levelTarget = float(rng() % 1000) / 999.0f;
        cm32l_mix_block_plain(*a.g);
        cm32l_mix_block_avx2(*b.g);
        ASSERT_EQ(a.g->ring_count, b.g->ring_count);
        ASSERT_EQ(std::bit_cast<uint32_t>(a.g->level), std::bit_cast<uint32_t>(b.g->level)) << block;
        // The whole ring is compared, including frames already dropped. Comparing bit patterns
        // also tells 0.0 from -0.0, which a float comparison would treat as equal.
        for (uint64_t i = 0; i < kRingSize; ++i) {
            ASSERT_EQ(std::bit_cast<uint32_t>(a.g->ring_left[i]), std::bit_cast<uint32_t>(b.g->ring_left[i])) << block;
            ASSERT_EQ(std::bit_cast<uint32_t>(a.g->ring_right[i]), std::bit_cast<uint32_t>(b.g->ring_right[i]))
                << block;
        }
    }
    EXPECT_EQ(a.g->reverb.idle, 0);
}
#endif

} // namespace
