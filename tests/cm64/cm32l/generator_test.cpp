/*
 * Checks the sound generator against exact integers, from its lookup tables and sample memory
 * through register writes to the wave kernels and the final mix. Register tests start from an
 * initialised and reset generator, send it packed writes or call a half's write functions
 * directly, then read the state left behind. Kernel tests need just one initialised half and hand
 * it parameter blocks with constant ramps, so an output depends on few inputs. The last tests run
 * vector builds and plain loops on the same random data and demand equal results, which makes the
 * plain loops the reference for a change to either.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "modules/cm64/cm32l/generator/generator_internal.h"
#include "modules/cm64/testkit/kit.h"

namespace {

using namespace cm64;

TEST(GeneratorTables, ValuesAtTheirEdges)
{
    // An index step of 512 in expBase is one octave: entry 256 is 4096 x 2^0.5 = 5792.6, rounded
    // to 5793, and entry 512 is exactly double entry 0.
    const Cm32lTableBlock &t = tableBlock();
    EXPECT_EQ(t.expBase[0], 4096);
    EXPECT_EQ(t.expBase[256], 5793);
    EXPECT_EQ(t.expBase[512], 8192);
    // The entries fit -1024 x log2 of the sine at the middle of each of 512 steps, so they are
    // attenuations and fall towards the peak. Entry 1 gives 7950 and entry 255 gives 514, while
    // entry 0 would come to about 9573 and is held at 8191.
    EXPECT_EQ(t.quarterSine[0], 8191);
    EXPECT_EQ(t.quarterSine[1], 7950);
    EXPECT_EQ(t.quarterSine[255], 514);
    for (int j = 500; j < 504; ++j)
        EXPECT_EQ(t.quarterSine[j], 1);
    for (int j = 504; j < 512; ++j)
        EXPECT_EQ(t.quarterSine[j], 0);
    for (int k = 0; k < 1024; ++k)
        ASSERT_EQ(t.halfSine[k], t.halfSine[1023 - k]);
    // Both level tables double every 1024 entries and round down. level14 covers 14 octaves, so it
    // reaches 1 at 16384 - 14 x 1024 = 2048; level13 covers 13 and reaches 1 at 3072. The top
    // entry is one step below full scale: 16384 x 2^(-1/1024) = 16372.9, stored as 16372.
    EXPECT_EQ(t.level14[2047], 0);
    EXPECT_EQ(t.level14[2048], 1);
    EXPECT_EQ(t.level14[16383], 16372);
    EXPECT_EQ(t.level13[3071], 0);
    EXPECT_EQ(t.level13[3072], 1);
    EXPECT_EQ(t.level13[16383], 8186);
    EXPECT_EQ(t.cutoff[0], 2048u);
    EXPECT_EQ(t.cutoff[7167], 261952u);
    EXPECT_EQ(t.pw_threshold[0], 32760);
    EXPECT_EQ(t.pw_threshold[4095], 2049);
    // exp16 doubles for every 1000h of its argument, so the seven steps from 8000h to F000h take
    // 2048 to 2048 x 128 = 262144.
    EXPECT_EQ(exp16(t, 0x8000) >> 9, 2048u);
    EXPECT_EQ(exp16(t, 0xEFFF) >> 9, 262080u);
    EXPECT_EQ(exp16(t, 0xF000) >> 9, 262144u);
}

TEST(GeneratorPcm, WiringAndFallbackWord)
{
    Cm32lHalf h;
    cm32l_half_init(h);
    // Empty, one-byte and three-byte images leave a single word. Its mask of 0 folds every address
    // onto that word, so a kernel can read without a check for an empty memory. The length 0 case
    // may also pass a null pointer.
    for (size_t n : {0, 1, 3}) {
        std::vector<uint8_t> image(n, 0);
        cm32l_load_pcm(h, image.data(), n);
        ASSERT_EQ(h.pcm.size(), 1u);
        EXPECT_EQ(h.pcm[0], 0x7FFF);
        EXPECT_EQ(h.pcmMask, 0u);
    }
    // Sixteen input bits make a 15-bit word. Bit 7 of the first byte lands in bit 14, bit 6 of the
    // second in bit 13, and bit 7 of the second reaches no bit of the word.
    struct Pair {
        uint8_t e, o;
        uint16_t word;
    } pairs[] = {{0xFF, 0xFF, 0x7FFF}, {0x80, 0x00, 0x4000}, {0x00, 0x40, 0x2000}, {0x00, 0x80, 0}};
    for (const Pair &p : pairs) {
        uint8_t image[2] = {p.e, p.o};
        cm32l_load_pcm(h, image, 2);
        EXPECT_EQ(h.pcm[0], p.word);
        EXPECT_EQ(h.pcmMask, 0u);
    }
    // The kit's inverse wiring comes back unchanged.
    std::mt19937 rng(5);
    // The words are cut to 15 bits because a set bit 15 could not survive the trip through the
    // image. The seed is fixed, so a failure repeats.
    std::vector<uint16_t> words(4096);
    for (uint16_t &w : words)
        w = uint16_t(rng() & 0x7FFF);
    Bytes image = kit::pcm_bytes(words);
    cm32l_load_pcm(h, image.data(), image.size());
    EXPECT_EQ(h.pcm, words);
    EXPECT_EQ(h.pcmMask, 4095u);
}

// Builds a packed write as the generator takes it. Bytes not listed stay 0 through the value
// initialisation, and the list must not be longer than the record's byte array.
Cm32lWrite write(uint8_t kind, std::initializer_list<uint8_t> bytes)
{
    Cm32lWrite w{};
    w.kind = kind;
    int i = 0;
    for (uint8_t b : bytes)
        w.b[i++] = b;
    return w;
}

// A generator ready for writes: init comes first, then reset, and the tests rely on the state
// reset leaves, such as reverb program 29. h0 gives the half that holds partials 0-31.
struct Generator {
    std::unique_ptr<Cm32lGenerator> g = std::make_unique<Cm32lGenerator>();
    Generator()
    {
        cm32l_sound_generator_init(*g);
        cm32l_sound_generator_reset(*g);
    }
    Cm32lHalf &h0() { return g->half[0]; }
};

TEST(GeneratorWrites, LevelAndReverbProgram)
{
    Generator gen;
    struct {
        uint8_t attenuation;
        float level;
    } levels[] = {{0, 1.0f}, {255, 0.0f}, {128, 0.49803922f}};
    // The target is (255 - attenuation) / 255, so 128 gives 127 / 255 = 0.498.
    for (auto c : levels) {
        cm32l_apply_write(*gen.g, write(kWriteLevel, {c.attenuation}));
        EXPECT_FLOAT_EQ(gen.g->levelTarget, c.level);
    }
    // The program number is the first byte x 64 + the third x 8 + the second. {0, 5, 3} gives 24 +
    // 5 = 29, which is already current after reset, so it takes {3, 7, 7} = 192 + 56 + 7 = 255 to
    // show a change.
    EXPECT_EQ(gen.g->reverb.current, 29u);
    cm32l_apply_write(*gen.g, write(kWriteReverb, {0, 5, 3}));
    EXPECT_EQ(gen.g->reverb.current, 29u);
    cm32l_apply_write(*gen.g, write(kWriteReverb, {3, 7, 7}));
    EXPECT_EQ(gen.g->reverb.current, 255u);
}

// A ramp word holds the rate byte in bits 16-23, the direction in bit 8 (set for downward) and the
// target in the low byte, which counts in units of 1 << 18. The due time is the number of steps,
// rounded up, less one: 262144 / 16 = 16384 steps give 16383.
TEST(GeneratorWrites, RampDueTimes)
{
    Generator gen;
    Cm32lHalf &h = gen.h0();
    // Upward from 0 to target 1 at rate byte 8 (rate 16).
    cm32l_write_ramp(h, 0, 3, 0x080001);
    EXPECT_EQ(h.rampA[3].rate, 16);
    EXPECT_EQ(h.rampA[3].due, 16383u);
    // Downward from 255 << 18 to 0 at rate byte 127.
    h.rampB[4].value = 255u << 18;
    // 66846720 / 480768 is just over 139, so 140 steps are needed and the last falls at time 139.
    cm32l_write_ramp(h, 1, 4, 0x7F0100);
    EXPECT_EQ(h.rampB[4].rate, 480768);
    EXPECT_EQ(h.rampB[4].due, 139u);
    // Rate byte 0 holds the value: no steps, no due time.
    cm32l_write_ramp(h, 1, 4, 0x000150);
    EXPECT_EQ(h.rampB[4].targetStep, 0);
    EXPECT_EQ(h.rampB[4].due, kNever);
    EXPECT_EQ(h.rampB[4].value, 255u << 18);
    // The low three bits of the rate byte choose an eighth of an octave in expBase and the rest
    // shift it, so eight more on the byte doubles the rate. For 64 this is 4096 << 8 >> 9 = 2048.
    for (auto [rb, rate] : {std::pair{1, 8}, {8, 16}, {64, 2048}})
        EXPECT_EQ((uint32_t(h.tables->expBase[64 * (rb & 7)]) << (rb >> 3)) >> 9, uint32_t(rate));
}

// Pitch FFFFh switches a partial off. A ramp written then has no due time, yet its value must
// still move on with the clock, so activation first brings the value up to date and then works out
// the due time from what remains. Here that is 100 + 16284 - 1 = 16383, the same moment as for a
// ramp that was active from time 0.
TEST(GeneratorWrites, InactiveRampsGetTheirDueTimeWhenActivated)
{
    Generator gen;
    Cm32lHalf &h = gen.h0();
    cm32l_write_pitch(h, 6, 0xFFFF);
    EXPECT_FALSE(h.active >> 6 & 1);
    cm32l_write_ramp(h, 0, 6, 0x080001);
    EXPECT_EQ(h.rampA[6].due, kNever);
    h.time = 100;
    cm32l_write_pitch(h, 6, 0x8000);
    EXPECT_TRUE(h.active >> 6 & 1);
    EXPECT_EQ(h.rampA[6].value, 1600u); // 100 samples of free running at 16
    EXPECT_EQ(h.rampA[6].due, 100u + (262144u - 1600u + 15u) / 16u - 1u);
    EXPECT_EQ(h.phase_step[6], 2048u);
}

// Group n covers partials 8n to 8n + 7, and its size code starts at bit 2n of the config value.
// With a group of 8 the leader's pitch decides for all eight, which is why partial 8 clears the
// whole byte of the active mask and partial 9 does not.
TEST(GeneratorWrites, GroupsSizesAndSelectors)
{
    Generator gen;
    Cm32lHalf &h = gen.h0();
    // Groups of 8 (code 3) in group 1: a non-leader's pitch changes only its phase step.
    cm32l_write_config(h, 0, 3 << 2);
    cm32l_write_pitch(h, 9, 0xFFFF);
    EXPECT_EQ(h.active >> 8 & 0xFF, 0xFFu);
    cm32l_write_pitch(h, 8, 0xFFFF);
    EXPECT_EQ(h.active >> 8 & 0xFF, 0u);
    // Register 5: group 0 keeps its value, group 1 takes it.
    h.group[0].settled = h.group[1].settled = 1;
    cm32l_write_group(h, 0, 5, 0x1234);
    EXPECT_EQ(h.group[0].current[0], 0);
    EXPECT_EQ(h.group[0].settled, 1);
    cm32l_write_group(h, 1, 5, 0x9234);
    EXPECT_EQ(h.group[1].current[0], 0x1234);
    EXPECT_EQ(h.group[1].settled, 0);
    // A group write must wake its partials: group 2 clears bits 16-23 of the silent mask and
    // leaves the other groups asleep.
    h.silent = 0xFFFFFFFFu;
    cm32l_write_group(h, 2, 3, 0);
    EXPECT_EQ(h.silent, 0xFF00FFFFu);
    // Selectors 1 and 2 change nothing; 3 sets the test nibble and clears the silent mask.
    uint32_t before = h.active;
    cm32l_write_config(h, 1, 0xFF);
    cm32l_write_config(h, 2, 0xFF);
    EXPECT_EQ(h.active, before);
    cm32l_write_config(h, 3, 0x50);
    EXPECT_EQ(h.testNibble, 5);
    EXPECT_EQ(h.silent, 0u);
}

// Partials 32-63 belong to half 1 under their number less 32, and groups 4-7 likewise, so group 5
// is group 1 of half 1. Group values arrive low byte first.
TEST(GeneratorWrites, RoutingAndSetupBytes)
{
    Generator gen;
    cm32l_apply_write(*gen.g, write(kWriteSetup5, {32, 1, 0, 0, 2, 5, 0x1F, 0x07}));
    EXPECT_EQ(gen.g->half[1].mode[0], 0xFF);
    // The kind byte packs the fifth byte of the write into bits 3-5 and the sixth into bits 0-2,
    // below the flag in bit 7.
    EXPECT_EQ(gen.g->half[1].kind[0], 0x80 | 2 << 3 | 5);
    cm32l_apply_write(*gen.g, write(kWriteSetup6, {33, 1, 1, 0, 0, 0, 0x1F, 0x07}));
    EXPECT_EQ(gen.g->half[1].mode[1], 0xF7);
    EXPECT_EQ(gen.g->half[1].kind[1], 0xC0);
    cm32l_apply_write(*gen.g, write(kWriteGroup, {5, 0, 0x34, 0x12}));
    EXPECT_EQ(gen.g->half[1].group[1].target[0], 0x1234);
    // Only the low six bits of the partial number count, so 7Fh means partial 63. A group write
    // has no single partial and returns -1.
    EXPECT_EQ(cm32l_write_target(kWritePitch, write(kWritePitch, {0x7F})), 63);
    EXPECT_EQ(cm32l_write_target(kWriteGroup, write(kWriteGroup, {1})), -1);
}

// The wave parameters here are the ones the next test derives from cutoff 13000 and pulse width
// 160. The result keeps a pointer into the caller's vector, so that vector must outlive it and
// must not be resized while a kernel uses it.
SynthParams workedSynth(uint32_t phase, std::vector<int32_t> &ramp)
{
    ramp.assign(32, 30000);
    SynthParams p{};
    p.phase = phase;
    p.phase_step = 4096;
    p.pw_threshold = 23168;
    p.coef_lo = 116;
    p.coef_hi = 25;
    p.level_bias = -16384;
    p.resonance_level = 16128;
    p.resonance_decay = 20;
    p.level_ramp = ramp.data();
    return p;
}

TEST(GeneratorKernels, WaveParametersWorkedValues)
{
    SynthParams p{};
    p.cutoff_base = 128;
    p.pulse_width_base = 160;
    p.resonance_base = 16128;
    p.fixed_level_offset = -1;
    // The cutoff less 8192, held within 0-7167, indexes the cutoff table, and the entry is split:
    // coef_hi is the entry / 2048 and coef_lo the remainder / 16. Cutoff 15359 reaches entry 7167,
    // 261952 = 127 x 2048 + 116 x 16; cutoff 0 is held at entry 0, 2048, which gives 1 and 0.
    WaveParams w = waveParams(tableBlock(), p, 13000, 0, 0, 0);
    EXPECT_EQ(w.pw_threshold, 23168);
    EXPECT_EQ(w.coef_lo, 116);
    EXPECT_EQ(w.coef_hi, 25);
    EXPECT_EQ(w.resonance_level, 16128);
    EXPECT_EQ(w.level_bias, -16384);
    // Cutoff at its limits and a pulse width beyond the cutoff.
    WaveParams low = waveParams(tableBlock(), p, 0, 0, 0, 0);
    EXPECT_EQ(low.coef_lo, 0);
    EXPECT_EQ(low.coef_hi, 1);
    WaveParams high = waveParams(tableBlock(), p, 15359, 0, 0, 0);
    EXPECT_EQ(high.coef_lo, 116);
    EXPECT_EQ(high.coef_hi, 127);
    p.pulse_width_base = 255;
    EXPECT_EQ(waveParams(tableBlock(), p, 0, 0, 0, 0).pw_threshold, tableBlock().pw_threshold[0]);
}

TEST(GeneratorKernels, SynthWorkedValues)
{
    Cm32lHalf h;
    cm32l_half_init(h);
    // Phase 131072 is 32 steps of 4096, so the second call renders the block that follows the
    // first. block1 lists outputs 8-15 of that second block, where the wave crosses zero.
    struct Case {
        uint32_t type;
        int32_t block0[8], block1[8];
    } cases[] = {
        {0, {1202, 1258, 1258, 1258, 1258, 1258, 1258, 1258}, {1258, 1258, 1258, 1258, 393, -1026, -1258, -1258}},
        {2, {2833, 2100, 474, 277, 1324, 1981, 1568, 902}, {1259, 1258, 1256, 1258, 393, -2246, -2469, -818}},
        {4, {1201, 1252, 1245, 1234, 1220, 1203, 1184, 1162}, {-540, -595, -648, -700, -234, 652, 846, 891}},
    };
    for (const Case &c : cases) {
        std::vector<int32_t> ramp;
        int32_t out[32];
        cm32l_select_synth_kernel(h, c.type, workedSynth(0, ramp), 32, out);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(out[i], c.block0[i]) << "type " << c.type << " sample " << i;
        cm32l_select_synth_kernel(h, c.type, workedSynth(131072, ramp), 32, out);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(out[8 + i], c.block1[i]) << "type " << c.type << " sample " << 8 + i;
    }
    // Partials 4-7 of a group negate the wave (the main component's level is complemented
    // before the rounding halving, so the outputs are exact negations).
    std::vector<int32_t> ramp;
    SynthParams p = workedSynth(0, ramp);
    int32_t a[32], b[32];
    cm32l_select_synth_kernel(h, 0, p, 32, a);
    p.invert = 1;
    cm32l_select_synth_kernel(h, 0, p, 32, b);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(b[i], -a[i]) << i;
}

// With run_fill set, parameters may be worked out once per run of equal inputs instead of once per
// sample, and no output may differ for it. The cutoff changes at samples 11 and 22, so runs start
// away from multiples of 4 or 8.
TEST(GeneratorKernels, RunByRunParametersMatchPerSample)
{
    Cm32lHalf h;
    cm32l_half_init(h);
    std::vector<int32_t> level(32, 30000), cutoff(32);
    for (int i = 0; i < 32; ++i)
        cutoff[i] = 9000 + 1500 * (i / 11); // three runs of equal values
    uint16_t pw[32], co[32], lo[32];
    std::fill(pw, pw + 32, 1000);
    std::fill(co, co + 32, 8192);
    std::fill(lo, lo + 32, 16382);
    for (uint32_t type : {1u, 3u, 5u, 7u}) {
        SynthParams p{};
        p.phase = 12345;
        p.phase_step = 3000;
        p.resonance_decay = 32;
        p.cutoff_base = 150;
        p.pulse_width_base = 140;
        p.resonance_base = 8 * 256 + 8192;
        p.fixed_level_offset = -1;
        p.pw_offsets = pw;
        p.cutoff_offsets = co;
        p.level_offsets = lo;
        p.cutoff_ramp = cutoff.data();
        p.level_ramp = level.data();
        int32_t perSample[32], byRun[32];
        p.run_fill = 0;
        cm32l_select_synth_kernel(h, type, p, 32, perSample);
        p.run_fill = 1;
        cm32l_select_synth_kernel(h, type, p, 32, byRun);
        for (int i = 0; i < 32; ++i)
            ASSERT_EQ(byRun[i], perSample[i]) << "type " << type << " sample " << i;
    }
}

TEST(GeneratorKernels, PcmWorkedValues)
{
    Cm32lHalf h;
    cm32l_half_init(h);
    std::vector<int32_t> level(32, 16384);
    // Two one-word sounds at the same level and phase 0, A from address 0 and B from address 1. A
    // sounding count of 0 silences A, and the last case hears B alone. The mask has to be the word
    // count less one.
    auto dual = [&](uint16_t wa, uint16_t wb, int32_t soundingA) {
        h.pcm = {wa, wb};
        h.pcmMask = 1;
        PcmParams p{};
        p.base_b = 1;
        p.sounding_a = soundingA;
        p.sounding_b = 32;
        p.level_a = level.data();
        p.level_b = level.data();
        int32_t out[32];
        cm32l_pcm_dual_kernel(h, p, 32, out);
        return out[0];
    };
    EXPECT_EQ(dual(0x3000, 0x7000, 32), -513);
    EXPECT_EQ(dual(0x7000, 0x3000, 32), 512);
    EXPECT_EQ(dual(0x7000, 0x3000, 0), 1024);
    // The low eight phase bits are the fraction between the current word and the next. Phase 0
    // gives the current word alone; FFh stops 1/256 short of the next, whose bit 14 turns the
    // sign, so 508 becomes -1017.
    auto interp = [&](uint16_t cur, uint16_t next, uint32_t phase) {
        h.pcm = {cur, next};
        h.pcmMask = 1;
        PcmParams p{};
        p.phase = phase;
        p.offset_mask_a = 1;
        p.sounding_a = p.sounding_b = 32;
        p.level_a = level.data();
        int32_t out[32];
        cm32l_pcm_interp_kernel(h, p, 32, out);
        return out[0];
    };
    EXPECT_EQ(interp(0x3000, 0x3400, 128), 764);
    EXPECT_EQ(interp(0x3000, 0x7400, 0), 508);
    EXPECT_EQ(interp(0x3000, 0x7400, 0xFF), -1017);
}

#if VONTA_X86
// The AVX2 form of the interpolating kernel against the plain one: random phases, steps, banks,
// masks, levels and sounding counts (ends inside the block, before it and none), every run length.
TEST(GeneratorKernels, PcmInterpLanesMatchThePlainKernel)
{
    // Running the vector kernel on a processor without these instructions would end the whole test
    // program, so the check has to come before the call.
    if (!vonta::processor_runs(vonta::CpuLevel::avx2))
        GTEST_SKIP() << "no avx2 level here";
    Cm32lHalf h;
    cm32l_half_init(h);
    std::mt19937 rng(11);
    h.pcm.resize(1u << 12);
    for (uint16_t &w : h.pcm)
        w = uint16_t(rng() & 0x7FFF);
    h.pcmMask = uint32_t(h.pcm.size() - 1);
    for (int trial = 0; trial < 400; ++trial) {
        int32_t level[32];
        for (int32_t &l : level)
            l = int32_t(rng() % 40000) - 4000;
        PcmParams p{};
        p.phase = uint32_t(rng());
        // With eight fraction bits, odd trials advance by less than 64 words a sample. Even trials
        // can jump up to 16383 words, past the 4096 in memory, so the address mask is exercised
        // too.
        p.phase_step = uint32_t(rng() % (trial % 2 ? 0x4000 : 0x400000));
        const uint32_t code = rng() % 8;
        // The code sets a window of 2048 << code words: the base loses its low bits as the offset
        // mask gains them, so the two do not overlap. Code 3 keeps base bits from 14 up and gives
        // the offset mask 3FFFh.
        p.base_a = (uint32_t(rng() & 0xFF) & ((0x7Fu << code) | 0x80)) << 11;
        p.offset_mask_a = ((0x3F800u << code) & 0x3F800) ^ 0x3FFFF;
        p.invert = rng() & 1;
        p.sounding_a = int32_t(rng() % 40) - 4;
        p.sounding_b = int32_t(rng() % 40) - 4;
        p.level_a = level;
        const uint32_t count = 1 + rng() % 32;
        int32_t plain[32], lanes[32];
        cm32l_pcm_interp_kernel(h, p, count, plain);
        ASSERT_TRUE(cm32l_pcm_interp_kernel_avx2(h, p, count, lanes));
        for (uint32_t i = 0; i < count; ++i)
            ASSERT_EQ(lanes[i], plain[i]) << "trial " << trial << " sample " << i;
    }
}
#endif

// The lane builds of a half's mix against the plain loops: every pan position over runs of
// several lengths (words with bits above the 14 a sample uses), and the channels from
// accumulators past 16 bits either way; nothing is written past the run.
TEST(GeneratorMix, LaneBuildsMatchThePlainLoops)
{
    const Cm32lKernels &best = cm32l_kernels_for(vonta::processor_cpu_level());
    std::mt19937 rng(21);
    // A spread of 0 asks for full 32-bit values; otherwise values lie between -spread and +spread.
    const auto fill = [&](int32_t *p, size_t count, int32_t spread) {
        for (size_t i = 0; i < count; ++i)
            p[i] = spread ? int32_t(rng() % uint32_t(2 * spread + 1)) - spread : int32_t(rng());
    };
    // Lengths just above, at and below a multiple of 8 reach both the vector loop and its tail.
    // The arrays have 33 entries so that one lies beyond even the longest run. Both builds add to
    // what is there, so they start from copies of the same values.
    for (uint32_t n : {32u, 31u, 9u, 8u, 7u, 1u})
        for (uint32_t a = 0; a < 8; ++a) {
            int32_t x[32], left[33], right[33];
            fill(x, 32, 0);
            fill(left, 33, 1 << 20);
            fill(right, 33, 1 << 20);
            int32_t plainLeft[33], plainRight[33];
            std::copy(left, left + 33, plainLeft);
            std::copy(right, right + 33, plainRight);
            best.pan_into(left, right, x, n, a);
            cm32l_pan_into_plain(plainLeft, plainRight, x, n, a);
            for (int i = 0; i < 33; ++i) {
                ASSERT_EQ(left[i], plainLeft[i]) << n << " " << a << " " << i;
                ASSERT_EQ(right[i], plainRight[i]) << n << " " << a << " " << i;
            }
        }
    for (uint32_t n : {32u, 31u, 6u, 5u, 4u, 2u, 1u})
        for (int32_t spread : {40000, 100}) {
            int32_t acc[8][32], carry[8];
            fill(&acc[0][0], 8 * 32, spread);
            fill(carry, 8, spread);
            // The carry is read and updated for each channel, so each build needs its own copy or
            // the second would start from the first one's result.
            int32_t plainCarry[8];
            std::copy(carry, carry + 8, plainCarry);
            // The accumulators are stored by channel and the output by sample. The fill value
            // shows a write past the run, since both arrays are compared over all 33 samples.
            int16_t channels[33][8], plain[33][8];
            for (int i = 0; i < 33; ++i)
                for (int c = 0; c < 8; ++c)
                    channels[i][c] = plain[i][c] = int16_t(0x5A5A);
            best.channels_out(acc, carry, n, channels);
            cm32l_channels_out_plain(acc, plainCarry, n, plain);
            for (int c = 0; c < 8; ++c) {
                ASSERT_EQ(carry[c], plainCarry[c]) << n << " " << c;
                for (int i = 0; i < 33; ++i)
                    ASSERT_EQ(channels[i][c], plain[i][c]) << n << " " << spread << " " << i << " " << c;
            }
        }
}

} // namespace
