// Variation reverb: network, chunking and the two algorithms' decoders.
#include "tests/mu2000/effects/fx_fixture.h"

#include "modules/mu2000/effects/framework/decode_util.h"
#include "modules/mu2000/effects/reverb/variation_reverb.h"

namespace zez2000::native_fx {
namespace {

using VariationReverb = FxFixture;

variation_reverb_params decoded(const effect_block &b)
{
    variation_reverb_params p{};
    auto r = std::make_unique<effect_result>();
    std::memset(r.get(), 0, sizeof(effect_result));
    decode_effect(b, p, *r);
    return p;
}

TEST_F(VariationReverb, UnconfiguredIsSilentAndRecirculationLimitsChunks)
{
    variation_reverb_flow fresh;
    EXPECT_EQ(fresh.largest_block(), 1);
    variation_reverb e;
    std::vector<float> noise(64);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = round24(std::sin(i * 1.7) * 0.5);
    for (float v : run(e, noise, noise).l)
        EXPECT_EQ(v, 0.0f);

    variation_reverb_params p{};
    p.recirc_delay = 5;
    p.recirc_gain = 0.5f;
    for (int j = 0; j < 4; ++j) {
        p.comb_length[j] = 100 + j;
        p.out_diffuser_length[j] = 40;
    }
    p.in_diffuser_length[0] = p.in_diffuser_length[1] = 50;
    e.flow().apply(p);
    EXPECT_EQ(e.flow().largest_block(), 5);
    p.recirc_gain = 0;
    e.flow().apply(p);
    EXPECT_EQ(e.flow().largest_block(), 32);
    p.in_diffuser_length[1] = 0; // a zero length gives one sample
    e.flow().apply(p);
    EXPECT_EQ(e.flow().largest_block(), 1);
}

TEST_F(VariationReverb, TransparentPreDelayAndComb)
{
    // Mono 0.5 + 0.5, plain sections (b0 only), tone gain 1: the early tap at delay 0 returns
    // the mono sum as the line holds it; a comb with only an input weight repeats it.
    variation_reverb_params p{};
    p.mix_gain_l = p.mix_gain_r = 0.5f;
    p.input_high_pass[0] = p.input_low_pass[0] = 1.0f - 0x1p-23f;
    p.tone_gain = 1.0f - 0x1p-23f;
    p.tone[0] = 1.0f - 0x1p-23f;
    p.in_diffuser_length[0] = p.in_diffuser_length[1] = 40;
    p.in_diffuser_d[0] = p.in_diffuser_d[1] = 1.0f - 0x1p-23f; // pass-through
    for (int j = 0; j < 4; ++j) {
        p.out_diffuser_length[j] = 40;
        p.out_diffuser_d[j] = 1.0f - 0x1p-23f;
        p.comb_length[j] = 64;
    }
    p.comb_input[2] = 0.5f;
    p.tap_gain_l[0] = 0.5f; // tap 0 at delay 0
    p.tap_gain_r[3] = 0.5f; // comb 2 at delay 64
    p.tap_delay_r[3] = 64;
    p.wet_gain[0] = p.wet_gain[1] = 1.0f - 0x1p-23f;
    variation_reverb e;
    e.flow().apply(p);
    EXPECT_EQ(e.flow().largest_block(), 32);
    std::vector<float> x(160);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = round24(std::sin(i * 0.61) * 0.7);
    const stereo out = run(e, x, x, 32);
    const float k = 1.0f - 0x1p-23f;
    auto pass = [&](float v, int times) {
        for (int t = 0; t < times; ++t)
            v = round24(k * v);
        return v;
    };
    for (size_t i = 0; i < 60; ++i) {
        const float m = pass(round24(x[i]), 2); // mono sum, two plain sections
        const float line = round_delay_word(m);
        EXPECT_EQ(out.l[i], pass(round24(0.5f * line), 3)) << i;
    }
    // Comb 2 holds the diffused, toned line word times 0.5, read 64 samples later.
    for (size_t i = 64 + 80; i < x.size(); i += 7)
        EXPECT_NE(out.r[i], 0.0f) << i;
}

TEST_F(VariationReverb, DecoderTables)
{
    effect_block b = block(6, 1, 40);
    // Recirculation from p15.
    const struct {
        uint16_t p15;
        float gain;
    } recirc[] = {{64, 0.0f}, {0, -0.9765625f}, {127, 31500 * 0x1p-15f}};
    for (const auto &c : recirc) {
        b.params[14] = c.p15;
        EXPECT_EQ(decoded(b).recirc_gain, c.gain) << c.p15;
    }
    // An enable mask of 0 passes every diffuser through; a step byte of 0 silences a comb.
    kit.put_u8(fx_kit::table::diffuser_mask, 0, 0);
    const uint16_t no_steps[2] = {0, 0};
    fx_kit::put_row(kit, fx_kit::table::comb_step, 1, no_steps, 2); // row 1 uses comb row 1
    variation_reverb_params p = decoded(b);
    EXPECT_EQ(p.in_diffuser_d[0], 0.99993896484375f);
    EXPECT_EQ(p.in_diffuser_a[1], 0.0f);
    EXPECT_EQ(p.out_diffuser_d[0], 1.9998779296875f);
    EXPECT_EQ(p.out_diffuser_d[1], 0.99993896484375f);
    EXPECT_EQ(p.out_diffuser_d[2], 1.9998779296875f);
    EXPECT_EQ(p.comb_input[0], 0.0f);
    EXPECT_EQ(p.comb_b0[3], 0.0f);
    // p2 = 0: the right output diffusers take the left lengths.
    uint16_t diffusers[12] = {};
    for (int k = 0; k < 6; ++k)
        diffusers[2 * k] = static_cast<uint16_t>(100 + 10 * k);
    fx_kit::put_row(kit, fx_kit::table::diffuser_row, 1, diffusers, 12);
    b.params[1] = 0;
    p = decoded(b);
    EXPECT_EQ(p.out_diffuser_length[2], p.out_diffuser_length[0]);
    EXPECT_EQ(p.out_diffuser_length[3], p.out_diffuser_length[1]);
    b.params[1] = 5;
    p = decoded(b);
    EXPECT_EQ(p.out_diffuser_length[2], static_cast<int32_t>(time_samples(140)));
    // The variation block as a system effect is all wet whatever p10 says.
    b.is_variation = 1;
    b.settings[9] = 1;
    b.params[9] = 0;
    p = decoded(b);
    EXPECT_EQ(p.wet_gain[0], dry_wet_from(view(), flash_map::kBalanceCurve, 127, output_level(b)).wet);
}

TEST_F(VariationReverb, ResetSilencesTheTail)
{
    variation_reverb e;
    effect_block b = block(6, 1, 40);
    b.params[9] = 100;
    configure(e, b);
    std::vector<float> x(256);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = round24(std::sin(i * 0.3) * 0.5);
    run(e, x, x);
    e.reset();
    const stereo out = run(e, std::vector<float>(64), std::vector<float>(64));
    for (size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(out.l[i], 0.0f);
        EXPECT_EQ(out.r[i], 0.0f);
    }
}

} // namespace
} // namespace zez2000::native_fx
