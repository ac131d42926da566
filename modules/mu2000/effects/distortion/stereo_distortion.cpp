/*
 * Distorts the left and right inputs with separate coefficients and filter memory for the two
 * channels. decode_effect loads a full parameter set from the record words, then algorithms 44 and
 * 45 overwrite much of it with sections and drive values worked out from the effect parameters.
 * The flow's kernel takes a block through gain, two first-order sections, the clipper, three
 * biquads and the dry/wet sum. Filter memory carries over between blocks until reset clears it;
 * reset leaves the parameters alone.
 */
#include "modules/mu2000/effects/distortion/stereo_distortion.h"

#include <cstring>

#include "modules/mu2000/effects/distortion/distortion_decode.h"
#include "modules/mu2000/effects/framework/kernel_builds.h"

namespace zez2000::native_fx {

// n must not exceed kMaxBlock, the size of the stack buffers. A zero or negative count returns
// with outputs and state untouched.
void stereo_distortion_flow::kernel(const float *in_l, const float *in_r, const float *const[6], const float *,
                                    float *out_l, float *out_r, int32_t n)
{
    if (n <= 0)
        return;
    const stereo_distortion_params &p = params;
    // Both inputs are copied before the first output is written. The dry mix reads them again at
    // the end, and the right channel starts after out_l is filled, so without the copy shared
    // input and output buffers would feed processed samples back in.
    float copy[2][kMaxBlock];
    std::memcpy(copy[0], in_l, sizeof(float) * n);
    std::memcpy(copy[1], in_r, sizeof(float) * n);
    float *out[2] = {out_l, out_r};
    for (int c = 0; c < 2; ++c) {
        channel_state &s = state[c];
        float x[kMaxBlock], y[kMaxBlock];
        for (int32_t i = 0; i < n; ++i)
            x[i] = round24(p.in_gain[c] * copy[c][i]);
        const float pre1[3] = {p.pre1_b0[c], p.pre1_b1[c], p.pre1_a1[c]};
        const float pre2[3] = {p.pre2_b0[c], p.pre2_b1[c], p.pre2_a1[c]};
        run_first_order3(pre1, s.pre1, x, n);
        run_first_order3(pre2, s.pre2, x, n);
        distortion_kernel(c == 0 ? p.clip_gains_l : p.clip_gains_r, c == 0 ? p.clip_weights_l : p.clip_weights_r, x, y,
                          n);
        for (int32_t i = 0; i < n; ++i)
            y[i] = round24(p.post_gain[c] * y[i]);
        const float *eq[3] = {p.post_eq_a, p.post_eq_b, p.post_eq_c};
        for (int k = 0; k < 3; ++k) {
            // Left and right values alternate in the arrays, so the right channel reads indices 1,
            // 3, 5, 7 and 9.
            const float coef[5] = {eq[k][c], eq[k][2 + c], eq[k][4 + c], eq[k][6 + c], eq[k][8 + c]};
            run_biquad(coef, s.post[k], y, n);
        }
        for (int32_t i = 0; i < n; ++i)
            out[c][i] = round24(fmadd(p.dry_level[c], copy[c][i], p.wet_level[c] * y[i]));
    }
}

void stereo_distortion_flow::reset() { std::memset(state, 0, sizeof state); }

namespace {

// A section for both channels: coefficient k's left and right values side by side.
void section_pair(float out[10], const flash_image &f, int type, int shift, int64_t freq, int64_t gain, int64_t q10)
{
    float s[5];
    set_section(s, f, type, shift, freq, gain, q10);
    for (int k = 0; k < 5; ++k)
        out[2 * k] = out[2 * k + 1] = s[k];
}

void stereo_drive(const effect_block &b, stereo_distortion_params &p, int64_t a, int64_t lv)
{
    const drive_values d = drive_stage(b, a, lv, b.p(11));
    // Starts at 1: gain 0 keeps its record value, 16 * q(17) on the left and 16 * q(18) on the
    // right.
    for (int k = 1; k < 8; ++k)
        p.clip_gains_l[k] = p.clip_gains_r[k] = d.clip_gains[k];
    for (int k = 0; k < 5; ++k)
        p.clip_weights_l[k] = p.clip_weights_r[k] = d.clip_weights[k];
    p.post_gain[0] = p.post_gain[1] = d.post_gain;
    const wet_dry wd = wet_and_dry(b, b.p(10));
    p.dry_level[0] = p.dry_level[1] = 4.0f * wd.dry;
    p.wet_level[0] = p.wet_level[1] = wd.wet;
}

} // namespace

void decode_effect(const effect_block &b, stereo_distortion_params &p, effect_result &result)
{
    read_effect_parameters(b, result);
    const flash_image &f = b.flash;
    const record_words w = effect_record(b);
    p.in_gain[0] = w.q(0);
    p.in_gain[1] = w.q(8);
    for (int c = 0; c < 2; ++c) {
        // The right channel's words sit 8 above the left's: pre1_b0 comes from words 4 and 12.
        const int o = 8 * c;
        p.pre1_b0[c] = 2 * w.q(4 + o);
        p.pre1_b1[c] = 2 * w.q(2 + o);
        p.pre1_a1[c] = 2 * w.q(3 + o);
        p.pre2_b0[c] = 2 * w.q(7 + o);
        p.pre2_b1[c] = 2 * w.q(5 + o);
        p.pre2_a1[c] = 2 * w.q(6 + o);
    }
    for (int k = 0; k < 8; ++k) {
        p.clip_gains_l[k] = 16 * w.q(17 + 3 * k);
        p.clip_gains_r[k] = 16 * w.q(18 + 3 * k);
    }
    for (int k = 0; k < 5; ++k) {
        p.clip_weights_l[k] = w.q(41 + k);
        p.clip_weights_r[k] = w.q(47 + k);
    }
    p.post_gain[0] = w.q(52);
    p.post_gain[1] = w.q(68);
    // Left-channel words in the order b0, b1, b2, a1, a2. The right channel adds 16, so b0 of
    // post_eq_a comes from words 57 and 73.
    const int eq_a[5] = {57, 54, 53, 56, 55}, eq_b[5] = {62, 58, 59, 61, 60}, eq_c[5] = {67, 63, 64, 65, 66};
    for (int k = 0; k < 5; ++k)
        for (int c = 0; c < 2; ++c) {
            p.post_eq_a[2 * k + c] = 2 * w.q(eq_a[k] + 16 * c);
            p.post_eq_b[2 * k + c] = 2 * w.q(eq_b[k] + 16 * c);
            p.post_eq_c[2 * k + c] = 16 * w.q(eq_c[k] + 16 * c);
        }
    p.dry_level[0] = 4 * w.q(84);
    p.dry_level[1] = 4 * w.q(86);
    p.wet_level[0] = 4 * w.q(85);
    p.wet_level[1] = 4 * w.q(87);

    // Other algorithms run on the record values as loaded. The shifts passed below match the
    // record scales: 4 for post_eq_c, loaded with a factor of 16, and 1 for the sections loaded
    // with a factor of 2.
    if (b.algorithm == 44) {
        if (b.param_row == 1) {
            first_pair(p.pre1_b0, p.pre1_b1, p.pre1_a1, f, 2, 1, 4, 61);
            first_pair(p.pre2_b0, p.pre2_b1, p.pre2_a1, f, 0, 1, 50, 64);
        } else {
            first_pair(p.pre1_b0, p.pre1_b1, p.pre1_a1, f, 1, 1, 8, 64);
            first_pair(p.pre2_b0, p.pre2_b1, p.pre2_a1, f, 0, 1, 44, 64);
        }
        section_pair(p.post_eq_c, f, 2, 4, b.p(2), b.p(3) & 0xFF, 0);
        section_pair(p.post_eq_a, f, 4, 1, b.p(4), 64, 16);
        section_pair(p.post_eq_b, f, 10, 1, b.p(7), b.p(8) & 0xFF, b.p(9) & 0xFF);
        stereo_drive(b, p, b.p(1), b.p(5));
    } else if (b.algorithm == 45) {
        // Rows are 14 bytes apart and 13 are read: type, gain and frequency for four sections,
        // then the last section's q10. Selector 3 starts 42 bytes into the table.
        const int64_t row = flash_map::kAmpRows + 14 * int64_t{b.p(2)};
        uint8_t r[13];
        for (int k = 0; k < 13; ++k)
            r[k] = f.u8(row + k);
        // Selector 2 uses fixed values in place of row bytes 0 to 2; the other ten bytes still
        // apply.
        if (b.p(2) == 2)
            first_pair(p.pre1_b0, p.pre1_b1, p.pre1_a1, f, 11, 1, 0, 64);
        else
            first_pair(p.pre1_b0, p.pre1_b1, p.pre1_a1, f, r[0], 1, r[2], r[1]);
        first_pair(p.pre2_b0, p.pre2_b1, p.pre2_a1, f, r[3], 1, r[5], r[4]);
        section_pair(p.post_eq_b, f, r[6], 1, r[8], r[7], 0);
        section_pair(p.post_eq_c, f, r[9], 4, r[11], r[10], r[12]);
        const uint32_t p2 = b.p(2);
        section_pair(p.post_eq_a, f, 4, 1, b.p(3), p2 == 1 ? 56 : 64, p2 == 1 ? 15 : p2 == 2 ? 13 : 7);
        stereo_drive(b, p, b.p(1), b.p(4));
    }
}

NATIVE_FX_KERNEL_BUILDS(stereo_distortion_flow);

} // namespace zez2000::native_fx
