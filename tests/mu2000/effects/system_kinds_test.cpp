// The four system chorus kinds.
#include "tests/mu2000/effects/fx_fixture.h"

#include "modules/mu2000/effects/framework/decode_util.h"
#include "modules/mu2000/effects/system/system_chorus.h"
#include "modules/mu2000/effects/system/system_chorus3.h"
#include "modules/mu2000/effects/system/system_detune.h"
#include "modules/mu2000/effects/system/system_phaser.h"

namespace zez2000::native_fx {
namespace {

using SystemChorus = FxFixture;

// A chorus record whose equaliser and gains pass the signal: in_gain 1, shelves b0 1,
// send 0.5 + 0.5, tap 1 into the left output at 1, tap 4 into the right at 1.
struct chorus_record {
    uint16_t w[56] = {};
    chorus_record()
    {
        w[1] = w[9] = 0x4000;
        w[4] = w[12] = 0x4000;
        w[7] = w[15] = 0x2000;
        w[19] = w[20] = 0x4000;
        w[33] = 0x2000;
        w[37] = 0x2000;
        w[48] = 0x1000; // tap addresses count from here
    }
    chorus_record &delays(int d1, int d2, int d3, int d4)
    {
        w[40] = static_cast<uint16_t>(w[48] + d1);
        w[43] = static_cast<uint16_t>(w[48] + d2);
        w[46] = static_cast<uint16_t>(w[48] + d3);
        w[49] = static_cast<uint16_t>(w[48] + d4);
        return *this;
    }
};

TEST_F(SystemChorus, BlockAndWriteOrder)
{
    const struct {
        int d1, d4;
        uint16_t depth1, feedback;
        int32_t block;
        uint8_t write_first;
    } cases[] = {
        {10, 20, 0, 0, 32, 1},      // short taps without feedback: written first
        {10, 20, 0, 0x1000, 10, 0}, // feedback: read first, chunks of the shortest tap
        {40, 50, 0, 0, 32, 0},      // no tap inside a chunk
        {16000, 20, 360, 0, 20, 0}, // reach past 16,352: read first
        {16000, 20, 500, 0, 1, 0},  // reach around the memory: one sample per chunk
    };
    for (const auto &c : cases) {
        chorus_record rec;
        rec.delays(c.d1, 0, 0, c.d4);
        rec.w[0] = c.depth1;
        rec.w[21] = c.feedback;
        kit.chorus_record(0, 0, rec.w);
        system_chorus_flow flow;
        system_effect_result r{};
        flow.configure_system(system_block(0, 0), r);
        EXPECT_EQ(flow.block, c.block) << c.d1 << " " << c.feedback;
        EXPECT_EQ(flow.write_first, c.write_first) << c.d1 << " " << c.feedback;
        EXPECT_EQ(flow.tap_on[1], 0);
    }
}

TEST_F(SystemChorus, ZeroControlReadsTheBaseDelayAndRowsNineToElevenPlaceFarTaps)
{
    chorus_record rec;
    rec.delays(10, 0, 0, 3);
    rec.w[0] = 100; // depth of tap 1
    kit.chorus_record(0, 0, rec.w);
    system_chorus_flow flow;
    system_effect_result r{};
    flow.configure_system(system_block(0, 0), r);
    const stereo out = run(flow, impulse(64), impulse(64), 32, 0.0f);
    EXPECT_EQ(first_nonzero(out.l), 10);
    EXPECT_EQ(out.l[10], 0.5f);
    EXPECT_EQ(first_nonzero(out.r), 3 + 1); // tap 4 one sample late

    // Rows 9-11: taps 2 and 3 sit at 32,767 and 16,384 and stay off without mix weights.
    system_effect_block b = system_block(0, 10);
    b.chorus_params[2] = 64; // no feedback
    flow.configure_system(b, r);
    EXPECT_EQ(flow.delay[1], 32767);
    EXPECT_EQ(flow.delay[2], 16384);
    EXPECT_EQ(flow.tap_on[1] | flow.tap_on[2], 0);
    EXPECT_EQ(flow.stereo, 1);
    EXPECT_EQ(flow.block, 32);
}

TEST_F(SystemChorus, EachRowTakesItsPatch)
{
    // With a zero record, the patch shows in the delays: chorus and celeste D + 1, D + 65 (the
    // celeste adds a tap 2 weight), flanger tap 2 at 32,767, symphonic tap 4 at D + 129; the
    // rows without a patch keep the record's zero delays.
    const char expected[] = "-CCCCEEEEFFFS-CCCCCFEEFFS--";
    for (int row = 0; row < 27; ++row) {
        system_effect_block b = system_block(0, row);
        for (uint16_t &p : b.chorus_params)
            p = 64;
        system_chorus_flow flow;
        system_effect_result r{};
        flow.configure_system(b, r);
        char patch = '-';
        if (flow.delay[1] == 32767)
            patch = 'F';
        else if (flow.delay[3] == flow.delay[0] + 128)
            patch = 'S';
        else if (flow.delay[1] == flow.delay[0] + 64)
            patch = flow.mix_l[1] != 0 ? 'E' : 'C';
        EXPECT_EQ(patch, expected[row]) << "row " << row;
    }
}

using SystemPhaser = FxFixture;

TEST_F(SystemPhaser, StandingAllPassesDelayByOneSampleEach)
{
    // Row 1 with p2 = p3 = 0 and a zero coefficient offset: every all-pass coefficient is 0,
    // so stage k outputs the chain input k samples late; p4 = 64 gives no feedback.
    uint16_t w[56] = {};
    w[0] = w[1] = 0x2000; // mono sum 0.5 + 0.5
    w[19] = 0x4000;       // chain input 1
    kit.chorus_record(1, 0, w);
    const struct {
        uint16_t p11, p12;
        int left, right; // first sample each output answers an impulse
    } cases[] = {{4, 0, 5, 5}, {4, 1, 4, 5}, {5, 1, 5, 6}, {6, 1, 6, 7}, {6, 0, 7, 7}};
    for (const auto &c : cases) {
        system_effect_block b = system_block(1, 1);
        b.chorus_params[3] = 64;
        b.chorus_params[5] = b.chorus_params[7] = 30;
        b.chorus_params[6] = b.chorus_params[8] = 64;
        b.chorus_params[10] = c.p11;
        b.chorus_params[11] = c.p12;
        system_phaser e;
        system_effect_result r{};
        e.configure_system(b, r);
        const stereo out = run(e, impulse(32), impulse(32));
        EXPECT_EQ(first_nonzero(out.l), c.left) << c.p11 << " " << c.p12;
        EXPECT_EQ(first_nonzero(out.r), c.right) << c.p11 << " " << c.p12;
        if (c.p12 == 0)
            EXPECT_EQ(out.l, out.r);
        else
            EXPECT_LT(out.r[c.right] * out.l[c.left], 0.0f); // tap B inverted on the right
    }
}

using SystemDetune = FxFixture;

TEST_F(SystemDetune, CentredPitchReadsFixedDelaysOneSampleLate)
{
    uint16_t w[56] = {};
    w[12] = w[17] = 0x4000; // input gains 1
    kit.chorus_record(2, 0, w);
    system_effect_block b = system_block(2, 1);
    b.chorus_params[0] = 64; // no detune: zero sweep depth
    b.chorus_params[1] = 10; // left delay from the delay curve
    b.chorus_params[2] = 20;
    system_detune e;
    system_effect_result r{};
    e.configure_system(b, r);
    const detune_voice &l = e.flow().voice[0];
    EXPECT_EQ(l.depth_a, 0.0f);
    EXPECT_EQ(l.delay_a, static_cast<int32_t>(delay_samples(view(), 10) + 1));
    for (int call : {32, 7}) {
        e.reset();
        const stereo out = run(e, impulse(400), impulse(400), call, 0.3f);
        EXPECT_EQ(first_nonzero(out.l), l.delay_a + 1) << call;
        EXPECT_EQ(first_nonzero(out.r), e.flow().voice[1].delay_a + 1) << call;
    }
}

using SystemChorus3 = FxFixture;

TEST_F(SystemChorus3, DepthZeroTapsAndMemoryChoice)
{
    uint16_t w[56] = {};
    w[1] = w[9] = 0x4000;
    w[4] = w[12] = 0x4000;
    w[7] = w[15] = 0x2000;
    w[22] = w[23] = 0x4000;
    w[31] = 0x2000; // tap 1 into the left output: 0.25 x 4
    w[51] = 0x100;
    w[48] = 0x8000;
    w[40] = static_cast<uint16_t>(w[51] + 7); // tap 1 at 7 in memory 1
    w[43] = static_cast<uint16_t>(w[48] + 3); // tap 2 nearer memory 2's base: the flag is ignored
    kit.chorus_record(3, 0, w);
    system_chorus3 e;
    system_effect_result r{};
    e.configure_system(system_block(3, 0), r);
    EXPECT_EQ(e.flow().use_memory_2[1], 0);
    const stereo out = run(e, impulse(32), impulse(32), 32, 0.9f);
    EXPECT_EQ(first_nonzero(out.l), 7);
    EXPECT_EQ(out.l[7], 0.5f);

    // Row 1: p15 = 1 moves taps 3 and 4 to memory 2; feedback limits the chunk to the
    // shortest delay.
    for (uint16_t p15 : {0, 1}) {
        system_effect_block b = system_block(3, 1);
        b.chorus_params[2] = 70; // feedback
        b.chorus_params[3] = 1;  // short delays
        b.chorus_params[14] = p15;
        e.configure_system(b, r);
        const system_chorus3_flow &f = e.flow();
        EXPECT_EQ(f.use_memory_2[2], p15) << p15;
        EXPECT_EQ(f.use_memory_2[3], p15) << p15;
        EXPECT_EQ(f.feedback_on[0], 1);
        EXPECT_EQ(f.block, std::min<int32_t>(32, *std::min_element(f.delay, f.delay + 4))) << p15;
    }
}

} // namespace
} // namespace zez2000::native_fx
