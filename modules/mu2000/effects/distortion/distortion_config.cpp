/*
 * Turns an effect block into the coefficients distortion_flow runs on. decode_effect first fills
 * the whole parameter set from the block's record words, then the case for the block's algorithm
 * overwrites the fields that its parameters, fixed codes or flash tables decide. That order is
 * essential, because fields a case leaves alone are meant to keep the record's value, and an
 * algorithm outside 3 to 8 runs on the record alone. The functions ahead of the unnamed namespace
 * are also used by the distortion with delay, so a change to them alters both effects.
 */
#include <cmath>

#include "modules/mu2000/effects/distortion/distortion_decode.h"

namespace zez2000::native_fx {

drive_values drive_stage(const effect_block &block, int64_t a, int64_t b, int64_t c)
{
    const flash_image &f = block.flash;
    drive_values v{};
    // Runs from 704 at a = 0 to 32767 at a = 127, so the two stages sharing this gain go from
    // about 0.34 to just under 16.
    const int16_t d = wrap16(int64_t{704} + (32063 * a) / 127);
    v.clip_gains[1] = v.clip_gains[2] = 16.0f * d * 0x1p-15f;
    // For c from 0 to 255 this is 16 * (255 - c). At c = 127 it gives 2048, so l is 1, P is 5,
    // stage 3 gets 32767 / 32768 * 16 and stages 4 to 7 get exactly 1. A c above 127 would bring l
    // below 1 and push stage 3's code past 16 bits.
    const int64_t e = 0xFF0 & ~(c << 4);
    const float l = static_cast<float>(e) / 2048.0f;
    // P is 1 + l + l^2 + l^3 + l^4, the unclipped sum of the clipper's five taps when each tapped
    // stage has gain l. Dividing stage 3 by P / 5 therefore keeps the small-signal gain steady
    // while c moves the clipping.
    float P = l + 1.0f;
    P = P * l + 1.0f;
    P = P * l + 1.0f;
    P = P * l + 1.0f;
    v.clip_gains[3] = 16.0f * wrap16(double(32767.0f / (P / 5.0f))) * 0x1p-15f;
    for (int k = 4; k < 8; ++k)
        v.clip_gains[k] = 16.0f * static_cast<float>(e) * 0x1p-15f;
    for (float &w : v.clip_weights)
        w = 0.199981689453125f;
    const float L = f.f32(flash_map::kDriveLevels + 4 * b);
    // Undoes the squared gain of stages 1 and 2 relative to a = 0, where 704 * 704 / 495616 is 1.
    // From a = 11 on the divisor is held, so more drive then also gets louder.
    const float den = a <= 10 ? static_cast<float>(int32_t{d} * d) / 495616.0f : 21.032699584960938f;
    float o = static_cast<float>(double(L) * 8192.0 / double(den)) * 0.5f;
    if (!block.wet_only())
        o = static_cast<float>(double(o) * 1.414213562373095);
    // A nonzero level below one code is held at the smallest step, 2^-15, so that only a level of
    // exactly zero mutes the output.
    v.post_gain = o < 1.0f && o != 0.0f ? 0x1p-15f : wrap16(double(o)) * 0x1p-15f;
    return v;
}

wet_dry wet_and_dry(const effect_block &block, uint32_t param)
{
    // The dry weight is quartered to suit the dry fields here, which the record loads without the
    // factor 4 of the wet ones. The delay variant multiplies it back by 4.
    const dry_wet dw =
        dry_wet_from(block.flash, flash_map::kDryWetCurve, dry_wet_index(block, param), output_level(block));
    return {dw.wet, 0.25f * dw.dry};
}

int32_t threshold_code(const flash_image &f, int64_t t, int64_t start)
{
    if (t < start)
        return 32767;
    // Six table entries cover one halving. With start 80, t = 93 gives k = 13, which is entry 1
    // shifted right by 2. The modulo keeps the shift count below 32.
    const int64_t k = t - start;
    return f.s16(flash_map::kThresholds + 2 * (k % 6)) >> ((k / 6) % 32);
}

void smoothing_halving(const flash_image &f, distortion_shaper &s, int64_t entry)
{
    const int16_t W = f.s16(flash_map::kSmoothing + 2 * entry);
    s.feedback = W * 0x1p-15f;
    // Equal input weights make the smoother's steady gain 1: W = 16384 gives a feedback of 0.5 and
    // two weights of 0.25. An odd difference loses half a code in the shift.
    s.smooth_a = s.smooth_b = static_cast<int16_t>((32768 - W) >> 1) * 0x1p-15f;
}

void smoothing_x32(const flash_image &f, distortion_shaper &s, int64_t entry)
{
    const int16_t W = f.s16(flash_map::kSmoothing + 2 * entry);
    s.feedback = W * 0x1p-15f;
    // Modulo 65536, -32 * W equals 32 * (32768 - W); W = 32700 gives 2176, which is 32 * 68.
    s.smooth_a = s.smooth_b = s16_q15(-32 * int64_t{W});
}

release_values release_from(const flash_image &f, int64_t entry)
{
    const int16_t R = f.s16(flash_map::kRelease + 2 * entry);
    // Modulo 65536, the last code equals 32768 - R, the complement of the first two.
    return {R * 0x1p-15f, R * 0x1p-15f, s16_q15(-32768 - int64_t{R})};
}

void ratio_slopes(const flash_image &f, distortion_shaper &s, int64_t row)
{
    // These are the scales of shaper_slopes, but a table row holds its words in plain order,
    // without the record's 0, 3, 1, 2 shuffle. The curve's base and ramp offsets stay as the
    // record set them.
    const float scale[8] = {128, 16, 64, 32, 8, 4, 1, 1};
    for (int k = 0; k < 8; ++k)
        s.slope[k] = scale[k] * f.s16(flash_map::kRatios + 16 * row + 2 * k) * 0x1p-15f;
}

namespace {

void ratio(const flash_image &f, distortion_shaper &s, int64_t row) { ratio_slopes(f, s, row); }

void flat_filters(const flash_image &f, distortion_params &p)
{
    // Only post_eq_c takes 4 where the others take 1, matching its record words, which are scaled
    // by 16 instead of 2.
    set_section(p.main_pre_eq, f, 1, 1, 0, 64, 0);
    set_section(p.side_pre_eq, f, 1, 1, 0, 64, 0);
    set_first(p.main_tone, f, 11, 1, 0, 64);
    set_first(p.side_tone, f, 11, 1, 0, 64);
    set_section(p.post_eq_a, f, 11, 1, 0, 64, 0);
    set_section(p.post_eq_b, f, 11, 1, 0, 64, 0);
    set_section(p.post_eq_c, f, 11, 4, 0, 64, 0);
}

void post_eq_from_parameters(const effect_block &b, distortion_params &p)
{
    const flash_image &f = b.flash;
    set_section(p.post_eq_c, f, 2, 4, b.p(2), b.p(3) & 0xFF, 0);
    set_section(p.post_eq_a, f, 4, 1, b.p(4), 64, 7);
    set_section(p.post_eq_b, f, 10, 1, b.p(7), b.p(8) & 0xFF, b.p(9) & 0xFF);
}

void wet_dry_from_p10(const effect_block &b, distortion_params &p)
{
    const wet_dry wd = wet_and_dry(b, b.p(10));
    p.wet_to_first = p.wet_to_second = wd.wet;
    p.dry_to_first = p.dry_to_second = wd.dry;
    p.side_to_second = 0;
}

void drive(const effect_block &b, distortion_params &p, int64_t a, int64_t lv, int64_t c)
{
    const drive_values v = drive_stage(b, a, lv, c);
    // Starts at 1 because drive_stage leaves gain 0 at zero; copying it would silence the clipper.
    // Stage 0 keeps the record's gain.
    for (int k = 1; k < 8; ++k)
        p.clip_gains[k] = v.clip_gains[k];
    for (int k = 0; k < 5; ++k)
        p.clip_weights[k] = v.clip_weights[k];
    p.post_gain = v.post_gain;
}

void output_level_from(const effect_block &b, distortion_params &p, int64_t entry)
{
    const int16_t v = wrap16(double(b.flash.f32(flash_map::kDriveLevels + 4 * entry)) * 16384.0);
    // A level of 64 leaves v unchanged: a table value of 1 gives v = 16384 and a weight of 2. The
    // main path feeds only the first output and the side path only the second, with no dry signal.
    const float g = 4.0f * static_cast<int16_t>((int32_t{v} * output_level(b)) >> 6) * 0x1p-15f;
    p.wet_to_first = p.side_to_second = g;
    p.wet_to_second = p.dry_to_first = p.dry_to_second = 0;
    p.swap_outputs = 1;
}

void as_algorithm_3(const effect_block &b, distortion_params &p)
{
    const flash_image &f = b.flash;
    const bool u = b.wet_only();
    p.main_poly[0] = u ? 0.0f : 0.70703125f;
    p.main_poly[1] = u ? 1.0f : 0.0f;
    wet_dry_from_p10(b, p);
    smoothing_x32(f, p.shaper, 0);
    set_release(p, release_from(f, 11));
    // Equals the negated threshold_code 17 steps above its start: entry 5, shifted right by 2.
    p.curve_gain = static_cast<float>(-(f.s16(flash_map::kThresholds + 10) >> 2)) * 0x1p-15f;
}

} // namespace

void decode_effect(const effect_block &b, distortion_params &p, effect_result &result)
{
    read_effect_parameters(b, result);
    const flash_image &f = b.flash;
    const record_words w = effect_record(b);
    p.main_gain_r = 2 * w.q(8);
    p.main_gain_l = 2 * w.q(9);
    p.side_gain_l = 2 * w.q(1);
    // The record stores a section's coefficient 0 after its other four, hence 15 before 11 to 14.
    // The post equalisers below follow the same pattern.
    const int main_eq[5] = {15, 11, 12, 13, 14}, side_eq[5] = {6, 2, 3, 4, 5};
    for (int k = 0; k < 5; ++k) {
        p.main_pre_eq[k] = 2 * w.q(main_eq[k]);
        p.side_pre_eq[k] = 2 * w.q(side_eq[k]);
        p.post_eq_a[k] = 2 * w.q(k == 0 ? 49 : 44 + k);
        p.post_eq_b[k] = 2 * w.q(k == 0 ? 54 : 49 + k);
        p.post_eq_c[k] = 16 * w.q(k == 0 ? 59 : 54 + k);
    }
    p.main_level = 2 * w.q(18);
    p.side_level = 2 * w.q(17);
    p.detect_main = 16 * w.q(21);
    p.detect_side = 16 * w.q(20);
    p.hold_decay = w.q(22);
    p.smooth_keep = w.q(30);
    p.smooth_hold = w.q(32);
    p.curve_gain = w.q(44);
    for (int k = 0; k < 8; ++k)
        p.shaper.ramp_offset[k] = w.q(77 + k);
    shaper_slopes(w, p.shaper, 85);
    p.shaper.smooth_a = w.q(24);
    p.shaper.smooth_b = w.q(25);
    p.shaper.feedback = w.q(26);
    for (int k = 0; k < 3; ++k) {
        p.main_poly[k] = 16 * w.q(61 + k);
        p.side_poly[k] = 16 * w.q(71 + k);
    }
    p.main_tone[0] = 2 * w.q(66);
    p.main_tone[1] = 2 * w.q(64);
    p.main_tone[2] = 2 * w.q(65);
    p.side_tone[0] = 2 * w.q(76);
    p.side_tone[1] = 2 * w.q(74);
    p.side_tone[2] = 2 * w.q(75);
    const int clip_word[8] = {0, 7, 10, 16, 19, 23, 27, 34};
    for (int k = 0; k < 8; ++k)
        p.clip_gains[k] = 16 * w.q(clip_word[k]);
    for (int k = 0; k < 5; ++k)
        p.clip_weights[k] = w.q(36 + k);
    p.post_gain = w.q(43);
    p.wet_to_first = 4 * w.q(67);
    p.wet_to_second = 4 * w.q(68);
    p.side_to_second = 4 * w.q(69);
    p.dry_to_first = w.q(94);
    p.dry_to_second = w.q(95);
    p.swap_outputs = 0;

    const bool u = b.wet_only();
    switch (b.algorithm) {
    case 3:
        set_section(p.main_pre_eq, f, 1, 1, b.param_row == 1 ? 0 : 8, 64, 0);
        set_first(p.main_tone, f, 0, 1, b.param_row == 1 ? 54 : 44, 64);
        post_eq_from_parameters(b, p);
        as_algorithm_3(b, p);
        drive(b, p, b.p(1), b.p(5), b.p(11));
        break;
    case 4: {
        as_algorithm_3(b, p);
        // Rows are 14 bytes apart and 13 bytes are used: three for each filter, plus a last
        // argument for post_eq_c. The second and third byte of each triple are passed in reverse
        // order.
        const int64_t row = flash_map::kAmpRows + 14 * int64_t{b.p(2)};
        uint8_t r[13];
        for (int k = 0; k < 13; ++k)
            r[k] = f.u8(row + k);
        set_section(p.main_pre_eq, f, r[0], 1, r[2], r[1], 0);
        set_first(p.main_tone, f, r[3], 1, r[5], r[4]);
        set_section(p.post_eq_b, f, r[6], 1, r[8], r[7], 0);
        set_section(p.post_eq_c, f, r[9], 4, r[11], r[10], r[12]);
        const uint32_t p2 = b.p(2);
        set_section(p.post_eq_a, f, 4, 1, b.p(3), p2 == 1 ? 56 : 64, p2 == 1 || p2 == 2 ? 15 : 7);
        drive(b, p, b.p(1), b.p(4), b.p(11));
        break;
    }
    case 5:
        flat_filters(f, p);
        smoothing_halving(f, p.shaper, b.p(1));
        set_release(p, release_from(f, b.p(2)));
        p.curve_gain = threshold_code(f, b.p(3), 80) * 0x1p-15f;
        ratio(f, p.shaper, b.p(4));
        output_level_from(b, p, b.p(5));
        p.detect_main = p.detect_side = u ? 5.0f : 3.53515625f;
        break;
    case 6:
        set_section(p.main_pre_eq, f, 1, 1, 0, 64, 0);
        set_first(p.main_tone, f, 0, 1, 54, 64);
        post_eq_from_parameters(b, p);
        // Only the first polynomial coefficient changes; the other two stay as recorded. Without
        // wet-only the factor is about 1 / sqrt(2), which drive_stage makes up for after the
        // clipper.
        p.main_poly[0] = u ? 4.0f : 2.828125f;
        p.detect_main = u ? 10.0f : 7.07080078125f;
        wet_dry_from_p10(b, p);
        drive(b, p, b.p(1), b.p(5), b.p(11));
        smoothing_halving(f, p.shaper, b.p(12));
        set_release(p, release_from(f, b.p(13)));
        p.curve_gain = threshold_code(f, b.p(14), 80) * 0x1p-15f;
        ratio(f, p.shaper, b.p(15));
        break;
    case 7: {
        set_section(p.post_eq_a, f, 11, 1, 0, 64, 0);
        set_section(p.post_eq_b, f, 11, 1, 0, 64, 0);
        set_section(p.post_eq_c, f, 11, 4, 0, 64, 0);
        set_section(p.main_pre_eq, f, 5, 1, b.p(1), 64, 7);
        set_section(p.side_pre_eq, f, 5, 1, b.p(1), 64, 7);
        set_first(p.main_tone, f, 1, 1, b.p(1), 64);
        set_first(p.side_tone, f, 1, 1, b.p(1), 64);
        // p2 = 127 gives code 32766, a level just under 2.
        p.main_level = p.side_level = 2.0f * s16_q15(258 * int64_t{b.p(2)});
        const int32_t s = static_cast<int16_t>(static_cast<uint32_t>(129 * b.p(3)));
        // Unlike output_level_from, this leaves wet_to_second and the dry weights as the record
        // has them.
        p.wet_to_first = p.side_to_second = 4.0f * static_cast<int16_t>((s * int32_t{output_level(b)}) >> 6) * 0x1p-15f;
        p.swap_outputs = 1;
        p.detect_main = p.detect_side = u ? 1.0f : 0.70703125f;
        break;
    }
    case 8: {
        flat_filters(f, p);
        smoothing_x32(f, p.shaper, b.p(1));
        set_release(p, release_from(f, b.p(2)));
        const bool below = b.p(3) < 56;
        // Below the start the gain is exactly -1, which negating threshold_code's 32767 would just
        // miss.
        p.curve_gain = below ? -1.0f : s16_q15(-int64_t{threshold_code(f, b.p(3), 56)});
        output_level_from(b, p, b.p(4));
        break;
    }
    default: break;
    }
}

} // namespace zez2000::native_fx
