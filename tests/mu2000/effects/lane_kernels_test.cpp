// Kernels whose loops run four samples in lanes against the same loops a sample at a time, to
// the bit, over loud and swept signals.
#include <algorithm>
#include <cmath>
#include <random>

#include "modules/mu2000/effects/modulation/modulated_delay.h"
#include "modules/mu2000/effects/system/system_chorus.h"
#include "tests/mu2000/effects/fx_fixture.h"

namespace zez2000::native_fx {
namespace {

// Short taps (some on the second memory, some swept by the raw, the shaped or both signals),
// feedback, a live equaliser and mixes.
modulated_delay_params random_delay(std::mt19937 &rng)
{
    auto u = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    modulated_delay_params p{};
    for (int c = 0; c < 2; ++c) {
        p.eq_gain[c] = u(0.5f, 1.0f);
        p.eq_a_b0[c] = u(0.3f, 1.0f), p.eq_a_b1[c] = u(-0.5f, 0.5f), p.eq_a_f[c] = u(-0.5f, 0.5f);
        p.eq_b_b0[c] = u(0.3f, 1.0f), p.eq_b_b1[c] = u(-0.3f, 0.3f), p.eq_b_b2[c] = u(-0.3f, 0.3f);
        p.eq_b_c1[c] = u(-0.5f, 0.5f), p.eq_b_c2[c] = u(-0.3f, 0.3f);
        p.eq_c_b0[c] = u(0.3f, 1.0f), p.eq_c_b1[c] = u(-0.5f, 0.5f), p.eq_c_f[c] = u(-0.5f, 0.5f);
        p.damp_current[c] = u(-0.6f, 0.6f), p.damp_previous[c] = u(-0.4f, 0.4f);
    }
    for (int t = 0; t < 4; ++t) {
        p.tap_delay[t] = rng() % 5 == 0 ? 0 : int32_t(1 + rng() % 300);
        p.tap_second[t] = int32_t(rng() % 2);
        p.depth_raw[t] = rng() % 3 == 0 ? 0.0f : u(-40.0f, 40.0f);
        p.depth_shaped[t] = rng() % 3 == 0 ? 0.0f : u(-40.0f, 40.0f);
    }
    for (int k = 0; k < 3; ++k) {
        const bool identity = rng() % 3 == 0;
        p.shaper_offset[k] = identity ? -1.0f : u(-1.0f, 0.0f);
        p.shaper_scale[k] = identity ? 1.0f : u(0.5f, 1.5f);
        p.shaper_linear[k] = identity ? 0.5f : u(0.0f, 1.0f);
        p.shaper_cubic[k] = identity ? 0.0f : u(-0.5f, 0.5f);
        p.shaper_base[k] = identity ? 0.5f : u(0.0f, 1.0f);
        p.mix_l[k] = u(-1.0f, 1.0f), p.mix_r[k] = u(-1.0f, 1.0f);
    }
    p.mem1_in_l = u(-0.7f, 0.7f), p.mem1_in_r = u(-0.7f, 0.7f), p.mem2_in_r = u(-0.7f, 0.7f);
    p.mem1_fb0 = u(-0.7f, 0.7f), p.mem1_fb3 = u(-0.7f, 0.7f), p.mem2_fb0 = u(-0.7f, 0.7f), p.mem2_fb3 = u(-0.7f, 0.7f);
    p.dry_l = u(-1.0f, 1.0f), p.dry_r = u(-1.0f, 1.0f), p.wet_l = u(-1.0f, 1.0f), p.wet_r = u(-1.0f, 1.0f);
    return p;
}

TEST(ModulatedDelayLanes, LanesMatchOneSampleAtATime)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> sample(-1.5f, 1.5f), control(0.0f, 0.999f);
    int chunked_by_one = 0, scaled = 0;
    for (int config = 0; config < 16; ++config) {
        modulated_delay_params p = random_delay(rng);
        if (config % 2) // equaliser coefficients on the 24-bit grid: its lanes on the scaled grid
            for (float *c : {p.eq_a_b0, p.eq_a_b1, p.eq_a_f, p.eq_b_b0, p.eq_b_b1, p.eq_b_b2, p.eq_b_c1, p.eq_b_c2,
                             p.eq_c_b0, p.eq_c_b1, p.eq_c_f})
                c[0] = round24(c[0]), c[1] = round24(c[1]);
        else if (config % 4 == 2) // one finer than the scaled grid: its lanes on the unit grid
            p.eq_b_c2[1] = 0x1.000002p-8f; // 2^-8 + 2^-31
        if (config % 4 == 0) // fed back at one sample: one-sample chunks
            p.tap_delay[config % 8 ? 3 : 0] = 1;
        if (config % 8 == 4) // both fed back at one sample, unswept, one on each memory
            for (int t : {0, 3}) {
                p.tap_delay[t] = 1;
                p.depth_raw[t] = p.depth_shaped[t] = 0.0f;
                p.tap_second[t] = t == 3 ? 1 : 0;
            }
        modulated_delay lanes, single;
        lanes.flow().apply(p);
        single.flow().apply(p);
        single.flow().one_sample = true;
        chunked_by_one += lanes.flow().block == 1;
        scaled += lanes.flow().equalisers_scaled();
        for (int b = 0; b < 300; ++b) {
            const int32_t n = 1 + int32_t(rng() % 32);
            float in_l[32], in_r[32], c[6][32], a[2][32], z[2][32];
            for (int32_t i = 0; i < n; ++i) {
                in_l[i] = b < 250 ? sample(rng) : 0.0f;
                in_r[i] = b < 250 ? round24(sample(rng)) : 0.0f;
                for (auto &row : c)
                    row[i] = control(rng);
            }
            const float *const controls[6] = {c[0], c[1], c[2], c[3], c[4], c[5]};
            lanes.process(in_l, in_r, controls, nullptr, a[0], a[1], n);
            single.process(in_l, in_r, controls, nullptr, z[0], z[1], n);
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ(std::memcmp(a[ch], z[ch], sizeof(float) * size_t(n)), 0)
                    << "config " << config << " block " << b;
        }
    }
    EXPECT_GE(chunked_by_one, 4);
    EXPECT_GE(scaled, 8);
    EXPECT_LE(scaled, 12);
}

// Fed-back taps with zero damping (either sign) read after the writes against all fed-back
// taps read before them a sample at a time: taps at one sample (swept or not, on either
// memory), swept toward the writes or reaching a whole ring back (these stay read first),
// then the damping switched on and off again mid-run.
TEST(ModulatedDelayLanes, UndampedFeedbackReadAfterTheWritesMatchesReadFirst)
{
    std::mt19937 rng(37);
    std::uniform_real_distribution<float> sample(-1.5f, 1.5f), control(0.0f, 0.999f);
    struct fed_tap {
        int32_t delay, second;
        float raw, shaped;
        bool after; // read after the writes
    };
    const fed_tap cases[] = {
        {1, 0, 0.0f, 0.0f, true},       {1, 1, 0.0f, 0.0f, true},       {1, 0, 6.5f, 3.0f, true},
        {1, 1, 0.0f, 20.0f, true},      {3, 0, 0.0f, -1.5f, true},      {2, 1, -2.0f, 0.0f, false},
        {40, 0, 30.0f, 0.0f, true},     {65535, 1, 0.0f, 0.0f, true},   {65536, 1, 0.0f, 0.0f, false},
        {65534, 1, 0.5f, 0.0f, false},  {131071, 0, 0.0f, 0.0f, true},  {131070, 0, 0.0f, 0.7f, false},
    };
    int after = 0, whole_blocks = 0;
    for (int config = 0; config < 24; ++config) {
        const fed_tap &c0 = cases[config % 12];
        const fed_tap &c3 = cases[(config * 5 + 3) % 12];
        modulated_delay_params p = random_delay(rng);
        const fed_tap *fed[2] = {&c0, &c3};
        for (int e = 0; e < 2; ++e) {
            const int t = e ? 3 : 0;
            p.tap_delay[t] = fed[e]->delay;
            p.tap_second[t] = fed[e]->second;
            p.depth_raw[t] = fed[e]->raw;
            p.depth_shaped[t] = fed[e]->shaped;
            if (config < 12 || e == 0) { // config 12 on: entry 1 damped
                p.damp_current[e] = config % 3 ? 0.0f : -0.0f;
                p.damp_previous[e] = config % 2 ? -0.0f : 0.0f;
            }
        }
        if (config % 4 == 1) // the fed-back taps cross-wired as algorithms 24 and 26 do
            p.mem1_fb0 = p.mem2_fb3 = 0.0f;
        for (int t : {1, 2}) // the other taps clear of the writes: whole chunks where the fed-back ones allow
            p.depth_raw[t] = std::fabs(p.depth_raw[t]), p.depth_shaped[t] = std::fabs(p.depth_shaped[t]);
        modulated_delay lanes, single;
        single.flow().one_sample = true;
        single.flow().fed_back_first = true;
        lanes.flow().apply(p);
        single.flow().apply(p);
        EXPECT_EQ(lanes.flow().read_first[0], !c0.after) << "config " << config;
        if (config < 12) {
            EXPECT_EQ(lanes.flow().read_first[1], !c3.after) << "config " << config;
        }
        EXPECT_EQ(single.flow().read_first[0], 1) << "config " << config;
        after += c0.after;
        whole_blocks += lanes.flow().block > single.flow().block;
        // Long enough for the taps a whole ring back to read the run's own words.
        const int blocks = 300 + std::max(c0.delay, c3.delay) / 15;
        modulated_delay_params damped = p;
        damped.damp_current[0] = 0.5f;
        damped.damp_previous[0] = -0.25f;
        for (int b = 0; b < blocks; ++b) {
            if (b == blocks / 2 || b == blocks * 3 / 4)
                for (modulated_delay *m : {&lanes, &single})
                    m->flow().apply(b == blocks / 2 ? damped : p);
            const int32_t n = 1 + int32_t(rng() % 32);
            float in_l[32], in_r[32], c[6][32], a[2][32], z[2][32];
            for (int32_t i = 0; i < n; ++i) {
                in_l[i] = b < blocks - 20 ? sample(rng) : 0.0f;
                in_r[i] = b < blocks - 20 ? round24(sample(rng)) : 0.0f;
                for (auto &row : c)
                    row[i] = control(rng);
            }
            const float *const controls[6] = {c[0], c[1], c[2], c[3], c[4], c[5]};
            lanes.process(in_l, in_r, controls, nullptr, a[0], a[1], n);
            single.process(in_l, in_r, controls, nullptr, z[0], z[1], n);
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ(std::memcmp(a[ch], z[ch], sizeof(float) * size_t(n)), 0)
                    << "config " << config << " block " << b;
        }
    }
    EXPECT_GE(after, 12);
    EXPECT_GE(whole_blocks, 6);
}

// A flow's control buffers with the signals it does not read in full left unset (NaN) but for
// their last values.
void leave_unread(const effect_flow &flow, float (*c)[32], int32_t n)
{
    for (int k = 0; k < 6; ++k)
        if (!(flow.full_controls() >> k & 1))
            std::fill_n(c[k], n - 1, std::nanf(""));
}

// Fed the control signals it names in full and the others' last values, the modulated delay
// gives what it gives fed them all: taps swept and unswept, then other records.
TEST(ModulatedDelayLanes, ReadsInFullOnlyTheControlsItNames)
{
    std::mt19937 rng(29);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f), control(0.0f, 0.999f);
    for (int config = 0; config < 12; ++config) {
        modulated_delay_params p = random_delay(rng);
        for (int t = 0; t < 4; ++t)
            if (config % 3 == 0 || (t + config) % 2)
                p.depth_raw[t] = p.depth_shaped[t] = 0.0f;
        modulated_delay partial, full;
        partial.flow().apply(p);
        full.flow().apply(p);
        full.flow().all_controls = true;
        if (config % 3 == 0) {
            EXPECT_EQ(partial.full_controls(), 0) << "config " << config;
        }
        for (int b = 0; b < 200; ++b) {
            if (b == 100) { // the taps swept now: the last values kept must be the ones a full read keeps
                const modulated_delay_params q = random_delay(rng);
                partial.flow().apply(q);
                full.flow().apply(q);
            }
            const int32_t n = 1 + int32_t(rng() % 32);
            float in_l[32], in_r[32], c[6][32], d[6][32], a[2][32], z[2][32];
            for (int32_t i = 0; i < n; ++i) {
                in_l[i] = b % 50 < 40 ? sample(rng) : 0.0f;
                in_r[i] = b % 50 < 40 ? round24(sample(rng)) : 0.0f;
                for (auto &row : c)
                    row[i] = control(rng);
            }
            std::memcpy(d, c, sizeof c);
            leave_unread(partial, d, n);
            const float *const all[6] = {c[0], c[1], c[2], c[3], c[4], c[5]};
            const float *const some[6] = {d[0], d[1], d[2], d[3], d[4], d[5]};
            partial.process(in_l, in_r, some, nullptr, a[0], a[1], n);
            full.process(in_l, in_r, all, nullptr, z[0], z[1], n);
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ(std::memcmp(a[ch], z[ch], sizeof(float) * size_t(n)), 0)
                    << "config " << config << " block " << b;
        }
    }
}

using ChorusLanes = FxFixture;

// The equalisers, taps, memory writes and mix in lanes against a sample (or a section) at a
// time: seeded records (one or two memories, feedback or none) with random equaliser
// coefficients (on the scaled grid, then one finer than it and one too large), loud input
// then silence, random call sizes.
TEST_F(ChorusLanes, LanesMatchOneSampleAtATime)
{
    std::mt19937 rng(23);
    auto u = [&](float lo, float hi) { return round24(std::uniform_real_distribution<float>(lo, hi)(rng)); };
    for (int config = 0; config < 10; ++config) {
        uint16_t words[56];
        for (uint16_t &w : words)
            w = uint16_t(rng() & 0x3FFF);
        kit.chorus_record(0, 0, words);
        kit.chorus_row(0, 0, 0);
        system_chorus_flow lanes, single;
        system_effect_result r{};
        lanes.configure_system(system_block(0, 0), r);
        single.configure_system(system_block(0, 0), r);
        for (system_chorus_flow *f : {&lanes, &single})
            f->reset();
        for (int c = 0; c < 2; ++c) {
            const float v[7] = {u(0.5f, 1.2f),   u(-0.5f, 0.5f), u(-0.9f, 0.9f), u(0.2f, 1.0f),
                                u(-0.5f, 0.5f), u(-0.9f, 0.9f), u(0.2f, 1.0f)};
            for (system_chorus_flow *f : {&lanes, &single}) {
                f->in_gain[c] = v[0];
                f->low_b1[c] = v[1], f->low_fb[c] = v[2], f->low_b0[c] = v[3];
                f->high_b1[c] = v[4], f->high_fb[c] = v[5], f->high_b0[c] = v[6];
            }
        }
        for (system_chorus_flow *f : {&lanes, &single}) {
            if (config == 8)
                f->low_fb[1] = 0x1.000002p-8f; // 2^-8 + 2^-31
            if (config == 9)
                f->high_b1[0] = 0x1p30f;
        }
        EXPECT_EQ(lanes.equalisers_scalable(), config < 8) << "config " << config;
        single.one_sample = true;
        for (int b = 0; b < 200; ++b) {
            const int32_t n = 1 + int32_t(rng() % 32);
            float in_l[32], in_r[32], c[6][32], a[2][32], z[2][32];
            for (int32_t i = 0; i < n; ++i) {
                in_l[i] = b < 150 ? u(-1.0f, 1.0f) : 0.0f;
                in_r[i] = b < 150 ? u(-1.0f, 1.0f) : (i % 2 ? -0.0f : 0.0f);
                for (auto &row : c)
                    row[i] = u(0.0f, 0.999f);
            }
            const float *const controls[6] = {c[0], c[1], c[2], c[3], c[4], c[5]};
            single.process(in_l, in_r, controls, nullptr, z[0], z[1], n);
            leave_unread(lanes, c, n); // the lanes also read in full only the controls they name
            lanes.process(in_l, in_r, controls, nullptr, a[0], a[1], n);
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ(std::memcmp(a[ch], z[ch], sizeof(float) * size_t(n)), 0)
                    << "config " << config << " block " << b << " ch " << ch;
        }
        for (int c = 0; c < 2; ++c)
            EXPECT_TRUE(lanes.eq_u[c] == single.eq_u[c] && lanes.eq_m[c] == single.eq_m[c] &&
                        lanes.eq_o[c] == single.eq_o[c]);
    }
}

} // namespace
} // namespace zez2000::native_fx
