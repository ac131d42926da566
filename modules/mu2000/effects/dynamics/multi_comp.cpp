/*
 * Splits stereo sound into three bands, sets one gain per band from the louder side, then sums the
 * bands and bends the sum through a table curve. decode_effect fills the params and writes the
 * curve words into the result; apply stores the params, and kernel then runs them over blocks,
 * reading the curves through aux. Filter, envelope and delay state stays in the flow from one
 * block to the next until reset clears it.
 */
#include "modules/mu2000/effects/dynamics/multi_comp.h"

#include <cmath>
#include <cstring>

#include "modules/mu2000/effects/distortion/auto_wah.h"
#include "modules/mu2000/effects/distortion/distortion_decode.h"
#include "modules/mu2000/effects/framework/aux_read.h"
#include "modules/mu2000/effects/framework/decode_util.h"
#include "modules/mu2000/effects/framework/kernel_builds.h"

namespace zez2000::native_fx {

void multi_comp_flow::kernel(const float *in_l, const float *in_r, const float *const[6], const float *aux,
                             float *out_l, float *out_r, int32_t n)
{
    if (n <= 0)
        return;
    const multi_comp_params &p = params;
    // Holds one block of sums for the second pass, so n must not exceed kMaxBlock.
    float delayed[2][kMaxBlock];
    const float *in[2] = {in_l, in_r};
    for (int32_t i = 0; i < n; ++i) {
        float y[2], r[2], h[2];
        for (int c = 0; c < 2; ++c) {
            const float a = round24(p.in_gain[c] * in[c][i]);
            y[c] = mac(p.hp_b1[c], x1[c], p.hp_b0[c], a, p.hp_a1[c], y1[c]);
            x1[c] = a;
            y1[c] = y[c];
            // The split is by subtraction, using the low and mid states left by the sample before.
            // With y = 0.5, low = 0.2 and mid = 0.1, r is 0.3 and h is 0.2, and the three bands
            // add back to 0.5.
            r[c] = round24(y[c] - low[c]);
            h[c] = round24(r[c] - mid[c]);
        }
        const float bands[3][2] = {{low[0], low[1]}, {mid[0], mid[1]}, {h[0], h[1]}};
        float gain[3];
        for (int b = 0; b < 3; ++b) {
            const float dl = rectified(p.band_detect[2 * b], bands[b][0]);
            const float dr = rectified(p.band_detect[2 * b + 1], bands[b][1]);
            // The louder side drives the gain of both channels, so a peak on one side does not
            // shift the stereo balance.
            const float d = dl > dr ? dl : dr;
            const float e = fmadd(p.env_take[b], d, -(p.env_sub[b] * envelope[b]));
            float coefficient;
            // A negative e is the release case. The coefficient uses the accumulator as it was
            // before this sample; after a reset that is 0, so a release has no pull of its own
            // until a sample in the other branch has added acc_step.
            if (e < 0) {
                coefficient = fl15(p.release_scale[b] * accumulator[b]);
                accumulator[b] = round24(fmadd(p.release_decay, accumulator[b], accumulator[b]));
            } else {
                coefficient = p.attack[b];
                // The longer the level holds at or above the envelope, the further this moves, and
                // the next release starts from it.
                accumulator[b] = round24(accumulator[b] + fmadd(p.acc_grow[b], accumulator[b], p.acc_step[b]));
            }
            envelope[b] = round24(fmadd(e, coefficient, p.env_keep[b] * envelope[b]));
            gain[b] = fl15(round24(aux_interp(aux, fmadd(p.gain_slope[b], envelope[b], p.gain_base[b]))));
        }
        const float *levels[2] = {p.band_level_l, p.band_level_r};
        float sum[2];
        for (int c = 0; c < 2; ++c) {
            const float *lv = levels[c];
            sum[c] =
                mac((lv[0] * gain[0]), bands[0][c], (lv[1] * gain[1]), bands[1][c], (lv[2] * gain[2]), bands[2][c]);
        }
        for (int c = 0; c < 2; ++c) {
            low[c] = round24(fmadd(p.xover1_coef[c], r[c], p.xover1_keep[c] * low[c]));
            mid[c] = round24(fmadd(p.xover2_coef[c], h[c], p.xover2_keep[c] * mid[c]));
            // Entry i gets the sum of the sample before, and last_sum carries the final one into
            // the next block.
            delayed[c][i] = last_sum[c];
            last_sum[c] = sum[c];
        }
    }
    float *out[2] = {out_l, out_r};
    for (int c = 0; c < 2; ++c)
        for (int32_t i = 0; i < n; ++i) {
            const float v =
                round24(aux_interp(aux, fmadd(p.shape_scale[c], delayed[c][i], static_cast<float>(p.shape_base[c]))));
            out[c][i] = round24(p.out_gain2[c] * round24(p.out_gain1[c] * v));
        }
}

void multi_comp_flow::reset()
{
    x1[0] = x1[1] = y1[0] = y1[1] = 0;
    low[0] = low[1] = mid[0] = mid[1] = 0;
    for (int b = 0; b < 3; ++b)
        envelope[b] = accumulator[b] = 0;
    last_sum[0] = last_sum[1] = 0;
}

// Loads a full set from the record, then for one algorithm replaces part of it from flash tables
// and parameters. The factors 2, 4 and 16 belong to the stored values, as kernel adds no scaling
// of its own.
void decode_effect(const effect_block &b, multi_comp_params &p, effect_result &result)
{
    read_effect_parameters(b, result);
    const flash_image &f = b.flash;
    const record_words w = effect_record(b);
    p.in_gain[0] = 4 * w.q(1);
    p.in_gain[1] = 4 * w.q(5);
    p.hp_b0[0] = 2 * w.q(4);
    p.hp_b0[1] = 2 * w.q(8);
    p.hp_b1[0] = 2 * w.q(3);
    p.hp_b1[1] = 2 * w.q(7);
    p.hp_a1[0] = 2 * w.q(2);
    p.hp_a1[1] = 2 * w.q(6);
    p.xover1_coef[0] = w.q(72);
    p.xover1_coef[1] = w.q(78);
    p.xover1_keep[0] = 2 * w.q(71);
    p.xover1_keep[1] = 2 * w.q(77);
    p.xover2_coef[0] = w.q(83);
    p.xover2_coef[1] = w.q(86);
    p.xover2_keep[0] = 2 * w.q(82);
    p.xover2_keep[1] = 2 * w.q(85);
    // Left then right for low, mid and high, matching the 2 * b and 2 * b + 1 indexing in kernel.
    const int detect[6] = {29, 11, 30, 18, 31, 34};
    for (int k = 0; k < 6; ++k)
        p.band_detect[k] = 16 * w.q(detect[k]);
    for (int k = 0; k < 3; ++k) {
        p.band_level_l[k] = 16 * w.q(90 + k);
        p.band_level_r[k] = 16 * w.q(93 + k);
    }
    p.shape_scale[0] = w.s(0);
    p.shape_scale[1] = w.s(9);
    p.shape_base[0] = w.u(97);
    p.shape_base[1] = w.u(100);
    p.out_gain1[0] = 2 * w.q(16);
    p.out_gain1[1] = 2 * w.q(25);
    p.out_gain2[0] = 4 * w.q(20);
    p.out_gain2[1] = 4 * w.q(28);
    p.release_decay = w.q(37);
    const int take[3] = {36, 50, 55}, sub[3] = {35, 49, 54}, step[3] = {40, 52, 59}, grow[3] = {39, 51, 58},
              rel[3] = {41, 53, 60}, att[3] = {45, 57, 65}, keep[3] = {44, 56, 64}, slope[3] = {48, 62, 69},
              base[3] = {47, 61, 68}, base_u[3] = {114, 118, 120};
    for (int k = 0; k < 3; ++k) {
        p.env_take[k] = w.q(take[k]);
        p.env_sub[k] = w.q(sub[k]);
        p.acc_step[k] = w.q(step[k]);
        p.acc_grow[k] = w.q(grow[k]);
        p.release_scale[k] = w.q(rel[k]);
        p.attack[k] = w.q(att[k]);
        p.env_keep[k] = 2 * w.q(keep[k]);
        p.gain_slope[k] = w.s(slope[k]);
        p.gain_base[k] = static_cast<float>(double(w.s(base[k])) + w.u(base_u[k]));
    }
    // Fields not written again below, such as env_keep, xover1_keep and release_decay, keep their
    // record values.
    if (b.algorithm != 52)
        return;

    const uint32_t g = table_base_of(b);
    const int64_t o = int64_t{g} - result.table_base;
    for (int k = 0; k < 4096; ++k)
        put_table_word(result, o + k, f.s16(flash_map::kCompGainCurve + 2 * int64_t{k}));
    // These 4097 words follow the 4096 gain words, so their middle is 4096 + 2048 = 6144, the
    // shape_base set below for a sum of 0.
    for (int k = 0; k <= 4096; ++k)
        put_table_word(result, o + 4096 + k, f.s16(flash_map::kCompOutputCurve + 2 * int64_t{k}));
    // A preset is 32 bytes: ten for each band, then two that pick the crossover pair.
    const int64_t R = flash_map::kCompPresets + 32 * int64_t{b.p(1) & 0xFF};
    auto byte = [&](int k) { return int64_t{f.u8(R + k)}; };
    for (int band = 0; band < 3; ++band) {
        const int s0 = 10 * band;
        p.attack[band] = f.s16(flash_map::kCompAttack + 2 * (256 * byte(s0) + byte(s0 + 1))) * 0x1p-15f;
        p.release_scale[band] =
            f.s16(flash_map::kCompReleaseScale + 2 * (256 * byte(s0 + 2) + byte(s0 + 3))) * 0x1p-15f;
        // The byte counts in steps of 512 words, cut to signed 16 bits: 3 gives g + 1536, but 64
        // wraps to g - 32768.
        p.gain_base[band] =
            static_cast<float>(int64_t{static_cast<int16_t>(static_cast<uint32_t>(512 * byte(s0 + 7)))} + g);
        const int64_t t =
            int64_t{b.p(2)} + static_cast<int16_t>(static_cast<uint32_t>(256 * byte(s0 + 4) + byte(s0 + 5)));
        if (t <= 137) {
            p.gain_slope[band] = 511.0f;
        } else {
            // Six entries serve all 48 steps, halved once more for every six: t = 152 gives m =
            // 14, so entry 2 is shifted right by 2 and then by 6. A 16-bit entry yields at most
            // 32767 >> 6 = 511, the value used for low t.
            const int64_t m = (t < 185 ? t : 185) - 138;
            const int32_t entry = f.s16(flash_map::kThresholds + 2 * (m % 6));
            p.gain_slope[band] = static_cast<float>((entry >> (m / 6)) >> 6);
        }
        const int64_t v =
            int64_t{b.p(3 + band)} + static_cast<int16_t>(static_cast<uint32_t>(256 * byte(s0 + 8) + byte(s0 + 9)));
        const int32_t G = f.s16(flash_map::kCompBandLevels + 2 * (v < 64 ? 64 : v > 119 ? 119 : v));
        // With G = 16384 and an output level of 64, 8192 * 64 >> 6 is 8192, which becomes a gain
        // of 4.
        p.band_level_l[band] = p.band_level_r[band] =
            16.0f * static_cast<int16_t>(((G >> 1) * int32_t{output_level(b)}) >> 6) * 0x1p-15f;
    }
    const int64_t X = 256 * byte(30) + byte(31);
    const int64_t i1 = f.u8(flash_map::kCompCrossovers + 2 * X), i2 = f.u8(flash_map::kCompCrossovers + 2 * X + 1);
    // Scaling by 16384 and then 2^-15 halves the table value: 0.5 is stored as 0.25.
    p.xover1_coef[0] = p.xover1_coef[1] =
        wrap16(double(f.f32(flash_map::kCrossoverTable + 4 * i1)) * 16384.0) * 0x1p-15f;
    p.xover2_coef[0] = p.xover2_coef[1] =
        wrap16(double(f.f32(flash_map::kCrossoverTable + 4 * i2)) * 16384.0) * 0x1p-15f;
    float hp[3];
    set_first(hp, f, 1, 1, 0, 64);
    for (int c = 0; c < 2; ++c) {
        p.hp_b0[c] = hp[0];
        p.hp_b1[c] = hp[1];
        p.hp_a1[c] = hp[2];
    }
    for (float &d : p.band_detect)
        d = 2.0f;
    p.shape_base[0] = p.shape_base[1] = static_cast<int32_t>(g + 6144);
    p.out_gain2[0] = p.out_gain2[1] = 4.0f * wrap16(double(f.f32(flash_map::kCompOutputGain)) * 16384.0) * 0x1p-15f;
}

NATIVE_FX_KERNEL_BUILDS(multi_comp_flow);

} // namespace zez2000::native_fx
