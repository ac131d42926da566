// Early reflection: the one-sample wet lag, the cross feed and the pattern decoder.
#include "tests/mu2000/effects/fx_fixture.h"

#include "modules/mu2000/effects/framework/decode_util.h"
#include "modules/mu2000/effects/reverb/early_reflection.h"

namespace zez2000::native_fx {
namespace {

using EarlyReflection = FxFixture;
constexpr float kOne = 1.0f - 0x1p-23f;

// Mono 0.5 + 0.5, plain sections, pass-through diffusers, tap 0 at delay 0 on both sides.
early_reflection_params plain()
{
    early_reflection_params p{};
    p.mix_gain_l = p.mix_gain_r = 0.5f;
    p.input_high_pass[0] = p.input_low_pass[0] = kOne;
    p.mid_gain = kOne;
    p.line_gain = kOne;
    for (int j = 0; j < 2; ++j) {
        p.in_diffuser_length[j] = p.out_diffuser_length[j] = 40;
        p.in_diffuser_d[j] = p.out_diffuser_d[j] = kOne;
        p.tap_sum_gain[j] = kOne;
        p.wet_gain[j] = kOne;
    }
    p.tap_gain_l[0] = p.tap_gain_r[0] = 0.5f;
    return p;
}

TEST_F(EarlyReflection, WetIsOneSampleLateAcrossCallsAndReset)
{
    early_reflection_flow fresh;
    EXPECT_EQ(fresh.largest_block(), 1);
    for (int call : {32, 1, 5}) {
        early_reflection e;
        e.flow().apply(plain());
        const stereo out = run(e, impulse(64), impulse(64), call);
        EXPECT_EQ(first_nonzero(out.l), 1) << call;
        EXPECT_EQ(first_nonzero(out.r), 1) << call;
    }
    // A reset clears the kept wet samples: the first sample after it has no wet part.
    early_reflection e;
    e.flow().apply(plain());
    run(e, impulse(1), impulse(1), 1);
    e.reset();
    const stereo out = run(e, std::vector<float>(4), std::vector<float>(4));
    EXPECT_EQ(out.l[0], 0.0f);
}

TEST_F(EarlyReflection, CrossFeedNeedsDelayAndGain)
{
    // Left taps only; the right side hears the left sum through the cross feed.
    const struct {
        int32_t delay;
        float gain;
        int right; // first non-zero right output
    } cases[] = {{6, 0.5f, 7}, {0, 0.5f, -1}, {6, 0.0f, -1}};
    for (const auto &c : cases) {
        early_reflection_params p = plain();
        p.tap_gain_r[0] = 0;
        p.cross_delay[1] = c.delay;
        p.cross_gain[1] = c.gain;
        early_reflection e;
        e.flow().apply(p);
        const stereo out = run(e, impulse(32), impulse(32));
        EXPECT_EQ(first_nonzero(out.l), 1);
        EXPECT_EQ(first_nonzero(out.r), c.right) << c.delay << " " << c.gain;
    }
}

TEST_F(EarlyReflection, PatternTaps)
{
    uint16_t w[128] = {}, lfo[6] = {};
    w[125] = 1000; // base
    kit.record(0, 3, 0, w, lfo);
    effect_block b = block(3, 1, 15);
    b.params[0] = 0;  // pattern 0
    b.params[1] = 80; // size byte 14: x 1.4
    b.params[3] = 0;  // no initial delay
    b.params[10] = 5;
    early_reflection_params p = decoded<early_reflection_params>(b);
    const uint32_t size = view().u8(flash_map::kRoomSizes + 80);
    for (int j = 0; j < 18; ++j) {
        const uint32_t T = 100u * (j + 1);
        const int32_t delay = static_cast<int32_t>(time_samples(T) * size / 10);
        EXPECT_EQ(j % 2 ? p.tap_delay_r[j / 2] : p.tap_delay_l[j / 2], delay) << j;
        const float gain = j % 2 ? p.tap_gain_r[j / 2] : p.tap_gain_l[j / 2];
        EXPECT_EQ(gain > 0, j % 2 == 0) << j; // positive steps give positive gains
    }
    EXPECT_EQ(p.recirc_delay, p.tap_delay_r[8]);
    // Row 3 silences left tap 8 and right taps 7 and 8.
    b.param_row = 3;
    p = decoded<early_reflection_params>(b);
    EXPECT_EQ(p.tap_gain_l[8], 0.0f);
    EXPECT_EQ(p.tap_gain_r[7], 0.0f);
    EXPECT_EQ(p.tap_gain_r[8], 0.0f);
    EXPECT_NE(p.tap_gain_l[7], 0.0f);
    // A room so large that taps pass 65,535: silenced, delay 65,535 - base; the recirculation
    // capped at 32,768 - base.
    w[125] = 65000;
    kit.record(0, 3, 0, w, lfo);
    b.param_row = 1;
    b.params[1] = 127;
    p = decoded<early_reflection_params>(b);
    EXPECT_EQ(p.tap_gain_r[8], 0.0f);
    EXPECT_EQ(p.tap_delay_r[8], 65535 - 65000);
    EXPECT_EQ(p.recirc_delay, (32768 - 65000) & 0xFFFF);
    EXPECT_NE(p.tap_gain_l[0], 0.0f);
}

TEST_F(EarlyReflection, EchoDelayAndDamping)
{
    effect_block b = block(3, 5, 16);
    b.params[0] = 20; // 100 ms
    b.params[1] = 64;
    early_reflection_params p = decoded<early_reflection_params>(b);
    const int32_t D = static_cast<int32_t>(tenths_to_samples(1000));
    EXPECT_EQ(p.tap_delay_l[0], D);
    EXPECT_EQ(p.tap_delay_r[0], D);
    EXPECT_EQ(p.recirc_delay, D);
    EXPECT_EQ(p.tap_gain_l[0], 0.5f);
    EXPECT_EQ(p.recirc_damping[0], 0.0f); // p2 = 64: nothing recirculates
    EXPECT_EQ(p.recirc_damping[1], 0.0f);
    b.params[1] = 100;
    p = decoded<early_reflection_params>(b);
    EXPECT_EQ(p.recirc_damping[0], (250 * 100 - 16000) * 0x1p-15f);
}

} // namespace
} // namespace zez2000::native_fx
