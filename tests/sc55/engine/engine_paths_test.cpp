// The engine's faster control paths against their plain twins: random event streams played
// into two engines, one of them on the plain paths, leave the same output and voice section.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "modules/sc55/engine/contributions.h"
#include "modules/sc55/engine/engine_internal.h"
#include "modules/sc55/engine/note_table.h"
#include "modules/sc55/kernels.h"
#include "tests/sc55/engine/engine_fixture.h"

using namespace sc55;
using namespace sc55_test;

namespace {

// One random channel message on channels 0-3 or the rhythm channel: mostly notes, with
// programs of every kind of the kit (one-shots end on their own, vibrato and two-partial
// programs run LFOs), pedals, bends, modulation, pressure and the all-notes controllers.
// Now and then a part moves to another channel (or off) or turns a receive switch, so that a
// channel reaches no part or several.
std::vector<uint8_t> randomMessage(std::mt19937 &rng)
{
    const uint8_t ch = uint8_t(rng() % 5 == 0 ? 9 : rng() % 4);
    const uint8_t key = uint8_t(30 + rng() % 70), velocity = uint8_t(rng() % 128);
    if (rng() % 60 == 0) {
        const uint8_t block = uint8_t(0x10 | rng() % 6);
        if (rng() % 2)
            return engine_fixture::dt1({0x40, block, 0x02, uint8_t(rng() % 2 ? rng() % 5 : 16)});
        return engine_fixture::dt1({0x40, block, uint8_t(0x03 + rng() % 16), uint8_t(rng() % 2)});
    }
    switch (rng() % 20) {
    case 0: return {uint8_t(0xC0 | ch), uint8_t(rng() % 7)};
    case 1: return {uint8_t(0xB0 | ch), 64, uint8_t(rng() % 2 ? 127 : 0)};
    case 2: return {uint8_t(0xB0 | ch), 66, uint8_t(rng() % 2 ? 127 : 0)};
    case 3: return {uint8_t(0xB0 | ch), 1, uint8_t(rng() % 128)};
    case 4: return {uint8_t(0xE0 | ch), uint8_t(rng() % 128), uint8_t(rng() % 128)};
    case 5: return {uint8_t(0xD0 | ch), uint8_t(rng() % 128)};
    case 6: return {uint8_t(0xA0 | ch), key, uint8_t(rng() % 128)};
    case 7: return {uint8_t(0xB0 | ch), uint8_t(rng() % 2 ? 120 : 123), 0};
    case 8: return {uint8_t(0xB0 | ch), uint8_t(rng() % 2 ? 7 : 10), uint8_t(rng() % 128)};
    case 9:
    case 10:
    case 11:
    case 12: return {uint8_t(0x80 | ch), key, velocity};
    default: return {uint8_t(0x90 | ch), key, velocity};
    }
}

} // namespace

// The update pass rescans only the voices its steps wrote since its last scan and skips its
// shadow scans when no command waits; channel messages find their receivers from the kept part
// masks of each channel and compute contributions in vector lanes. The plain paths rescan all
// 128 voices before each note group, read every command, test the parts one by one and compute
// one destination at a time. Dense streams keep voices starting, stealing, releasing and
// ending (deferred frees) while the pass runs.
TEST(Sc55EnginePaths, RandomStreamsPlayAsOnThePlainPaths)
{
    std::mt19937 rng(55);
    for (int trial = 0; trial < 4; ++trial) {
        engine_fixture fast, plain;
        plain.e->plain_paths = 1;
        for (int chunk = 0; chunk < 400; ++chunk) {
            const int messages = int(rng() % (trial == 3 ? 12 : 4));
            for (int k = 0; k < messages; ++k) {
                const std::vector<uint8_t> m = randomMessage(rng);
                ASSERT_EQ(fast.send(m), plain.send(m));
            }
            const int32_t samples = int32_t(1 + rng() % 1200);
            ASSERT_EQ(fast.run(samples, true), plain.run(samples, true));
            ASSERT_EQ(std::memcmp(&fast.e->vs, &plain.e->vs, sizeof fast.e->vs), 0)
                << "trial " << trial << " chunk " << chunk;
        }
        EXPECT_TRUE(fast.out == plain.out) << "trial " << trial;
        EXPECT_NE(std::count(fast.out.begin(), fast.out.end(), 0), std::ptrdiff_t(fast.out.size()));
        EXPECT_FALSE(fast.failed_engine());
    }
}

// The block-wise question for a waiting shadow command answers as the one-by-one loop: no
// command, one at each position alone, and random sparse tables.
TEST(Sc55EnginePaths, AnyShadowCommandAsOneByOne)
{
    auto vs = std::make_unique<VoiceSection>();
    std::memset(vs.get(), 0, sizeof *vs);
    EXPECT_FALSE(anyShadowCommand(*vs));
    EXPECT_FALSE(anyShadowCommandPlain(*vs));
    for (int v = 0; v < 128; ++v)
        for (uint8_t command : {1, 2, 4, 0x80}) {
            vs->shadow[v].command = command;
            vs->shadow[v].loop_report = 0xFF; // the neighbouring byte does not count
            ASSERT_TRUE(anyShadowCommand(*vs)) << v;
            ASSERT_TRUE(anyShadowCommandPlain(*vs)) << v;
            vs->shadow[v].command = 0;
            ASSERT_FALSE(anyShadowCommand(*vs)) << v;
        }
    std::mt19937 rng(3);
    for (int trial = 0; trial < 2000; ++trial) {
        for (CommandFields &c : vs->shadow)
            c.command = rng() % 300 == 0 ? uint8_t(1 + rng() % 255) : 0;
        ASSERT_EQ(anyShadowCommand(*vs), anyShadowCommandPlain(*vs)) << trial;
    }
}

// The receiving parts from the kept parts of each channel equal the part-by-part test: random
// channel tables (parts off, several parts on one channel, random receive switches), then one
// part moved or one switch turned at a time, every channel and single and paired switches.
TEST(Sc55EnginePaths, ChannelReceiversAsPartByPart)
{
    engine_fixture f;
    std::mt19937 rng(11);
    const uint16_t needs[] = {0, kRxControlChange, kRxPitchBend, kRxPolyPressure, kRxChannelPressure,
                              kRxControlChange | kRxPortamento, kRxControlChange | kRxRpn, 0xFFFF};
    int several = 0;
    auto check = [&](int trial) {
        for (int channel = 0; channel < 16; ++channel)
            for (uint16_t need : needs) {
                const uint32_t m = channelReceivers(*f.e, channel, need);
                ASSERT_EQ(m, channelReceiversPlain(*f.e, channel, need)) << trial << " " << channel << " " << need;
                several += __builtin_popcount(m) > 1;
            }
    };
    check(-1); // the defaults
    for (int trial = 0; trial < 300; ++trial) {
        if (trial % 2 == 0) {
            for (part_channel &c : f.e->channels) {
                c.channel = uint8_t(rng() % 4 == 0 ? 16 + rng() % 2 * 239 : rng() % 6);
                c.rx = uint16_t(rng() % 3 == 0 ? 0xFFFF : rng());
            }
        } else {
            part_channel &c = f.e->channels[rng() % 16];
            if (rng() % 2)
                c.channel = uint8_t(rng() % 17);
            else
                c.rx = uint16_t(c.rx ^ 1u << (rng() % 16));
        }
        check(trial);
    }
    EXPECT_GT(several, 0);
    uint32_t mask = 0x8421;
    std::vector<int> parts;
    while (mask)
        parts.push_back(takeHighestPart(mask));
    EXPECT_EQ(parts, (std::vector<int>{15, 10, 5, 0}));
}

// One case per level beyond plain; a level this processor does not run is skipped.
class Sc55EnginePathsAtLevel : public ::testing::TestWithParam<vonta::CpuLevel> {};

// Controller and bend contributions of every level equal the one-at-a-time forms for every
// value and bend of data bytes: rows at the edges of each depth's range (0, 63, 64, 65, 127,
// 255) and random rows, and out-of-range values, which take the one-at-a-time forms.
TEST_P(Sc55EnginePathsAtLevel, ContributionsAsOneAtATime)
{
    const vonta::CpuLevel level = GetParam();
    if (!vonta::processor_runs(level))
        GTEST_SKIP() << "this processor does not run " << vonta::cpu_level_name(level);
    std::vector<std::vector<uint8_t>> rows;
    for (uint8_t m : {0, 1, 63, 64, 65, 126, 127, 128, 255})
        rows.push_back(std::vector<uint8_t>(11, m));
    std::mt19937 rng(9);
    for (int i = 0; i < 24; ++i) {
        std::vector<uint8_t> r(11);
        for (uint8_t &m : r)
            m = uint8_t(i < 12 ? rng() % 128 : rng() % 256);
        rows.push_back(r);
    }
    const Kernels &k = kernels_for(level);
    for (const std::vector<uint8_t> &row : rows)
        for (int msb = 0; msb < 128; ++msb)
            for (int lsb = 0; lsb < 128; ++lsb) {
                int16_t a[11], b[11];
                k.pitch_bend_contributions(row.data(), lsb, msb, a);
                pitch_bend_contributions_plain(row.data(), lsb, msb, b);
                ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << int(row[0]) << " " << msb << " " << lsb;
            }
    for (const std::vector<uint8_t> &row : rows)
        for (int x = 0; x < 300; ++x) {
            int16_t a[11], b[11];
            k.matrix_contributions(row.data(), x, a);
            matrix_contributions_plain(row.data(), x, b);
            ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << int(row[0]) << " " << x;
        }
    for (int n = 0; n < 2000; ++n) {
        const int lsb = int(rng() % 512), msb = int(rng() % 512);
        int16_t a[11], b[11];
        k.pitch_bend_contributions(rows[n % rows.size()].data(), lsb, msb, a);
        pitch_bend_contributions_plain(rows[n % rows.size()].data(), lsb, msb, b);
        ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << msb << " " << lsb;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, Sc55EnginePathsAtLevel,
                         ::testing::Values(vonta::CpuLevel::sse2, vonta::CpuLevel::avx2),
                         [](const ::testing::TestParamInfo<vonta::CpuLevel> &info) {
                             return std::string(vonta::cpu_level_name(info.param));
                         });
