#include "modules/mu2000/effects/framework/coefficients.h"

#include <cmath>

#include "modules/mu2000/effects/framework/dsp.h"

namespace zez2000::native_fx {

const record_table_entry kRecordTables[3][32] = {
    {
        {0x17C1E8, 0x17B528, 0x169150}, // 0 modulated_delay
        {0x17CA74, 0x17C20C, 0x17C854}, // 1 rotary
        {0x17DAD4, 0x17D6D0, 0x17D9F4}, // 2 phaser
        {0x17B2C0, 0x17AD70, 0x17B1A0}, // 3 early_reflection
        {0x17F350, 0x17EE4C, 0x17F170}, // 4 auto_wah
        {0x17A658, 0x179E90, 0x17A4D8}, // 5 distortion
        {0x17E2CC, 0x17DADC, 0x17DF0C}, // 6 variation_reverb
        {0x17D6C4, 0x17CCE4, 0x17D544}, // 7 pitch_shift
        {0, 0, 0}, // 8
        {0x17E670, 0x17E2EC, 0x17E610}, // 9 dual_rotary
        {0x17EBEC, 0x17E994, 0x17EBAC}, // 10 talk_mod
        {0x17B524, 0x17B2CC, 0x17B4E4}, // 11 lo_fi
        {0, 0, 0}, // 12
        {0x17F658, 0x17F360, 0x17F578}, // 13 wah_distortion_delay
        {0x179E80, 0x1799BC, 0x179CE0}, // 14 distortion_delay
        {0x17A95C, 0x17A664, 0x17A87C}, // 15 v_distortion
        {0x17E98C, 0x17E674, 0x17E88C}, // 16 stereo_distortion
        {0x17AD68, 0x17A964, 0x169690}, // 17 distortion_rotary
        {0x17CCE0, 0x17CA88, 0x17CCA0}, // 18 chorus3
        {0x17F8B8, 0x17F660, 0x17F878}, // 19 amp_sim2
        {0x17FB14, 0x17F8BC, 0x17FAD4}, // 20 v_flanger
        {0x17FD70, 0x17FB18, 0x17FD30}, // 21 multi_comp
        {0x17FFCC, 0x17FD74, 0x17FF8C}, // 22 dyna_flanger
        {0x180228, 0x17FFD0, 0x1801E8}, // 23 dyna_phaser
        {0x180484, 0x18022C, 0x180444}, // 24 dyna_filter
        {0x1806E0, 0x180488, 0x1806A0}, // 25 dyna_ring
        {0x18093C, 0x1806E4, 0x1808FC}, // 26 auto_pan2
        {0x180CC4, 0x180940, 0x180C64}, // 27 low_reso
        {0x180F20, 0x180CC8, 0x180EE0}, // 28 isolator
        {0x18117C, 0x180F24, 0x18113C}, // 29 slice
        {0x1813D8, 0x181180, 0x181398}, // 30 ring_mod
        {0x181634, 0x1813DC, 0x1815F4}, // 31 turntable
    },
    {
        {0x1847B0, 0x183AF0, 0x168CF0}, // 0 modulated_delay
        {0x18503C, 0x1847D4, 0x184E1C}, // 1 rotary
        {0x185E44, 0x185A40, 0x185D64}, // 2 phaser
        {0x18388C, 0x183468, 0x18378C}, // 3 early_reflection
        {0x1876C0, 0x1871BC, 0x1874E0}, // 4 auto_wah
        {0x182D50, 0x182588, 0x182BD0}, // 5 distortion
        {0x18663C, 0x185E4C, 0x18627C}, // 6 variation_reverb
        {0x185A34, 0x1852AC, 0x1858F4}, // 7 pitch_shift
        {0, 0, 0}, // 8
        {0x1869E0, 0x18665C, 0x186980}, // 9 dual_rotary
        {0x186F5C, 0x186D04, 0x186F1C}, // 10 talk_mod
        {0x183AEC, 0x183894, 0x183AAC}, // 11 lo_fi
        {0, 0, 0}, // 12
        {0x1879C8, 0x1876D0, 0x1878E8}, // 13 wah_distortion_delay
        {0x182578, 0x1820B4, 0x1823D8}, // 14 distortion_delay
        {0x183054, 0x182D5C, 0x182F74}, // 15 v_distortion
        {0x186CFC, 0x1869E4, 0x186BFC}, // 16 stereo_distortion
        {0x183460, 0x18305C, 0x1695B0}, // 17 distortion_rotary
        {0x1852A8, 0x185050, 0x185268}, // 18 chorus3
        {0x187C28, 0x1879D0, 0x187BE8}, // 19 amp_sim2
        {0x187E84, 0x187C2C, 0x187E44}, // 20 v_flanger
        {0x1880E0, 0x187E88, 0x1880A0}, // 21 multi_comp
        {0x18833C, 0x1880E4, 0x1882FC}, // 22 dyna_flanger
        {0x188598, 0x188340, 0x188558}, // 23 dyna_phaser
        {0x1887F4, 0x18859C, 0x1887B4}, // 24 dyna_filter
        {0x188A50, 0x1887F8, 0x188A10}, // 25 dyna_ring
        {0x188CAC, 0x188A54, 0x188C6C}, // 26 auto_pan2
        {0x188F28, 0x188CB0, 0x188EC8}, // 27 low_reso
        {0x189184, 0x188F2C, 0x189144}, // 28 isolator
        {0x1893E0, 0x189188, 0x1893A0}, // 29 slice
        {0x18963C, 0x1893E4, 0x1895FC}, // 30 ring_mod
        {0x189898, 0x189640, 0x189858}, // 31 turntable
    },
    {
        {0x1B4078, 0x1B33B8, 0x169770}, // 0 modulated_delay
        {0x1B4904, 0x1B409C, 0x1B46E4}, // 1 rotary
        {0x1B5964, 0x1B5560, 0x1B5884}, // 2 phaser
        {0x1B3154, 0x1B2D30, 0x1B3054}, // 3 early_reflection
        {0x1B71E0, 0x1B6CDC, 0x1B7000}, // 4 auto_wah
        {0x1B20DC, 0x1B1914, 0x1B1F5C}, // 5 distortion
        {0x1B615C, 0x1B596C, 0x1B5D9C}, // 6 variation_reverb
        {0x1B5554, 0x1B4B74, 0x1B53D4}, // 7 pitch_shift
        {0, 0, 0}, // 8
        {0x1B6500, 0x1B617C, 0x1B64A0}, // 9 dual_rotary
        {0x1B6A7C, 0x1B6824, 0x1B6A3C}, // 10 talk_mod
        {0x1B33B4, 0x1B315C, 0x1B3374}, // 11 lo_fi
        {0, 0, 0}, // 12
        {0x1B74E8, 0x1B71F0, 0x1B7408}, // 13 wah_distortion_delay
        {0x1B1904, 0x1B1440, 0x1B1764}, // 14 distortion_delay
        {0x1B291C, 0x1B20E8, 0x1B283C}, // 15 v_distortion
        {0x1B681C, 0x1B6504, 0x1B671C}, // 16 stereo_distortion
        {0x1B2D28, 0x1B2924, 0x169ED0}, // 17 distortion_rotary
        {0x1B4B70, 0x1B4918, 0x1B4B30}, // 18 chorus3
        {0x1B7748, 0x1B74F0, 0x1B7708}, // 19 amp_sim2
        {0x1B79A4, 0x1B774C, 0x1B7964}, // 20 v_flanger
        {0x1B7C00, 0x1B79A8, 0x1B7BC0}, // 21 multi_comp
        {0x1B7E5C, 0x1B7C04, 0x1B7E1C}, // 22 dyna_flanger
        {0x1B80B8, 0x1B7E60, 0x1B8078}, // 23 dyna_phaser
        {0x1B8314, 0x1B80BC, 0x1B82D4}, // 24 dyna_filter
        {0x1B8570, 0x1B8318, 0x1B8530}, // 25 dyna_ring
        {0x1B87CC, 0x1B8574, 0x1B878C}, // 26 auto_pan2
        {0x1B8A48, 0x1B87D0, 0x1B89E8}, // 27 low_reso
        {0x1B8CA4, 0x1B8A4C, 0x1B8C64}, // 28 isolator
        {0x1B8F00, 0x1B8CA8, 0x1B8EC0}, // 29 slice
        {0x1B915C, 0x1B8F04, 0x1B911C}, // 30 ring_mod
        {0x1B93B8, 0x1B9160, 0x1B9378}, // 31 turntable
    },
};

int record_set_of(const effect_block &block)
{
    if (block.unit_number != 0)
        return 2;
    return block.is_variation == 1 ? 1 : 0;
}

int64_t effect_record_offset(const effect_block &block)
{
    if (block.type_index < 0 || block.type_index > 31)
        return -1;
    const record_table_entry &entry = kRecordTables[record_set_of(block)][block.type_index];
    const uint8_t r = block.flash.u8(int64_t{entry.index_table} + block.param_row);
    return int64_t{entry.records} + kRecordBytes * r;
}

void read_effect_parameters(const effect_block &block, effect_result &result)
{
    const int64_t record = effect_record_offset(block);
    for (int k = 0; k < 6; ++k)
        result.lfo_words[k] = record < 0 ? 0 : block.flash.u16(record + 256 + 2 * k);
    result.table_base = table_base_of(block);
}

uint32_t table_base_of(const effect_block &block)
{
    if (block.unit_number == 0)
        return block.is_variation == 1 ? 0x4000 : 0;
    if (block.unit_number == 1)
        return 0;
    return block.unit_number == 2 ? 0x2500 : 0x5000;
}

namespace {

float f(double v) { return static_cast<float>(v); }

} // namespace

filter_section design_filter_section(const flash_image &flash, int type, int32_t frequency,
                                     int32_t gain, int32_t q10)
{
    if (q10 == 0)
        q10 = 1;
    const float k = flash.f32(kFrequencyTable + 4 * int64_t{frequency});
    const float k2 = k * k;
    const float h = f(10.0 * k / q10);
    const float m = f(double(k2) + h + 1.0);
    const bool boost = gain >= 64;
    const int64_t g_index = boost ? gain : 128 - int64_t{gain};
    const float G = flash.f32(kGainTable + 4 * g_index);
    const float R = flash.f32(kShelfGainTable + 4 * g_index);
    const float plain = flash.f32(kGainTable + 4 * int64_t{gain}); // the gain at b, for any b
    const float k2x2 = 2.0f * k2;
    const double dk = k;
    filter_section s;
    switch (type) {
    case 0: {
        const float P = k * plain;
        s.b0 = s.b1 = f(P / (1.0 + dk));
        s.b2 = f((1.0 - dk) / (1.0 + dk));
        s.count = 3;
        break;
    }
    case 1:
        s.b0 = f(plain / (1.0 + dk));
        s.b1 = -s.b0;
        s.b2 = f((1.0 - dk) / (1.0 + dk));
        s.count = 3;
        break;
    case 2: {
        const float P = boost ? k * G : k;
        const float D = boost ? k : k * G;
        s.b0 = f((double(P) + 1.0) / (double(D) + 1.0));
        s.b1 = f((double(P) - 1.0) / (double(D) + 1.0));
        s.b2 = f((1.0 - D) / (double(D) + 1.0));
        s.count = 3;
        break;
    }
    case 3: {
        const float P = boost ? G : 1.0f;
        const float D = boost ? 1.0f : G;
        const float S = D + k;
        s.b0 = (P + k) / S;
        s.b1 = (k - P) / S;
        s.b2 = (D - k) / S;
        s.count = 3;
        break;
    }
    case 4: {
        const float e = k2 * plain / m;
        s.b0 = e;
        s.b1 = 2.0f * e;
        s.b2 = e;
        s.c1 = f((2.0 - k2x2) / m);
        s.c2 = f((double(h) - k2 - 1.0) / m);
        break;
    }
    case 5: {
        const float e = 1.0f / m;
        s.b0 = e;
        s.b1 = -2.0f * e;
        s.b2 = e;
        s.c1 = f((2.0 - k2x2) / m);
        s.c2 = f((double(h) - k2 - 1.0) / m);
        break;
    }
    case 6: {
        const float kr = k * R;
        const float kr2 = kr * kr;
        const float N = boost ? kr : k, N2 = boost ? kr2 : k2;
        const float D = boost ? k : kr, D2 = boost ? k2 : kr2;
        const double S = f(double(D2) + 2.0 * D + 1.0);
        s.b0 = f((double(N2) + 2.0 * N + 1.0) / S);
        s.b1 = f((double(2.0f * N2) - 2.0) / S);
        s.b2 = f((double(N2) - 2.0 * N + 1.0) / S);
        s.c1 = f((2.0 - double(2.0f * D2)) / S);
        s.c2 = f((2.0 * D - D2 - 1.0) / S);
        break;
    }
    case 7:
        if (boost) {
            const float S = f(double(k2) + 2.0 * dk + 1.0);
            const float kr = k + R, rk = R - k;
            s.b0 = kr * kr / S;
            s.b1 = (k2x2 - G - G) / S;
            s.b2 = rk * rk / S;
            s.c1 = f((2.0 - k2x2) / S);
            s.c2 = f((2.0 * dk - k2 - 1.0) / S);
        } else {
            const float kr = k + R;
            const float S = kr * kr;
            s.b0 = f((double(k2) + 2.0 * dk + 1.0) / S);
            s.b1 = f((double(k2x2) - 2.0) / S);
            s.b2 = f((double(k2) - 2.0 * dk + 1.0) / S);
            s.c1 = ((G - k2) - k2 + G) / S;
            s.c2 = ((R - k) * (k - R)) / S;
        }
        break;
    case 8:
        s.b0 = h / m;
        s.b1 = 0;
        s.b2 = -s.b0;
        s.c1 = f((2.0 - k2x2) / m);
        s.c2 = f((double(h) - k2 - 1.0) / m);
        break;
    case 9:
        s.b0 = f((double(k2) + 1.0) / m);
        s.b1 = f((double(k2x2) - 2.0) / m);
        s.b2 = s.b0;
        s.c1 = -s.b1;
        s.c2 = f((double(h) - k2 - 1.0) / m);
        break;
    case 11:
        s.b0 = plain;
        break;
    default: {
        const float B = boost ? h * G : h;
        const float L = boost ? h : h * G;
        const double S = f(double(L) + k2 + 1.0);
        s.b0 = f((double(B) + k2 + 1.0) / S);
        s.b1 = f((double(k2x2) - 2.0) / S);
        s.b2 = f((double(k2) - B + 1.0) / S);
        s.c1 = -s.b1;
        s.c2 = f((double(L) - k2 - 1.0) / S);
        break;
    }
    }
    return s;
}

namespace {

// One coefficient on the way to its code: x the scaled value, r the rounded one.
struct rounding {
    float x, r;
};

rounding round_coefficient(double v, int shift)
{
    const double S = shift >= 0 && shift <= 4 ? double(1 << (15 - shift)) : 0.0;
    const float x = f(v * S);
    const float r = v < 0 ? f(double(x) - 0.5) : f(double(x) + 0.5);
    return {x, r};
}

int16_t code_of(float r) { return wrap16(double(r)); }
float error_of(const rounding &c) { return f(double(code_of(c.r)) - c.x); }
void nudge(rounding &c, double by) { c.r = f(double(c.r) + by); }

} // namespace

void quantize_first_order(first_order_triple &out, const flash_image &flash, int type, int shift,
                          int32_t frequency, int32_t gain)
{
    const filter_section s = design_filter_section(flash, type, frequency, gain, 0);
    rounding b0 = round_coefficient(s.b0, shift);
    rounding b1 = round_coefficient(s.b1, shift);
    const rounding fb = round_coefficient(s.b2, shift);
    const float e0 = error_of(b0), e1 = error_of(b1);
    const float E = e0 + e1;
    if (E < -0.5f)
        nudge(e1 >= e0 ? b0 : b1, 1.0);
    else if (E > 0.5f)
        nudge(e1 >= e0 ? b1 : b0, -1.0);
    out.f = code_value(code_of(fb.r), shift);
    out.b1 = code_value(code_of(b1.r), shift);
    out.b0 = code_value(code_of(b0.r), shift);
}

section_codes quantize_second_order(const flash_image &flash, int type, int shift, int32_t frequency,
                                    int32_t gain, int32_t q10)
{
    filter_section s = design_filter_section(flash, type, frequency, gain, q10);
    if (s.count == 3) {
        s.c1 = s.b2;
        s.b2 = 0;
        s.c2 = 0;
    }
    const double v[5] = {s.b0, s.b1, s.b2, s.c1, s.c2};
    rounding c[5];
    float e[5];
    for (int i = 0; i < 5; ++i) {
        c[i] = round_coefficient(v[i], shift);
        e[i] = error_of(c[i]);
    }
    const float E = (e[0] + e[1]) + e[2];
    if (E < -0.5f) {
        const int j = e[1] > e[2] ? (e[0] > e[2] ? 2 : 0) : (e[1] < e[0] ? 1 : 0);
        nudge(c[j], 1.0);
    } else if (E > 0.5f) {
        const int j = e[1] > e[2] ? (e[1] >= e[0] ? 1 : 0) : (e[0] <= e[2] ? 2 : 0);
        nudge(c[j], -1.0);
    }
    const float D = e[4] + e[3];
    if (D < -0.5f)
        nudge(e[4] >= e[3] ? c[3] : c[4], 1.0);
    else if (D > 0.5f)
        nudge(e[4] < e[3] ? c[3] : c[4], -1.0);
    return {code_of(c[0].r), code_of(c[1].r), code_of(c[2].r), code_of(c[3].r), code_of(c[4].r)};
}

void filter_cascade_kernel(filter_cascade_state &s, const float *in, float *out, int32_t n, float gain)
{
    float x1 = s.prev_in, a1 = s.prev_a, ci1 = s.prev_c_in, y1 = s.prev_c;
    float bi1 = s.b_in1, bi2 = s.b_in2, bo1 = s.b_out1, bo2 = s.b_out2;
    const bool biquad = (s.use_biquad & 1) != 0;
    for (int32_t i = 0; i < n; ++i) {
        const float x = round24(in[i] * gain);
        const float a = mac(s.a_b1, x1, s.a_b0, x, s.a_f, a1);
        float b = a;
        if (biquad) {
            b = mac(s.b_b1, bi1, s.b_b0, a, s.b_b2, bi2, s.b_c1, bo1, s.b_c2, bo2);
            bi2 = bi1;
            bi1 = a;
            bo2 = bo1;
            bo1 = b;
        }
        const float y = mac(s.c_b1, ci1, s.c_b0, b, s.c_f, y1);
        out[i] = y;
        x1 = x;
        a1 = a;
        ci1 = b;
        y1 = y;
    }
    s.prev_in = x1;
    s.prev_a = a1;
    s.prev_c_in = ci1;
    s.prev_c = y1;
    s.b_in1 = bi1;
    s.b_in2 = bi2;
    s.b_out1 = bo1;
    s.b_out2 = bo2;
}

} // namespace zez2000::native_fx
