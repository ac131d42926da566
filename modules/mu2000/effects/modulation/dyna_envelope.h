// The input stage and level follower of the dyna types: two first-order sections per
// channel, then an envelope of the louder channel turned into one control value a sample.
#pragma once

#include <cmath>
#include <cstdint>

#include "modules/mu2000/effects/framework/decode_util.h"
#include "modules/mu2000/effects/framework/dsp.h"
#include "modules/mu2000/effects/framework/records.h"

namespace zez2000::native_fx {

// The envelope-stage fields as the dyna records hold them.
struct dyna_envelope_fields {
    float input_gain[2];
    float s1_b0[2], s1_b1[2], s1_f[2];
    float s2_b0[2], s2_b1[2], s2_f[2];
    float sensitivity, threshold, difference_scale, attack, release_scale, release_start, release_growth;
    float envelope_scale, envelope_offset, direct_gain, inverted_gain, inversion_base;
};

// In the order the kernel reads them.
struct dyna_envelope_coefficients {
    float gain_l, s1_b1_l, s1_f_l, s1_b0_l, s2_b1_l, s2_f_l, s2_b0_l;
    float gain_r, s1_b1_r, s1_f_r, s1_b0_r, s2_b1_r, s2_f_r, s2_b0_r;
    float sensitivity, threshold, difference_scale, attack, release_scale, release_start, release_growth;
    float envelope_scale, envelope_offset, direct_gain, inverted_gain, inversion_base;
};
dyna_envelope_coefficients dyna_coefficients_of(const dyna_envelope_fields &f);

struct dyna_envelope_state {
    float x1_l, y1_l, y1_copy_l, y2_l;
    float x1_r, y1_r, y1_copy_r, y2_r;
    float g, r;
};

// Truncated toward zero to a multiple of 2^-23.
inline float trunc24(float v) { return std::trunc(v * 8388608.0f) * 0x1p-23f; }

// The two first-order sections of one channel.
inline void dyna_input_stage(float gain, float b1a, float fa, float b0a, float b1b, float fb, float b0b, float &x1,
                             float &y1, float &y1_copy, float &y2, const float *in, float *out, int32_t n)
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

// 'signed_levels' is the dyna phaser's variant: the offset and inversion sums are rounded
// (limits -1 and 1 - 2^-23) and the inversion is base + A.
inline void dyna_flanger_kernel(const dyna_envelope_coefficients &k, dyna_envelope_state &s, const float *in_l,
                                const float *in_r, float *eq_l, float *eq_r, float *control, int32_t n,
                                bool signed_levels = false)
{
    if (n <= 0)
        return;
    dyna_input_stage(k.gain_l, k.s1_b1_l, k.s1_f_l, k.s1_b0_l, k.s2_b1_l, k.s2_f_l, k.s2_b0_l, s.x1_l, s.y1_l,
                     s.y1_copy_l, s.y2_l, in_l, eq_l, n);
    dyna_input_stage(k.gain_r, k.s1_b1_r, k.s1_f_r, k.s1_b0_r, k.s2_b1_r, k.s2_f_r, k.s2_b0_r, s.x1_r, s.y1_r,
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

// Decoder pieces: record defaults (direct, inverted and inversion-base words per type), and
// the table-driven attack, release, threshold and sensitivity values.
void dyna_defaults(const record_words &w, dyna_envelope_fields &f, int direct, int inverted, int base);
float dyna_attack(const flash_image &flash, int64_t p);
float dyna_release(const flash_image &flash, int64_t p);
// 'single': the product rounded to single precision before the truncation.
float dyna_threshold(const flash_image &flash, int64_t p, bool single = false);
float dyna_sensitivity(const flash_image &flash, int64_t table, int64_t p, double k);
// Attack, release scale and release growth from the parameters k, k + 1 and k + 2.
void dyna_timing(const effect_block &block, dyna_envelope_fields &f, int k);
// Both input sections from the parameters 13-16.
void dyna_sections(const effect_block &block, dyna_envelope_fields &f);

} // namespace zez2000::native_fx
