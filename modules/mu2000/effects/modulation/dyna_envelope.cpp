#include "modules/mu2000/effects/modulation/dyna_envelope.h"

#include <cmath>

#include "modules/mu2000/effects/distortion/auto_wah.h"
#include "modules/mu2000/effects/framework/decode_util.h"
#include "modules/mu2000/effects/framework/dsp.h"

namespace zez2000::native_fx {

dyna_envelope_coefficients dyna_coefficients_of(const dyna_envelope_fields &f)
{
    return {f.input_gain[0], f.s1_b1[0], f.s1_f[0], f.s1_b0[0], f.s2_b1[0], f.s2_f[0], f.s2_b0[0],
            f.input_gain[1], f.s1_b1[1], f.s1_f[1], f.s1_b0[1], f.s2_b1[1], f.s2_f[1], f.s2_b0[1],
            f.sensitivity, f.threshold, f.difference_scale, f.attack, f.release_scale, f.release_start,
            f.release_growth, f.envelope_scale, f.envelope_offset, f.direct_gain, f.inverted_gain,
            f.inversion_base};
}

namespace {

float trunc24(float v) { return std::trunc(v * 8388608.0f) * 0x1p-23f; }

void input_stage(float gain, float b1a, float fa, float b0a, float b1b, float fb, float b0b, float &x1, float &y1,
                 float &y1_copy, float &y2, const float *in, float *out, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        const float x = round24(gain * in[i]);
        const float a = mac(b1a, x1, b0a, x, fa, y1);
        const float b = mac(b1b, y1_copy, b0b, a, fb, y2);
        x1 = x;
        y1 = y1_copy = a;
        y2 = b;
        out[i] = b;
    }
}

} // namespace

void dyna_flanger_kernel(const dyna_envelope_coefficients &k, dyna_envelope_state &s, const float *in_l,
                         const float *in_r, float *eq_l, float *eq_r, float *control, int32_t n, bool signed_levels)
{
    if (n <= 0)
        return;
    input_stage(k.gain_l, k.s1_b1_l, k.s1_f_l, k.s1_b0_l, k.s2_b1_l, k.s2_f_l, k.s2_b0_l, s.x1_l, s.y1_l,
                s.y1_copy_l, s.y2_l, in_l, eq_l, n);
    input_stage(k.gain_r, k.s1_b1_r, k.s1_f_r, k.s1_b0_r, k.s2_b1_r, k.s2_f_r, k.s2_b0_r, s.x1_r, s.y1_r,
                s.y1_copy_r, s.y2_r, in_r, eq_r, n);
    for (int32_t i = 0; i < n; ++i) {
        const float el = rectified(k.sensitivity, eq_l[i]), er = rectified(k.sensitivity, eq_r[i]);
        float v = er > el ? er : el;
        if (k.threshold > v)
            v = 0;
        const float u = round24(fmadd(k.difference_scale, v, -(k.difference_scale * s.g)));
        float w;
        if (u >= 0) {
            s.r = k.release_start;
            w = k.attack;
        } else {
            s.r = round24(fmadd(k.release_growth, s.r, s.r));
            w = trunc24(k.release_scale * s.r);
        }
        s.g = round24(fmadd(w, fl15(u), s.g));
        float A = clamp_unit(k.envelope_scale * s.g);
        float D;
        if (!signed_levels) {
            A = trunc24(clamp_unit(k.envelope_offset + A));
            D = trunc24(clamp_unit(k.inversion_base - A));
        } else {
            A = round24(k.envelope_offset + A);
            D = round24(k.inversion_base + A);
        }
        control[i] = mac(k.inverted_gain, D, k.direct_gain, A);
    }
}

void dyna_defaults(const record_words &w, dyna_envelope_fields &f, int direct, int inverted, int base)
{
    for (int c = 0; c < 2; ++c) {
        const int o = 7 * c;
        f.input_gain[c] = 2 * w.q(0 + o);
        f.s1_b0[c] = 2 * w.q(3 + o);
        f.s1_b1[c] = 2 * w.q(1 + o);
        f.s1_f[c] = 2 * w.q(2 + o);
        f.s2_b0[c] = 4 * w.q(6 + o);
        f.s2_b1[c] = 4 * w.q(4 + o);
        f.s2_f[c] = 4 * w.q(5 + o);
    }
    f.sensitivity = 32 * w.q(14);
    f.threshold = w.q(25);
    f.difference_scale = w.q(30);
    f.attack = static_cast<float>(double(w.q(20)) + double(w.q(19)) / 32768.0);
    f.release_scale = static_cast<float>(double(w.q(40)) + double(w.q(39)) / 32768.0);
    f.release_start = w.q(29);
    f.release_growth = w.q(35);
    f.envelope_scale = 4 * w.q(50);
    f.envelope_offset = w.q(51);
    f.direct_gain = w.q(direct);
    f.inverted_gain = w.q(inverted);
    f.inversion_base = w.q(base);
}

float dyna_attack(const flash_image &flash, int64_t p)
{
    const int16_t h0 = flash.s16(flash_map::kDynaAttack + 4 * p);
    const uint16_t h1 = flash.u16(flash_map::kDynaAttack + 4 * p + 2);
    return static_cast<float>(double(h0) / 32768.0 + double(h1 >> 1) / 1073741824.0);
}

float dyna_release(const flash_image &flash, int64_t p)
{
    const uint32_t W = flash.u32(flash_map::kDynaRelease + 4 * p);
    const int16_t s = static_cast<int16_t>((W >> 15) & 0xFFFF);
    return static_cast<float>(double(s) / 32768.0 + double(W & 0x7FFF) / 1073741824.0);
}

float dyna_threshold(const flash_image &flash, int64_t p, bool single)
{
    const float v = flash.f32(flash_map::kDynaThresholds + 4 * p);
    return wrap16(single ? double(v * 32767.0f) : double(v) * 32767.0) * 0x1p-15f;
}

float dyna_sensitivity(const flash_image &flash, int64_t table, int64_t p, double k)
{
    return 32.0f * wrap16(double(static_cast<float>(double(flash.f32(table + 4 * p)) * k))) * 0x1p-15f;
}

void dyna_timing(const effect_block &b, dyna_envelope_fields &f, int k)
{
    f.attack = dyna_attack(b.flash, b.p(k));
    f.release_scale = dyna_release(b.flash, b.p(k + 1));
    f.release_growth = static_cast<int16_t>(b.p(k + 2)) * 0x1p-15f;
}

void dyna_sections(const effect_block &b, dyna_envelope_fields &f)
{
    first_pair(f.s1_b0, f.s1_b1, f.s1_f, b.flash, 2, 1, b.p(13), b.p(14));
    first_pair(f.s2_b0, f.s2_b1, f.s2_f, b.flash, 3, 2, b.p(15), b.p(16));
}

} // namespace zez2000::native_fx
