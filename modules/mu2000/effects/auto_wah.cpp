/*
 * Runs a wah with a drive stage behind it, and decodes an effect block into the parameters it
 * needs. The per-sample loop filters both channels, moves a resonant filter by a control signal
 * and an envelope of the summed input, and leaves the wah and a mono drive feed in block buffers.
 * The feed then passes a chain of gains and three biquads before it is mixed with the wah.
 * decode_effect loads the effect record first, then recomputes many values for algorithms 47 and
 * 48. Filter and follower states carry over between calls until reset clears them.
 */
#include "modules/mu2000/effects/auto_wah.h"

#include <cmath>
#include <cstring>

#include "modules/mu2000/effects/distortion_decode.h"
#include "modules/mu2000/effects/dsp.h"

namespace zez2000::native_fx {

// Seven gains in series, with stages 2 to 6 weighted by t[0] to t[4] and summed. Each stage is
// rounded before it feeds the next, the sum only once at the end, so merging gains into one
// product would change the output.
void auto_wah_kernel(const float g[7], const float t[5], const float *in, float *out, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        float s = round24(g[0] * in[i]);
        s = round24(g[1] * s);
        s = round24(g[2] * s);
        float acc = t[0] * s;
        for (int k = 3; k < 7; ++k) {
            s = round24(g[k] * s);
            acc = fmadd(t[k - 2], s, acc);
        }
        out[i] = round24(acc);
    }
}

namespace {

// s[0] is the last input and s[1] the last output; both are replaced only after y has used them.
float first_order_step(const float b0, const float b1, const float a1, float s[2], float x)
{
    const float y = mac(b1, s[0], b0, x, a1, s[1]);
    s[0] = x;
    s[1] = y;
    return y;
}

} // namespace

void auto_wah_flow::kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *,
                           float *out_l, float *out_r, int32_t n)
{
    if (n <= 0)
        return;
    const auto_wah_params &p = params;
    // These buffers bound the call: n must not exceed kMaxBlock.
    float v[kMaxBlock], dl[kMaxBlock], dr[kMaxBlock];
    for (int32_t i = 0; i < n; ++i) {
        float x[2] = {round24(p.in_gain[0] * in_l[i]), round24(p.in_gain[1] * in_r[i])};
        for (int c = 0; c < 2; ++c) {
            x[c] = first_order_step(p.pre1_b0[c], p.pre1_b1[c], p.pre1_a1[c], pre1[c], x[c]);
            x[c] = first_order_step(p.pre2_b0[c], p.pre2_b1[c], p.pre2_a1[c], pre2[c], x[c]);
        }
        float m = round24(fmadd(p.detect_mix[0], x[0], p.detect_mix[1] * x[1]));
        m = first_order_step(p.detect_hp[0], p.detect_hp[1], p.detect_hp[2], detect_state, m);
        follow_level(p, hold, smooth, rectified(p.detect_gain, m));
        const float env = first_order_step(p.env_lp[0], p.env_lp[1], p.env_lp[2], env_state, smooth);
        float c = fmadd(p.sweep_lfo, controls[0][i], p.sweep_offset);
        c = round24(fmadd(p.sweep_env, env, c));
        // Squaring here and again in the next line gives about the fourth power of the sweep sum,
        // plus the floor: 0.5 becomes 0.25, then 0.0625.
        c = round24(c * fl15(c));
        const float f = fl15(round24(fmadd(fl15(c), c, p.sweep_floor)));
        for (int ch = 0; ch < 2; ++ch) {
            // The order matters: h uses the old low and band, band takes the new h, and low takes
            // the new band. The damping term is added because resonance() returns negative values.
            const float h = round24(fmadd(-p.low_feedback[ch], low[ch], fmadd(p.damping[ch], band[ch], x[ch])));
            band[ch] = round24(fmadd(f, h, band[ch]));
            low[ch] = round24(fmadd(f, band[ch], low[ch]));
            const float w = round24(fmadd(p.wah_dry[ch], x[ch], p.wah_band[ch] * band[ch]));
            (ch == 0 ? dl : dr)[i] = wah_last[ch];
            // The new value comes out one sample later, for the drive feed and the direct wah
            // alike, which keeps the two in step.
            wah_last[ch] = w;
        }
        float d = round24(fmadd(p.drive_mix[0], dl[i], p.drive_mix[1] * dr[i]));
        d = first_order_step(p.drive_hp[0], p.drive_hp[1], p.drive_hp[2], drive_hp_state, d);
        d = first_order_step(p.drive_lp[0], p.drive_lp[1], p.drive_lp[2], drive_lp_state, d);
        v[i] = round24(p.drive_in * d);
    }
    float clipped[kMaxBlock];
    auto_wah_kernel(p.stage_gains, p.stage_taps, v, clipped, n);
    for (int32_t i = 0; i < n; ++i)
        clipped[i] = round24(p.drive_out * clipped[i]);
    run_biquad(p.post_eq_a, post_state[0], clipped, n);
    run_biquad(p.post_eq_b, post_state[1], clipped, n);
    run_biquad(p.post_eq_c, post_state[2], clipped, n);
    for (int32_t i = 0; i < n; ++i) {
        out_l[i] = mac(p.out_wah_l, dl[i], p.out_drive_l, clipped[i]);
        out_r[i] = mac(p.out_wah_r, dr[i], p.out_drive_r, clipped[i]);
    }
}

void auto_wah_flow::reset()
{
    std::memset(pre1, 0, sizeof pre1);
    std::memset(pre2, 0, sizeof pre2);
    detect_state[0] = detect_state[1] = env_state[0] = env_state[1] = 0;
    drive_hp_state[0] = drive_hp_state[1] = drive_lp_state[0] = drive_lp_state[1] = 0;
    std::memset(post_state, 0, sizeof post_state);
    hold = smooth = 0;
    band[0] = band[1] = low[0] = low[1] = 0;
    wah_last[0] = wah_last[1] = 0;
}

namespace {

// -10 / v in steps of 2^-15: v = 20 gives -16384, or -0.5. From v = 10 down the result is held at
// -1, since v = 9 would already leave the 16-bit range and 0 would divide by zero.
float resonance(int64_t v)
{
    return v < 11 ? -1.0f : wrap16(-327680.0 / double(v)) * 0x1p-15f;
}

} // namespace

void decode_effect(const effect_block &b, auto_wah_params &p, effect_result &result)
{
    read_effect_parameters(b, result);
    const flash_image &f = b.flash;
    const record_words w = effect_record(b);
    p.in_gain[0] = 2 * w.q(0);
    p.in_gain[1] = 2 * w.q(7);
    for (int c = 0; c < 2; ++c) {
        // The right channel's words lie seven after the left's: pre1_b0 comes from words 3 and 10.
        const int o = 7 * c;
        p.pre1_b0[c] = 2 * w.q(3 + o);
        p.pre1_b1[c] = 2 * w.q(1 + o);
        p.pre1_a1[c] = 2 * w.q(2 + o);
        p.pre2_b0[c] = 4 * w.q(6 + o);
        p.pre2_b1[c] = 4 * w.q(4 + o);
        p.pre2_a1[c] = 4 * w.q(5 + o);
    }
    p.detect_mix[0] = w.q(22);
    p.detect_mix[1] = w.q(23);
    p.detect_hp[0] = 2 * w.q(27);
    p.detect_hp[1] = 2 * w.q(25);
    p.detect_hp[2] = 2 * w.q(26);
    p.detect_gain = 16 * w.q(31);
    p.hold_take = w.q(36);
    p.hold_decay = w.q(35);
    p.smooth_hold = w.q(40);
    p.smooth_sub = w.q(39);
    p.smooth_keep = w.q(38);
    p.smooth_take = w.q(41);
    p.env_lp[0] = w.q(44);
    p.env_lp[1] = w.q(42);
    p.env_lp[2] = w.q(43);
    p.sweep_env = w.q(48);
    p.sweep_lfo = w.q(47);
    p.sweep_offset = w.q(46);
    p.sweep_floor = w.q(55);
    p.damping[0] = w.q(30);
    p.damping[1] = w.q(34);
    p.low_feedback[0] = w.q(29);
    p.low_feedback[1] = w.q(33);
    p.wah_dry[0] = 4 * w.q(85);
    p.wah_dry[1] = 4 * w.q(87);
    p.wah_band[0] = 4 * w.q(86);
    p.wah_band[1] = 4 * w.q(88);
    p.drive_mix[0] = w.q(14);
    p.drive_mix[1] = w.q(15);
    p.drive_hp[0] = 2 * w.q(18);
    p.drive_hp[1] = 2 * w.q(16);
    p.drive_hp[2] = 2 * w.q(17);
    p.drive_lp[0] = 2 * w.q(21);
    p.drive_lp[1] = 2 * w.q(19);
    p.drive_lp[2] = 2 * w.q(20);
    p.drive_in = 16 * w.q(24);
    const int gains[7] = {28, 32, 45, 49, 52, 56, 60};
    for (int k = 0; k < 7; ++k)
        p.stage_gains[k] = 16 * w.q(gains[k]);
    for (int k = 0; k < 5; ++k)
        p.stage_taps[k] = w.q(62 + k);
    p.drive_out = w.q(69);
    const int eq_a[5] = {74, 71, 70, 73, 72}, eq_b[5] = {79, 75, 76, 78, 77}, eq_c[5] = {84, 80, 81, 82, 83};
    for (int k = 0; k < 5; ++k) {
        p.post_eq_a[k] = 2 * w.q(eq_a[k]);
        p.post_eq_b[k] = 2 * w.q(eq_b[k]);
        p.post_eq_c[k] = 16 * w.q(eq_c[k]);
    }
    p.out_drive_l = 4 * w.q(90);
    p.out_wah_l = 4 * w.q(89);
    p.out_drive_r = 4 * w.q(92);
    p.out_wah_r = 4 * w.q(91);

    const int32_t r = b.param_row;
    // A selects the drive filters and stage gains, B the settings of two post sections, and C
    // whether p(12) to p(15) are used. Without C, k is the drive level entry.
    bool A, B, C;
    int64_t k;
    const uint8_t shared = static_cast<uint8_t>(b.is_variation & b.system_connection());
    const bool u = shared != 0, u0 = (shared & 1) != 0;
    if (b.algorithm == 47) {
        const int32_t fq = (3117 * static_cast<int32_t>(b.p(3))) >> 4;
        // Depth and offset share the range: at p(2) = 127 they add up to 32767 whatever p(3) is.
        // With p(3) = 64, fq is 12468, the depth 12294 and the offset 20473.
        p.sweep_lfo = s16_q15(((24762 - int64_t{fq}) * b.p(2)) / 127);
        p.sweep_offset = s16_q15(int64_t{fq} + 8005);
        result.lfo_words[0] = with_rate(result.lfo_words[0], rate_code(f, b.p(1)));
        p.damping[0] = p.damping[1] = resonance(b.p(4));
        A = B = r == 4 || r == 10;
        C = r != 1 && r != 8;
        k = 57;
    } else if (b.algorithm == 48) {
        p.detect_gain = 16.0f * s16_q15(258 * int64_t{b.p(1)});
        p.sweep_offset = s16_q15(((3117 * int64_t{b.p(2)}) >> 4) + 8005);
        p.damping[0] = p.damping[1] = resonance(b.p(3));
        p.detect_mix[0] = p.detect_mix[1] = u0 ? 0.999969482421875f : 0.707061767578125f;
        set_first(p.detect_hp, f, 1, 1, 0, r == 2 ? 70 : 64);
        set_first(p.env_lp, f, 0, 0, r == 2 ? 51 : 54, r == 2 ? 73 : 64);
        if (r == 2) {
            p.hold_decay = p.smooth_hold = 0;
            p.sweep_env = p.smooth_keep = 0.999969482421875f;
        }
        if (r == 6 || r == 7 || r == 12 || r == 13 || r == 14) {
            // The clamp keeps the lookup within sixteen entries, 52 being the first.
            const int64_t v = b.p(16) < 52 ? 52 : b.p(16) > 67 ? 67 : b.p(16);
            const int16_t R = f.s16(kRelease + 2 * (v - 52));
            p.hold_decay = p.smooth_keep = R * 0x1p-15f;
            p.smooth_hold = s16_q15(-2 * int64_t{R});
        }
        A = r == 6 || r == 12 || r == 13 || r == 14;
        B = r == 6 || r == 12;
        C = r == 6 || r == 7 || r == 12 || r == 13 || r == 14;
        k = r == 2 ? 57 : 48;
    } else {
        // Other algorithms keep the record's values; A, B, C and k are unset here, so nothing
        // below may run.
        return;
    }
    first_pair(p.pre1_b0, p.pre1_b1, p.pre1_a1, f, 2, 1, b.p(6), b.p(7));
    first_pair(p.pre2_b0, p.pre2_b1, p.pre2_a1, f, 3, 2, b.p(8), b.p(9));
    set_first(p.drive_hp, f, 1, 1, A ? 8 : 0, 64);
    set_first(p.drive_lp, f, 0, 1, A ? 44 : 54, 64);
    // Runs from 704 at p(11) = 0 to 32767 at 127.
    const int16_t d = wrap16(int64_t{704} + (32063 * int64_t{b.p(11)}) / 127);
    p.stage_gains[0] = p.stage_gains[1] = 16.0f * d * 0x1p-15f;
    // Stages 3 to 6 each have gain l = e / 2048, and P is 1 + l + l^2 + l^3 + l^4. Dividing stage
    // 2 by P / 5 offsets that growth, so with taps near 0.2 the small-signal gain from stage 2 on
    // stays about 16. For e = 2160, P / 5 is about 1.1155 and stage 2 about 14.34.
    const int32_t e = A ? 2416 : 2160;
    const float l = static_cast<float>(e) / 2048.0f;
    float P = l + 1.0f;
    P = P * l + 1.0f;
    P = P * l + 1.0f;
    P = P * l + 1.0f;
    p.stage_gains[2] = 16.0f * wrap16(double(32767.0f / (P / 5.0f))) * 0x1p-15f;
    for (int s = 3; s < 7; ++s)
        p.stage_gains[s] = 16.0f * static_cast<float>(e) * 0x1p-15f;
    for (float &t : p.stage_taps)
        t = 0.199981689453125f;
    const float L = f.f32(kDriveLevels + 4 * (C ? int64_t{b.p(15)} : k));
    // 495616 is 704 squared, so den is 1 at p(11) = 0 and grows with the square of the drive.
    // Above 10 it stays at about the value reached there.
    const float den = b.p(11) <= 10 ? static_cast<float>(double(d) * d) / 495616.0f : 21.032699584960938f;
    float o = static_cast<float>(double(L * 8192.0f) / double(den)) * 0.5f;
    if (!u)
        o = static_cast<float>(double(o) * 1.4142135623730949);
    // A nonzero level below one step is raised to 2^-15 so that the drive is not lost.
    p.drive_out = o < 1.0f && o != 0.0f ? 0x1p-15f : wrap16(double(o)) * 0x1p-15f;
    p.drive_mix[0] = p.drive_mix[1] = u0 ? 0.999969482421875f : 0.70709228515625f;
    const int64_t i = u ? 127 : b.p(10);
    // D reads the same curve mirrored, entry 128 - i, so i = 0 needs entry 128 to exist.
    const int32_t W = f.s16(kDryWetCurve + 2 * i), D = f.s16(kDryWetCurve + 256 - 2 * i);
    const int32_t Lv = output_level(b);
    int32_t a;
    // With drive, the output level Lv / 64 scales the drive output; without it the drive is muted
    // and the level moves to the wah's band gain.
    if (b.p(11) != 0) {
        p.out_wah_l = p.out_wah_r = 4.0f * static_cast<float>(D >> 1) * 0x1p-15f;
        p.out_drive_l = p.out_drive_r = 4.0f * static_cast<int16_t>(((W >> 1) * Lv) >> 6) * 0x1p-15f;
        a = W >> 2;
    } else {
        p.out_wah_l = p.out_wah_r = 2.0f;
        p.out_drive_l = p.out_drive_r = 0;
        a = ((W >> 2) * Lv) >> 6;
    }
    p.wah_dry[0] = p.wah_dry[1] = 4.0f * static_cast<float>(D >> 2) * 0x1p-15f;
    p.wah_band[0] = p.wah_band[1] = 4.0f * static_cast<int16_t>(a) * 0x1p-15f;
    set_section(p.post_eq_c, f, 6, 4, B ? 24 : 20, C ? (b.p(12) & 0xFF) : 72, 0);
    set_section(p.post_eq_b, f, 10, 1, B ? 41 : 43, C ? (b.p(13) & 0xFF) : 74, 10);
    set_section(p.post_eq_a, f, 4, 1, C ? int64_t{b.p(14)} : 53, 64, 7);
}

} // namespace zez2000::native_fx
