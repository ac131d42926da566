/*
 * Feeds identical random microprograms and inputs to several DSP engines that differ only in
 * execution mode or kernel build, and requires byte-equal outputs and state after each block.
 * Programs, register values, events and inputs are drawn once from a seeded generator and handed
 * to all the engines of a test, so a mismatch points to the path taken. Where template programs
 * run, the interpreter is the reference; another test compares two builds of the interpreter
 * itself. Engine state carries over from block to block, so an error in one block can also show up
 * later. Sample counters in the engines' stats then confirm that the paths under test were really
 * used.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "modules/cm64/cm32p/dsp/engine_internal.h"
#include "modules/cm64/cm32p/dsp/tables.h"
#include "tests/cm64/cm32p/dsp_random.h"

using namespace cm64;
using namespace cm32p_test;

namespace {

// Compares raw bytes, so any field added to core or an becomes part of the equality. The delay
// memory is much larger and is compared only on request; a difference there goes unseen until the
// next comparison with withRam set, or until it reaches an output or register.
bool sameState(const Cm32pDspEngine &a, const Cm32pDspEngine &b, bool withRam)
{
    if (std::memcmp(&a.core, &b.core, sizeof a.core) != 0)
        return false;
    if (std::memcmp(&a.an, &b.an, sizeof a.an) != 0)
        return false;
    return !withRam || std::memcmp(a.ram.get(), b.ram.get(), sizeof(int32_t) * 2 * kDspRamWords) == 0;
}

// A change between blocks, applied alike to every engine.
void randomEvent(Rng &r, const ShapeOptions &o, Program &p, int &broken, Cm32pDspEngine *const *engines, int count)
{
    // The program p is the master copy: an event changes it first, then sends the changed words to
    // the engines. Cases that change one word set step and break to the write at the end; the
    // others do their own writes, or nothing, and return.
    const DspTemplate &t = kDspTemplates[o.mode];
    int step = -1;
    switch (r.below(8)) {
    case 0: // a lane coefficient, zero or not
    {
        const int u = r.below(32);
        if (!dspLaneHasMacs(u))
            return;
        step = kDspLaneMacs[u][r.below(2)].coef;
        p.coef(step, r.chance(40) ? 0 : randomCoef(r), r.chance(60));
        break;
    }
    case 1: // a lane's register
    {
        const int u = r.below(32);
        if (!dspLaneHasMacs(u))
            return;
        // A send reads its register at the base step and writes it back at the dest step, so both
        // words must name the same register.
        const DspLaneMac &mac = kDspLaneMacs[u][r.below(2)];
        const int x = kRouteRegs[r.below(4)];
        p.reg(mac.base, x).reg(mac.dest, x);
        for (int k : {int(mac.base), int(mac.dest)})
            for (Cm32pDspEngine *const *e = engines; e < engines + count; ++e)
                cm32p_dsp_write_microprogram_word(**e, k, p.w[k]);
        return;
    }
    case 2: // a shift-constrained or free coefficient
        step = r.below(256);
        if (t.zero[step] || t.code[step])
            return;
        // The template fixes the shift flag at most steps: 4 forces it on, 0xFF leaves it to
        // chance, and other values keep it off.
        p.coef(step, randomCoef(r), t.shift[step] == 4 || (t.shift[step] == 0xFF && r.chance(50)));
        break;
    case 3: // slot 0's top nibble, or any offset
        // An offset is spread over the top nibbles of four words, highest nibble first. The low
        // three nibbles are rebuilt here from words 1 to 3, so only word 0 changes: with nibbles
        // 2, 3, 4 there and a draw of 9, the offset becomes 0x9234.
        if (r.chance(50))
            p.offset(0, uint16_t((r.below(16) << 12) | (p.w[3] >> 14) | ((p.w[2] >> 14) << 4) | ((p.w[1] >> 14) << 8)));
        else
            p.offset(r.below(64), uint16_t(r.below(65536)));
        // Only words that differ from the engine's copy are written, so an offset change costs at
        // most four writes and untouched steps see none.
        for (int k = 0; k < 256; ++k)
            for (Cm32pDspEngine *const *e = engines; e < engines + count; ++e)
                if ((*e)->core.word[k] != p.w[k])
                    cm32p_dsp_write_microprogram_word(**e, k, p.w[k]);
        return;
    case 4: // a register
    {
        // Registers 1 and 2 are never rewritten by a template program: a value there keeps the
        // engine on the interpreter, so they are set only rarely.
        const int zeros[] = {0, 3, 17, 19, 20, 21, 22, 23, 4, 7, 30};
        int x = r.chance(60) ? kRouteRegs[r.below(4)] : zeros[r.below(11)];
        if (r.chance(3))
            x = 1 + int(r.below(2));
        // The value covers the signed 24-bit range. It is stored straight into the core, without
        // an engine call, which is why silence is cleared by hand next to it.
        const int32_t v = r.chance(50) ? 0 : r.range(-8388608, 8388607);
        for (Cm32pDspEngine *const *e = engines; e < engines + count; ++e) {
            (*e)->core.reg[x] = v;
            (*e)->core.silence = 0;
        }
        return;
    }
    case 5: // outputs on or off
        // Toggling keeps the engines equal only because they all start with the same flags and all
        // receive each event.
        for (Cm32pDspEngine *const *e = engines; e < engines + count; ++e)
            (*e)->core.flags ^= 0x40;
        return;
    case 6: // out of the template for a while, then back
        // The variable broken remembers the one step that holds a forbidden non-zero coefficient,
        // or -1 if there is none. The next event of this kind puts the 0 back, so a program leaves
        // and re-enters its template while running.
        if (broken >= 0) {
            step = broken;
            broken = -1;
            p.coef(step, 0);
        } else {
            step = r.below(256);
            if (!t.zero[step])
                return;
            broken = step;
            p.coef(step, 3);
        }
        break;
    default:
        return;
    }
    // Reached only with a valid step, because the cases that leave it at -1 have returned.
    for (Cm32pDspEngine *const *e = engines; e < engines + count; ++e)
        cm32p_dsp_write_microprogram_word(**e, step, p.w[step]);
}

TEST(DspPaths, RandomTemplateProgramsMatchTheInterpreter)
{
    constexpr int kPrograms = 200, kChunks = 10000;
    uint64_t quiet = 0, kernel = 0, handler = 0, interpreted = 0;
    for (int prog = 0; prog < kPrograms; ++prog) {
        // The seed depends only on the program number, so a reported failure can be replayed.
        // Adding, removing or reordering a draw changes everything drawn after it.
        Rng r(uint64_t(prog) + 1);
        ShapeOptions o;
        o.mode = prog % 3;
        o.kernelFriendly = !r.chance(20);
        o.noTaps = r.chance(25);
        o.oddLanesPercent = r.chance(50) ? 0 : 2;
        Program p = templateShaped(r, o);
        Cm32pDspEngine fast, handlers, interp;
        Cm32pDspEngine *group[3] = {&fast, &handlers, &interp};
        // The slots are arranged so that all[engines - 1] is the interpreter whether two or three
        // engines run. With two, slot 1 must therefore hold interp, not handlers.
        Cm32pDspEngine *all[3] = {&fast, prog % 4 == 0 ? &handlers : &interp, &interp};
        // Every tenth program reads its lanes as offset binary (flags bit 2 clear).
        const uint8_t flags = prog % 10 == 7 ? 0x40 : 0x44;
        for (Cm32pDspEngine *e : {&fast, &handlers, &interp}) {
            cm32p_dsp_engine_init(*e);
            e->core.flags = flags;
            p.load(*e);
        }
        handlers.execution = DspExecution::Handlers;
        handlers.kernels = &cm32p_kernels_for(vonta::CpuLevel::plain);
        interp.execution = DspExecution::Interpreter;
        int32_t in[32][32];
        int16_t out[3][32][8];
        uint32_t active = 0;
        int loudness = 1, quietRun = 0, broken = -1;
        for (int chunk = 0; chunk < kChunks; ++chunk) {
            // A quiet run silences all lanes for up to 199 chunks, long enough for signal left in
            // the engine to matter. Once it ends, active stays 0 until the next redraw.
            if (quietRun > 0) {
                --quietRun;
                active = 0;
            } else if (r.chance(3)) {
                // Combining two draws with AND leaves each lane active with a chance of one in
                // four, about 8 of 32. The choice then holds until a later redraw.
                active = r.next() & r.next();
                if (r.chance(30))
                    active |= 1u << 31;
                if (r.chance(10))
                    active |= 1u << 28;
                loudness = int(r.below(3));
                if (r.chance(10))
                    quietRun = int(r.below(200));
            }
            // Mostly short chunks, so that block boundaries fall at many different points of the
            // engine's state.
            const int n = r.chance(15) ? 32 : int(r.range(1, 12));
            randomInputs(r, in, n, active, loudness);
            // The mask always includes the active lanes, so a cleared bit belongs to a lane whose
            // input is zero throughout the chunk. Active 0x05 with a draw of 0x30 gives 0x35.
            const uint32_t mask = r.chance(90) ? 0xFFFFFFFFu : (active | r.next());
            // The event goes to group, not all, so each engine gets it exactly once, and before
            // any of them runs the chunk.
            if (r.chance(2))
                randomEvent(r, o, p, broken, group, 3);
            // The forced handlers (with the baseline kernel builds) run beside the others on every fourth program.
            const int engines = prog % 4 == 0 ? 3 : 2;
            for (int i = 0; i < engines; ++i)
                cm32p_dsp_run_block(*all[i], n, in, out[i], mask);
            // Only the first n samples of eight words are compared; the rest of the buffer was not
            // written by this chunk.
            ASSERT_EQ(0, std::memcmp(out[0], out[engines - 1], sizeof(int16_t) * 8 * size_t(n)))
                << "program " << prog << " chunk " << chunk;
            // Delay memory is compared after every 128th chunk and after the last, 79 times per
            // program, while registers are compared after each chunk.
            const bool ram = chunk % 128 == 127 || chunk == kChunks - 1;
            ASSERT_TRUE(sameState(fast, *all[engines - 1], ram)) << "program " << prog << " chunk " << chunk;
            if (engines == 3) {
                ASSERT_EQ(0, std::memcmp(out[1], out[2], sizeof(int16_t) * 8 * size_t(n)))
                    << "program " << prog << " chunk " << chunk;
                ASSERT_TRUE(sameState(handlers, interp, ram)) << "program " << prog << " chunk " << chunk;
            }
        }
        quiet += fast.stats.quiet_samples;
        kernel += fast.stats.kernel_samples;
        handler += fast.stats.handler_samples + handlers.stats.handler_samples;
        // The interp engine's own count is left out, since it would make this total non-zero by
        // itself. What is summed is how often fast fell back to the interpreter.
        interpreted += fast.stats.interpreted_samples;
    }
    // Every path took a share of the work.
    EXPECT_GT(quiet, 0u);
    EXPECT_GT(kernel, 0u);
    EXPECT_GT(handler, 0u);
    EXPECT_GT(interpreted, 0u);
    std::printf("samples: quiet %llu kernel %llu handler %llu interpreted %llu\n", (unsigned long long)quiet,
                (unsigned long long)kernel, (unsigned long long)handler, (unsigned long long)interpreted);
}

} // namespace

namespace {

// A random mode-2 program: mostly kernel-friendly offsets, half of them without RAM taps.
Program modeTwoProgram(Rng &r)
{
    ShapeOptions o;
    o.mode = 2;
    o.kernelFriendly = !r.chance(10);
    o.noTaps = r.chance(50);
    // With 0 here, lane sends stay on registers 5, 6, 16 and 18.
    o.oddLanesPercent = 0;
    return templateShaped(r, o);
}

// Mode 2 (the firmware's reverb template): the batch kernels, the per-sample path (with the
// baseline kernel builds) and the generic path agree on outputs, registers and delay memory.
TEST(DspPaths, ModeTwoBatchKernelsMatchPerSampleAndGeneric)
{
    constexpr int kSeeds = 2000, kBlocks = 24;
    uint64_t batch = 0;
    for (int seed = 0; seed < kSeeds; ++seed) {
        Rng r(uint64_t(seed) * 7919 + 3);
        Program p = modeTwoProgram(r);
        Cm32pDspEngine e[3];
        for (Cm32pDspEngine &x : e) {
            cm32p_dsp_engine_init(x);
            x.core.flags = 0x44;
            p.load(x);
        }
        e[1].execution = DspExecution::Handlers;
        e[1].kernels = &cm32p_kernels_for(vonta::CpuLevel::plain);
        e[2].execution = DspExecution::Interpreter;
        int32_t in[32][32];
        int16_t out[3][32][8];
        // Lane 28 is kept silent here; signal on it has a test of its own below.
        const uint32_t active = (r.next() & r.next() & ~(1u << 28)) | (r.chance(40) ? 1u << 31 : 0u);
        for (int b = 0; b < kBlocks; ++b) {
            // The first 12 blocks carry signal and the last 12 are silent, so the decay out of the
            // delay memory is compared too.
            randomInputs(r, in, 32, b < kBlocks / 2 ? active : 0, int(r.below(3)));
            for (int i = 0; i < 3; ++i)
                cm32p_dsp_run_block(e[i], 32, in, out[i], 0xFFFFFFFFu);
            for (int i = 0; i < 2; ++i) {
                ASSERT_EQ(0, std::memcmp(out[i], out[2], sizeof out[2])) << "seed " << seed << " block " << b;
                ASSERT_TRUE(sameState(e[i], e[2], b == kBlocks - 1)) << "seed " << seed << " block " << b;
            }
        }
        // Only the engine left in its default mode is counted, as the other two are forced onto
        // other paths.
        batch += e[0].stats.batchSamples;
    }
    EXPECT_GT(batch, 0u);
}

} // namespace

namespace {

// The interpreter's two builds (plain and AVX2 with BMI2) on fully random microprograms,
// offsets, register values and inputs in both lane formats: outputs, state and delay memory.
TEST(DspPaths, InterpreterBuildsAgree)
{
    for (int seed = 0; seed < 60; ++seed) {
        Rng r(uint64_t(seed) * 104729 + 17);
        Cm32pDspEngine e[2];
        for (Cm32pDspEngine &x : e) {
            cm32p_dsp_engine_init(x);
            x.execution = DspExecution::Interpreter;
        }
        // Only the second engine is switched; the first keeps the kernels that initialisation gave
        // it.
        e[1].kernels = &cm32p_kernels_for(vonta::CpuLevel::plain);
        const uint8_t flags = seed % 4 == 3 ? 0x40 : 0x44;
        for (int k = 0; k < 256; ++k) {
            // A word has 18 bits: coefficient in bits 0 to 7, shift flag in bit 8, register in
            // bits 9 to 13 and offset nibble in bits 14 to 17. The mask lets all of them vary.
            const uint32_t w = r.next() & 0x3FFFFu;
            for (Cm32pDspEngine &x : e)
                cm32p_dsp_write_microprogram_word(x, k, w);
        }
        for (int x = 0; x < 32; ++x) {
            const int32_t v = r.chance(50) ? 0 : r.range(-8388608, 8388607);
            for (Cm32pDspEngine &y : e)
                y.core.reg[x] = v;
        }
        for (Cm32pDspEngine &x : e)
            x.core.flags = flags;
        int32_t in[32][32];
        int16_t out[2][32][8];
        for (int b = 0; b < 40; ++b) {
            const int n = r.chance(50) ? 32 : int(r.range(1, 31));
            randomInputs(r, in, n, r.next(), int(r.below(3)));
            // Unlike in the template test, this mask may leave out lanes that carry signal, so
            // both builds must treat such lanes alike.
            const uint32_t mask = r.chance(80) ? 0xFFFFFFFFu : r.next();
            for (Cm32pDspEngine &x : e)
                cm32p_dsp_run_block(x, n, in, out[&x - e], mask);
            ASSERT_EQ(0, std::memcmp(out[0], out[1], sizeof(int16_t) * 8 * size_t(n))) << "seed " << seed << " block " << b;
            ASSERT_TRUE(sameState(e[0], e[1], true)) << "seed " << seed << " block " << b;
        }
        EXPECT_GT(e[0].stats.interpreted_samples, 0u) << "seed " << seed;
    }
}

} // namespace

namespace {

// Mode 2 with signal on lane 28 and in registers 0 and 4: the template paths with the feed's
// end values against the generic path, in chunks of any length and with lane 28 falling silent.
// Every fifth program also sends silent lane 9 into register 4, which lets the feed reach what
// the template path keeps: those run on the generic path alone while lane 28 is live.
TEST(DspPaths, ModeTwoFedByLane28MatchesTheGenericPath)
{
    uint64_t templated = 0, escapedTemplated = 0;
    for (int seed = 0; seed < 600; ++seed) {
        Rng r(uint64_t(seed) * 6007 + 11);
        Program p = modeTwoProgram(r);
        const bool escapes = seed % 5 == 4;
        if (escapes) {
            for (const DspLaneMac &mac : kDspLaneMacs[9])
                p.reg(mac.base, 4).reg(mac.dest, 4).coef(mac.coef, 50, true);
            p.coef(200, 60, true);
        }
        Cm32pDspEngine e[2];
        // Drawn outside the engine loop so that both engines start from the same values.
        const int32_t r0 = r.chance(50) ? 0 : r.range(-8388608, 8388607);
        const int32_t r4 = r.chance(50) ? 0 : r.range(-8388608, 8388607);
        for (Cm32pDspEngine &x : e) {
            cm32p_dsp_engine_init(x);
            x.core.flags = 0x44;
            p.load(x);
            x.core.reg[0] = r0;
            x.core.reg[4] = r4;
        }
        e[1].execution = DspExecution::Interpreter;
        int32_t in[32][32];
        int16_t out[2][32][8];
        // Lane 28 is always live at first. Lane 9 is removed only in escaping programs, where it
        // must stay silent although it is routed to register 4.
        const uint32_t active = ((r.next() & r.next()) | (1u << 28) | (r.chance(40) ? 1u << 31 : 0u)) &
                                ~(escapes ? 1u << 9 : 0u);
        for (int b = 0; b < 24; ++b) {
            const int n = r.chance(50) ? 32 : int(r.range(1, 31));
            // Lane 28 falls silent from block 16 on, leaving eight blocks in which the engine may
            // change paths.
            randomInputs(r, in, n, b < 16 ? active : active & ~(1u << 28), int(r.below(3)));
            const uint64_t before = e[0].stats.interpreted_samples;
            for (int i = 0; i < 2; ++i)
                cm32p_dsp_run_block(e[i], n, in, out[i], 0xFFFFFFFFu);
            ASSERT_EQ(0, std::memcmp(out[0], out[1], sizeof(int16_t) * 8 * size_t(n))) << "seed " << seed << " block " << b;
            ASSERT_TRUE(sameState(e[0], e[1], b % 8 == 7)) << "seed " << seed << " block " << b;
            // Samples of this block that did not go through the interpreter: if the counter moves
            // from 100 to 112 during a block of 32, this gives 20.
            const uint64_t fast = uint64_t(n) - (e[0].stats.interpreted_samples - before);
            if (!escapes)
                templated += fast;
            else if (b < 16) // lane 28 live
                escapedTemplated += fast;
        }
    }
    EXPECT_GT(templated, 0u);
    // While lane 28 is live, not a single sample of an escaping program may take a template path.
    // Blocks from 16 on are not counted, since the template is allowed again there.
    EXPECT_EQ(escapedTemplated, 0u);
}

} // namespace
