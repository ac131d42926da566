// Rotary speaker, pitch shift and dual rotary speaker.
#include "tests/mu2000/effects/fx_fixture.h"

#include "modules/mu2000/effects/framework/control_shaper.h"
#include "modules/mu2000/effects/rotary/dual_rotary.h"
#include "modules/mu2000/effects/rotary/pitch_shift.h"
#include "modules/mu2000/effects/rotary/rotary.h"

namespace zez2000::native_fx {
namespace {

using RotaryFamily = FxFixture;

TEST(ControlShaper, IdentityOnlyForTheExactConstants)
{
    control_shaper s;
    s.set(-1.0f, 1.0f, 0.5f, 0.0f, 0.5f);
    EXPECT_EQ(s.identity, 1);
    for (float x : {0.0f, 0x1p-24f, 0.3333333f, 0.99998f})
        EXPECT_EQ(s.shape(x), x);
    s.set(-1.0f, 1.0f, 0.5f + 0x1p-24f, 0.0f, 0.5f);
    EXPECT_EQ(s.identity, 0);
    EXPECT_NE(s.shape(0x1p-24f), 0x1p-24f); // through the polynomial and the 24-bit grid
}

TEST_F(RotaryFamily, RotaryDepths)
{
    const struct {
        uint16_t p2;
        float am, depth;
    } cases[] = {{31, -15996 * 0x1p-15f, 28}, {32, -16513 * 0x1p-15f, 32}, {127, -16513 * 0x1p-15f, 124}};
    for (const auto &c : cases) {
        effect_block b = block(1, 1, 27);
        b.params[1] = c.p2;
        const rotary_params p = decoded<rotary_params>(b);
        EXPECT_EQ(p.tap_am[0], c.am) << c.p2;
        EXPECT_EQ(p.tap_am[3], c.am) << c.p2;
        EXPECT_EQ(p.tap_depth[2], c.depth) << c.p2;
    }
    effect_block b = block(1, 2, 28);
    b.params[1] = 0x81;
    EXPECT_EQ(decoded<rotary_params>(b).tap_am[0], 0.999969482421875f);
    // Algorithm 31: parameter 2 picks the inverted side.
    b = block(1, 5, 31);
    b.params[1] = 1;
    rotary_params p = decoded<rotary_params>(b);
    EXPECT_EQ(p.wet_left[0], -1.0f);
    EXPECT_EQ(p.wet_right[2], 32767 * 0x1p-15f);
    b.params[1] = 0;
    p = decoded<rotary_params>(b);
    EXPECT_EQ(p.wet_left[0], 32767 * 0x1p-15f);
    EXPECT_EQ(p.wet_right[2], -1.0f);
    // Algorithm 30: a square-like pan for P(4) = 5, delay modulation only for 3 and 4.
    b = block(1, 4, 30);
    b.params[2] = 100;
    b.params[3] = 5;
    p = decoded<rotary_params>(b);
    EXPECT_EQ(p.shape_linear[0], 7.5f);
    EXPECT_EQ(p.shape_cubic[3], 0.0f);
    EXPECT_EQ(p.tap_depth[0], 0.0f);
    b.params[3] = 3;
    p = decoded<rotary_params>(b);
    EXPECT_EQ(p.shape_linear[0], 0.75f);
    EXPECT_EQ(p.tap_depth[0], static_cast<float>(((100 >> 2) & 63) * 512 / 127));
}

TEST_F(RotaryFamily, RotaryTapLagsItsControlByOneSample)
{
    rotary_params p{};
    p.input_gain[0] = 1.0f;
    p.eq_first_b0[0] = p.eq_middle_b0[0] = p.eq_last_b0[0] = 1.0f;
    p.write_first_a = 1.0f;
    p.tap_delay[0] = 10;
    p.tap_depth[0] = 4;
    p.wet_left[0] = 1.0f;
    p.wet_left_out = 1.0f;
    for (int h = 0; h < 4; ++h)
        p.shape_offset[h] = -1.0f, p.shape_scale[h] = 1.0f, p.shape_linear[h] = 0.5f, p.shape_bias[h] = 0.5f;
    rotary e;
    e.flow().apply(p);
    // A constant control of 0.5 moves the read two samples back, from the second sample on.
    const stereo out = run(e, impulse(32, 0.5f), std::vector<float>(32), 1, 0.5f);
    EXPECT_EQ(first_nonzero(out.l), 12);
    rotary e2;
    e2.flow().apply(p);
    const stereo once = run(e2, impulse(32, 0.5f), std::vector<float>(32), 32, 0.5f);
    EXPECT_EQ(once.l, out.l);
}

TEST_F(RotaryFamily, PitchShiftDecoder)
{
    effect_block b = block(7, 1, 33);
    b.params[4] = 64;
    pitch_shift e;
    configure(e, b);
    EXPECT_EQ(e.flow().feedback_first_on, 0);
    EXPECT_EQ(e.flow().chunk_size, 32);
    b.params[4] = 0;
    b.params[1] = 1; // short tap delays
    configure(e, b);
    EXPECT_EQ(e.flow().params.feedback_first, -0.9765625f);
    const pitch_voice &v = e.flow().voice[0];
    EXPECT_EQ(e.flow().chunk_size, std::min({32, v.delay_a, v.delay_b}));
    // Row 2 with P(1) = 65 takes rate code 111; T = 64 is not below 64, so the ramp rises.
    effect_result r;
    b = block(7, 2, 33);
    b.params[0] = 65;
    decoded<pitch_shift_params>(b, &r);
    EXPECT_EQ(r.lfo_words[4] & 0x03FF, 111);
    b = block(7, 1, 33);
    b.params[0] = 64;
    b.params[2] = 64;
    decoded<pitch_shift_params>(b, &r);
    EXPECT_EQ(r.lfo_words[4] & 0x0C00, 0x0800);
    // Algorithm 34 keeps the directions of the last setting away from 64.
    kit.record_lfo(0, 7, 0, 4, 0x0000);
    kit.record_lfo(0, 7, 0, 5, 0x0000);
    b = block(7, 3, 34);
    b.params[0] = 64;
    b.param1_latch = 70;
    decoded<pitch_shift_params>(b, &r);
    EXPECT_EQ(r.lfo_words[4] & 0x0C00, 0x0800);
    EXPECT_EQ(r.lfo_words[5] & 0x0C00, 0x0C00);
    b.param1_latch = 64;
    decoded<pitch_shift_params>(b, &r);
    EXPECT_EQ(r.lfo_words[4] & 0x0C00, 0);
    // Algorithm 35 as a system effect has no direct input; algorithm 37's mode 0 feeds path 2 only.
    b = block(7, 4, 35);
    b.is_variation = 1;
    b.settings[9] = 1;
    EXPECT_EQ(decoded<pitch_shift_params>(b).out_l_in, 0.0f);
    b = block(7, 6, 37);
    const pitch_shift_params q = decoded<pitch_shift_params>(b);
    EXPECT_EQ(q.input_first_l, 0.0f);
    EXPECT_EQ(q.input_second_r, 0.5f);
}

TEST_F(RotaryFamily, DualRotaryDecoder)
{
    effect_block b = block(9, 1, 42);
    b.params[6] = 17;
    dual_rotary_params p = decoded<dual_rotary_params>(b);
    EXPECT_EQ(p.tap_am[0], -((32768 * 121) / 127) * 0x1p-15f);
    EXPECT_EQ(p.tap_depth[0], 685.0f);
    b.params[6] = 18;
    p = decoded<dual_rotary_params>(b);
    EXPECT_EQ(p.tap_am[0], -1.0f);
    EXPECT_EQ(p.tap_depth[0], 725.0f);
    b = block(9, 2, 43);
    b.params[6] = 42;
    EXPECT_EQ(decoded<dual_rotary_params>(b).tap_am[0], -32509 * 0x1p-15f);
    b.params[6] = 43;
    EXPECT_EQ(decoded<dual_rotary_params>(b).tap_am[0], -1.0f);
    // P(15) = 0: words 1 and 2 take one phase, words 4 and 5 another; P(15) = 1 acts as 0.
    effect_result r, r1;
    b.params[14] = 0;
    decoded<dual_rotary_params>(b, &r);
    b.params[14] = 1;
    decoded<dual_rotary_params>(b, &r1);
    EXPECT_EQ(r.lfo_words[1] & 0xF000, r.lfo_words[2] & 0xF000);
    EXPECT_EQ(r.lfo_words[4] & 0xF000, r.lfo_words[5] & 0xF000);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(r.lfo_words[k], r1.lfo_words[k]);
}

TEST_F(RotaryFamily, DualRotaryZeroDelayReadsOneSampleBack)
{
    dual_rotary_params p{};
    p.mono_gain[0] = 1.0f;
    p.low_first[0] = p.low_second[0] = p.low_third[0] = 1.0f;
    p.write_low = 1.0f;
    p.mix_left[0] = 1.0f;
    p.out_gain[0] = 1.0f;
    dual_rotary e;
    e.flow().apply(p);
    // Tap 0 at delay 0 reads delay 1, and the mix takes it one sample later still.
    const stereo out = run(e, impulse(8, 0.5f), std::vector<float>(8));
    EXPECT_EQ(first_nonzero(out.l), 2);
    EXPECT_EQ(out.l[2], 0.5f);
}

} // namespace
} // namespace zez2000::native_fx
