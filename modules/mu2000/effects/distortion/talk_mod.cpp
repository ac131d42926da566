/*
 * Shapes a mono mix of the input with a gain that follows its own level, then sends the result
 * plus the dry inputs through four resonant filters in series. decode_effect fills the parameters
 * from record words and, for algorithm 46, replaces the formant tuning, levels and two tone
 * sections using the effect parameters and a vowel table. Envelope, shaper, filter and one-sample
 * delay state lives in the flow, so blocks must be processed in order.
 */
#include "modules/mu2000/effects/distortion/talk_mod.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "modules/mu2000/effects/distortion/distortion_decode.h"
#include "modules/mu2000/effects/framework/kernel_builds.h"

namespace zez2000::native_fx {

void talk_mod_flow::kernel(const float *in_l, const float *in_r, const float *const[6], const float *, float *out_l,
                           float *out_r, int32_t n)
{
    if (n <= 0)
        return;
    const talk_mod_params &p = params;
    float x[kMaxBlock], e[kMaxBlock], g[kMaxBlock], m[kMaxBlock];
    mix_to_mono(p.input_weight_l, p.input_weight_r, in_l, in_r, x, n);
    run_biquad(p.input_eq, input_eq_state, x, n);
    for (int32_t i = 0; i < n; ++i) {
        x[i] = round24(p.input_level * x[i]);
        e[i] = round24(p.env_gain * follow_level(p, hold, smooth, rectified(p.detect_gain, x[i])));
    }
    distortion_shaper_kernel(p.shaper, shaper_state, e, g, n);
    // Computes mod_linear * x + mod_square * g * x * x: the shaper's output g scales the squared
    // term and leaves the linear one alone.
    for (int32_t i = 0; i < n; ++i)
        m[i] = round24(fmadd(p.mod_linear, x[i], ((x[i] * g[i]) * p.mod_square) * x[i]));
    run_first_order3(p.post_tone, post_tone_state, m, n);
    // One step of a state-variable filter. band uses the new h and low uses the new band, so the
    // order of these lines matters. From cleared state with gain 1, frequency 0.5 and band mix 1,
    // v = 0.5 gives h = 0.5, band = 0.25, low = 0.125 and returns 0.875.
    auto formant = [&](int k, float v) {
        const float h = round24(fmadd(p.formant_gain[k], v, -(p.formant_damping[k] * band[k])) - low[k]);
        band[k] = round24(fmadd(p.formant_freq[k], h, p.formant_band_keep[k] * band[k]));
        low[k] = round24(fmadd(p.formant_freq[k], band[k], p.formant_low_keep[k] * low[k]));
        return round24(h + fmadd(p.formant_band_mix[k], band[k], low[k]));
    };
    for (int32_t i = 0; i < n; ++i) {
        // The tone signal enters one sample late, and filter_last adds another sample between the
        // second and third filter. These delays put the dry input one sample behind and the
        // modulated signal two.
        const float d1 = tone_last;
        tone_last = m[i];
        float v = mac(p.voice_mix[1], in_r[i], p.voice_mix[0], in_l[i], p.voice_mix[2], d1);
        v = formant(1, formant(0, v));
        const float delayed = filter_last;
        filter_last = v;
        // The output is the chain's last filter.
        const float z = formant(3, formant(2, delayed));
        out_l[i] = round24(p.out_level_l * z);
        out_r[i] = round24(p.out_level_r * z);
    }
}

void talk_mod_flow::reset()
{
    std::memset(input_eq_state, 0, sizeof input_eq_state);
    post_tone_state[0] = post_tone_state[1] = 0;
    hold = smooth = 0;
    shaper_state[0] = shaper_state[1] = shaper_state[2] = 0;
    for (int k = 0; k < 4; ++k)
        band[k] = low[k] = 0;
    tone_last = filter_last = 0;
}

void decode_effect(const effect_block &b, talk_mod_params &p, effect_result &result)
{
    read_effect_parameters(b, result);
    const flash_image &f = b.flash;
    const record_words w = effect_record(b);
    p.input_weight_l = 2 * w.q(0);
    p.input_weight_r = 2 * w.q(1);
    w.fill(p.input_eq, 2, {4, 3, 2, 5, 6});
    p.input_level = 2 * w.q(9);
    p.detect_gain = 16 * w.q(12);
    p.hold_take = w.q(16);
    p.hold_decay = w.q(15);
    p.smooth_take = w.q(21);
    p.smooth_hold = w.q(20);
    p.smooth_sub = w.q(19);
    p.smooth_keep = w.q(18);
    p.env_gain = w.q(24);
    w.fill(p.shaper.ramp_offset, 1, {7, 8, 10, 11, 13, 14, 22, 23});
    shaper_slopes(w, p.shaper, 25);
    p.shaper.smooth_a = w.q(36);
    p.shaper.smooth_b = w.q(35);
    p.shaper.feedback = w.q(34);
    p.mod_linear = 16 * w.q(45);
    p.mod_square = 16 * w.q(46);
    w.fill(p.post_tone, 2, {49, 48, 47});
    w.fill(p.voice_mix, 2, {38, 39, 37});
    w.fill(p.formant_gain, 1, {52, 72, 55, 75});
    w.fill(p.formant_damping, 1, {51, 71, 54, 74});
    w.fill(p.formant_freq, 1, {57, 77, 59, 79});
    w.fill(p.formant_band_keep, 1, {56, 76, 58, 78});
    w.fill(p.formant_low_keep, 1, {60, 80, 65, 85});
    w.fill(p.formant_band_mix, 1, {63, 83, 68, 88});
    p.out_level_l = 4 * w.q(94);
    p.out_level_r = 4 * w.q(95);
    if (b.algorithm != 46)
        return;

    // A vowel row is 48 bytes: twelve floats, three for each of the four filters.
    const int64_t row = flash_map::kVowelRows + 48 * int64_t{b.p(1)};
    // Puts a table float on a grid of 1/32768: 1.0 becomes 32767, then 0.999969482421875.
    auto q = [&](int k) { return wrap16(double(f.f32(row + 4 * k)) * 32767.0) * 0x1p-15f; };
    for (int k = 0; k < 4; ++k) {
        p.formant_freq[k] = q(3 * k);
        p.formant_band_mix[k] = q(3 * k + 1);
        p.formant_damping[k] = q(3 * k + 2);
    }
    // Maps 127 to 16384, so parameter 3 at 127 gives an input_level of 2 * 16384 / 32768 = 1.0.
    auto scaled = [](uint32_t v) { return wrap16(double(static_cast<float>(double(v) * 16384.0) / 127.0f)); };
    p.input_level = 2.0f * scaled(b.p(3)) * 0x1p-15f;
    const int32_t d = scaled(b.p(4));
    // With d = 16384, an output_level of 64 leaves 16384 after the shift, which gives 2.0 on both
    // sides.
    p.out_level_l = p.out_level_r = 4.0f * static_cast<int16_t>((d * int32_t{output_level(b)}) >> 6) * 0x1p-15f;
    set_section(p.input_eq, f, 5, 1, 44, 64, 7);
    set_first(p.post_tone, f, 1, 1, 44, 64);
}

NATIVE_FX_KERNEL_BUILDS(talk_mod_flow);

} // namespace zez2000::native_fx
