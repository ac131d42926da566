// Phaser, chorus 3, V flanger and the dyna flanger, phaser and filter.
#include "tests/mu2000/effects/fx_fixture.h"

#include "modules/mu2000/effects/modulation/chorus3.h"
#include "modules/mu2000/effects/modulation/dyna_filter.h"
#include "modules/mu2000/effects/modulation/dyna_flanger.h"
#include "modules/mu2000/effects/modulation/dyna_phaser.h"
#include "modules/mu2000/effects/modulation/phaser.h"
#include "modules/mu2000/effects/modulation/v_flanger.h"

namespace zez2000::native_fx {
namespace {

using ModulationFamily = FxFixture;

// Checks the phaser, chorus 3, V flanger and dyna effects from two sides. Decoder tests set a few
// parameters on a block and compare the resulting coefficients, often exactly, as fractions of
// 32768. Kernel tests skip the decoder: they start from zeroed parameters, open a single signal
// path and run a short signal through it, so that a delay or rounding step shows up directly in
// the output. The helper that comes first turns a phaser's tap weights back into a stage number.
int stage_of(const float taps[5])
{
    // Stays at -1 when no weight is exactly 1, which is what chain A gives for p11 = 13 below.
    int stage = -1;
    for (int k = 0; k < 5; ++k)
        if (taps[k] == 1.0f)
            stage = k + 2;
    return stage;
}

TEST_F(ModulationFamily, PhaserTapStages)
{
    const struct {
        uint16_t p11;
        // Chain A's stage fits p11 - 2 from 4 to 8 and p11 - 6 from 9 to 12, while chain B moves
        // from stage 2 to stage 6 at 9. A p11 of 2 acts like 4.
        int a, b;
    } cases[] = {{2, 2, 2}, {4, 2, 2}, {5, 3, 2}, {8, 6, 2}, {9, 3, 6}, {12, 6, 6}, {13, -1, 6}};
    for (const auto &c : cases) {
        effect_block b = block(2, 1, 38);
        // The params array is zero-based, so index 10 is the parameter called p11.
        b.params[10] = c.p11;
        const phaser_params p = decoded<phaser_params>(b);
        EXPECT_EQ(stage_of(p.taps_a), c.a) << c.p11;
        EXPECT_EQ(stage_of(p.taps_b), c.b) << c.p11;
    }
    // p12 set: the left output from chain B's stage 1 or 5, the right wet inverted.
    effect_block b = block(2, 1, 38);
    b.params[9] = 100;
    b.params[10] = 10;
    const phaser_params plain = decoded<phaser_params>(b);
    b.params[11] = 1;
    const phaser_params inverted = decoded<phaser_params>(b);
    EXPECT_EQ(plain.left_out[1], 1.0f);
    EXPECT_EQ(inverted.left_out[1], 0.0f);
    EXPECT_EQ(inverted.left_out[3], 1.0f);
    EXPECT_EQ(inverted.wet[1], -plain.wet[1]);
    // Algorithm 39 taps both chains at stage p11 and feeds each back through its own tap.
    b = block(2, 2, 39);
    b.params[10] = 4;
    b.params[3] = 100;
    b.params[2] = 50;
    const phaser_params p39 = decoded<phaser_params>(b);
    EXPECT_EQ(stage_of(p39.taps_a), 4);
    EXPECT_EQ(stage_of(p39.taps_b), 4);
    // 500 x 100 - 32000 = 18000, which fits a signed 16-bit word; by the same formula a setting of
    // 64 gives no feedback.
    EXPECT_EQ(p39.chain_a_in[2], s16_q15(500 * 100 - 32000));
    EXPECT_EQ(p39.chain_b_in[1], p39.chain_a_in[2]);
    EXPECT_NE(p39.sweep_offset[0], p39.sweep_offset[1]); // 258 against 242
}

TEST_F(ModulationFamily, PhaserTapsReadThePreviousSample)
{
    // Coefficient 0 makes each stage a one-sample delay; tap A at stage 2 answers an impulse
    // three samples later (input, two stages, then the tap's lag).
    phaser_params p{};
    p.input_gain[0] = 1.0f;
    // With the other filter coefficients left at zero, a b0 of 1 makes each section pass its input
    // unchanged.
    p.s1_b0[0] = p.s2_b0[0] = 1.0f;
    p.chain_a_in[0] = 1.0f;
    p.taps_a[0] = 1.0f;
    p.left_out[0] = 1.0f;
    p.wet[0] = 1.0f;
    p.bias[0] = p.bias[1] = 0;
    phaser e;
    e.flow().apply(p);
    const stereo out = run(e, impulse(16), std::vector<float>(16), 32, 0.0f);
    EXPECT_EQ(first_nonzero(out.l), 3);
    // The gains on this path are all 1, so the impulse comes out at its full height.
    EXPECT_EQ(out.l[3], 0.5f);
}

TEST_F(ModulationFamily, Chorus3Decoder)
{
    effect_block b = block(18, 1, 32);
    // A setting of 64 means no feedback, so no tap limits the run length and whole blocks of 32
    // are allowed.
    b.params[2] = 64;
    b.params[3] = 2;
    chorus3 e;
    configure(e, b);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(e.flow().feedback_on[k], 0);
    EXPECT_EQ(e.flow().largest_block(), 32);
    EXPECT_EQ(e.flow().params.line_a_in[0], 0.5f);
    b.params[14] = 1;
    b.params[2] = 90;
    configure(e, b);
    // Full gain is the largest signed 16-bit word, one step below 1, so comparing with 1.0f would
    // fail.
    EXPECT_EQ(e.flow().params.line_a_in[0], 32767 * 0x1p-15f);
    EXPECT_EQ(e.flow().params.line_a_in[1], 0.0f);
    EXPECT_EQ(e.flow().feedback_on[0], 1);
    // A fed-back tap may read only words already written. With a delay of 5, sample 5 needs what
    // sample 0 wrote, so a run longer than the delay would read stale memory.
    EXPECT_LE(e.flow().largest_block(), e.flow().params.tap_delay[0]);
    EXPECT_EQ(e.flow().selector[0] | e.flow().selector[1], 0);
}

TEST_F(ModulationFamily, Chorus3DepthZeroCopiesTheLine)
{
    chorus3_params p{};
    p.input_gain[0] = 1.0f;
    p.a_b0[0] = p.b_b0[0] = p.c_b0[0] = 1.0f;
    p.line_a_in[0] = 1.0f;
    p.tap_delay[0] = 3;
    p.out_weight[0] = 1.0f;
    p.wet[0] = 1.0f;
    chorus3 e;
    e.flow().apply(p);
    std::vector<float> x(40);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = round24(std::sin(i * 0.77) * 0.8);
    // The controls are held at 0.6 to show that they have no effect while the sweep depths are
    // zero: the tap stays exactly 3 samples back.
    const stereo out = run(e, x, std::vector<float>(40), 32, 0.6f);
    for (size_t i = 3; i < x.size(); ++i)
        EXPECT_EQ(out.l[i], round_delay_word(x[i - 3])) << i;
}

TEST_F(ModulationFamily, VFlangerSaturationAndPolarity)
{
    // A constant E of 0.5 writes -2E + E^2 = -0.75 into the line.
    v_flanger_params p{};
    p.input_gain[0] = 1.0f;
    p.a_b0[0] = p.b_b0[0] = p.c_b0[0] = 1.0f;
    p.delay_gain[0] = 1.0f;
    v_flanger e;
    e.flow().apply(p);
    run(e, std::vector<float>(4, 0.5f), std::vector<float>(4));
    EXPECT_EQ(e.flow().line[0][2], -0.75f);
    // The wet polarity follows the latch of parameter 14, not the parameter.
    effect_block b = block(20, 1, 51);
    b.params[9] = 100;
    b.params[13] = 120;
    // The parameter stays at 120 for both decodes, so the change of sign can come only from the
    // latch.
    b.param14_latch = 50;
    const float negated = decoded<v_flanger_params>(b).wet;
    b.param14_latch = 100;
    const float plain = decoded<v_flanger_params>(b).wet;
    EXPECT_EQ(negated, -plain);
    // Zero would also equal its own negation, so the check above proves a flip only if the gain is
    // nonzero.
    EXPECT_GT(plain, 0.0f);
    // Algorithm 51 stores its curve at the block's own base.
    effect_result r;
    b.unit_number = 2;
    decoded<v_flanger_params>(b, &r);
    EXPECT_EQ(r.table_base, 0x2500u);
    // Entry 2143 is flagged and 2144 is not, which fixes where the curve ends.
    EXPECT_EQ(r.table_written[2143], 1);
    EXPECT_EQ(r.table_written[2144], 0);
    // The kernel's base must match the one the values are stored at, or it would read another part
    // of the aux memory.
    EXPECT_EQ(decoded<v_flanger_params>(b).table_base[0], 0x2500);
}

TEST_F(ModulationFamily, DynaFlangerDecoderAndZeroDelay)
{
    effect_block b = block(22, 1, 53);
    b.params[2] = 64;
    b.params[6] = 1;
    dyna_flanger_params p = decoded<dyna_flanger_params>(b);
    EXPECT_EQ(p.feedback[0], 0.0f);
    // A p7 of 1 puts the envelope gain on the direct side and leaves the inverted side at zero; a
    // p7 of 0 is checked below for the inverted side.
    EXPECT_EQ(p.envelope.direct_gain, 32767 * 0x1p-15f);
    EXPECT_EQ(p.envelope.inverted_gain, 0.0f);
    EXPECT_EQ(p.sweep_depth[1], 112.0f);
    b.params[6] = 0;
    p = decoded<dyna_flanger_params>(b);
    EXPECT_EQ(p.envelope.inverted_gain, 32767 * 0x1p-15f);
    // A base delay of 0 acts as one sample: the wet output repeats the line one sample late.
    dyna_flanger_params q{};
    q.envelope.input_gain[0] = 1.0f;
    q.envelope.s1_b0[0] = q.envelope.s2_b0[0] = 1.0f;
    q.delay_gain[0] = 1.0f;
    q.wet[0] = 1.0f;
    dyna_flanger e;
    e.flow().apply(q);
    const stereo out = run(e, impulse(8), std::vector<float>(8));
    EXPECT_EQ(first_nonzero(out.l), 1);
    EXPECT_EQ(out.l[1], 0.5f);
}

TEST_F(ModulationFamily, DynaPhaserAndFilterDecoders)
{
    effect_block b = block(23, 1, 54);
    b.params[6] = 1;
    b.params[10] = 5;
    const dyna_phaser_params ph = decoded<dyna_phaser_params>(b);
    // Here the direct gain is negative for p7 = 1, unlike the dyna flanger's.
    EXPECT_EQ(ph.envelope.direct_gain, -32672 * 0x1p-15f);
    EXPECT_EQ(ph.tap5[0], 1.0f);
    EXPECT_EQ(ph.tap4[1], 0.0f);
    const struct {
        uint16_t p1;
        int node; // 0 sum, 1 high, 2 band, 3 low, 4 smooth 1, 5 smooth 2
    } nodes[] = {{0, 3}, {1, 4}, {2, 5}, {3, 1}, {4, 2}, {5, 0}, {9, 3}};
    for (const auto &c : nodes) {
        effect_block fb = block(24, 1, 55);
        fb.params[0] = c.p1;
        fb.params[9] = 100;
        const dyna_filter_params f = decoded<dyna_filter_params>(fb);
        // The order must follow the node numbers listed with the cases, because k is compared with
        // them.
        const float *w[6] = {f.w_sum, f.w_high, f.w_band, f.w_low, f.w_smooth1, f.w_smooth2};
        // Exactly one node may feed the output, and the out-of-range p1 of 9 falls back to the low
        // node as 0 does.
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(w[k][0] != 0.0f, k == c.node) << c.p1 << " node " << k;
        // The slope is -3277/32768, which a float holds exactly; the high and sum nodes use no
        // slope.
        EXPECT_EQ(f.sweep_slope, c.p1 == 3 || c.p1 == 5 ? 0.0f : -0.100006103515625f);
    }
}

TEST_F(ModulationFamily, DynaFilterDryIsOneSampleLate)
{
    dyna_filter_params p{};
    p.envelope.input_gain[0] = 1.0f;
    p.envelope.s1_b0[0] = p.envelope.s2_b0[0] = 1.0f;
    p.dry[0] = 0.25f;
    dyna_filter e;
    e.flow().apply(p);
    const stereo out = run(e, impulse(6), std::vector<float>(6));
    EXPECT_EQ(first_nonzero(out.l), 1);
    // The dry product is rounded before the fourfold output gain and again after it: 0.25 x 0.5 =
    // 0.125, then 0.5, so a dry weight of 0.25 is unity.
    EXPECT_EQ(out.l[1], round24(4.0f * round24(0.25f * 0.5f)));
}

} // namespace
} // namespace zez2000::native_fx
