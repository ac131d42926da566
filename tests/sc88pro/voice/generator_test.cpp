// The partial generator: its tables, register operations, per-sample synthesis, render runs
// and idle rules.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "modules/sc88pro/voice/partial_generator.h"

namespace {

using namespace gs88;

// The vector kernels of a level the processor runs, else nullptr.
const GeneratorKernels *kernelsAt(vonta::CpuLevel level)
{
    return vonta::processor_runs(level) ? generatorKernelsFor(level) : nullptr;
}

// A 1 MiB wave bank: deltas of 'pattern' from 'at' on, shift nibble 'shift' everywhere.
std::vector<uint8_t> waveBank(uint32_t at, const std::vector<int8_t> &pattern, int shift)
{
    std::vector<uint8_t> w(1048576, 0);
    for (uint32_t a = 0; a < 1048576; a += 64) {
        uint16_t word = uint16_t(shift * 0x1111);
        w[a / 32] = uint8_t(word);
        w[a / 32 + 1] = uint8_t(word >> 8);
    }
    for (size_t i = 0; i < pattern.size(); ++i)
        w[at + i] = uint8_t(pattern[i]);
    return w;
}

// A steady partial: pitch 0x38000 (one wave sample per sample), full level, filter open.
PartialStart steady(uint32_t start, uint32_t loop, uint32_t end)
{
    PartialStart s;
    s.start = start;
    s.loopStart = loop;
    s.end = end;
    s.outputShift = 3;
    s.filterMode = 2;
    auto hold = [](uint32_t v) {
        PartialStart::Ramp r;
        r.initial = r.target = v;
        r.shape.hold = 1;
        return r;
    };
    s.pitch = hold(0x38000);
    s.cutoff = hold(0);
    s.resonance = hold(0x20000);
    s.resonance.initial = 0x80000;
    s.envelope = hold(0x3FFFE);
    s.amplitude = hold(0x3FFFE);
    s.levelTarget = 0xFFFFE;
    s.level = 0xFFFF;
    s.sends[0] = 512 | 8u << 16;
    return s;
}

struct Generator {
    std::vector<uint8_t> wave;
    PartialGenerator g;
    std::vector<MixCell> cells = std::vector<MixCell>(256);
    explicit Generator(std::vector<uint8_t> w, int slots = 64) : wave(std::move(w)), g(slots)
    {
        g.setWaveMemory(wave.data(), wave.size());
    }
    int render(int n, int flags = 1) { return g.render(cells.data(), n, flags); }
};

TEST(Sc88proGenerator, Tables)
{
    const std::pair<int, int> exponent[] = {{0, 16384}, {1, 16428}, {2, 16473}, {128, 23170}, {255, 32679}, {256, 32768}};
    for (auto [i, v] : exponent)
        EXPECT_EQ(PartialGenerator::exponentEntry(i), v) << i;
    EXPECT_EQ(PartialGenerator::pitchIncrement(0x38000), 65536);
    EXPECT_EQ(PartialGenerator::pitchIncrement(0x3C000), 131072);
    EXPECT_EQ(PartialGenerator::pitchIncrement(0x34000), 32768);
    EXPECT_EQ(PartialGenerator::pitchIncrement(0), 0);
    const int16_t (*t)[3] = PartialGenerator::interpolationTable();
    EXPECT_EQ(t[0][0], 3385);
    EXPECT_EQ(t[0][1], 710);
    EXPECT_EQ(t[127][1], 3370);
    EXPECT_EQ(t[127][2], 694);
}

TEST(Sc88proGenerator, RegisterOperations)
{
    EXPECT_EQ(PartialGenerator(64).activeCount(), 64);
    EXPECT_EQ(PartialGenerator(1).activeCount(), 8);
    PartialGenerator g(64);
    g.setRampTarget(3, kResonance, 0x3FFFF);
    EXPECT_EQ(g.readField(3, kFieldTarget + kResonance), 0xFFFF8);
    g.setRampTarget(3, kPitch, 0x3FFFF);
    EXPECT_EQ(g.readField(3, kFieldTarget + kPitch), 0x3FFFE);
    RampShape s = PartialGenerator::packRampShape(0x4100);
    EXPECT_EQ(s.rate, 0x100);
    EXPECT_EQ(s.rateClass, 0);
    EXPECT_EQ(s.curve, 1);
    s = PartialGenerator::packRampShape(679);
    EXPECT_EQ(s.rate, 679);
    EXPECT_EQ(s.curve, 0);
    EXPECT_EQ(PartialGenerator::packRampShape(0x9FFF).curve, 2);
    EXPECT_EQ(PartialGenerator::packRampShape(0x9FFF).rateClass, 1);
}

TEST(Sc88proGenerator, StartUpAndSteadyReading)
{
    Generator t(waveBank(0x1000, std::vector<int8_t>(64, 1), 4));
    t.g.startPartial(5, steady(0x1000, 0x1000, 0x1000 + 63));
    ASSERT_EQ(t.render(16, 0), 16);
    // Three start-up samples of silence; the first sound is the slot's fifth output sample.
    int first = -1;
    for (int i = 0; i < 16 && first < 0; ++i)
        if (t.cells[i][8] != 0)
            first = i;
    EXPECT_EQ(first, 4);
    // At increment 65536 every sample reads exactly one new delta.
    EXPECT_EQ(t.g.readField(5, kFieldIncrement), 65536);
    uint32_t before = t.g.record(5).address;
    t.render(10, 0);
    EXPECT_EQ(t.g.record(5).address, before + 10);
}

TEST(Sc88proGenerator, LoopsAndWaveEndEvent)
{
    Generator t(waveBank(0x1000, {10, 20, 30, 40, 50, 60}, 0));
    PartialStart s = steady(0x1000, 0x1002, 0x1005);
    t.g.startPartial(0, s);
    // The start-up reads addresses 0-2; the end (5) is read in the sixth sample.
    int n = t.render(256);
    EXPECT_EQ(n, 6);
    EXPECT_TRUE(t.g.waveEnded(0));
    EXPECT_EQ(t.g.record(0).address, 0x1002u);
    // The event is raised once: later arrivals at the end do not end a run.
    EXPECT_EQ(t.render(256), 256);

    Generator p(waveBank(0x1000, {10, 20, 30, 40, 50, 60}, 0));
    s.pingPong = 1;
    p.g.startPartial(0, s);
    std::vector<uint32_t> addresses;
    for (int i = 0; i < 12; ++i) {
        addresses.push_back(p.g.record(0).address);
        p.render(1, 0);
    }
    // ... 4, 5, then the end once more before turning: 5, 4, 3, 2, 2, 3 ...
    const std::vector<uint32_t> expected = {0x1000, 0x1003, 0x1003, 0x1003, 0x1004, 0x1005,
                                            0x1005, 0x1004, 0x1003, 0x1002, 0x1002, 0x1003};
    EXPECT_EQ(addresses, expected);
}

TEST(Sc88proGenerator, RunEndsAtEnvelopeEventForEverySlot)
{
    std::vector<uint8_t> bank = waveBank(0x1000, std::vector<int8_t>(4096, 3), 2);
    Generator a(bank), b(bank);
    for (Generator *t : {&a, &b}) {
        for (int slot = 0; slot < 8; ++slot)
            t->g.startPartial(slot, steady(0x1000, 0x1000, 0x1000 + 4000));
        t->render(8, 0);
        // A linear fall to 0 with the final flag: it ends a few samples later.
        RampShape fall;
        fall.rate = 0xFFF;
        fall.curve = 1;
        fall.final = 1;
        t->g.setRampShape(3, kEnvelope, fall);
        t->g.setRampTarget(3, kEnvelope, 0x3FF00);
    }
    int n = a.render(256, 1);
    ASSERT_LT(n, 256);
    EXPECT_TRUE(a.g.envelopeDone(3));
    b.render(n, 0);
    for (int slot = 0; slot < 8; ++slot)
        EXPECT_EQ(std::memcmp(&a.g.lane(slot), &b.g.lane(slot), sizeof(Lane)), 0) << slot;
    EXPECT_EQ(a.g.sampleTime(), b.g.sampleTime());
}

TEST(Sc88proGenerator, SendsMixInOrder)
{
    // Zero deltas over a constant accumulator: a constant positive output.
    Generator t(waveBank(0x1000, std::vector<int8_t>(64, 0), 0));
    PartialStart s = steady(0x1000, 0x1000, 0x1000 + 63);
    s.initialAccumulator = 0x10000;
    s.sends[0] = 512 | 20u << 16;
    s.sends[1] = 256 | 20u << 16;
    s.sends[2] = 512 | 21u << 16;
    s.sends[3] = 128 | 21u << 16;
    t.g.startPartial(0, s);
    t.render(12, 0);
    const int32_t out = t.cells[11][20] * 2 / 3; // sends 0 and 1 both count on bus 20
    EXPECT_NE(out, 0);
    EXPECT_NEAR(t.cells[11][21], out / 4, 1); // send 2 is dropped for send 3 on the same bus
    // A bus holds at 0x7FFFFF for further positive contributions.
    Generator loud(waveBank(0x1000, std::vector<int8_t>(64, 0), 0));
    for (int slot = 0; slot < 16; ++slot) {
        PartialStart l = steady(0x1000, 0x1000, 0x1000 + 63);
        l.initialAccumulator = 0x1FFFF;
        l.sends[0] = 1023 | 30u << 16;
        loud.g.startPartial(slot, l);
    }
    loud.render(40, 0);
    EXPECT_EQ(loud.cells[39][30], 0x7FFFFF);
}

TEST(Sc88proGenerator, SleepingAndIdleRules)
{
    Generator t(waveBank(0x1000, std::vector<int8_t>(64, 0), 0));
    // Nothing started: every slot sleeps at once, without a deadline.
    t.render(16);
    EXPECT_EQ(t.g.idleSamples(), INT32_MAX);
    EXPECT_TRUE(t.g.record(0).sleeping);
    // A send write leaves a sleeping slot asleep; any other write wakes it.
    t.g.setSend(0, 0, 5);
    EXPECT_TRUE(t.g.record(0).sleeping);
    t.render(13);
    const int32_t phase = t.g.readField(2, 45);
    t.g.setRampHold(2, kPitch, 1);
    EXPECT_FALSE(t.g.record(2).sleeping);
    EXPECT_TRUE(t.g.record(2).woken);
    EXPECT_EQ(t.g.readField(2, 45), phase); // an inactive slot keeps its phase
    // A sounding slot never sleeps; once stopped it decays to a fixed point and sleeps.
    Generator s(waveBank(0x1000, std::vector<int8_t>(4096, 5), 3));
    s.g.startPartial(7, steady(0x1000, 0x1000, 0x1000 + 4000));
    s.render(256);
    EXPECT_FALSE(s.g.record(7).sleeping);
    EXPECT_EQ(s.g.idleSamples(), 0);
    s.g.stopPartial(7);
    for (int i = 0; i < 4; ++i)
        s.render(256);
    EXPECT_TRUE(s.g.record(7).sleeping);
    EXPECT_FALSE(s.g.record(7).hasDeadline);
    EXPECT_EQ(s.g.idleSamples(), INT32_MAX);
    // With idle skipping off no slot sleeps and nothing may be skipped.
    s.g.setIdleSkipping(false);
    s.render(64);
    EXPECT_FALSE(s.g.record(7).sleeping);
    EXPECT_EQ(s.g.idleSamples(), 0);
}

TEST(Sc88proGenerator, WakingAdvancesThePhase)
{
    Generator t(waveBank(0x1000, std::vector<int8_t>(64, 0), 0));
    PartialStart s = steady(0x1000, 0x1000, 0x1000 + 63);
    // Increment 0 and every channel at its target: the slot may sleep.
    for (PartialStart::Ramp *r : {&s.pitch, &s.cutoff, &s.resonance, &s.envelope, &s.amplitude}) {
        r->initial = r->target = 0;
        r->shape.hold = 0;
    }
    s.levelTarget = 0;
    s.level = 0;
    t.g.startPartial(1, s);
    for (int i = 0; i < 4 && !t.g.record(1).sleeping; ++i)
        t.render(8);
    ASSERT_TRUE(t.g.record(1).sleeping);
    ASSERT_FALSE(t.g.record(1).hasDeadline);
    const int32_t phase = t.g.readField(1, 45);
    const int32_t slept = t.g.sampleTime() - t.g.record(1).sleepTime;
    t.render(13 - slept);
    t.g.setRampHold(1, kAmplitude, 1);
    EXPECT_EQ(t.g.readField(1, 45), (phase + 13) % 8);
}

TEST(Sc88proGenerator, RunningSlotLoopsMatchThePlainPath)
{
    // Varied slots: moving pitch, cutoff, resonance, envelope and amplitude ramps of every curve
    // and class, filter modes, loops in both directions and ping-pong, sleeping and waking, and
    // resonances up to the filter's clipping. Each running-slot loop (scalar, and each vector
    // kernel set the processor runs) against the plain per-sample path.
    std::vector<int8_t> pattern(8192);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = int8_t((i * 37 + (i >> 3) * 11) % 200 - 100);
    std::vector<uint8_t> bank = waveBank(0x2000, pattern, 3);
    // Shift nibbles that vary from word to word, some above 10 (those deltas read as 0).
    for (uint32_t a = 0x2000; a < 0x2000 + 8192; a += 64) {
        const uint32_t k = a / 64;
        const uint16_t word = uint16_t((k * 5 + 1) % 13 | ((k * 7) % 12) << 4 | ((k * 3 + 2) % 11) << 8 | 3 << 12);
        bank[a / 32] = uint8_t(word);
        bank[a / 32 + 1] = uint8_t(word >> 8);
    }
    struct Path {
        const char *name;
        bool fast;
        const GeneratorKernels *kernels;
    };
    std::vector<Path> paths = {
        {"plain", false, nullptr}, {"scalar", true, nullptr}, {"sse2", true, kernelsAt(vonta::CpuLevel::sse2)}};
    if (kernelsAt(vonta::CpuLevel::avx2)) {
        paths.push_back({"avx2", true, kernelsAt(vonta::CpuLevel::avx2)});
        paths.push_back({"avx2-stepping", true, steppingKernelsFor(vonta::CpuLevel::avx2)});
    }
    // Slots 28-31 stay unused; from slot 32 on each two groups of eight (the vector filter's
    // pairs) share one filter mode. The groups from slot 96 on start together and keep the
    // envelope to curves 0 and 1, so that they step their control in lanes: with holds, both
    // level modes, a group restarted in another phase and one whose increment falls to 0.
    constexpr int kSlots = 128;
    std::vector<std::unique_ptr<Generator>> runs;
    for (const Path &p : paths) {
        runs.push_back(std::make_unique<Generator>(bank, kSlots));
        runs.back()->g.setFastPath(p.fast);
        runs.back()->g.setKernels(p.kernels);
    }
    auto used = [](int slot) { return slot < 28 || slot >= 32; };
    std::vector<PartialStart> starts(kSlots);
    for (auto &t : runs) {
        for (int slot = 0; slot < kSlots; ++slot) {
            if (!used(slot))
                continue;
            PartialStart &s = starts[slot];
            s = steady(0x2000 + 16 * slot, 0x2000 + 16 * slot + 100, 0x2000 + 16 * slot + 3000);
            s.reverse = slot % 5 == 3;
            s.pingPong = slot % 4 == 1 && slot < 112; // groups 14 and 15 walk loops only
            s.filterMode = uint8_t(slot < 32 ? slot % 4 : (slot - 32) / 16);
            for (PartialStart::Ramp *r : {&s.pitch, &s.cutoff, &s.resonance, &s.envelope, &s.amplitude}) {
                r->shape.hold = 0;
                r->shape.rate = uint16_t(100 + 37 * slot);
                r->shape.rateClass = uint8_t(slot % 4);
                r->shape.curve = uint8_t(slot % 3);
            }
            s.pitch.initial = 0x36000 + 512 * (slot % 48);
            s.pitch.target = 0x39000 - 256 * slot;
            s.cutoff.initial = 0x30000;
            s.cutoff.target = 0x3A000 - 1000 * slot;
            s.resonance.target = slot % 32 >= 24 ? 0x3FFFE : 0x8000 + 0x400 * (slot % 32);
            s.envelope.initial = 0;
            s.envelope.target = 0x30000;
            s.envelope.shape.final = slot % 6 == 0;
            s.amplitude.initial = 0x20000;
            s.amplitude.target = 0x3F000;
            s.level = 0;
            s.levelTarget = 0;
            s.sends[0] = uint32_t(300 + slot) | uint32_t(slot % 8) << 16;
            s.sends[1] = uint32_t(1023 - slot) | uint32_t(8 + slot % 3) << 16;
            if (slot >= 96) {
                // Group 15's envelopes settle at their targets.
                s.envelope.shape.curve = uint8_t(slot >= 120 ? 0 : slot % 2);
                s.envelope.shape.final = s.envelope.shape.final && slot < 120;
                if (slot >= 120)
                    s.envelope.initial = s.envelope.target;
                s.cutoff.shape.hold = slot % 5 == 0;
                s.amplitude.shape.hold = slot % 7 == 0;
                s.levelMode = slot % 3 == 0;
            }
            t->g.startPartial(slot, s);
        }
    }
    for (int block = 0; block < 60; ++block) {
        for (auto &t : runs) {
            for (int slot = 0; slot < kSlots; ++slot) {
                if (!used(slot))
                    continue;
                const int group = slot / 8;
                if (block == 10 && (slot < 96 ? slot % 3 == 2 : group == 13))
                    t->g.startPartial(slot, starts[slot]); // slots in other phases
                if (block == 20 && slot % 3 == 0 && (slot < 96 || group == 12))
                    t->g.setRampTarget(slot, kPitch, 0); // the increment falls to 0 mid-run
                if (block == 30 && slot >= 96 && slot % 5 == 1)
                    t->g.setRampHold(slot, kCutoff, 1);
                if (block == 30 && slot >= 96 && slot < 120 && slot % 3 == 1) {
                    RampShape shape;
                    shape.rate = uint16_t(900 + 91 * (slot % 8));
                    shape.rateClass = uint8_t(slot % 4);
                    shape.curve = uint8_t(slot % 2);
                    shape.hold = slot % 9 == 1;
                    shape.final = 1;
                    t->g.setRampShape(slot, kEnvelope, shape);
                    t->g.setRampTarget(slot, kEnvelope, slot % 2 ? 0x100 : 0x3E000);
                }
                if (block == 36 && slot % 2 == 0)
                    for (int c : {kAmplitude, kResonance, kCutoff, kPitch, kEnvelope})
                        t->g.setRampTarget(slot, c, uint32_t(0x28000 + 0x1000 * c + 0x300 * (slot % 32)));
                if (block == 40 && slot % 4 == 1 && slot < 96)
                    t->g.stopPartial(slot);
            }
        }
        // Every other block without event stops, so that slots whose wave has yet to reach its
        // end run the vector stages too.
        const int flags = block % 2;
        const int n = runs[0]->render(97 + block % 7, flags);
        for (size_t p = 1; p < runs.size(); ++p) {
            ASSERT_EQ(runs[p]->render(97 + block % 7, flags), n) << paths[p].name << " " << block;
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(std::memcmp(runs[p]->cells[i], runs[0]->cells[i], sizeof(MixCell)), 0)
                    << paths[p].name << " " << block << " " << i;
            for (int slot = 0; slot < kSlots; ++slot)
                ASSERT_EQ(std::memcmp(&runs[p]->g.lane(slot), &runs[0]->g.lane(slot), sizeof(Lane)), 0)
                    << paths[p].name << " " << block << " " << slot;
        }
    }
}

TEST(Sc88proGenerator, WaveReadsAroundTheBankTopMatchThePlainPath)
{
    // Loops across the top of the bank (0xFFFFF steps to 0) and up to it, forward, reverse and
    // ping-pong, at up to four steps a sample, over shift nibbles that vary, some above 10: every
    // vector wave stage against the plain path, block by block.
    if (!kernelsAt(vonta::CpuLevel::avx2))
        GTEST_SKIP() << "this processor does not run avx2";
    std::vector<int8_t> pattern(0x10000);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = int8_t((i * 53 + (i >> 4) * 29) % 250 - 125);
    std::vector<uint8_t> bank = waveBank(0xF0000, pattern, 2);
    for (uint32_t a = 0xF0000; a < 0x100000; a += 64) {
        const uint32_t k = a / 64;
        const uint16_t word = uint16_t((k * 3) % 14 | ((k * 5 + 2) % 13) << 4 | ((k * 7 + 1) % 12) << 8 | (k % 11) << 12);
        bank[a / 32] = uint8_t(word);
        bank[a / 32 + 1] = uint8_t(word >> 8);
    }
    struct Loop {
        uint32_t start, loop, end;
        bool reverse, pingPong;
        uint32_t pitch;
    };
    const Loop loops[8] = {
        {0xFFFF0, 0xFFF00, 0x20, false, false, 0x3C000}, {0xFFF10, 0xFFF10, 0xFFFFF, false, false, 0x3FFFE},
        {0x10, 0x10, 0xFFF80, true, false, 0x3A000},     {0xFFFD0, 0xFFFD0, 0xFFFFF, false, true, 0x3E000},
        {0xFFFE0, 0xFFFE0, 0x30, false, true, 0x3FFFE},  {0x100, 0x100, 0x180, false, false, 0x3F000},
        {0xFFF00, 0xFFF00, 0xFFF40, false, false, 0x36000}, {0x20, 0xFFFF0, 0x40, true, true, 0x3D000},
    };
    struct Path {
        const char *name;
        bool fast;
        const GeneratorKernels *kernels;
    };
    const std::vector<Path> paths = {{"plain", false, nullptr},
                                     {"avx2", true, kernelsAt(vonta::CpuLevel::avx2)},
                                     {"avx2-stepping", true, steppingKernelsFor(vonta::CpuLevel::avx2)}};
    std::vector<std::unique_ptr<Generator>> runs;
    for (const Path &p : paths) {
        runs.push_back(std::make_unique<Generator>(bank, 8));
        runs.back()->g.setFastPath(p.fast);
        runs.back()->g.setKernels(p.kernels);
        for (int slot = 0; slot < 8; ++slot) {
            PartialStart s = steady(loops[slot].start, loops[slot].loop, loops[slot].end);
            s.reverse = loops[slot].reverse;
            s.pingPong = loops[slot].pingPong;
            s.pitch.initial = s.pitch.target = loops[slot].pitch;
            s.sends[1] = uint32_t(200 + 90 * slot) | uint32_t(slot % 3) << 16;
            runs.back()->g.startPartial(slot, s);
        }
    }
    for (int block = 0; block < 40; ++block) {
        const int n = 1 + (block * 37) % 256;
        ASSERT_EQ(runs[0]->render(n, 0), n);
        for (size_t p = 1; p < runs.size(); ++p) {
            ASSERT_EQ(runs[p]->render(n, 0), n) << paths[p].name;
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(std::memcmp(runs[p]->cells[i], runs[0]->cells[i], sizeof(MixCell)), 0)
                    << paths[p].name << " " << block << " " << i;
            for (int slot = 0; slot < 8; ++slot) {
                ASSERT_EQ(std::memcmp(&runs[p]->g.lane(slot), &runs[0]->g.lane(slot), sizeof(Lane)), 0)
                    << paths[p].name << " " << block << " " << slot;
                const SlotRecord &a = runs[p]->g.record(slot), &b = runs[0]->g.record(slot);
                ASSERT_EQ(a.address, b.address) << paths[p].name << " " << block << " " << slot;
                ASSERT_EQ(a.direction, b.direction) << paths[p].name << " " << block << " " << slot;
                ASSERT_EQ(a.waveEnded, b.waveEnded) << paths[p].name << " " << block << " " << slot;
            }
        }
    }
}

TEST(Sc88proGenerator, RegisterWritesBetweenLanedBlocksMatchThePlainPath)
{
    // Two groups whose slots start together and step in lanes block after block, with register
    // writes between the blocks: every kind of control write, envelopes switched between curves
    // (curve 2 leaves the lanes), sends, short blocks, an increment that falls to 0, a restart,
    // a stop and a sleeping slot woken by a write. Against the plain path after every block.
    std::vector<int8_t> pattern(8192);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = int8_t((i * 29 + (i >> 2) * 7) % 180 - 90);
    const std::vector<uint8_t> bank = waveBank(0x3000, pattern, 2);
    struct Path {
        const char *name;
        bool fast;
        const GeneratorKernels *kernels;
    };
    std::vector<Path> paths = {{"plain", false, nullptr}, {"sse2", true, kernelsAt(vonta::CpuLevel::sse2)}};
    if (kernelsAt(vonta::CpuLevel::avx2))
        paths.push_back({"avx2", true, kernelsAt(vonta::CpuLevel::avx2)});
    constexpr int kSlots = 16;
    auto start = [](int slot) {
        PartialStart s = steady(0x3000 + 40 * slot, 0x3000 + 40 * slot + 200, 0x3000 + 40 * slot + 5000);
        s.filterMode = uint8_t(slot / 8 * 3);
        for (PartialStart::Ramp *r : {&s.pitch, &s.cutoff, &s.resonance, &s.envelope, &s.amplitude}) {
            r->shape.hold = 0;
            r->shape.rate = uint16_t(300 + 53 * slot);
            r->shape.rateClass = uint8_t(slot % 4);
            r->shape.curve = uint8_t(slot % 2);
        }
        s.pitch.initial = 0x37000 + 700 * slot;
        s.pitch.target = 0x39000 - 500 * slot;
        s.cutoff.initial = 0x32000;
        s.cutoff.target = 0x38000 + 300 * slot;
        s.resonance.target = 0x10000 + 0x1000 * slot;
        s.envelope.initial = 0x1000;
        s.envelope.target = 0x30000;
        s.amplitude.initial = 0x30000;
        s.amplitude.target = 0x3E000;
        s.levelMode = slot % 3 == 0;
        s.sends[1] = uint32_t(700 - 20 * slot) | uint32_t(slot % 5) << 16;
        return s;
    };
    std::vector<std::unique_ptr<Generator>> runs;
    for (const Path &p : paths) {
        runs.push_back(std::make_unique<Generator>(bank, kSlots));
        runs.back()->g.setFastPath(p.fast);
        runs.back()->g.setKernels(p.kernels);
        for (int slot = 0; slot < kSlots; ++slot)
            runs.back()->g.startPartial(slot, start(slot));
    }
    // The writes before block b to slot s, by b % 6.
    auto write = [&](PartialGenerator &g, int b, int s) {
        const int c = (b + s) % 5;
        RampShape shape;
        shape.rate = uint16_t(200 + 97 * ((b + s) % 11));
        shape.rateClass = uint8_t((b + 2 * s) % 4);
        shape.curve = uint8_t((b + s) % 2);
        switch (b % 6) {
        case 0: g.setRampTarget(s, c, uint32_t(0x30000 + 0x1800 * c + 0x250 * s + 0x100 * b)); break;
        case 1:
            if (c != kEnvelope)
                g.setRampShape(s, c, shape);
            g.setRampTarget(s, kCutoff, uint32_t(0x34000 + 0x300 * s + 0x80 * b));
            break;
        case 2:
            if (s % 3 == 0)
                g.setRampHold(s, c, b / 6 % 2);
            else if (s % 3 == 1)
                g.setLevelMode(s, (b + s) % 2);
            else
                g.setSend(s, b % 4, uint32_t(100 + 30 * b) | uint32_t((s + b) % 7) << 16);
            break;
        case 3:
            // Now and then one slot's envelope takes curve 2, which the lanes do not step.
            shape.curve = uint8_t(s == b % kSlots && b % 4 == 3 ? 2 : (b + s) % 2);
            shape.final = (s + b) % 5 == 0;
            g.setRampShape(s, kEnvelope, shape);
            g.setRampTarget(s, kEnvelope, uint32_t(0x8000 + 0x2000 * ((b + s) % 9)));
            break;
        default: break; // blocks without writes keep the groups' lane state
        }
        if (b == 30 && s == 4)
            g.setRampTarget(s, kPitch, 0); // the increment falls to 0
        if (b == 40 && s == 11)
            g.stopPartial(s);
        if (b == 46 || (b == 50 && s == 3))
            g.startPartial(s, start(s)); // a restart of both groups, then of one slot
    };
    for (int block = 0; block < 70; ++block) {
        // Blocks of 16 samples or more step the control in lanes; shorter ones do not.
        const int n = block % 7 == 6 ? 5 + block % 9 : 16 + (block * 23) % 90;
        const int flags = block % 5 == 0;
        for (auto &t : runs)
            for (int slot = 0; slot < kSlots; ++slot)
                write(t->g, block, slot);
        const int rendered = runs[0]->render(n, flags);
        for (size_t p = 1; p < runs.size(); ++p) {
            ASSERT_EQ(runs[p]->render(n, flags), rendered) << paths[p].name << " " << block;
            for (int i = 0; i < rendered; ++i)
                ASSERT_EQ(std::memcmp(runs[p]->cells[i], runs[0]->cells[i], sizeof(MixCell)), 0)
                    << paths[p].name << " " << block << " " << i;
            for (int slot = 0; slot < kSlots; ++slot) {
                ASSERT_EQ(std::memcmp(&runs[p]->g.lane(slot), &runs[0]->g.lane(slot), sizeof(Lane)), 0)
                    << paths[p].name << " " << block << " " << slot;
                ASSERT_EQ(runs[p]->g.record(slot).address, runs[0]->g.record(slot).address)
                    << paths[p].name << " " << block << " " << slot;
            }
        }
    }
}

TEST(Sc88proGenerator, LevelTargetLimit)
{
    Generator t(waveBank(0x1000, std::vector<int8_t>(64, 0), 0));
    PartialStart s = steady(0x1000, 0x1000, 0x1000 + 63);
    s.levelMode = 1;
    t.g.startPartial(0, s);
    t.render(16, 0);
    EXPECT_EQ(t.g.readField(0, kFieldLevelTarget), 0xFFFFE);
    s.levelTarget = 0xFFFFD;
    s.envelope.shape.rateClass = 3;
    t.g.startPartial(0, s);
    EXPECT_EQ(t.g.readField(0, kFieldLevelTarget), 0xFFFFD);
}

} // namespace
