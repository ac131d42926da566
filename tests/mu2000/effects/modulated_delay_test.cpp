// Modulated delay: kernel, apply step and the decoder's algorithms.
#include "tests/mu2000/effects/fx_fixture.h"

#include "modules/mu2000/effects/framework/decode_util.h"
#include "modules/mu2000/effects/modulation/modulated_delay.h"

namespace zez2000::native_fx {
namespace {

struct ModulatedDelay : FxFixture {
    // Record 0 of set A (insertion 1): an identity equaliser, the input mixed 0.5 + 0.5 into
    // memory 1, tap t's address at U(116) + delay, wet 1, dry 0.
    uint16_t w[128] = {};
    uint16_t lfo[6] = {0x1105, 0x2206, 0x3307, 0x4408, 0x5509, 0x660A};
    ModulatedDelay()
    {
        w[10] = w[29] = 0x4000; // eq gain 1
        w[15] = w[34] = 0x4000; // section A b0
        w[20] = w[39] = 0x4000; // section B b0
        w[25] = w[44] = 0x0800; // section C b0
        w[55] = w[56] = 0x4000;
        w[88] = w[91] = 0x2000;
        w[116] = 0x100;
        w[117] = 0x9000;
        taps(10, 20, 30, 40);
    }
    void taps(int d0, int d1, int d2, int d3)
    {
        w[98] = static_cast<uint16_t>(w[116] + d0);
        w[100] = static_cast<uint16_t>(w[116] + d1);
        w[102] = static_cast<uint16_t>(w[116] + d2);
        w[106] = static_cast<uint16_t>(w[116] + d3);
    }
    void store() { kit.record(0, 0, 0, w, lfo); }
    modulated_delay_params decode(const effect_block &b, std::unique_ptr<effect_result> &r)
    {
        modulated_delay_params p{};
        r = std::make_unique<effect_result>();
        std::memset(r.get(), 0, sizeof(effect_result));
        modulated_delay_decode(b, p, *r);
        return p;
    }
};

TEST_F(ModulatedDelay, RowZeroKeepsTheRecord)
{
    w[0] = 0xFF00;  // depth_raw of tap 0: -256
    w[72] = 0x2000; // mix_l tap 1
    w[57] = 0x1234; // mem1_fb0
    w[28] = 0xC000; // shaper 0 offset: 2 x -0.5
    store();
    std::unique_ptr<effect_result> r;
    modulated_delay_params p{};
    r = std::make_unique<effect_result>();
    std::memset(r.get(), 0, sizeof(effect_result));
    EXPECT_EQ(modulated_delay_decode(block(0, 0, 0), p, *r), 0);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(r->lfo_words[k], lfo[k]);
    EXPECT_EQ(p.depth_raw[0], -256.0f);
    EXPECT_EQ(p.mix_l[1], 0.25f);
    EXPECT_EQ(p.mem1_fb0, 0x1234 * 0x1p-15f);
    EXPECT_EQ(p.shaper_offset[0], -1.0f);
    EXPECT_EQ(p.tap_delay[0], 10);
    EXPECT_EQ(p.tap_delay[3], 40);
    EXPECT_EQ(p.eq_c_b0[1], 1.0f);
    EXPECT_EQ(p.wet_r, 1.0f);
}

TEST_F(ModulatedDelay, ChunksFollowTheFedBackTap)
{
    taps(5, 20, 30, 40);
    w[57] = 0x1000; // tap 0 feeds memory 1
    w[49] = 0x2000; // through a damping filter that passes it
    store();
    modulated_delay e;
    configure(e, block(0, 0, 0));
    EXPECT_EQ(e.flow().largest_block(), 5);
    EXPECT_EQ(e.flow().read_first[0], 1);
    w[57] = 0;
    store();
    configure(e, block(0, 0, 0));
    EXPECT_EQ(e.flow().largest_block(), 32);
    EXPECT_EQ(e.flow().read_first[0], 0);
}

// A fed-back tap whose damping factors are both zero feeds back +0: it is read after the
// writes as one that does not feed back, unless it reads its own sample's word.
TEST_F(ModulatedDelay, UndampedFeedbackLeavesTheChunksWhole)
{
    struct {
        uint16_t current, previous, depth; // w[49], w[47], w[1] (shaped depth of tap 0)
        int delay;
        int block;
    } const cases[] = {
        {0, 0, 0, 1, 32},          {0, 0, 0, 5, 32},      {0, 0, 20, 1, 32}, {0, 0, 0xFFFE, 3, 32},
        {0, 0, 0xFFFE, 2, 1},      {0, 0x0001, 0, 5, 5},  {0x8000, 0, 0, 5, 5},
    };
    for (const auto &c : cases) {
        taps(c.delay, 20, 30, 40);
        w[57] = 0x1000;
        w[49] = c.current;
        w[47] = c.previous;
        w[1] = c.depth;
        store();
        modulated_delay e;
        configure(e, block(0, 0, 0));
        EXPECT_EQ(e.flow().block, c.block) << c.delay << " " << c.current << " " << c.depth;
        EXPECT_EQ(e.flow().read_first[0], c.block < 32) << c.delay << " " << c.current << " " << c.depth;
    }
}

TEST_F(ModulatedDelay, UnsweptTapsCopyTheMemoryAndSweptOnesInterpolate)
{
    w[72] = 0x4000; // tap 1 (delay 20) into the left sum at 0.5
    store();
    modulated_delay e;
    configure(e, block(0, 0, 0));
    std::vector<float> x(96);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = round24(std::sin(0.37 * i) * 0.9); // words that lose bits in the memory
    const stereo out = run(e, x, x, 32);
    for (size_t i = 20; i < x.size(); ++i)
        EXPECT_EQ(out.l[i], 0.5f * round_delay_word(x[i - 20])) << i;

    // Tap 1 swept by control 5 (raw) at depth 8: a constant control 0.25 reads 2 samples
    // further back; taps read the control one sample late.
    w[8] = 8;
    store();
    e.reset();
    configure(e, block(0, 0, 0));
    const stereo swept = run(e, x, x, 32, 0.25f);
    for (size_t i = 24; i < x.size(); ++i)
        EXPECT_EQ(swept.l[i], round24(0.5f * round_delay_word(x[i - 22]))) << i;
    EXPECT_EQ(swept.l[20], 0.5f * round_delay_word(x[0])); // sample 0 of the call read control 0
}

TEST_F(ModulatedDelay, DampingTempoRateAndPlacement)
{
    store();
    std::unique_ptr<effect_result> r;
    // Damping of algorithm 21's tap 0 from p7.
    effect_block b = block(0, 14, 21);
    b.params[6] = 2;
    modulated_delay_params p = decode(b, r);
    EXPECT_EQ(p.damp_current[0], 2 * 9102 * 0x1p-15f);
    EXPECT_EQ(p.damp_previous[0], 2 * 7282 * 0x1p-15f);
    b.params[6] = 10;
    p = decode(b, r);
    EXPECT_EQ(p.damp_current[0], 1.0f);
    EXPECT_EQ(p.damp_previous[0], 0.0f);

    // Algorithm 19, row 34: a tempo float of 24 is 2 Hz, rate code 111, phase offset code 4.
    b = block(0, 34, 19);
    b.params[0] = 10; // tempo table entry 10 = 24
    p = decode(b, r);
    EXPECT_EQ(r->lfo_words[0], (lfo[0] & 0x0F00) | 0x4000 | 111);
    EXPECT_EQ(r->lfo_words[1] & 0xFF, 111);

    // Algorithm 18 with p15 = 0 keeps every tap in memory 1 (bases U(116) and 0); with p15 set
    // taps 2 and 3 move to memory 2.
    for (uint16_t p15 : {0, 1}) {
        b = block(0, 2, 18);
        b.params[3] = 5;
        b.params[14] = p15;
        p = decode(b, r);
        EXPECT_EQ(p.tap_second[0] | p.tap_second[1], 0);
        EXPECT_EQ(p.tap_second[2], p15);
        EXPECT_EQ(p.tap_second[3], p15);
        EXPECT_EQ(p.tap_delay[0] + 64, p.tap_delay[1]);
        EXPECT_EQ(p.mem1_in_r, p15 ? 0.0f : 0.5f);
    }
    // A tap as far from both bases stays in memory 1.
    w[117] = w[116];
    store();
    p = decode(block(0, 0, 0), r);
    EXPECT_EQ(p.tap_second[0], 0);
}

TEST_F(ModulatedDelay, TempoTaps)
{
    store();
    std::unique_ptr<effect_result> r;
    // Algorithm 25, p4 = p5 = 64: taps 1 and 2 fall on taps 0 and 3 (G = U(116)).
    w[117] = 0;
    store();
    effect_block b = block(0, 18, 25);
    b.params[0] = 13; // 48: 10,000 tenths of a millisecond
    b.params[3] = b.params[4] = 64;
    modulated_delay_params p = decode(b, r);
    EXPECT_EQ(p.tap_delay[1], p.tap_delay[0]);
    EXPECT_EQ(p.tap_delay[2], p.tap_delay[3]);
    EXPECT_EQ(p.tap_delay[0], static_cast<int32_t>(tenths_to_samples(10000)));
    // Too long for the region: halved until it fits.
    w[116] = 0x8000;
    store();
    p = decode(b, r);
    EXPECT_EQ(p.tap_delay[0], static_cast<int32_t>(tenths_to_samples(10000 / 2)));
    // A region that nothing fits ends the halving at T = 0 (one sample).
    w[116] = 0xFFFF;
    w[117] = 0x4000;
    store();
    p = decode(b, r);
    EXPECT_EQ(p.tap_delay[0], 1);

    // Algorithm 26: tap 0 addressed from 0x8001 by the latch while the bases follow p4 = 0.
    w[116] = 0x100;
    store();
    b = block(0, 20, 26);
    b.params[0] = b.params[1] = 2;
    b.params[3] = 0;
    b.params[5] = 64;
    b.param4_latch = 1;
    p = decode(b, r);
    EXPECT_EQ(p.tap_second[0], 1);
    EXPECT_EQ(p.tap_second[3], 0);
}

TEST_F(ModulatedDelay, SystemConnectionMakesItWet)
{
    store();
    std::unique_ptr<effect_result> r;
    effect_block b = block(0, 2, 18);
    b.is_variation = 1;
    b.params[9] = 0;
    b.settings[9] = 1;
    modulated_delay_params p = decode(b, r);
    const dry_wet expected = dry_wet_from(view(), flash_map::kDryWetCurve, 127, output_level(b));
    EXPECT_EQ(p.wet_l, expected.wet);
    EXPECT_EQ(p.dry_l, expected.dry);
    EXPECT_NE(p.wet_l, 0.0f);
    b.settings[9] = 0;
    p = decode(b, r);
    EXPECT_EQ(p.wet_l, 0.0f); // p10 = 0: dry only
}

} // namespace
} // namespace zez2000::native_fx
