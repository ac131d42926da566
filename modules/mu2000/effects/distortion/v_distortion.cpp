/*
 * Distorts a mono sum of the input through a squaring shaper and a cubic curve with filters before
 * and after, then adds the stereo dry signal and runs both sides through a delay stage.
 * decode_effect loads the parameters from record words; algorithms 9 and 10 then replace most of
 * the tone and drive settings from flash tables picked by the effect parameters, and algorithm 10
 * also sets the delay. Filter, shaper and delay state persists between kernel calls, so blocks
 * must be processed in order until reset clears it.
 */
#include "modules/mu2000/effects/distortion/v_distortion.h"

#include <cstring>
#include <initializer_list>
#include <utility>

#include "modules/mu2000/effects/distortion/distortion.h"
#include "modules/mu2000/effects/distortion/distortion_decode.h"
#include "modules/mu2000/effects/framework/kernel_builds.h"

namespace zez2000::native_fx {

void v_distortion_flow::kernel(const float *in_l, const float *in_r, const float *const[6], const float *, float *out_l,
                               float *out_r, int32_t n)
{
    if (n <= 0)
        return;
    const v_distortion_params &p = params;
    float x[kMaxBlock];
    mix_to_mono(p.input_weight_l, p.input_weight_r, in_l, in_r, x, n);
    run_first_order3(p.pre_section_1, pre_state[0], x, n);
    run_biquad(p.pre_section_2, pre_state[1], x, n);
    run_first_order3(p.pre_section_3, pre_state[2], x, n);
    float shaped[kMaxBlock];
    v_distortion_kernel(p.clip_shaper, dc_estimate, x, shaped, n);
    // The cubic result is used one sample late: x[i] takes the previous value, and cubic_last
    // carries the final one into the next block. With cubic_linear 1.5 and cubic_cube -0.5, t =
    // 0.5 gives 0.75 - 0.0625 = 0.6875.
    for (int32_t i = 0; i < n; ++i) {
        const float t = round24(p.cubic_in * shaped[i]);
        const float cubic = round24(fmadd(p.cubic_linear, t, t * (t * (t * p.cubic_cube))));
        x[i] = cubic_last * p.post_level;
        cubic_last = cubic;
    }
    run_biquad(p.post_section_1, post_state[0], x, n);
    run_biquad(p.post_section_2, post_state[1], x, n);
    run_first_order3(p.post_section_3, post_state[2], x, n);
    run_first_order3(p.post_section_4, post_state[3], x, n);
    run_first_order3(p.post_section_5, post_state[4], x, n);
    run_first_order3(p.post_section_6, post_state[5], x, n);
    run_biquad(p.post_section_7, post_state[6], x, n);
    run_first_order3(p.post_section_8, post_state[7], x, n);
    float pre_l[kMaxBlock], pre_r[kMaxBlock];
    // The same mono wet signal goes to both sides. The dry inputs are read here, before the delay
    // kernel writes out_l and out_r, so they are still intact if input and output share buffers.
    for (int32_t i = 0; i < n; ++i) {
        const float wet = round24(p.wet_scale * x[i]);
        pre_l[i] = round24(fmadd(p.dry_l, in_l[i], p.wet_level * wet));
        pre_r[i] = round24(fmadd(p.dry_r, in_r[i], p.wet_level * wet));
    }
    wah_distortion_delay_kernel(delay, p.delay, pre_l, pre_r, out_l, out_r, n);
}

void v_distortion_flow::reset()
{
    std::memset(pre_state, 0, sizeof pre_state);
    std::memset(post_state, 0, sizeof post_state);
    dc_estimate = cubic_last = 0;
    delay.clear();
}

// The output level goes into the curve lookup, so both returned weights come from one call and
// need no further scaling by the caller.
dry_wet v_dry_and_wet(const effect_block &b)
{
    return dry_wet_from(b.flash, flash_map::kDryWetCurve, dry_wet_index(b, b.p(10)), output_level(b));
}

// The stereo delay stage's record words.
constexpr stereo_delay_words kDelayWords = {
    96, 96 + 3, 96 + 1, 96 + 28,                 // the taps, the end
    76, 77,     78,     81,                      // the feedback section, its gain
    79, 80,     82,     85,      88, 90, 87, 89, // the sends, the tap levels and scales, the direct paths
};

void decode_effect(const effect_block &b, v_distortion_params &p, effect_result &result)
{
    read_effect_parameters(b, result);
    const flash_image &f = b.flash;
    const record_words w = effect_record(b);
    // Stores scale * q(word) for the pairs in list order: the first list below puts 2 * q(5) in
    // pre_section_1[0]. There is no bounds check, so a list must not be longer than its array.
    auto set = [&](float *out, std::initializer_list<std::pair<float, int>> terms) {
        int k = 0;
        for (auto [scale, word] : terms)
            out[k++] = scale * w.q(word);
    };
    p.input_weight_l = w.q(1);
    p.input_weight_r = w.q(2);
    set(p.pre_section_1, {{2, 5}, {2, 4}, {2, 3}});
    set(p.pre_section_2, {{4, 8}, {4, 7}, {4, 6}, {4, 9}, {4, 10}});
    set(p.pre_section_3, {{2, 13}, {2, 12}, {2, 11}});
    // Filled by position: shaper_drive, square_bias, dc_rate, square_mix, shaper_level. Reordering
    // the struct's fields would silently swap these.
    p.clip_shaper = {16 * w.q(16), w.q(19), w.q(54), w.q(58), 16 * w.q(62)};
    p.cubic_in = w.q(65);
    p.cubic_linear = 2 * w.q(73);
    p.cubic_cube = 2 * w.q(75);
    p.post_level = w.q(20);
    set(p.post_section_1, {{1, 23}, {2, 22}, {1, 24}, {2, 21}, {1, 25}});
    set(p.post_section_2, {{4, 28}, {4, 27}, {4, 26}, {4, 29}, {4, 30}});
    set(p.post_section_3, {{2, 33}, {2, 32}, {2, 31}});
    set(p.post_section_4, {{4, 36}, {4, 35}, {4, 34}});
    set(p.post_section_5, {{16, 39}, {16, 38}, {1, 40}});
    set(p.post_section_6, {{4, 43}, {4, 42}, {4, 41}});
    set(p.post_section_7, {{4, 46}, {4, 45}, {4, 44}, {4, 47}, {4, 48}});
    set(p.post_section_8, {{4, 51}, {4, 50}, {4, 49}});
    p.wet_scale = 2 * w.q(57);
    p.dry_l = 4 * w.q(61);
    p.dry_r = 4 * w.q(64);
    p.wet_level = 4 * w.q(60);
    stereo_delay_record &dl = p.delay;
    load_stereo_delay(w, kDelayWords, dl);
    // Other algorithms keep the record values loaded above.
    if (b.algorithm != 9 && b.algorithm != 10)
        return;

    const int64_t a = b.p(1), t = b.p(2);
    // c becomes the shaper drive, e the shaper level and d a factor of post_level. A t above 4
    // leaves them at 0, which also makes post_level 0.
    int32_t c = 0, d = 0, e = 0;
    if (t == 0) {
        // The drive table is read for whatever a holds, but the level table just for a up to 6;
        // beyond that d stays at 4096.
        c = f.s16(flash_map::kCharacter0Drive + 2 * a);
        d = a <= 6 ? f.s16(flash_map::kCharacter0Level + 2 * a) : 4096;
        e = 1024;
    } else if (t == 1 || t == 4) {
        c = f.s16(flash_map::kCharacter1Drive + 2 * a);
        d = a <= 6 ? f.s16(flash_map::kCharacter1Level + 2 * a) : 4096;
        e = a == 0 ? 2048 : 4096;
    } else if (t == 2 || t == 3) {
        c = f.s16(flash_map::kCharacter2Drive + 2 * a);
        if (a <= 4) {
            // Gain and level are stored as pairs of 16-bit values, 4 bytes per step: a = 3 reads e
            // at offset 12 and d at offset 14.
            e = f.s16(flash_map::kCharacter2GainLevel + 4 * a);
            d = f.s16(flash_map::kCharacter2GainLevel + 2 + 4 * a);
        } else {
            e = 16384;
            d = 4096;
        }
    }
    // A c of 2048 gives a drive of 1.0; an e of 1024 gives a level of 0.5 and 16384 gives 8.0.
    p.clip_shaper.shaper_drive = 16.0f * c * 0x1p-15f;
    p.clip_shaper.shaper_level = 16.0f * e * 0x1p-15f;
    // Adding 16384 rounds the product to nearest before the shift by 15. With d = 4096 and a table
    // value of 16384 the result is 2048, a post_level of 0.0625.
    const int32_t level = d * int32_t{f.s16(flash_map::kPostLevels + 2 * int64_t{b.p(5)})} + 16384;
    p.post_level = static_cast<int16_t>(static_cast<uint32_t>(level) >> 15) * 0x1p-15f;
    if (t == 0) {
        p.clip_shaper.square_bias = 0;
        p.clip_shaper.dc_rate = 0x1p-15f;
        // A mix of 0 makes the shaper pass its driven input without the squared part.
        p.clip_shaper.square_mix = 0;
    } else if (t == 1) {
        p.clip_shaper.square_bias = 0;
        p.clip_shaper.dc_rate = 0x1p-8f;
        p.clip_shaper.square_mix = 0.25f;
    } else if (t == 2 || t == 3) {
        p.clip_shaper.square_bias = 0;
        p.clip_shaper.dc_rate = 0x1p-8f;
        p.clip_shaper.square_mix = 0.125f;
    } else {
        // The bias is added before squaring, so the square keeps a linear term, 2 * 0.1015625 * a,
        // beside a * a. The mix is just below 1, so the output is almost wholly the squared
        // signal.
        p.clip_shaper.square_bias = 0.1015625f;
        p.clip_shaper.dc_rate = 0x1p-8f;
        p.clip_shaper.square_mix = 0.999969482421875f;
    }
    // Rows of 10 bytes describe three sections: bytes 0 to 2, 3 to 6 and 7 to 9, starting with the
    // section type. t = 4 starts 40 bytes in.
    const int64_t B = flash_map::kCharacterPreRows + 10 * t, U = flash_map::kCharacterPostRows + 10 * t;
    auto b8 = [&](int64_t at) { return int64_t{f.u8(at)}; };
    set_first(p.pre_section_1, f, static_cast<int>(b8(B)), 1, b8(B + 1), b8(B + 2));
    set_section(p.pre_section_2, f, static_cast<int>(b8(B + 3)), 2, b8(B + 4), b8(B + 5), b8(B + 6));
    set_first(p.pre_section_3, f, static_cast<int>(b8(B + 7)), 1, b8(B + 8), b8(B + 9));
    set_first(p.post_section_6, f, static_cast<int>(b8(U)), 2, b8(U + 1), b8(U + 2));
    // For t = 1 the row's gain byte gives way to one that rises with a: 64 at a = 0, 71 at a = 56,
    // then 72.
    const int64_t g = t == 1 ? (a > 56 ? 72 : (a >> 3) + 64) : b8(U + 5);
    set_section(p.post_section_7, f, static_cast<int>(b8(U + 3)), 2, b8(U + 4), g, b8(U + 6));
    // The same idea for t = 4 in steps of 16: 64 at a = 0, 67 at a = 48, then 68.
    const int64_t h = t == 4 ? (a > 48 ? 68 : (a >> 4) + 64) : b8(U + 9);
    set_first(p.post_section_8, f, static_cast<int>(b8(U + 7)), 2, b8(U + 8), h);
    const int64_t pp = b.p(3), q = b.p(4);
    const int64_t R = flash_map::kToneRows + 17 * pp;
    set_section(p.post_section_2, f, static_cast<int>(b8(R)), 2, b8(R + 1), b8(R + 2), b8(R + 3));
    set_first(p.post_section_3, f, static_cast<int>(b8(R + 4)), 1, b8(R + 5), b8(R + 6));
    set_first(p.post_section_4, f, static_cast<int>(b8(R + 7)), 2, b8(R + 8), b8(R + 9));
    // The table holds 21 entries of 10 bytes per pp, so pp = 2, q = 5 is entry 47 at offset 470. A
    // q above 20 would land in the next pp's entries.
    const int64_t m = flash_map::kToneSections1 + 10 * (21 * pp + q);
    p.post_section_1[0] = f.s16(m) * 0x1p-15f;
    p.post_section_1[1] = 2.0f * f.s16(m + 2) * 0x1p-15f;
    p.post_section_1[2] = f.s16(m + 4) * 0x1p-15f;
    p.post_section_1[3] = 2.0f * f.s16(m + 6) * 0x1p-15f;
    p.post_section_1[4] = f.s16(m + 8) * 0x1p-15f;
    // Same entry number with 6-byte entries: entry 47 is at offset 282. The first two coefficients
    // carry the factor 16 and the third none, as in the record load.
    const int64_t m5 = flash_map::kToneSections5 + 6 * (21 * pp + q);
    p.post_section_5[0] = 16.0f * f.s16(m5) * 0x1p-15f;
    p.post_section_5[1] = 16.0f * f.s16(m5 + 2) * 0x1p-15f;
    p.post_section_5[2] = f.s16(m5 + 4) * 0x1p-15f;
    p.wet_scale = 1.0f;
    // 32767 / 32768 on both sides, so the mono signal is close to the plain sum of left and right,
    // not their average.
    p.input_weight_l = p.input_weight_r = 0.999969482421875f;
    const dry_wet dw = v_dry_and_wet(b);
    p.dry_l = p.dry_r = dw.dry;
    p.wet_level = dw.wet;
    set_delay_feedback(dl, f);
    // Algorithm 9 skips this block, so its delay lengths are not taken from parameters 6 to 8.
    if (b.algorithm == 10) {
        dl.feedback_length = tenths_length(b.p(8));
        dl.left_length = tenths_length(b.p(6));
        dl.right_length = tenths_length(b.p(7));
        // Parameter 64 gives 0, lower values a negative gain and higher ones a positive gain: 1
        // gives -31500 and 127 gives 31500 before conversion.
        dl.feedback_gain = s16_q15(int64_t{b.p(9)} * 500 - 32000);
        dl.tap_scale_l = dl.tap_scale_r =
            wrap16(double(f.f32(flash_map::kDriveLevels + 4 * int64_t{b.p(11)})) * 8192.0) * 0x1p-13f;
    }
}

NATIVE_FX_KERNEL_BUILDS(v_distortion_flow);

} // namespace zez2000::native_fx
