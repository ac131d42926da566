// Filter design, the quantisers, the filter cascade and the reading of parameter records.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "modules/mu2000/effects/native_fx.h"
#include "modules/mu2000/effects/testkit/fx_flash.h"

namespace zez2000::native_fx {
namespace {

using fx_kit::fx_flash;
using fx_kit::table;

struct Flash : ::testing::Test {
    Flash() : kit(image) { fx_kit::write_standard_effect_area(kit); }
    flash_image view() const { return {image.data(), image.size()}; }
    std::vector<uint8_t> image;
    fx_flash kit;
};

using Quantisers = Flash;

TEST_F(Quantisers, UnityWrapsAtShiftZero)
{
    // k = 0 makes the first-order feedback exactly 1.0, which is never corrected.
    kit.put_f32(table::frequency, 0, 0.0f);
    first_order_triple t;
    quantize_first_order(t, view(), 1, 0, 0, 64);
    EXPECT_EQ(t.f, -1.0f); // code 32768 wraps to -32768
    quantize_first_order(t, view(), 1, 1, 0, 64);
    EXPECT_EQ(t.f, 16384 * 0x1p-14f);
    // Gain only at unity: the wrapped b0 is far off, so the numerator correction moves it.
    EXPECT_EQ(quantize_second_order(view(), 11, 0, 30, 64, 10).b0, -32767);
    EXPECT_EQ(quantize_second_order(view(), 11, 1, 30, 64, 10).b0, 16384);
    EXPECT_EQ(quantize_second_order(view(), 11, 5, 30, 64, 10).b0, 0); // no scale past shift 4
}

TEST_F(Quantisers, FirstOrderDesignInTheSecondOrderQuantiser)
{
    for (int type = 0; type < 4; ++type) {
        const section_codes c = quantize_second_order(view(), type, 2, 35, 70, 10);
        first_order_triple t;
        quantize_first_order(t, view(), type, 2, 35, 70);
        EXPECT_EQ(c.b2, 0) << type;
        EXPECT_EQ(c.c2, 0) << type;
        EXPECT_EQ(code_value(c.c1, 2), t.f) << type;
        EXPECT_NE(c.c1, 0) << type;
    }
}

TEST_F(Quantisers, FirstOrderCorrectionOnTiedErrors)
{
    // Low-pass with k = 1: b0 = b1 = g / 2, f = 0. At shift 1 the scaled coefficient is 8192 g.
    kit.put_f32(table::frequency, 0, 1.0f);
    for (float scaled : {1000.375f, 1000.625f}) { // errors tie at -0.375 (up) and +0.375 (down)
        kit.put_f32(table::gain, 64, scaled / 8192.0f);
        first_order_triple t;
        quantize_first_order(t, view(), 0, 1, 0, 64);
        EXPECT_EQ(t.b0, 1001 * 0x1p-14f) << scaled; // rounding up moves b0
        EXPECT_EQ(t.b1, 1000 * 0x1p-14f) << scaled; // rounding down moves b1
        EXPECT_EQ(t.f, 0.0f);
        const section_codes c = quantize_second_order(view(), 0, 1, 0, 64, 10);
        EXPECT_EQ(c.b0, 1001);
        EXPECT_EQ(c.b1, 1000);
    }
}

struct gain_case {
    int type, shift, frequency, gain, q10;
    enum { dc, nyquist, centre } at;
    double expected; // 0: unity; > 0 the value; < 0 the gain table at -expected, inverted
};

TEST_F(Quantisers, AnalyticGainsWithinTheCodeGrid)
{
    auto G = [&](int x) { return double(view().f32(flash_map::kGainTable + 4 * x)); };
    const double boost = G(70), cut = 1.0 / G(70);
    const gain_case cases[] = {
        {0, 1, 30, 70, 0, gain_case::dc, boost},      {1, 1, 30, 58, 0, gain_case::nyquist, G(58)},
        {2, 1, 30, 70, 0, gain_case::dc, boost},      {2, 1, 30, 58, 0, gain_case::dc, cut},
        {2, 1, 30, 70, 0, gain_case::nyquist, 1},     {3, 2, 40, 70, 0, gain_case::nyquist, boost},
        {3, 2, 40, 58, 0, gain_case::nyquist, cut},   {3, 2, 40, 70, 0, gain_case::dc, 1},
        {4, 1, 30, 70, 7, gain_case::dc, boost},      {5, 1, 30, 64, 7, gain_case::nyquist, 1},
        {5, 1, 30, 64, 7, gain_case::dc, 0},          {6, 1, 30, 70, 0, gain_case::dc, boost},
        {6, 1, 30, 58, 0, gain_case::dc, cut},        {6, 1, 30, 70, 0, gain_case::nyquist, 1},
        {7, 2, 40, 70, 0, gain_case::nyquist, boost}, {7, 2, 40, 58, 0, gain_case::nyquist, cut},
        {7, 2, 40, 70, 0, gain_case::dc, 1},          {8, 1, 30, 64, 10, gain_case::centre, 1},
        {8, 1, 30, 64, 10, gain_case::dc, 0},         {9, 1, 30, 64, 10, gain_case::centre, 0},
        {9, 1, 30, 64, 10, gain_case::dc, 1},         {10, 1, 30, 70, 10, gain_case::centre, boost},
        {10, 1, 30, 58, 10, gain_case::centre, cut},  {10, 1, 30, 70, 10, gain_case::dc, 1},
        {11, 1, 30, 70, 10, gain_case::dc, boost},
    };
    for (const gain_case &c : cases) {
        const section_codes q = quantize_second_order(view(), c.type, c.shift, c.frequency, c.gain, c.q10);
        const double step = std::ldexp(1.0, c.shift - 15);
        const double b0 = q.b0 * step, b1 = q.b1 * step, b2 = q.b2 * step, c1 = q.c1 * step, c2 = q.c2 * step;
        const double k = view().f32(flash_map::kFrequencyTable + 4 * c.frequency);
        const double w = c.at == gain_case::dc ? 0.0 : c.at == gain_case::nyquist ? M_PI : 2 * std::atan(k);
        const std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
        const std::complex<double> A = 1.0 - c1 * z1 - c2 * z2;
        const std::complex<double> H = (b0 + b1 * z1 + b2 * z2) / A;
        // Each code is off by at most one and a half steps (rounding, then one correction).
        const double bound = 1.5 * step * (3 + 2 * std::abs(H)) / std::abs(A);
        EXPECT_NEAR(std::abs(H), c.expected, bound + 1e-6)
            << "type " << c.type << " gain " << c.gain << " at " << int(c.at);
        EXPECT_LT(bound, 0.1) << "type " << c.type;
    }
    // The first-order quantiser gives the same first-order gains.
    for (int type = 0; type < 4; ++type) {
        first_order_triple t;
        quantize_first_order(t, view(), type, 1, 30, 70);
        const double dc = (double(t.b0) + t.b1) / (1.0 - t.f);
        const double expected[4] = {boost, 0.0, boost, 1.0};
        EXPECT_NEAR(dc, expected[type], 0.02) << type;
    }
}

TEST_F(Quantisers, DegenerateInputsGiveFiniteCodes)
{
    // q10 = 0 counts as 1; indices far outside the tables read other flash bytes or zeros.
    for (int type = 0; type < 12; ++type) {
        const filter_section s = design_filter_section(view(), type, 30, 64, 0);
        EXPECT_TRUE(std::isfinite(s.b0) && std::isfinite(s.c2)) << type;
        quantize_second_order(view(), type, 1, 16383, 16383, 0);
    }
    std::vector<uint8_t> nan_image(flash_map::kFrequencyTable + 0x400, 0xFF); // every float a NaN
    const flash_image nan_flash{nan_image.data(), nan_image.size()};
    for (int type = 0; type < 12; ++type) {
        const section_codes c = quantize_second_order(nan_flash, type, 1, 3, 64, 10);
        EXPECT_EQ(c.b0 | c.b1 | c.b2 | c.c1 | c.c2, 0) << type;
        first_order_triple t;
        quantize_first_order(t, nan_flash, type & 3, 1, 3, 64);
        EXPECT_EQ(t.b0, 0.0f);
    }
}

TEST(FilterCascade, SectionsInOrderAndBiquadHistoryKeptWhenOff)
{
    filter_cascade_state s{};
    s.a_b0 = 0.5f; // A halves
    s.c_b0 = 1.0f - 0x1p-23f;
    s.c_f = 0.5f;   // C: one-pole
    s.b_b0 = 0.25f; // B would quarter, but it is off
    s.b_in1 = 0.125f;
    s.b_out2 = -0.125f;
    const float in[4] = {0.5f, 0.0f, 0.0f, 0.0f};
    float out[4];
    filter_cascade_kernel(s, in, out, 4, 1.0f);
    EXPECT_EQ(s.b_in1, 0.125f);
    EXPECT_EQ(s.b_out2, -0.125f);
    const float first = round24(0.25f * (1.0f - 0x1p-23f));
    EXPECT_EQ(out[0], first);
    EXPECT_EQ(out[1], round24(0.5f * first));
    EXPECT_EQ(s.prev_in, 0.0f);
    EXPECT_EQ(s.prev_c, out[3]);

    s.use_biquad = 1;
    s.clear_history();
    const float in2[2] = {0.25f, 0.0f};
    filter_cascade_kernel(s, in2, out, 2, 2.0f); // gain 2, then A, B and C
    EXPECT_EQ(out[0], round24((1.0f - 0x1p-23f) * round24(0.25f * 0.25f)));
    EXPECT_EQ(s.b_in1, 0.0f);
    EXPECT_EQ(s.b_in2, 0.25f);
}

TEST_F(Flash, ReadEffectParametersPicksTheSetAndTheBase)
{
    // Variation (set B) type 5 row 3 names record 1, whose LFO words are 0x1234 + k.
    kit.row(1, 5, 3, 1);
    for (int k = 0; k < 6; ++k)
        kit.record_lfo(1, 5, 1, k, static_cast<uint16_t>(0x1234 + k));
    effect_block b;
    b.flash = view();
    b.type_index = 5;
    b.param_row = 3;
    b.is_variation = 1;
    effect_result r{};
    read_effect_parameters(b, r);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(r.lfo_words[k], 0x1234 + k);
    EXPECT_EQ(r.table_base, 0x4000u);
    const struct {
        uint8_t variation;
        uint32_t unit, base;
    } bases[] = {{0, 0, 0}, {0, 1, 0}, {0, 2, 0x2500}, {0, 3, 0x5000}, {1, 3, 0x5000}, {0, 7, 0x5000}};
    for (const auto &c : bases) {
        b.is_variation = c.variation;
        b.unit_number = c.unit;
        read_effect_parameters(b, r);
        EXPECT_EQ(r.table_base, c.base) << c.unit;
        EXPECT_NE(r.lfo_words[0], 0x1234); // other sets
    }
    b.type_index = 40;
    read_effect_parameters(b, r);
    EXPECT_EQ(r.lfo_words[0], 0);
}

} // namespace
} // namespace zez2000::native_fx
