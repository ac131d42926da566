#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "modules/cm64/cm32l/reverb/program.h"
#include "modules/cm64/testkit/kit.h"

namespace {

using cm64::Bytes;
using cm64::kit::ReverbStep;

ReverbStep hold()
{
    ReverbStep s;
    s.value_half = true;
    s.keep_acc = true;
    s.keep_end = true;
    return s;
}
ReverbStep writeInput(uint16_t address)
{
    ReverbStep s;
    s.address = address;
    s.write = true;
    s.from_input = true;
    s.gate2 = 15;
    return s;
}
ReverbStep readAdd(uint16_t address) // ACC += word read
{
    ReverbStep s = hold();
    s.value_half = false;
    s.address = address;
    s.gate2 = 15;
    return s;
}
ReverbStep writeAcc(uint16_t address) // word = ACC; ACC = that word
{
    ReverbStep s;
    s.address = address;
    s.write = true;
    s.gate2 = 15;
    return s;
}

std::vector<ReverbStep> program(std::initializer_list<ReverbStep> steps)
{
    std::vector<ReverbStep> p(steps);
    while (p.size() < 64)
        p.push_back(hold());
    return p;
}

cm64::ReverbRecord parse(const std::vector<ReverbStep> &steps, uint32_t time = 0)
{
    Bytes rom = cm64::kit::reverb_rom_of(steps);
    return cm64::cm32l_reverb_parse_program(rom.data(), 0, 0, time);
}

// A program parsed and compiled by a reverb sized for it.
bool compile(const std::vector<ReverbStep> &steps, cm64::CompiledReverb &compiled)
{
    cm64::ReverbRecord r = parse(steps);
    cm64::Cm32lReverb reverb;
    reverb.maxReads = r.reads.size();
    reverb.maxNodes = r.nodes.size();
    return cm64::cm32l_reverb_compile(reverb, r, compiled);
}

bool compiles(const std::vector<ReverbStep> &steps)
{
    cm64::CompiledReverb compiled;
    return compile(steps, compiled);
}

TEST(ReverbParse, ReadsWritesAndNodes)
{
    // Write input, read it back in the same pass, read another word twice, write it twice.
    cm64::ReverbRecord r = parse(program({writeInput(10), readAdd(10), readAdd(20), readAdd(20), writeAcc(30),
                                          writeAcc(30), readAdd(30)}));
    ASSERT_EQ(r.reads.size(), 1u); // address 20 only: 10 and 30 were written earlier in the pass
    EXPECT_EQ(r.reads[0], 20);
    ASSERT_EQ(r.nodes.size(), 3u);
    EXPECT_EQ(r.nodes[0].address, 10);
    EXPECT_EQ(r.nodes[1].address, 30);
    EXPECT_EQ(r.nodes[2].address, 30);
    // Node 1 = node 0 (read back) + node 0 (gate) + 2 x slot 0, ordered by source key.
    ASSERT_EQ(r.nodes[1].count, 2u);
    EXPECT_EQ(r.terms[r.nodes[1].first].kind, cm64::kSourceSlot);
    EXPECT_FLOAT_EQ(r.terms[r.nodes[1].first].coefficient, 2.0f);
    EXPECT_EQ(r.terms[r.nodes[1].first + 1].kind, cm64::kSourceNode);
    EXPECT_FLOAT_EQ(r.terms[r.nodes[1].first + 1].coefficient, 2.0f);
    // The later write to 30 is what a later read of 30 sees.
    ASSERT_EQ(r.out47.count, 1u);
    EXPECT_EQ(r.terms[r.out47.first].kind, cm64::kSourceNode);
    EXPECT_EQ(r.terms[r.out47.first].index, 2);
    EXPECT_FLOAT_EQ(r.terms[r.out47.first].coefficient, 2.0f);
}

TEST(ReverbParse, InputsByHalfEmptyWritesAndCancellation)
{
    std::vector<ReverbStep> p = program({});
    p[0] = writeAcc(5); // empty accumulator: a node without terms
    p[1] = writeInput(6);
    p[40] = writeInput(7);
    cm64::ReverbRecord r = parse(p);
    ASSERT_EQ(r.nodes.size(), 3u);
    EXPECT_EQ(r.nodes[0].count, 0u);
    EXPECT_EQ(r.terms[r.nodes[1].first].kind, cm64::kSourceInput1);
    EXPECT_EQ(r.terms[r.nodes[2].first].kind, cm64::kSourceInput0);

    // x + (-x) leaves no term: the output's count is zero.
    std::vector<ReverbStep> q = program({writeInput(1)});
    ReverbStep sub = readAdd(1);
    sub.negate_keep = true; // KEEP = -ACC, then + VAL
    q[1] = sub;
    cm64::ReverbRecord c = parse(q);
    EXPECT_EQ(c.out47.count, 0u);
    EXPECT_EQ(c.out56.count, 0u);
}

TEST(ReverbParse, TimeSelectsHalfBlockAndGateBit)
{
    // Gate 2 open only for time & 3 = 1: times 1 and 5 add the read, time 0 does not.
    std::vector<ReverbStep> p = program({writeInput(1)});
    ReverbStep gated = readAdd(100);
    gated.gate2 = 2;
    p[1] = gated;
    Bytes rom = cm64::kit::reverb_rom_of(p);
    // Times 4-7 read the second 256 bytes of the block: make that microprogram write at 2.
    std::vector<ReverbStep> other = program({writeInput(2)});
    cm64::kit::ReverbStep g2 = gated;
    other[1] = g2;
    Bytes second = cm64::kit::reverb_rom_of(other);
    std::memcpy(rom.data() + 0x4100, second.data() + 0x4100, 256);
    auto outTerms = [&](uint32_t time) {
        cm64::ReverbRecord r = cm64::cm32l_reverb_parse_program(rom.data(), 0, 0, time);
        return std::make_pair(r.nodes[0].address, r.out47.count);
    };
    EXPECT_EQ(outTerms(0), std::make_pair(uint16_t(1), 1u));
    EXPECT_EQ(outTerms(1), std::make_pair(uint16_t(1), 2u));
    EXPECT_EQ(outTerms(5), std::make_pair(uint16_t(2), 2u));
    EXPECT_EQ(outTerms(4), std::make_pair(uint16_t(2), 1u));
}

TEST(ReverbParse, AMicroprogramWithoutWritesRejectsTheImage)
{
    Bytes rom = cm64::kit::cm32l_reverb_rom();
    std::vector<cm64::ReverbRecord> records;
    EXPECT_TRUE(cm64::cm32l_reverb_parse_rom(rom.data(), rom.size(), records));
    EXPECT_EQ(records.size(), 256u);
    Bytes silent = cm64::kit::reverb_rom_of(program({}));
    std::memcpy(rom.data() + cm64::reverbProgramAddress(3, 7, 4), silent.data() + cm64::kReverbProgramBase,
                cm64::kReverbProgramBytes); // mode 3, level 7, times 4-7
    EXPECT_FALSE(cm64::cm32l_reverb_parse_rom(rom.data(), rom.size(), records));
    EXPECT_FALSE(cm64::cm32l_reverb_parse_rom(rom.data(), rom.size() - 1, records));
    cm64::Cm32lReverb reverb;
    EXPECT_FALSE(cm64::cm32l_reverb_build(reverb, rom.data(), rom.size()));
    EXPECT_TRUE(reverb.programs.empty());
}

TEST(ReverbCompile, LoopShapes)
{
    const uint16_t W = 0x1000, X = 0x3000;
    struct Case {
        const char *what;
        std::vector<ReverbStep> steps;
        bool ok;
    } cases[] = {
        {"one-node loop, 1 sample", program({writeInput(X), readAdd(W - 1), writeAcc(W)}), true},
        {"one-node loop, 2 samples", program({writeInput(X), readAdd(W - 2), writeAcc(W)}), false},
        {"one-node loop, 31 samples", program({writeInput(X), readAdd(W - 31), writeAcc(W)}), false},
        {"word written 32 samples earlier", program({writeInput(X), readAdd(W - 32), writeAcc(W)}), true},
        {"one-node loop with a second term", program({writeInput(X), readAdd(W - 1), readAdd(W - 5), writeAcc(W)}),
         false},
        {"two-node loop", program({readAdd(W - 1), writeAcc(X), writeAcc(W)}), true},
        {"three-node loop", program({readAdd(W - 1), writeAcc(X), writeAcc(X + 100), writeAcc(W)}), false},
        {"no reads", program({writeInput(X)}), true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(compiles(c.steps), c.ok) << c.what;
        cm64::Cm32lReverb reverb;
        Bytes rom = cm64::kit::reverb_rom_of(c.steps);
        EXPECT_EQ(cm64::cm32l_reverb_build(reverb, rom.data(), rom.size()), c.ok) << c.what;
    }
}

TEST(ReverbCompile, ShortReadsTapTheirSourceAndWritesFollowAddresses)
{
    // Node 0 (input) at W-3, node 1 = node 0 + the word of W-5 at W: a short read of node 0
    // two samples back, which lies in an earlier component; node 1 is written first.
    cm64::CompiledReverb c;
    ASSERT_TRUE(compile(program({writeInput(0x1000 - 3), readAdd(0x1000 - 5), writeAcc(0x1000)}), c));
    ASSERT_EQ(c.taps.size(), 1u);
    EXPECT_EQ(c.taps[0].delay, 2u);
    EXPECT_EQ(c.nodeRecords[0].tapCount, 1u);
    ASSERT_EQ(c.writes.size(), 2u);
    EXPECT_EQ(c.writes[0].address, 0x1000);
    EXPECT_EQ(c.writes[1].address, 0x1000 - 3);
    EXPECT_TRUE(c.laneGroups.empty());
}

TEST(ReverbCompile, LanesGatherIntoGroupsOfFour)
{
    // Three independent one-node loops: one group, fourth lane empty, flag bit 0 clear.
    cm64::CompiledReverb c;
    ASSERT_TRUE(
        compile(program({writeInput(0x3000), readAdd(0x0FFF), writeAcc(0x1000), hold(), writeInput(0x3100),
                         readAdd(0x1FFF), writeAcc(0x2000), writeInput(0x3200), readAdd(0x27FF), writeAcc(0x2800)}),
                c));
    ASSERT_EQ(c.laneGroups.size(), 1u);
    EXPECT_EQ(c.laneGroups[0].flags & 1, 0u);
    EXPECT_EQ(c.laneGroups[0].nodeRecordCount, 3u);
    EXPECT_FLOAT_EQ(c.laneGroups[0].lanes[3].firstCoefficient, 0.0f);
    // The plain input nodes come first; the lanes wait for a wave of their own.
    EXPECT_EQ(c.schedule.back().kind, 1u);
}

struct Runner {
    cm64::Cm32lReverb reverb;
    explicit Runner(const std::vector<ReverbStep> &steps)
    {
        Bytes rom = cm64::kit::reverb_rom_of(steps);
        EXPECT_TRUE(cm64::cm32l_reverb_build(reverb, rom.data(), rom.size()));
    }
    // One block with input 1 (bus 2 right) given per sample; returns the first output.
    std::vector<float> block(std::vector<int16_t> in1 = {}, int16_t fill = 0)
    {
        cm64::ReverbInput input[32] = {};
        for (int i = 0; i < 32; ++i) {
            input[i].v[0] = fill;
            input[i].v[1] = i < int(in1.size()) ? in1[size_t(i)] : fill;
        }
        std::vector<float> first(32), second(32);
        cm64::cm32l_reverb_run(reverb, input, first.data(), second.data(), 32);
        return first;
    }
};

TEST(ReverbRun, ImpulseReachesTheReadTapAfterTheWriteDistance)
{
    ReverbStep write = writeInput(200);
    write.gate2 = 0; // the input goes to delay memory only
    Runner run(program({write, readAdd(100)}));
    std::vector<float> out;
    for (int b = 0; b < 8; ++b) {
        std::vector<float> o = run.block(b == 0 ? std::vector<int16_t>{2000} : std::vector<int16_t>{});
        out.insert(out.end(), o.begin(), o.end());
    }
    int first = -1;
    for (size_t i = 0; i < out.size() && first < 0; ++i)
        if (out[i] != 0.0f)
            first = int(i);
    EXPECT_EQ(first, 100);
    EXPECT_FLOAT_EQ(out[100], 1000.0f);
}

TEST(ReverbRun, IdleUntilSoundAndAgainAfterAQuietSecond)
{
    Runner run(cm64::kit::feedback_delay(0x1000, 1500, true));
    EXPECT_EQ(run.reverb.idle, 1);
    EXPECT_EQ(run.reverb.quiet, 32768u);
    for (int16_t v : {0, 1})
        run.block({}, v); // 0 and 1 are silent
    EXPECT_EQ(run.reverb.idle, 1);
    EXPECT_EQ(run.reverb.writePosition, 64u);
    for (int16_t v : {-1, 2}) {
        Runner r(cm64::kit::feedback_delay(0x1000, 1500, true));
        r.block({}, v);
        EXPECT_EQ(r.reverb.idle, 0) << v;
        EXPECT_EQ(r.reverb.quiet, 0u) << v;
    }
    run.block({8000});
    EXPECT_EQ(run.reverb.idle, 0);
    int blocks = 0;
    while (run.reverb.idle == 0 && blocks < 5000) {
        run.block();
        ++blocks;
    }
    EXPECT_EQ(run.reverb.idle, 1);
    // The echo halves every 1,500 samples until it falls below 2.0; then 1,024 blocks pass.
    EXPECT_GT(blocks, 1024);
    EXPECT_LT(blocks, 1024 + 1500 * 14 / 32);
    for (float v : run.reverb.memory)
        EXPECT_EQ(v, 0.0f);
}

TEST(ReverbRun, AValueOfTwoKeepsTheProcessorAwake)
{
    // A constant 2.0 circulates (input 4 gives row value 2, the loop keeps half).
    Runner run(program({writeInput(200)}));
    run.block({4, 4});
    EXPECT_EQ(run.reverb.quiet, 0u);
    run.block({});
    EXPECT_EQ(run.reverb.quiet, 32u);
}

TEST(ReverbRun, ValuesStayInSixteenBitsAndFillsWrap)
{
    Runner run(program({writeInput(0x3FF0), readAdd(0x3FF0 - 40), readAdd(0x3FF0 - 40), writeAcc(0x3FF0)}));
    std::vector<int16_t> loud(32, 32767);
    float peak = 0;
    for (int b = 0; b < 600; ++b)
        for (float v : run.block(b < 300 ? loud : std::vector<int16_t>{}))
            peak = std::max(peak, std::fabs(v));
    EXPECT_LE(peak, 32767.0f);
    EXPECT_EQ(peak, 32767.0f);
    for (float v : run.reverb.memory)
        EXPECT_LE(std::fabs(v), 32768.0f);
}

TEST(ReverbRun, ProgramChangeKeepsDelayMemory)
{
    Runner run(cm64::kit::feedback_delay(0x1000, 1500, true));
    run.block({8000});
    std::vector<float> before = run.reverb.memory;
    run.reverb.current = 200;
    run.reverb.current = 29;
    EXPECT_EQ(run.reverb.memory, before);
}

#if VONTA_X86
// The fused build of the block run against the plain one, to the bit: programs with lane groups
// of both kernels, taps, several terms per row and saturation, fed loud, quiet and silent stretches
// in blocks of several lengths, through idle and back.
TEST(ReverbRun, FusedBuildMatchesThePlainOne)
{
    if (!vonta::processor_runs(vonta::CpuLevel::avx2))
        GTEST_SKIP() << "no avx2 level here";
    const uint16_t W = 0x1000, X = 0x3000;
    struct Case {
        const char *what;
        std::vector<ReverbStep> steps;
    } cases[] = {
        {"feedback delay", cm64::kit::feedback_delay(0x1000, 1500, false)},
        {"half feedback delay", cm64::kit::feedback_delay(0x0800, 1900, true)},
        {"three one-node loops",
         program({writeInput(0x3000), readAdd(0x0FFF), writeAcc(0x1000), hold(), writeInput(0x3100), readAdd(0x1FFF),
                  writeAcc(0x2000), writeInput(0x3200), readAdd(0x27FF), writeAcc(0x2800)})},
        {"two-node loop", program({writeInput(X + 200), readAdd(W - 1), readAdd(X + 200), writeAcc(X), writeAcc(W)})},
        {"short read tap", program({writeInput(W - 3), readAdd(W - 5), writeAcc(W)})},
        {"doubled read", program({writeInput(0x3FF0), readAdd(0x3FF0 - 40), readAdd(0x3FF0 - 40), writeAcc(0x3FF0)})},
    };
    std::mt19937 rng(11);
    int fellIdle = 0;
    for (const Case &c : cases) {
        Bytes rom = cm64::kit::reverb_rom_of(c.steps);
        cm64::Cm32lReverb plain;
        ASSERT_TRUE(cm64::cm32l_reverb_build(plain, rom.data(), rom.size())) << c.what;
        cm64::Cm32lReverb fused = plain;
        bool woke = false;
        for (int b = 0; b < 4000 && !(b > 900 && plain.idle); ++b) {
            const uint32_t count = b % 5 == 4 ? uint32_t(1 + rng() % 31) : 32;
            // Loud, soft and silent stretches, then silence until the run falls idle.
            const int stretch = b < 900 ? (b / 50) % 3 : 2;
            cm64::ReverbInput input[32] = {};
            for (uint32_t i = 0; i < count; ++i)
                for (int k = 0; k < 4; ++k)
                    input[i].v[k] = stretch == 0 ? int16_t(rng()) : stretch == 1 ? int16_t(int(rng() % 9) - 4) : 0;
            float pf[32], ps[32], ff[32], fs[32];
            cm64::cm32l_reverb_run_plain(plain, input, pf, ps, count);
            cm64::cm32l_reverb_run_avx2(fused, input, ff, fs, count);
            woke = woke || !plain.idle;
            for (uint32_t i = 0; i < count; ++i) {
                ASSERT_EQ(std::bit_cast<uint32_t>(pf[i]), std::bit_cast<uint32_t>(ff[i])) << c.what << " " << b;
                ASSERT_EQ(std::bit_cast<uint32_t>(ps[i]), std::bit_cast<uint32_t>(fs[i])) << c.what << " " << b;
            }
            ASSERT_EQ(plain.idle, fused.idle) << c.what << " " << b;
            ASSERT_EQ(plain.quiet, fused.quiet) << c.what << " " << b;
            ASSERT_EQ(plain.writePosition, fused.writePosition) << c.what << " " << b;
        }
        EXPECT_TRUE(woke) << c.what;
        fellIdle += plain.idle;
        EXPECT_EQ(std::memcmp(plain.memory.data(), fused.memory.data(), plain.memory.size() * sizeof(float)), 0)
            << c.what;
    }
    EXPECT_EQ(fellIdle, 3); // the delays ring out; the loops of unit gain never do
}
#endif

} // namespace
