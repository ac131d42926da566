// Auto wah, wah distortion delay, distortion delay and stereo distortion.
#include "tests/mu2000/effects/fx_fixture.h"

#include "modules/mu2000/effects/distortion/auto_wah.h"
#include "modules/mu2000/effects/distortion/distortion_decode.h"
#include "modules/mu2000/effects/distortion/distortion_delay.h"
#include "modules/mu2000/effects/distortion/stereo_distortion.h"
#include "modules/mu2000/effects/distortion/wah_distortion_delay.h"

namespace zez2000::native_fx {
namespace {

using DistortionFamily = FxFixture;

TEST_F(DistortionFamily, AutoWahDecoder)
{
    const struct {
        uint16_t p4;
        float damping;
    } resonance[] = {{0, -1.0f}, {10, -1.0f}, {11, -29789 * 0x1p-15f}, {127, -2580 * 0x1p-15f}};
    for (const auto &c : resonance) {
        effect_block b = block(4, 1, 47);
        b.params[3] = c.p4;
        EXPECT_EQ(decoded<auto_wah_params>(b).damping[0], c.damping) << c.p4;
    }
    // The clipper's shape: rows 4 and 10 of algorithm 47 take the steeper edge.
    for (int32_t row : {4, 3}) {
        effect_block b = block(4, row, 47);
        b.params[10] = 64;
        const auto_wah_params p = decoded<auto_wah_params>(b);
        EXPECT_EQ(p.stage_gains[2], row == 4 ? 11.1884765625f : 14.34228515625f) << row;
        EXPECT_EQ(p.stage_gains[5], row == 4 ? 1.1796875f : 1.0546875f) << row;
    }
    // No drive: the wah goes out at twice its level.
    effect_block b = block(4, 3, 47);
    b.params[10] = 0;
    const auto_wah_params p = decoded<auto_wah_params>(b);
    EXPECT_EQ(p.out_wah_l, 2.0f);
    EXPECT_EQ(p.out_drive_r, 0.0f);
}

TEST_F(DistortionFamily, AutoWahKernelAndLag)
{
    const float g[7] = {1, 1, 1, 1, 1, 1, 1}, t[5] = {1, 0, 0, 0, 0};
    const float x[3] = {0.3f, -0.7f, 0.5f + 0x1p-26f};
    float y[3];
    auto_wah_kernel(g, t, x, y, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(y[i], round24(x[i]));
    // An impulse on the left input reaches the left output one sample later.
    auto_wah_params p{};
    p.in_gain[0] = p.in_gain[1] = 1.0f;
    p.pre1_b0[0] = p.pre2_b0[0] = p.pre1_b0[1] = p.pre2_b0[1] = 1.0f;
    p.wah_dry[0] = p.wah_dry[1] = 1.0f;
    p.out_wah_l = p.out_wah_r = 1.0f;
    auto_wah e;
    e.flow().apply(p);
    const stereo out = run(e, impulse(8), std::vector<float>(8));
    EXPECT_EQ(first_nonzero(out.l), 1);
    EXPECT_EQ(out.l[1], 0.5f);
    EXPECT_EQ(first_nonzero(out.r), -1);
}

TEST(StereoDelayKernel, LengthsAndRingWords)
{
    auto s = std::make_unique<stereo_delay_state>();
    stereo_delay_record r{};
    r.direct_l = r.direct_r = 0.5f;
    float in_l[4] = {0.5f, 0.25f, 0, 0}, in_r[4] = {0.125f, 0, 0, 0}, out_l[4], out_r[4];
    // No length: the inputs scaled only, the ring untouched.
    wah_distortion_delay_kernel(*s, r, in_l, in_r, out_l, out_r, 4);
    EXPECT_EQ(out_l[0], 0.25f);
    EXPECT_EQ(out_r[0], 0.0625f);
    EXPECT_EQ(s->write, 4u);
    EXPECT_EQ(s->ring[0], 0.0f);
    // Lengths of 1 (and a feedback length clamped up from 0): each output repeats the word
    // written for the previous sample; the ring keeps 12 significant bits.
    r = {};
    r.feedback_length = 0;
    r.left_length = r.right_length = 1;
    r.send_l = 1.0f;
    r.tap_level_l = r.tap_level_r = 1.0f;
    r.tap_scale_l = r.tap_scale_r = 1.0f;
    s->clear();
    const float words[4] = {0.5f, 0.5f + 0x1p-23f, -(0.5f + 0x1p-23f), 0.25f};
    wah_distortion_delay_kernel(*s, r, words, in_r, out_l, out_r, 4);
    EXPECT_EQ(out_l[0], 0.0f);
    EXPECT_EQ(out_l[1], 0.5f);
    EXPECT_EQ(out_l[2], 0.5f);
    EXPECT_EQ(out_l[3], -(0.5f + 0x1p-12f));
}

TEST_F(DistortionFamily, WahDistortionDelayDecoder)
{
    effect_block b = block(13, 1, 49);
    b.params[3] = 0;   // no drive: the wah signals into the delay at 2.0
    b.params[12] = 5;  // resonance below 11
    b.params[13] = 10; // release entry 0
    kit.image()[flash_map::kRelease] = 0x12;
    kit.image()[flash_map::kRelease + 30] = 0x34;
    wah_distortion_delay_params p = decoded<wah_distortion_delay_params>(b);
    EXPECT_EQ(p.delay_in_l[0], 2.0f);
    EXPECT_EQ(p.delay_in_r[1], 0.0f);
    EXPECT_EQ(p.damping, -1.0f);
    EXPECT_EQ(p.hold_decay, 0x1200 * 0x1p-15f);
    b.params[13] = 100; // entry 15
    p = decoded<wah_distortion_delay_params>(b);
    EXPECT_EQ(p.hold_decay, 0x3400 * 0x1p-15f);
    EXPECT_EQ(p.delay.left_length, 0);
    b.params[0] = 100;
    p = decoded<wah_distortion_delay_params>(b);
    EXPECT_EQ(p.delay.feedback_length, static_cast<int32_t>((18063 * 100) >> 12));
}

TEST_F(DistortionFamily, DistortionDelayVoicing)
{
    // Rows 2 and 12 of algorithm 1 (and 4, 10 of algorithm 2) take voicing A's edge 104.
    const struct {
        int32_t algorithm, row;
        float edge;
    } cases[] = {{1, 2, 1.1796875f}, {1, 12, 1.1796875f}, {1, 1, 1.0546875f}, {2, 4, 1.1796875f}, {2, 3, 1.0546875f}};
    for (const auto &c : cases) {
        const distortion_delay_params p = decoded<distortion_delay_params>(block(14, c.row, c.algorithm));
        for (int k = 4; k < 8; ++k)
            EXPECT_EQ(p.clip_gains[k], c.edge) << c.algorithm << " row " << c.row;
    }
    effect_block b = block(14, 3, 2);
    b.params[0] = b.params[1] = 50;
    b.params[2] = 0;
    const distortion_delay_params p = decoded<distortion_delay_params>(b);
    EXPECT_EQ(p.delay.feedback_length, 0); // the kernel runs it at one sample per chunk
    EXPECT_GT(p.delay.left_length, 0);
}

TEST_F(DistortionFamily, StereoDistortionChannelsAndInPlace)
{
    effect_block b = block(16, 3, 45);
    b.params[0] = 60;
    b.params[1] = 2;
    b.params[9] = 90;
    stereo_distortion e1, e2;
    configure(e1, b);
    configure(e2, b);
    // p2 = 2: a flat first section and q10 13 for the first equaliser.
    EXPECT_EQ(e1.flow().params.pre1_b0[1], 1.0f);
    EXPECT_EQ(e1.flow().params.pre1_b1[1], 0.0f);
    float eq[5];
    set_section(eq, view(), 4, 1, b.params[2], 64, 13);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(e1.flow().params.post_eq_a[2 * k], eq[k]) << k;
    std::vector<float> l(32), r(32);
    for (int i = 0; i < 32; ++i) {
        l[i] = round24(std::sin(i * 0.4) * 0.6);
        r[i] = round24(std::cos(i * 0.9) * 0.6);
    }
    const stereo separate = run(e1, l, r);
    std::vector<float> il = l, ir = r;
    const float *c[6] = {};
    e2.process(il.data(), ir.data(), c, nullptr, il.data(), ir.data(), 32);
    EXPECT_EQ(il, separate.l);
    EXPECT_EQ(ir, separate.r);
    // The left output depends on the left input only.
    stereo_distortion e3;
    configure(e3, b);
    const stereo other = run(e3, l, std::vector<float>(32, 0.25f));
    EXPECT_EQ(other.l, separate.l);
    EXPECT_NE(other.r, separate.r);
}

} // namespace
} // namespace zez2000::native_fx
