// V distortion, distortion rotary, amp simulator 2, talk modulator and lo-fi.
#include "tests/mu2000/effects/fx_fixture.h"

#include "modules/mu2000/effects/distortion/amp_sim2.h"
#include "modules/mu2000/effects/distortion/distortion_rotary.h"
#include "modules/mu2000/effects/distortion/lo_fi.h"
#include "modules/mu2000/effects/distortion/talk_mod.h"
#include "modules/mu2000/effects/distortion/v_distortion.h"
#include "modules/mu2000/effects/framework/decode_util.h"

namespace zez2000::native_fx {
namespace {

using ShaperFamily = FxFixture;

// Calls the kernel directly, with no decoder, so each expected value follows from the
// configuration alone. The average is held by the caller and carried from one call to the next.
TEST(VDistortionKernel, SquaresMinusOneToTheTopAndClipsPlain)
{
    // Drive 1 with the two gains of 16: anything beyond 1/256 clips. A -1 squares to 1 - 2^-23.
    clip_shaper_config k{1.0f, 0.0f, 0.0f, 1.0f, 1.0f};
    float dc = 0;
    const float x[2] = {-0.5f, 0.5f};
    float y[2];
    v_distortion_kernel(k, dc, x, y, 2);
    const float top = 1.0f - 0x1p-23f;
    EXPECT_EQ(y[0], top);
    EXPECT_EQ(dc, 0.0f);
    // The running average follows the square at its rate.
    k.dc_rate = 0.5f;
    // One sample is enough: -0.5 clips to -1, its square is top, and the average moves halfway
    // from 0 to 0.5 * top.
    v_distortion_kernel(k, dc, x, y, 1);
    EXPECT_EQ(dc, 0.5f * top);
    // Character 0: square_mix 0 passes the hard clip.
    k = {1.0f, 0.0f, 0x1p-15f, 0.0f, 0.5f};
    dc = 0;
    v_distortion_kernel(k, dc, x, y, 2);
    EXPECT_EQ(y[0], -0.5f);
    // The positive clip stops at top, not 1. Half of that is 0.5 - 2^-24, which falls between two
    // 24-bit steps, so the expected value needs round24; -1 * 0.5 is exact.
    EXPECT_EQ(y[1], round24(0.5f * top));
}

// One block is edited step by step, so each check inherits the earlier settings: character 4 is
// still decoded with drive 1. Only algorithm 10 starts from a fresh block.
TEST_F(ShaperFamily, VDistortionDecoder)
{
    // Character 1: drive 0 gives half the level of drive 1.
    effect_block b = block(15, 1, 9);
    b.params[1] = 1;
    b.params[0] = 0;
    const float level0 = decoded<v_distortion_params>(b).clip_shaper.shaper_level;
    b.params[0] = 1;
    EXPECT_EQ(decoded<v_distortion_params>(b).clip_shaper.shaper_level, 2 * level0);
    // Character 4: the squared signal almost alone, biased.
    b.params[1] = 4;
    const v_distortion_params p = decoded<v_distortion_params>(b);
    EXPECT_EQ(p.clip_shaper.square_mix, 0.999969482421875f);
    EXPECT_EQ(p.clip_shaper.square_bias, 0.1015625f);
    // A system-connected variation reads the curve at 254 whatever p10 says.
    b.is_variation = 1;
    b.settings[9] = 1;
    b.params[9] = 3;
    EXPECT_EQ(v_dry_and_wet(b).wet, decoded<v_distortion_params>(b).wet_level);
    // The dry level comes from the mirrored curve position, 256 - 254 = 2. The signed word there
    // is halved before scaling by 2^-13.
    EXPECT_EQ(v_dry_and_wet(b).dry,
              static_cast<float>(view().s16(flash_map::kDryWetCurve + 256 - 254) >> 1) * 0x1p-13f);
    // Algorithm 10 with delays 6-8 at 0: the delay stage is two plain levels.
    b = block(15, 3, 10);
    b.params[8] = 64;
    const v_distortion_params q = decoded<v_distortion_params>(b);
    // The OR is zero only when all three lengths are zero, so one check covers them.
    EXPECT_EQ(q.delay.feedback_length | q.delay.left_length | q.delay.right_length, 0);
    EXPECT_EQ(q.delay.feedback_gain, 0.0f);
}

TEST_F(ShaperFamily, DistortionRotaryClipperAndTaps)
{
    // Expected clipper constants by algorithm and row. Algorithm 11 changes them between rows 1
    // and 2, so the row matters as well as the algorithm.
    const struct {
        int32_t algorithm, row;
        float edge_curve, edge;
    } cases[] = {{11, 1, 4.9072265625f, 1.6171875f},
                 {11, 2, 11.1884765625f, 1.1796875f},
                 {12, 1, 12.66259765625f, 1.1171875f},
                 {13, 4, 4.9072265625f, 1.6171875f},
                 {14, 1, 12.66259765625f, 1.1171875f}};
    for (const auto &c : cases) {
        const distortion_rotary_params p = decoded<distortion_rotary_params>(block(17, c.row, c.algorithm));
        EXPECT_EQ(p.clip_gains[3], c.edge_curve) << c.algorithm << " row " << c.row;
        EXPECT_EQ(p.clip_gains[6], c.edge) << c.algorithm;
    }
    // Parameter 2 = 0: every tap is a plain delay, neither swept nor scaled.
    const distortion_rotary_params p = decoded<distortion_rotary_params>(block(17, 2, 11));
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(p.tap_depth[k], 0.0f);
        EXPECT_EQ(p.tap_am[k], 0.0f);
    }
    // The square-root-of-two compensation is skipped for a connected variation block.
    effect_block b = block(17, 2, 11);
    b.params[13] = 60;
    // Planting 0.25 in the drive table makes the expected level computable by hand in the
    // connected case.
    kit.put_f32(fx_kit::table::drive_level, 0, 0.25f);
    const float raised = decoded<distortion_rotary_params>(b).clip_level;
    b.is_variation = 1;
    b.settings[9] = 1;
    const float plain = decoded<distortion_rotary_params>(b).clip_level;
    // 0.25 * 8192 = 2048, divided by 21.0327 is about 97.37, and half of that is about 48.69.
    // wrap16 turns it into a 16-bit integer before the 2^-15 scaling, so the expected value must
    // go through the same step.
    EXPECT_EQ(plain, wrap16(double((0.25f * 8192.0f) / 21.032699584960938f * 0.5f)) * 0x1p-15f);
    EXPECT_GT(raised, plain);
}

TEST_F(ShaperFamily, AmpSimulatorTableAndDecoder)
{
    amp_sim2_flow flow;
    // The table runs from -1 through 0 at the middle to 1 at entry 4096, and entry 4097 repeats
    // the end value.
    EXPECT_EQ(flow.sine_table[0], -1.0f);
    EXPECT_EQ(flow.sine_table[2048], 0.0f);
    EXPECT_EQ(flow.sine_table[4096], 1.0f);
    EXPECT_EQ(flow.sine_table[4097], 1.0f);
    effect_result r;
    effect_block b = block(19, 1, 50);
    b.params[0] = 0;
    // The two curve bytes are read high byte first and land in the upper half of the table word,
    // giving 0x12340000.
    kit.image()[flash_map::kAmpSimCurve] = 0x12;
    kit.image()[flash_map::kAmpSimCurve + 1] = 0x34;
    amp_sim2_params p = decoded<amp_sim2_params>(b, &r);
    EXPECT_EQ(p.shaper_level, 1.0f);
    EXPECT_EQ(r.table_values[0], 0x12340000);
    EXPECT_EQ(r.table_written[4096], 1);
    // The decoder writes entries up to 4096 only; the repeated entry 4097 is not part of its
    // output.
    EXPECT_EQ(r.table_written[4097], 0);
    EXPECT_EQ(p.output_gain, 5.66357421875f);
    b.params[0] = 1;
    b.is_variation = 1;
    b.settings[9] = 1;
    p = decoded<amp_sim2_params>(b, &r);
    EXPECT_EQ(p.shaper_level, 2.0f);
    EXPECT_EQ(p.output_gain, 8.0f);
    // The same result object is passed again, so a written flag left over from the earlier decodes
    // would fail here.
    b.algorithm = 0;
    decoded<amp_sim2_params>(b, &r);
    EXPECT_EQ(r.table_written[0], 0);
}

TEST_F(ShaperFamily, TalkModLevelsAndTheLastFormantFilter)
{
    effect_block b = block(10, 1, 46);
    b.params[2] = 0;
    b.params[3] = 127;
    // Index 35 * 10 + 1 = 351 matches the first two arguments of block(10, 1, 46). The planted 64
    // decodes to an output level of 2.0 on both sides.
    kit.put_u8(fx_kit::table::insertion_level, 35 * 10 + 1, 64);
    talk_mod_params p = decoded<talk_mod_params>(b);
    EXPECT_EQ(p.input_level, 0.0f);
    EXPECT_EQ(p.out_level_l, 2.0f);
    EXPECT_EQ(p.out_level_r, 2.0f);

    // Formant filters as plain gains: the output is the chain through all four, the delay
    // between filters 1 and 2 one sample.
    p = {};
    // With an impulse of 0.5, the voice mix of 0.5 and the last gain of 0.5 leave 0.125; the other
    // three filters pass the signal unchanged.
    p.voice_mix[0] = 0.5f;
    for (int k = 0; k < 4; ++k)
        p.formant_gain[k] = 1.0f;
    p.formant_gain[3] = 0.5f;
    p.out_level_l = p.out_level_r = 1.0f;
    talk_mod e;
    e.flow().apply(p);
    stereo out = run(e, impulse(8), std::vector<float>(8));
    EXPECT_EQ(first_nonzero(out.l), 1);
    EXPECT_EQ(out.l[1], 0.125f);
    // Closing the last filter must silence the output completely, which shows that no signal
    // passes around it. first_nonzero gives -1 when every sample is zero.
    p.formant_gain[3] = 0;
    // The reset clears what the first run left in the filters and the delay, so the silence below
    // depends on the new gain alone.
    e.reset();
    e.flow().apply(p);
    out = run(e, impulse(8), std::vector<float>(8));
    EXPECT_EQ(first_nonzero(out.l), -1);
}

TEST_F(ShaperFamily, LoFiDecoderAndMono)
{
    // The pairs 47/48 and 63/64 sit on both sides of a change in slope. The step grows by 47 from
    // 0 to 47 but by 30 from 48 to 63, and 127 jumps to full scale.
    const struct {
        uint16_t p2;
        int32_t step;
    } slew[] = {{0, 15}, {47, 62}, {48, 64}, {63, 94}, {64, 98}, {96, 302}, {126, 1022}, {127, 32767}};
    for (const auto &c : slew) {
        effect_block b = block(11, 1, 17);
        b.params[1] = c.p2;
        EXPECT_EQ(decoded<lo_fi_params>(b).slew_limit, c.step * 0x1p-15f) << c.p2;
    }
    effect_block b = block(11, 1, 17);
    b.params[6] = 0;
    b.params[14] = 1; // stereo
    lo_fi_params p = decoded<lo_fi_params>(b);
    EXPECT_EQ(p.input_weight_l, 32767 * 0x1p-15f);
    EXPECT_EQ(p.post_gains[2], 1.0f);
    EXPECT_EQ(p.wet_l_to_r, 0.0f);
    b.params[6] = 3;
    b.params[14] = 0; // mono: the left chain reaches both outputs
    p = decoded<lo_fi_params>(b);
    // Parameter 7 at 3 shifts the input weight down three bits, 32767 to 4095, and the post gain
    // of 8 restores it. Mono halves the weight once more, to 2047.
    EXPECT_EQ(p.input_weight_l, (4095 >> 1) * 0x1p-15f);
    EXPECT_EQ(p.post_gains[2], 8.0f);
    EXPECT_EQ(p.wet_r, 0.0f);
    EXPECT_EQ(p.wet_l_to_r, p.wet_l);
    b.params[6] = 40;
    EXPECT_EQ(decoded<lo_fi_params>(b).right_input_gain, 0.0f);
}

// Everything but the hold is set to pass the signal at plain gains, so a repeated output sample
// can only come from a held value.
TEST_F(ShaperFamily, LoFiHoldsAtTheThreshold)
{
    // A threshold at the step takes a new value every sample; twice the step every second.
    lo_fi_params p{};
    p.input_weight_l = 0.5f;
    p.emphasis[0][0] = p.anti_alias[0][0] = 1.0f;
    // The largest limit keeps the slew limiter out of the way: the weighted ramp rises by just
    // 0.0625 per sample.
    p.slew_limit = 1.0f - 0x1p-15f;
    p.slew_feedback = -1.0f; // the limiter output follows the held value
    p.post_gains[0] = p.post_gains[1] = p.post_gains[2] = 1.0f;
    p.tone_1[0][0] = p.tone_2[0][0] = p.tone_3[0][0] = p.deemphasis[0][0] = 1.0f;
    p.final_gain = 1.0f;
    p.wet_l = 1.0f;
    p.hold_step = 0.25f;
    // A rising ramp gives every input sample a different value, which makes a repeat visible.
    std::vector<float> x(8);
    for (int i = 0; i < 8; ++i)
        x[i] = 0.125f * (i + 1);
    for (float threshold : {0.25f, 0.5f}) {
        p.hold_threshold = threshold;
        // A new effect for each threshold starts the hold counter and the filters from their
        // initial state.
        lo_fi e;
        e.flow().apply(p);
        const stereo out = run(e, x, std::vector<float>(8));
        if (threshold == 0.25f) {
            // The output lags the input by one sample, so index 0 has no earlier input to compare
            // with and the loop starts at 1.
            for (int i = 1; i < 8; ++i)
                EXPECT_EQ(out.l[i], round24(0.5f * x[i - 1])) << i;
        } else {
            // At 0.5 the 0.25 step needs two samples to reach the threshold, so equal pairs start
            // at even indices and the value changes between 3 and 4.
            EXPECT_EQ(out.l[2], out.l[3]);
            EXPECT_EQ(out.l[4], out.l[5]);
            EXPECT_NE(out.l[3], out.l[4]);
        }
    }
}

} // namespace
} // namespace zez2000::native_fx
