// The table-driven types: multi compressor, low reso, isolator, slice, dyna ring, auto pan 2,
// ring modulator and turntable.
#include "tests/mu2000/effects/fx_fixture.h"

#include <array>
#include <cmath>

#include "modules/mu2000/effects/dynamics/auto_pan2.h"
#include "modules/mu2000/effects/dynamics/dyna_ring.h"
#include "modules/mu2000/effects/dynamics/isolator.h"
#include "modules/mu2000/effects/dynamics/low_reso.h"
#include "modules/mu2000/effects/dynamics/multi_comp.h"
#include "modules/mu2000/effects/dynamics/ring_mod.h"
#include "modules/mu2000/effects/dynamics/slice.h"
#include "modules/mu2000/effects/dynamics/turntable.h"

namespace zez2000::native_fx {
namespace {

// Checks effects whose sound depends on lookup tables by planting known numbers in the fixture's
// flash data and comparing what comes out. Decoder tests write a table, build an effect block,
// change its parameters and decode it into a parameter struct; generated curves and LFO words land
// in an effect_result. Signal tests mostly start from a zeroed struct, set just the gains that
// open one path, hand it over with flow().apply and run samples, often against an aux table made
// in the test. A table must be written before the decode that reads it.
struct TableFamily : FxFixture {
    void put16(int64_t at, int32_t v)
    {
        // High byte first, cut to 16 bits, so a negative value goes in as two's complement: -5 is
        // stored as FF FB.
        const uint8_t b[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
        kit.write_bytes(at, b, 2);
    }
    void put8(int64_t at, int32_t v)
    {
        const uint8_t b = static_cast<uint8_t>(v);
        kit.write_bytes(at, &b, 1);
    }
    // An aux memory that reads back its index: aux[k] = (k - 1024) / 1024 around entry 1024, so
    // a read at 1024 x + 1024 gives x exactly.
    static std::vector<float> identity_aux()
    {
        // Entries 0 to 2048 cover -1 to +1. Those above stay zero, which leaves room for a test to
        // place a value of its own, such as a gain at entry 5000.
        std::vector<float> aux(kAuxTableSize, 0.0f);
        for (int k = 0; k <= 2048; ++k)
            aux[k] = static_cast<float>(k - 1024) / 1024.0f;
        return aux;
    }
};

// Moves the low 16 bits into the top half of the word, the form in which curve entries are
// compared in table_values. The casts drop the sign extension before the shift: -5 becomes
// 0xFFFB0000.
int32_t word_value(int32_t w) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(w)) << 16); }

// Counts flips between positive and negative. Zeros leave the last sign standing, so 1, 0, -1 is
// one change and 1, 0, 1 is none.
int sign_changes(const std::vector<float> &x)
{
    int changes = 0, last = 0;
    for (float v : x) {
        const int s = v > 0 ? 1 : v < 0 ? -1 : 0;
        if (s != 0 && last != 0 && s != last)
            ++changes;
        if (s != 0)
            last = s;
    }
    return changes;
}

TEST_F(TableFamily, MultiCompThresholdAndLevelTables)
{
    // Six threshold words, 0x1000 to 0x1500. Up to p2 = 137 the slope is a fixed 511. From 138 the
    // words are read with a growing shift: 185 is 47 steps on, and 47 = 7 x 6 + 5 matches word 5
    // shifted by 7, so (0x1500 >> 7) >> 6 = 42 >> 6 = 0. A p2 of 300 must give the same as 185.
    for (int k = 0; k < 6; ++k)
        put16(flash_map::kThresholds + 2 * k, 0x1000 + 0x100 * k);
    // Just the two ends of the usable range are filled. Values 0 and 63 must land on entry 64, and
    // 120 on entry 119. The level is half the stored word times 16: 0x4000 gives 16 x 0.25 = 4,
    // 0x2000 gives 2.
    put16(flash_map::kCompBandLevels + 2 * 64, 0x4000);
    put16(flash_map::kCompBandLevels + 2 * 119, 0x2000);
    const struct {
        uint16_t p2;
        float slope;
    } thresholds[] = {
        {0, 511.0f}, {137, 511.0f}, {138, 0x1000 >> 6}, {185, (0x1500 >> 7) >> 6}, {300, (0x1500 >> 7) >> 6}};
    for (const auto &c : thresholds) {
        effect_block b = block(21, 1, 52);
        b.params[1] = c.p2;
        EXPECT_EQ(decoded<multi_comp_params>(b).gain_slope[0], c.slope) << c.p2;
    }
    const struct {
        uint16_t v;
        float level;
    } levels[] = {{0, 16.0f * 0x2000 * 0x1p-15f}, {63, 16.0f * 0x2000 * 0x1p-15f}, {120, 16.0f * 0x1000 * 0x1p-15f}};
    for (const auto &c : levels) {
        effect_block b = block(21, 1, 52);
        b.params[2] = b.params[3] = b.params[4] = c.v;
        const multi_comp_params p = decoded<multi_comp_params>(b);
        EXPECT_EQ(p.band_level_l[0], c.level) << c.v;
        EXPECT_EQ(p.band_level_r[2], c.level) << c.v;
    }
}

TEST_F(TableFamily, MultiCompBandsAddBackOneSampleLate)
{
    multi_comp_params p{};
    for (int c = 0; c < 2; ++c) {
        // Each crossover's coef and keep add up to 1, and the input gain, high-pass and output
        // gains are 1, so the split bands can sum back to the input with nothing lost.
        p.in_gain[c] = 1.0f;
        p.hp_b0[c] = 1.0f;
        p.xover1_coef[c] = 0.25f;
        p.xover1_keep[c] = 0.75f;
        p.xover2_coef[c] = 0.0625f;
        p.xover2_keep[c] = 0.9375f;
        // Scale and base of 1024 turn the shaper's lookup into 1024 x + 1024, which the identity
        // table answers with x itself.
        p.shape_scale[c] = 1024.0f;
        p.shape_base[c] = 1024;
        p.out_gain1[c] = p.out_gain2[c] = 1.0f;
    }
    for (int b = 0; b < 3; ++b) {
        p.band_level_l[b] = p.band_level_r[b] = 2.0f; // times a band gain of 0.5
        // The band gain is looked up at this base. It lies far above the identity entries, so the
        // 0.5 stored at aux[5000] cannot disturb the shaper.
        p.gain_base[b] = 5000.0f;
        p.attack[b] = 0.5f;
        p.env_take[b] = 1.0f;
    }
    std::vector<float> aux = identity_aux();
    aux[5000] = 0.5f;
    multi_comp e;
    e.flow().apply(p);
    std::vector<float> l(96), r(96);
    for (size_t i = 0; i < l.size(); ++i) {
        // Inputs are rounded to the 24-bit grid first; otherwise the exact comparison with the
        // delayed input could fail on rounding alone.
        l[i] = round24(0.4f * std::sin(0.3f * static_cast<float>(i)));
        r[i] = round24(0.3f * std::cos(0.7f * static_cast<float>(i)));
    }
    const stereo out = run(e, l, r, 32, 0.0f, aux.data());
    EXPECT_EQ(out.l[0], 0.0f);
    for (size_t i = 1; i < l.size(); ++i) {
        ASSERT_EQ(out.l[i], l[i - 1]) << i;
        ASSERT_EQ(out.r[i], r[i - 1]) << i;
    }
}

TEST_F(TableFamily, LowResoStaircases)
{
    // Fine entries are 3k and coarse ones 100 + k, so an expected value shows which table and
    // index it came from: offset 7 gives 21, offset 64 gives 100 + 64 / 32 = 102.
    for (int k = 0; k <= 16; ++k)
        put8(flash_map::kStairFine58 + k, 3 * k);
    for (int k = 0; k < 32; ++k)
        put16(flash_map::kStairCoarse58 + 2 * k, 100 + k);
    for (int k = 0; k < 222; ++k) // the coarse table runs up to the fine entries around the middle
        put16(flash_map::kStairCoarse59 + 2 * k, 200 + k);
    for (int k = 4080; k <= 4112; ++k)
        put16(flash_map::kStairFine59 + 2 * k, -5);
    effect_result r{};
    effect_block b = block(27, 1, 58);
    decoded<low_reso_params>(b, &r);
    EXPECT_EQ(r.table_values[4096 + 7], word_value(21)); // fine table
    EXPECT_EQ(r.table_values[4096 - 7], word_value(-21));
    EXPECT_EQ(r.table_values[4096 + 17], word_value(48));  // the fine table's last entry held
    EXPECT_EQ(r.table_values[4096 + 64], word_value(102)); // coarse table, one value per 32
    EXPECT_EQ(r.table_values[4096 + 95], word_value(102));
    EXPECT_EQ(r.table_values[4096 + 1024], word_value(8192)); // 8 i from 1024 out
    EXPECT_EQ(r.table_values[0], word_value(-32768));
    const struct {
        uint16_t p4;
        int step;
    } steps[] = {{0, 32}, {1, 64}, {3, 256}};
    // The step is 32 << p4. Each stretch of that length holds the value found at its start, and
    // 16384 is added to the table word. For p4 = 1, entries 64 to 127 all hold 200 + 2 + 16384,
    // while entry 63 still has the first value.
    for (const auto &c : steps) {
        effect_block s = block(27, 1, 59);
        s.params[3] = c.p4;
        decoded<low_reso_params>(s, &r);
        EXPECT_EQ(r.table_values[c.step], word_value(200 + c.step / 32 + 16384)) << c.p4;
        EXPECT_EQ(r.table_values[2 * c.step - 1], word_value(200 + c.step / 32 + 16384)) << c.p4;
        EXPECT_EQ(r.table_values[c.step - 1], word_value(200 + 16384)) << c.p4;
        EXPECT_EQ(r.table_values[4096], word_value(-5 + 16384)) << c.p4;
    }
    effect_block s = block(27, 1, 59);
    s.params[3] = 0;
    decoded<low_reso_params>(s, &r);
    // Entry 221 of the coarse table is the last one: 7072 / 32 = 221 covers 7072 to 7103. From
    // 7104 the curve is pinned at full scale, so 222 entries are enough.
    EXPECT_EQ(r.table_values[7103], word_value(200 + 7072 / 32 + 16384));
    EXPECT_EQ(r.table_values[7104], word_value(32767));
    // An oversized step holds the first value over the whole curve.
    s.params[3] = 127;
    decoded<low_reso_params>(s, &r);
    EXPECT_EQ(r.table_values[4079], word_value(200 + 16384));
    EXPECT_EQ(r.table_values[8191], word_value(-5 + 16384)); // the middle's last fine value
}

TEST_F(TableFamily, LowResoShortestLineIsOneSample)
{
    low_reso_params p{};
    for (int c = 0; c < 2; ++c) {
        // Unit gains and filters with b0 alone leave the line length as the one thing that moves
        // the impulse.
        p.in_gain[c] = p.crush_in[c] = p.crush_out[c] = p.post_gain[c] = 1.0f;
        p.pre_eq[c][0] = p.tone_eq[c][0] = 1.0f;
        p.crush_scale[c] = p.crush_base[c] = 1024.0f;
        p.ring_in[c] = p.wet_comb[c] = p.trem_base[c] = p.wet_gain[c] = 1.0f;
    }
    const std::vector<float> aux = identity_aux();
    // The impulse arrives two samples after the line's own delay, and a length of 0 counts as 1: 0
    // and 1 both give 3, and 5 gives 7.
    for (const auto &c : {std::pair{0, 3}, {1, 3}, {5, 7}}) {
        p.delay_length[0] = c.first;
        low_reso e;
        e.flow().apply(p);
        const stereo out = run(e, impulse(16), impulse(16), 32, 0.0f, aux.data());
        EXPECT_EQ(first_nonzero(out.l), c.second) << c.first;
        EXPECT_EQ(out.l[c.second], 0.5f) << c.first;
    }
}

TEST_F(TableFamily, IsolatorKillsAndLowDelay)
{
    for (int i = 0; i < 128; ++i)
        kit.write_bytes(flash_map::kIsolatorGains + 4 * i, std::array<uint8_t, 4>{0x3F, 0x00, 0x00, 0x00}.data(),
                        4); // 0.5
    // The balance curve is 0 at entry 0: p1 even takes the dry weight from entry 127 and the
    // band weights from entry 0, p1 odd the other way round.
    effect_block b = block(28, 1, 60);
    b.params[1] = b.params[2] = b.params[3] = 64;
    for (uint16_t p1 : {0, 2, 1, 3}) {
        b.params[0] = p1;
        const isolator_params p = decoded<isolator_params>(b);
        const bool odd = p1 & 1;
        EXPECT_EQ(p.dry_level[1] != 0.0f, !odd) << p1;
        EXPECT_EQ(p.low_level[0] != 0.0f, odd) << p1;
        EXPECT_EQ(p.mid_level[1] != 0.0f, odd) << p1;
        EXPECT_EQ(p.high_level[0] != 0.0f, odd) << p1;
    }
    // p1 is still 3 from the loop, an odd value whose band weights are nonzero. Zero levels here
    // can therefore come only from the nonzero kill switches p5 to p7.
    b.params[4] = 1;
    b.params[5] = 2;
    b.params[6] = 3;
    const isolator_params killed = decoded<isolator_params>(b);
    EXPECT_EQ(killed.low_level[0], 0.0f);
    EXPECT_EQ(killed.mid_level[1], 0.0f);
    EXPECT_EQ(killed.high_level[0], 0.0f);

    // The delay in whole samples stays within 1 to 15: 0.4 and -3 are raised to 1, 20 is cut to
    // 15, and 5.5 becomes 6. NaN must end at 1 too, since converting it straight to an integer is
    // undefined in C++.
    const struct {
        float delay;
        int32_t n;
    } delays[] = {{0.4f, 1}, {20.0f, 15}, {5.5f, 6}, {-3.0f, 1}, {NAN, 1}};
    for (const auto &c : delays) {
        isolator e;
        isolator_params q{};
        q.low_delay[0] = q.low_delay[1] = c.delay;
        e.flow().apply(q);
        EXPECT_EQ(e.flow().low_delay_n[0], c.n) << c.delay;
    }
}

TEST_F(TableFamily, SlicePhaseCycleClipAndCentres)
{
    effect_block b = block(29, 1, 61);
    slice e;
    configure(e, b);
    std::vector<float> zero(32, 0.0f), out(32);
    const float *c[6] = {zero.data(), zero.data(), zero.data(), zero.data(), zero.data(), zero.data()};
    // Feeds silence in blocks of at most 32 with the remainder last, so the phase can be stopped
    // at an exact sample: 44150 is 1379 blocks of 32 and one of 22.
    auto advance = [&](int64_t samples) {
        for (; samples > 0; samples -= 32) {
            const int32_t k = static_cast<int32_t>(std::min<int64_t>(samples, 32));
            e.process(zero.data(), zero.data(), c, nullptr, out.data(), out.data(), k);
        }
    };
    // The signed phase turns from positive to negative at the end of a cycle. Checking one sample
    // before and one after pins the flip: first at sample 44151, then 88069 + 1 = 88070 samples
    // later.
    advance(44150);
    EXPECT_GT(e.flow().phase, 0);
    advance(1);
    EXPECT_LT(e.flow().phase, 0);
    advance(88069);
    EXPECT_GT(e.flow().phase, 0);
    advance(1);
    EXPECT_LT(e.flow().phase, 0);

    // The gains and the output level move against each other. Multiplied together they come to
    // about 1.11 in both rows: 1.0547 x 1.0547 x 1.0 and 16 x 16 x 142 / 32768.
    const struct {
        uint16_t p8;
        float gain, out;
    } clips[] = {{0, 1.0546875f, 32767 * 0x1p-15f}, {127, 15.99951171875f, 142 * 0x1p-15f}};
    for (const auto &k : clips) {
        b.params[7] = k.p8;
        const slice_params p = decoded<slice_params>(b);
        EXPECT_EQ(p.clip_gain1[0], k.gain);
        EXPECT_EQ(p.clip_gain2[1], k.gain);
        EXPECT_EQ(p.clip_out[0], k.out);
    }
    // The variation's tables sit 0x4000 above those of unit number 1: 3328 is 0x0D00, against
    // 0x4D00 for the same centre. Centres 0 and 3 lie 3 x 0x400 apart.
    b.unit_number = 1;
    EXPECT_EQ(decoded<slice_params>(b).table_centre[3], 3328);
    b.unit_number = 0;
    b.is_variation = 1;
    const slice_params v = decoded<slice_params>(b);
    EXPECT_EQ(v.table_centre[0], 0x4100);
    EXPECT_EQ(v.table_centre[3], 0x4D00);
}

// A 257-point sine carrier around entry 128.
std::vector<float> sine_carrier()
{
    // The sine is zero at entries 0, 128 and 256, so the ends meet when the phase wraps. The
    // extremes of 0.875 fall at entries 64 and 192.
    std::vector<float> aux(kAuxTableSize, 0.0f);
    for (int k = 0; k <= 256; ++k)
        aux[k] = static_cast<float>(0.875 * std::sin(std::acos(-1.0) * (k - 128) / 128.0));
    return aux;
}

dyna_ring_params ring_through(float offset)
{
    dyna_ring_params p{};
    dyna_envelope_fields &e = p.envelope;
    for (int c = 0; c < 2; ++c) {
        e.input_gain[c] = e.s1_b0[c] = e.s2_b0[c] = 1.0f;
        p.ring_gain[c] = p.low_pass[c][0] = p.high_pass[c][0] = p.wet[c] = 1.0f;
    }
    // The carrier's step is this offset times the direct gain of 0.5, which is why the frequency
    // test passes in twice the step it wants.
    e.envelope_offset = offset;
    e.direct_gain = 0.5f;
    p.half_width = 128.0f;
    p.table_centre = 128;
    p.carrier_level = 1.0f;
    return p;
}

ring_mod_params ring_mod_through(float increment)
{
    ring_mod_params p{};
    for (int c = 0; c < 2; ++c) {
        p.in_gain[c] = p.low_shelf[c][0] = p.high_shelf[c][0] = p.level[c] = 1.0f;
        p.low_pass[c][0] = p.high_pass[c][0] = p.ring_gain[c] = p.wet[c] = 1.0f;
    }
    p.increment = increment;
    // The half width carries a factor of 2^-15 here, unlike in ring_through, although both effects
    // read the same 257 entries around 128.
    p.half_width = 128 * 0x1p-15f;
    p.table_centre = 128;
    p.carrier_filter[0] = 1.0f;
    return p;
}

TEST_F(TableFamily, CarrierFrequencyFollowsTheStep)
{
    const std::vector<float> aux = sine_carrier();
    // A constant input leaves the output with the carrier's own sign, so counting flips measures
    // the carrier's frequency: about 40 for a step of 0.01 and 100 for 0.025.
    const std::vector<float> dc(4000, 0.5f);
    for (float step : {0.01f, 0.025f}) {
        dyna_ring d;
        d.flow().apply(ring_through(2 * step));
        ring_mod r;
        r.flow().apply(ring_mod_through(step));
        const stereo a = run(d, dc, dc, 32, 0.0f, aux.data()), b = run(r, dc, dc, 32, 0.0f, aux.data());
        // A step of s half-spans a sample: s x 4000 half periods.
        EXPECT_NEAR(sign_changes(a.l), step * 4000, 1.5) << step;
        EXPECT_NEAR(sign_changes(b.r), step * 4000, 1.5) << step;
        EXPECT_EQ(a.l, a.r);
    }
    // No offset with the direct gain: the carrier holds its starting phase (table value 0).
    dyna_ring d;
    d.flow().apply(ring_through(0.0f));
    const stereo held = run(d, dc, dc, 32, 0.0f, aux.data());
    EXPECT_EQ(*std::max_element(held.l.begin(), held.l.end()), 0.0f);
    EXPECT_EQ(d.flow().phase, 0);
}

TEST_F(TableFamily, CarrierTablesAndDecoders)
{
    // Values of 1000 + k prove that entries are copied in order, and the table_written check at
    // 257 that the copy stops after entry 256.
    for (int k = 0; k <= 256; ++k)
        put16(flash_map::kCarrierTable + 2 * k, 1000 + k);
    for (int k = 0; k < 160; ++k)
        put16(flash_map::kRingIncrements + 2 * k, 100 * k);
    effect_block b = block(25, 1, 56);
    b.unit_number = 2;
    effect_result r{};
    dyna_ring_params p = decoded<dyna_ring_params>(b, &r);
    EXPECT_EQ(r.table_values[0], word_value(1000));
    EXPECT_EQ(r.table_values[256], word_value(1256));
    EXPECT_EQ(r.table_written[257], 0);
    EXPECT_EQ(p.table_centre, 0x2500 + 128);
    EXPECT_EQ(p.envelope.direct_gain, 32767 * 0x1p-15f); // p7 = 0: the carrier rises with the level
    EXPECT_EQ(p.envelope.inverted_gain, 0.0f);
    b.params[6] = 1;
    p = decoded<dyna_ring_params>(b);
    EXPECT_EQ(p.envelope.direct_gain, 0.0f);
    EXPECT_EQ(p.envelope.inverted_gain, 32767 * 0x1p-15f);

    effect_block m = block(30, 1, 62);
    m.params[0] = 10;
    m.params[1] = 64;
    // In 11 bits 1024 is the sign bit alone, hence a depth of -1. A plain 127 gives 127 / 1024,
    // the same as 4064 / 32768.
    m.params[3] = 1024; // low 11 bits signed: -1024 / 1024
    m.params[4] = 5;
    const ring_mod_params q = decoded<ring_mod_params>(m, &r);
    EXPECT_EQ(r.table_values[128], word_value(1128));
    EXPECT_EQ(q.table_centre, 128);
    EXPECT_EQ(q.base_delay, 4096);
    // Entry 10 of the increment table is 1000, and the fine part uses integer division: 1600 x 64
    // / 127 truncates to 806, so the increment is 1806 / 32768.
    EXPECT_EQ(q.increment, (1000 + (1600 * 64) / 127) * 0x1p-15f);
    EXPECT_EQ(q.mod_depth, -1.0f);
    EXPECT_EQ(r.lfo_words[1] & 0x0CFF, 0x0400 | (40 + 5)); // triangle, rate code of p5
    m.params[2] = 3;
    decoded<ring_mod_params>(m, &r);
    EXPECT_EQ(r.lfo_words[1] & 0x0C00, 0);
    m.params[3] = 127;
    EXPECT_EQ(decoded<ring_mod_params>(m).mod_depth, 4064 * 0x1p-15f);
}

TEST_F(TableFamily, AutoPan2Decoder)
{
    // The second wave is the negative of the first, so a sign tells which one a table holds. Four
    // tables lie 0x404 entries apart and hold 1025 values each, with centres 0x200 into them:
    // 0xC0C + 0x200 = 0xE0C. Entry 0x1010 is the first one past all four.
    for (int k = 0; k <= 1024; ++k) {
        put16(flash_map::kAutoPanFirstWave + 2 * k, k);
        put16(flash_map::kAutoPanSecondWave + 2 * k, -k);
    }
    effect_block b = block(26, 1, 57);
    b.unit_number = 1;
    effect_result r{};
    auto_pan2_params p = decoded<auto_pan2_params>(b, &r);
    EXPECT_EQ(r.table_values[0x404 + 7], word_value(7));
    EXPECT_EQ(r.table_values[0xC0C + 1024], word_value(-1024));
    EXPECT_EQ(r.table_written[0x1010], 0);
    EXPECT_EQ(p.table_centre[0], 0x200);
    EXPECT_EQ(p.table_centre[3], 0xE0C);
    EXPECT_EQ(p.base_delay[1], 1);
    const struct {
        uint16_t p4;
        float l, r;
    } phases[] = {{0, 32767 * 0x1p-15f, 0.0f},
                  {1, 0.6666259765625f, 32767 * 0x1p-15f},
                  {4, 32767 * 0x1p-15f, 16383 * 0x1p-15f},
                  {9, 32767 * 0x1p-15f, 0.0f}};
    for (const auto &c : phases) {
        b.params[3] = c.p4;
        p = decoded<auto_pan2_params>(b);
        EXPECT_EQ(p.phase_offset[0], c.l) << c.p4;
        EXPECT_EQ(p.phase_offset[2], c.l) << c.p4;
        EXPECT_EQ(p.phase_offset[3], c.r) << c.p4;
    }
    // The amplitude depth is -p2 / 127 on a 15-bit grid: 64 / 127 x 32768 is 16513. The second row
    // shows that p4 = 0 keeps the sweep at zero even with p3 at its top.
    const struct {
        uint16_t p2, p3, p4;
        float amp, sweep;
    } depths[] = {{127, 127, 3, -1.0f, 124.0f}, {64, 127, 0, -16513 * 0x1p-15f, 0.0f}, {0, 3, 4, 0.0f, 0.0f}};
    for (const auto &c : depths) {
        b.params[1] = c.p2;
        b.params[2] = c.p3;
        b.params[3] = c.p4;
        p = decoded<auto_pan2_params>(b);
        EXPECT_EQ(p.amp_depth[1], c.amp) << c.p2;
        EXPECT_EQ(p.sweep_depth[0], c.sweep) << c.p3;
    }
    b.params[3] = 0;
    b.params[4] = 0;
    EXPECT_EQ(decoded<auto_pan2_params>(b).curve_gain, 1.0f);
    b.params[14] = 0;
    p = decoded<auto_pan2_params>(b);
    EXPECT_EQ(p.first_line_weight[0], 0.5f);
    EXPECT_EQ(p.stereo_input, 0);
}

TEST_F(TableFamily, AutoPan2LineIsOneSampleLateAndTheCurveLagsOne)
{
    auto_pan2_params p{};
    for (int c = 0; c < 2; ++c) {
        p.in_gain[c] = p.low_shelf[c][0] = p.peaking[c][0] = p.high_shelf[c][0] = p.level[c] = 1.0f;
        p.first_line_weight[c] = 0.5f;
        p.base_delay[c] = 0;
    }
    auto_pan2 e;
    e.flow().apply(p);
    // Only the left input carries the impulse, and the base delay is 0, so the single sample of
    // lateness belongs to the line itself.
    stereo out = run(e, impulse(8), std::vector<float>(8));
    EXPECT_EQ(first_nonzero(out.l), 1);
    EXPECT_EQ(out.l[1], 0.25f);
    EXPECT_EQ(out.r[1], 0.25f); // the mono line feeds both sides

    // Curve 0 for one call, then 0.5 through a gain of 1.2 twice: the new curve shows one
    // sample into the next call.
    e.reset();
    p.amp_depth[0] = -1.0f;
    p.curve_gain = 1.2f;
    e.flow().apply(p);
    const std::vector<float> dc(32, 0.5f);
    // This run also fills the line with the constant, so the next call starts from a settled 0.5
    // and only the curve can change the output.
    run(e, dc, dc);
    p.curve_offset[0] = 0.5f;
    e.flow().apply(p);
    out = run(e, dc, dc);
    EXPECT_EQ(out.l[0], 0.5f);
    // G is 1.2 x 1.2 x 0.5 = 0.72, so with a depth of -1 the left side falls to 0.5 - 0.72 x 0.5 =
    // 0.14. The right depth is still 0, and that side stays at 0.5.
    const float G = 1.2f * (1.2f * 0.5f);
    EXPECT_EQ(out.l[1], round24(fmadd(-G, 0.5f, 0.5f)));
    EXPECT_EQ(out.r[1], 0.5f);
}

TEST_F(TableFamily, TurntableCurveAndDecoder)
{
    effect_block b = block(31, 1, 63);
    effect_result r{};
    // The step is 64 << p3, capped at 8192. The curve is -32768 + 8 i, held at the start of each
    // step, except that entries 4081 to 4111 follow the straight line: -120 up to +120. With the
    // largest step everything above keeps the last of these, 120.
    const struct {
        uint16_t p3;
        int step;
    } curves[] = {{0, 64}, {1, 128}, {7, 8192}, {63, 8192}};
    for (const auto &c : curves) {
        b.params[2] = c.p3;
        decoded<turntable_params>(b, &r);
        EXPECT_EQ(r.table_values[0], word_value(-32768)) << c.p3;
        EXPECT_EQ(r.table_values[c.step - 1 < 4080 ? c.step - 1 : 4080], word_value(-32768)) << c.p3;
        if (c.step < 4080) {
            EXPECT_EQ(r.table_values[c.step], word_value(-32768 + 8 * c.step)) << c.p3;
        }
        EXPECT_EQ(r.table_values[4081], word_value(-32768 + 8 * 4081)) << c.p3;
        EXPECT_EQ(r.table_values[4111], word_value(-32768 + 8 * 4111)) << c.p3;
        if (c.step == 8192) {
            EXPECT_EQ(r.table_values[8191], word_value(-32768 + 8 * 4111)) << c.p3;
        }
    }
    // The gain is (10 - p3) / 16, so it passes through zero at 10 and turns negative after it.
    const struct {
        uint16_t p3;
        float gain;
    } gains[] = {{0, 0.625f}, {10, 0.0f}, {11, -0.0625f}};
    for (const auto &c : gains) {
        b.params[2] = c.p3;
        EXPECT_EQ(decoded<turntable_params>(b).shaper_gain[1], c.gain);
    }
    // The delay is 16 - p1 kept in 16 bits, so p1 = 17 wraps from -1 to 65535.
    for (const auto &c : {std::pair{15, 1}, {16, 0}, {17, 65535}}) {
        b.params[0] = static_cast<uint16_t>(c.first);
        EXPECT_EQ(decoded<turntable_params>(b).saw2_delay, c.second);
    }
    // As a signed 10-bit number 600 is 600 - 1024 = -424.
    b.params[1] = 600; // low 10 bits signed: negative
    EXPECT_LT(decoded<turntable_params>(b).direct_level[0], 0.0f);
    b.params[1] = 100;
    EXPECT_GT(decoded<turntable_params>(b).direct_level[0], 0.0f);
}

TEST_F(TableFamily, TurntableNoiseAndSawReachTheChannels)
{
    effect_block b = block(31, 1, 63);
    const turntable_params decoded_params = decoded<turntable_params>(b);
    // Only the noise generator's constants and delays come from the decoder. The rest starts at
    // zero, so the saws stay silent and whatever is heard is noise.
    turntable_params p{};
    p.noise_mult = decoded_params.noise_mult;
    p.noise_add = decoded_params.noise_add;
    p.noise_delay[0] = decoded_params.noise_delay[0];
    p.noise_delay[1] = decoded_params.noise_delay[1];
    p.noise_level = 1.0f;
    p.noise_offset = 0.5f;
    for (int c = 0; c < 2; ++c) {
        p.noise_weight[c] = p.noise_gain[c] = p.drive[c] = p.shaper_gain[c] = 1.0f;
        p.half_width[c] = p.centre[c] = 1024.0f;
        p.shaper_lp[c][0] = p.shaper_level[c] = p.out_level[c] = 1.0f;
    }
    const std::vector<float> aux = identity_aux(), zero(16, 0.0f);
    turntable e;
    e.flow().apply(p);
    const stereo first = run(e, zero, zero, 32, 0.0f, aux.data());
    EXPECT_EQ(first_nonzero(first.l), 3);
    EXPECT_EQ(first_nonzero(first.r), 5);
    EXPECT_EQ(first.l[3], -0.59716796875f * 0.5f);
    EXPECT_EQ(first.r[5], -0.59716796875f * 0.5f);
    e.reset();
    // After a reset the generator must start over, and blocks of 5 must give the same samples as
    // blocks of 32.
    const stereo again = run(e, zero, zero, 5, 0.0f, aux.data());
    EXPECT_EQ(again.l, first.l);
    EXPECT_EQ(again.r, first.r);

    // The first saw reads the slot written five samples before: five rising sequences.
    turntable_params s{};
    s.saw1_mult = 1.0f;
    s.saw1_step = 0.125f;
    s.saw1_weight = 1.0f;
    s.saw_filter[0] = 1.0f;
    s.saw_offset[0] = 0.5f;
    s.saw_level[0] = s.out_level[0] = 1.0f;
    s.saw_delay[0] = 1;
    turntable t;
    t.flow().apply(s);
    const stereo saw = run(t, zero, zero);
    // The level climbs once every five samples: 0.0625 for samples 1 to 5, 0.125 for 6 to 10 and
    // 0.1875 for 11 to 15.
    for (int i = 1; i <= 15; ++i)
        EXPECT_EQ(saw.l[i], 0.0625f * static_cast<float>(1 + (i - 1) / 5)) << i;
}

} // namespace
} // namespace zez2000::native_fx
