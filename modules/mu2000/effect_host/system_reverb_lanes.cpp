// The system reverb four lanes at a time: the feed-forward stages four samples at once, the
// two input filters in one chain (the low-pass a sample behind the high-pass), the mono
// filter beside the six comb loops (two vectors of combs). Each lane's arithmetic is that of
// the one-sample form in system_reverb.cpp, in the same order.
#include <algorithm>
#include <bit>
#include <cstring>

#include "modules/mu2000/effect_host/system_reverb.h"
#include "modules/mu2000/effects/framework/dsp.h"

namespace zez2000 {

namespace {

using native_fx::clamp24;
using native_fx::f4;
using native_fx::i4;
using native_fx::load4;
using native_fx::splat4;
using native_fx::store4;
using native_fx::transpose4;

inline i4 bits(f4 v) { return std::bit_cast<i4>(v); }
inline f4 floats(i4 v) { return std::bit_cast<f4>(v); }

// The first 'count' (1-4) lanes.
inline void store_first(float *p, f4 v, int count)
{
    if (count == 4)
        store4(p, v);
    else
        for (int j = 0; j < count; ++j)
            p[j] = v[j];
}

// quantize24: the truncation keeps the sign of zero; NaN passes.
inline f4 quantize4(f4 x)
{
    const i4 t = __builtin_convertvector(clamp24(x) * splat4(8388608.0f), i4);
    const i4 sign = bits(x) & i4{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
    const i4 q = bits(__builtin_convertvector(t, f4) * splat4(0x1p-23f)) | sign;
    return floats(x == x ? q : bits(x));
}

// round_to_memory: the top 12 bits of |n| kept by the mask -(2^shift), 2^shift from the
// exponent of float(m); NaN gives 0.
inline f4 round_to_memory4(f4 x)
{
    const i4 n = __builtin_convertvector(clamp24(x) * splat4(8388608.0f), i4);
    const i4 m = n ^ (n >> 31);
    i4 e = bits(__builtin_convertvector(m, f4)) >> 23;
    const i4 least = {138, 138, 138, 138};
    e = e > least ? e : least;
    const i4 power = __builtin_convertvector(floats((e - 11) << 23), i4);
    const f4 r = __builtin_convertvector(n & -power, f4) * splat4(0x1p-23f);
    return floats(x == x ? bits(r) : i4{});
}

// Four ring entries from 'at' on, and the first 'count' lanes written from 'at' on.
inline f4 ring_read(const float *line, uint32_t mask, uint32_t at)
{
    at &= mask;
    if (at <= mask - 3)
        return load4(line + at);
    return f4{line[at], line[(at + 1) & mask], line[(at + 2) & mask], line[(at + 3) & mask]};
}
inline void ring_write(float *line, uint32_t mask, uint32_t at, f4 v, int count)
{
    at &= mask;
    if (count == 4 && at <= mask - 3)
        store4(line + at, v);
    else
        for (int j = 0; j < count; ++j)
            line[(at + uint32_t(j)) & mask] = v[j];
}

// An all-pass over n samples of x: every delayed sample read before the first write.
void all_pass(float *line, uint32_t mask, int32_t delay, float a, float k, float pp, float m, float *x, uint32_t pos,
              int n)
{
    alignas(16) float P[32];
    for (int i = 0; i < n; i += 4)
        store4(P + i, ring_read(line, mask, pos + uint32_t(i) - uint32_t(delay)));
    const f4 av = splat4(a), kv = splat4(k), pv = splat4(pp), mv = splat4(m);
    for (int i = 0; i < n; i += 4) {
        const f4 xv = load4(x + i), P4 = load4(P + i);
        ring_write(line, mask, pos + uint32_t(i), round_to_memory4(av * xv + kv * P4), std::min(4, n - i));
        store4(x + i, quantize4(pv * P4 + mv * xv));
    }
}

} // namespace

inline void system_reverb::run_lanes(const float *const send[2], int frames, float *ret_l, float *ret_r)
{
    alignas(16) float y2[2][kPadded];
    input_filters(send, frames, y2);
    const int block = std::max(block_, 1);
    for (int start = 0; start < frames; start += block)
        process_block(start, std::min(block, frames - start), y2[0], y2[1], ret_l, ret_r);
}

MODULES_PLAIN_KERNEL void system_reverb::run_lanes_plain(const float *const send[2], int frames, float *ret_l,
                                                         float *ret_r)
{
    run_lanes(send, frames, ret_l, ret_r);
}

MODULES_FMA_KERNEL void system_reverb::run_lanes_avx2(const float *const send[2], int frames, float *ret_l,
                                                      float *ret_r)
{
    run_lanes(send, frames, ret_l, ret_r);
}

void system_reverb::input_filters(const float *const send[2], int frames, float y2[2][kPadded])
{
    const reverb_params &p = params_;
    // x of both channels, interleaved.
    alignas(16) float x[2 * 36];
    for (int i = 0; i < frames; i += 4) {
        f4 l = splat4(0.0f), r = splat4(0.0f);
        const int count = std::min(4, frames - i);
        for (int j = 0; j < count; ++j) {
            l[j] = send[0][i + j];
            r[j] = send[1][i + j];
        }
        l = quantize4(l * splat4(p.input_gain[0]));
        r = quantize4(r * splat4(p.input_gain[1]));
        store4(x + 2 * i, __builtin_shufflevector(l, r, 0, 4, 1, 5));
        store4(x + 2 * i + 4, __builtin_shufflevector(l, r, 2, 6, 3, 7));
    }
    x[2 * frames] = x[2 * frames + 1] = 0.0f;
    // Lanes: the high-pass of L and R at sample k, the low-pass of L and R at sample k - 1. Step
    // k computes q(a S + b U + c V) with S the last step's outputs, U the last step's V and
    // V = (x[k], the last step's high-pass outputs).
    const f4 a = {p.hpf_a1[0], p.hpf_a1[1], p.lpf_a1[0], p.lpf_a1[1]};
    const f4 b = {p.hpf_b1[0], p.hpf_b1[1], p.lpf_b1[0], p.lpf_b1[1]};
    const f4 c = {p.hpf_b0[0], p.hpf_b0[1], p.lpf_b0[0], p.lpf_b0[1]};
    float *const xp = input_state_, *const y1p = input_state_ + 2, *const y2p = input_state_ + 4;
    f4 S = {y1p[0], y1p[1], 0.0f, 0.0f};
    f4 U = {xp[0], xp[1], 0.0f, 0.0f};
    f4 V = {x[0], x[1], y1p[0], y1p[1]};
    S = quantize4(a * S + b * U + c * V);
    S[2] = y2p[0];
    S[3] = y2p[1];
    for (int k = 1; k <= frames; ++k) {
        U = V;
        V = f4{x[2 * k], x[2 * k + 1], S[0], S[1]};
        S = quantize4(a * S + b * U + c * V);
        y2[0][k - 1] = S[2];
        y2[1][k - 1] = S[3];
    }
    xp[0] = x[2 * frames - 2];
    xp[1] = x[2 * frames - 1];
    y1p[0] = V[2];
    y1p[1] = V[3];
    y2p[0] = S[2];
    y2p[1] = S[3];
    for (int c2 = 0; c2 < 2; ++c2)
        std::fill(y2[c2] + frames, y2[c2] + kPadded, 0.0f);
}

void system_reverb::process_block(int start, int n, const float *y2l, const float *y2r, float *ret_l, float *ret_r)
{
    const reverb_params &p = params_;
    const uint32_t pos = position_;
    alignas(16) float A[2][32], B[2][32];
    float *lines[2] = {line_l_.get(), line_r_.get()};
    const float *y2[2] = {y2l + start, y2r + start};
    // 1. Main lines and early reflections.
    for (int c = 0; c < 2; ++c) {
        float *line = lines[c];
        const uint32_t md = uint32_t(p.main_delay[c]);
        const f4 fb = splat4(p.feedback[c]);
        if (p.feedback[c] != 0.0f) {
            for (int i = 0; i < n; i += 4)
                store4(A[c] + i, ring_read(line, kMainMask, pos + uint32_t(i) - md));
            for (int i = 0; i < n; i += 4)
                ring_write(line, kMainMask, pos + uint32_t(i), round_to_memory4(load4(y2[c] + i) + fb * load4(A[c] + i)),
                           std::min(4, n - i));
        } else {
            for (int i = 0; i < n; i += 4)
                ring_write(line, kMainMask, pos + uint32_t(i), round_to_memory4(load4(y2[c] + i)), std::min(4, n - i));
            for (int i = 0; i < n; i += 4)
                store4(A[c] + i, ring_read(line, kMainMask, pos + uint32_t(i) - md));
        }
        const float *gains = c ? p.er_gain_r : p.er_gain_l;
        const int32_t *delays = c ? p.er_delay_r : p.er_delay_l;
        for (int i = 0; i < n; i += 4) {
            f4 sum = splat4(0.0f);
            for (int j = 0; j < 4; ++j)
                if (gains[j] != 0.0f)
                    sum += splat4(gains[j]) * ring_read(line, kMainMask, pos + uint32_t(i) - uint32_t(delays[j]));
            store4(B[c] + i, quantize4(sum));
        }
    }
    // 2. The mono path's input, and the combs' delayed samples with their feed-forward sums
    // b0 x + b1 x', four combs to a vector (combs 4 and 5 with two empty lanes).
    constexpr int kCombs = 6;
    alignas(16) float M[33];
    M[0] = mono_state_[0];
    const f4 g0 = splat4(p.mono_gain[0]), g1 = splat4(p.mono_gain[1]);
    for (int i = 0; i < n; i += 4)
        store4(M + 1 + i, quantize4(load4(A[0] + i) * g0 + load4(A[1] + i) * g1));
    alignas(16) float X[kCombs][33], Y[8][32];
    float *comb[kCombs];
    for (int k = 0; k < kCombs; ++k) {
        const uint32_t d = uint32_t(p.comb_delay[k]);
        comb[k] = d ? comb_line_[k].get() : nullptr;
        X[k][0] = comb_in_state_[k];
        if (d)
            for (int i = 0; i < n; i += 4)
                store4(X[k] + 1 + i, ring_read(comb[k], kCombMask, pos + uint32_t(i) - d));
        else
            std::fill_n(X[k] + 1, 32, 0.0f);
    }
    alignas(16) f4 F[2][32];
    for (int h = 0; h < 2; ++h) {
        f4 r[4];
        for (int i = 0; i < n; i += 4) {
            for (int j = 0; j < 4; ++j) {
                const int k = 4 * h + j;
                r[j] = k < kCombs ? splat4(p.comb_b0[k]) * load4(X[k] + 1 + i) + splat4(p.comb_b1[k]) * load4(X[k] + i)
                                  : splat4(0.0f);
            }
            transpose4(r);
            for (int j = 0; j < 4; ++j)
                F[h][i + j] = r[j];
        }
    }
    // 3. The mono filter and the comb loops, three chains side by side.
    alignas(16) float C[32];
    {
        // The mono filter in the first lane of its own vector (quantize4 is quantize24 lane by lane).
        const f4 a1 = splat4(p.mono_a1), b1 = splat4(p.mono_b1), b0 = splat4(p.mono_b0);
        f4 f = splat4(mono_state_[1]);
        const f4 ca0 = {p.comb_a1[0], p.comb_a1[1], p.comb_a1[2], p.comb_a1[3]};
        const f4 ca1 = {p.comb_a1[4], p.comb_a1[5], 0.0f, 0.0f};
        f4 y0 = {comb_out_state_[0], comb_out_state_[1], comb_out_state_[2], comb_out_state_[3]};
        f4 y1 = {comb_out_state_[4], comb_out_state_[5], 0.0f, 0.0f};
        alignas(16) f4 YT[2][32];
        for (int i = 0; i < n; ++i) {
            f = quantize4(a1 * f + b1 * splat4(M[i]) + b0 * splat4(M[i + 1]));
            C[i] = f[0];
            y0 = quantize4(F[0][i] + ca0 * y0);
            y1 = quantize4(F[1][i] + ca1 * y1);
            YT[0][i] = y0;
            YT[1][i] = y1;
        }
        mono_state_[0] = M[n];
        mono_state_[1] = f[0];
        for (int i = n; i < ((n + 3) & ~3); ++i)
            YT[0][i] = YT[1][i] = splat4(0.0f);
        for (int h = 0; h < 2; ++h)
            for (int i = 0; i < n; i += 4) {
                f4 r[4] = {YT[h][i], YT[h][i + 1], YT[h][i + 2], YT[h][i + 3]};
                transpose4(r);
                for (int j = 0; j < 4; ++j)
                    store4(Y[4 * h + j] + i, r[j]);
            }
        for (int k = 0; k < kCombs; ++k) {
            comb_in_state_[k] = X[k][n];
            comb_out_state_[k] = Y[k][n - 1];
        }
    }
    for (int i = n; i < ((n + 3) & ~3); ++i)
        C[i] = 0.0f;
    all_pass(diffusion_1_.get(), kApMask, p.diff_delay[0], p.diff_a[0], p.diff_k[0], p.diff_p[0], p.diff_m[0], C, pos,
             n);
    all_pass(diffusion_2_.get(), kApMask, p.diff_delay[1], p.diff_a[1], p.diff_k[1], p.diff_p[1], p.diff_m[1], C, pos,
             n);
    // 4. Outputs.
    float *rets[2] = {ret_l + start, ret_r + start};
    for (int c = 0; c < 2; ++c) {
        alignas(16) float O[32];
        const int32_t *taps = c ? p.comb_tap_r : p.comb_tap_l;
        const float *outs = c ? p.comb_out_r : p.comb_out_l;
        for (int i = 0; i < n; i += 4) {
            f4 o = load4(B[c] + i);
            for (int k = 0; k < kCombs; ++k) {
                if (outs[k] == 0.0f)
                    continue;
                if (p.comb_delay[k])
                    o += splat4(outs[k]) * ring_read(comb_line_[k].get(), kCombMask, pos + uint32_t(i) - uint32_t(taps[k]));
                else if (taps[k] == 0 && k > 0)
                    // The substitute tap of an unused comb reads the comb before it; comb 0 has none.
                    o += splat4(outs[k]) *
                         ring_read(comb_line_[k - 1].get(), kCombMask, pos + uint32_t(i) - uint32_t(p.fixed_tap_delay));
            }
            store4(O + i, quantize4(o));
        }
        const int s1 = 2 * c, s2 = 2 * c + 1;
        all_pass(out_ap_[s1].get(), kApMask, p.out_ap_delay[s1], p.out_ap_a[s1], p.out_ap_k[s1], p.out_ap_p[s1],
                 p.out_ap_m[s1], O, pos, n);
        all_pass(out_ap_[s2].get(), kApMask, p.out_ap_delay[s2], p.out_ap_a[s2], p.out_ap_k[s2], p.out_ap_p[s2],
                 p.out_ap_m[s2], O, pos, n);
        const f4 gain = splat4(p.output_gain[c]);
        for (int i = 0; i < n; i += 4)
            store_first(rets[c] + i, quantize4(load4(O + i) * gain), std::min(4, n - i));
    }
    // 5. The comb lines: y + g C.
    for (int k = 0; k < kCombs; ++k) {
        if (!comb[k])
            continue;
        const f4 g = splat4(p.comb_in_gain[k]);
        for (int i = 0; i < n; i += 4)
            ring_write(comb[k], kCombMask, pos + uint32_t(i), round_to_memory4(load4(Y[k] + i) + g * load4(C + i)),
                       std::min(4, n - i));
    }
    position_ = pos + uint32_t(n);
}

} // namespace zez2000
