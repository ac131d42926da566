/*
 * Builds the envelope-stage fields shared by the dyna effects from record words, flash tables and
 * block parameters. dyna_defaults fills the whole structure and so has to run first; the table
 * helpers then replace single fields where an algorithm takes them from its parameters.
 * dyna_coefficients_of comes last and regroups the finished fields into the kernel's flat order.
 */
#include "modules/mu2000/effects/modulation/dyna_envelope.h"

#include <cmath>

#include "modules/mu2000/effects/distortion/auto_wah.h"
#include "modules/mu2000/effects/framework/decode_util.h"
#include "modules/mu2000/effects/framework/dsp.h"

namespace zez2000::native_fx {

dyna_envelope_coefficients dyna_coefficients_of(const dyna_envelope_fields &f)
{
    // Positional: the values must follow the member order of the coefficient struct, b1, f, b0
    // within a section. They are all floats, so a swapped pair would still compile.
    return {f.input_gain[0], f.s1_b1[0],      f.s1_f[0],        f.s1_b0[0],       f.s2_b1[0],         f.s2_f[0],
            f.s2_b0[0],      f.input_gain[1], f.s1_b1[1],       f.s1_f[1],        f.s1_b0[1],         f.s2_b1[1],
            f.s2_f[1],       f.s2_b0[1],      f.sensitivity,    f.threshold,      f.difference_scale, f.attack,
            f.release_scale, f.release_start, f.release_growth, f.envelope_scale, f.envelope_offset,  f.direct_gain,
            f.inverted_gain, f.inversion_base};
}

void dyna_defaults(const record_words &w, dyna_envelope_fields &f, int direct, int inverted, int base)
{
    for (int c = 0; c < 2; ++c) {
        // The right channel's words sit seven after the left's: input gains at 0 and 7, the last
        // section word at 13.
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
    // Signed high word plus 15 finer bits; the low word's lowest bit is dropped. Words 1 and
    // 0x8000 give 2^-15 + 2^-16.
    const int16_t h0 = flash.s16(flash_map::kDynaAttack + 4 * p);
    const uint16_t h1 = flash.u16(flash_map::kDynaAttack + 4 * p + 2);
    return static_cast<float>(double(h0) / 32768.0 + double(h1 >> 1) / 1073741824.0);
}

float dyna_release(const flash_image &flash, int64_t p)
{
    const uint32_t W = flash.u32(flash_map::kDynaRelease + 4 * p);
    // Bits 15 to 30 form the signed part and bits 0 to 14 the fraction below it; bit 31 is
    // ignored. 0x8001 gives 2^-15 + 2^-30.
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
    // The parameter itself is the growth in steps of 2^-15; release_start keeps what dyna_defaults
    // set.
    f.release_growth = static_cast<int16_t>(b.p(k + 2)) * 0x1p-15f;
}

void dyna_sections(const effect_block &b, dyna_envelope_fields &f)
{
    first_pair(f.s1_b0, f.s1_b1, f.s1_f, b.flash, 2, 1, b.p(13), b.p(14));
    first_pair(f.s2_b0, f.s2_b1, f.s2_f, b.flash, 3, 2, b.p(15), b.p(16));
}

} // namespace zez2000::native_fx
