/*
 * Decodes the parameters of chorus kind 0 and renders it block by block. configure_system loads
 * the record's words, lets the row's patch override some of them, then derives the tap switches,
 * chunk size and write order that run depends on. run filters the input, forms the sums for the
 * two memories, alternates write_step and tap_step over chunks and mixes the taps. Both process
 * methods enter the same run and differ only in the multiply-add it is built with. Filter history,
 * write position, memories and the last sample of tap 4 carry over between calls until reset
 * clears them.
 */
#include "modules/mu2000/effects/system/system_chorus.h"

#include "modules/mu2000/effects/framework/lanes.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "modules/mu2000/effects/framework/decode_util.h"
#include "modules/mu2000/effects/system/chorus_types.h"

namespace zez2000::native_fx {

system_chorus_flow::system_chorus_flow() = default;

void system_chorus_flow::configure_system(const system_effect_block &b, system_effect_result &result)
{
    const flash_image &f = b.flash;
    const record_words w = chorus_record(b, 0);
    float pin[2] = {2 * w.q(1), 2 * w.q(9)};
    float plb1[2] = {2 * w.q(2), 2 * w.q(10)}, plfb[2] = {2 * w.q(3), 2 * w.q(11)}, plb0[2] = {2 * w.q(4), 2 * w.q(12)};
    float phb1[2] = {4 * w.q(5), 4 * w.q(13)}, phfb[2] = {4 * w.q(6), 4 * w.q(14)}, phb0[2] = {4 * w.q(7), 4 * w.q(15)};
    float psl = w.q(19), psr = w.q(20), pfb1 = w.q(21), psr2 = w.q(28), pfb2 = w.q(29);
    float pdepth[4] = {float(w.u(0)), float(w.u(8)), float(w.u(16)), float(w.u(27))};
    int32_t pstereo = (w.u(51) >> 8) > 63 ? 1 : 0;
    // Delays are distances from word 48, wrapped to 15 bits. In stereo the last two taps get
    // 0x4001 added, which brings a distance from the upper half down: 0x4063 becomes 0x8064,
    // masked to 100.
    auto place = [&](int32_t s) {
        return std::array<int32_t, 4>{(w.u(40) - w.u(48)) & 0x7FFF, (w.u(43) - w.u(48)) & 0x7FFF,
                                      (s + w.u(46) - w.u(48)) & 0x7FFF, (s + w.u(49) - w.u(48)) & 0x7FFF};
    };
    std::array<int32_t, 4> pdelay = place(pstereo ? 0x4001 : 0);
    float pml[3] = {4 * w.q(33), 4 * w.q(34), 4 * w.q(35)};
    float pmr[3] = {4 * w.q(37), 4 * w.q(38), 4 * w.q(39)};
    for (int k = 0; k < 4; ++k)
        result.lfo_words[k] = w.u(52 + k);

    const int32_t row = b.chorus_param_row;
    const uint32_t p1 = b.p(1), p2 = b.p(2), p3 = b.p(3), p4 = b.p(4);
    const uint8_t R = rate_code(f, p1);
    const float L = chorus_level(b);
    const chorus_patch patch = chorus_row_patch(row);
    if (patch == chorus_patch::chorus || patch == chorus_patch::celeste) {
        for (int k = 0; k < 4; ++k)
            result.lfo_words[k] = with_rate(result.lfo_words[k], R);
        // Full depth is 1024 samples at 127; the division truncates, so 64 gives 516.
        const float d = static_cast<float>(static_cast<int32_t>(((p2 & 0x7F) * 1024) / 127));
        std::fill(pdepth, pdepth + 4, d);
        // Centred on 64, where 64 * 376 - 24064 is 0 and the feedback vanishes; 127 gives 23688
        // before scaling.
        pfb1 = pfb2 = s16_q15(int64_t{p3} * 376 - 24064);
        pstereo = b.p(15) == 1 ? 1 : 0;
        // In stereo memory 1 takes the left channel alone and write_step fills memory 2 from the
        // right; in mono memory 1 takes half of each.
        psl = pstereo ? 0.999969482421875f : 0.5f;
        psr = pstereo ? 0.0f : 0.5f;
        const int32_t D = static_cast<int32_t>(delay_samples(f, p4));
        pdelay = {D + 1, D + 65, D + 65, D + 1};
        pml[0] = pmr[0] = L;
        if (patch == chorus_patch::celeste)
            pml[1] = pmr[1] = L;
    } else if (patch == chorus_patch::flanger) {
        result.lfo_words[0] = with_rate(result.lfo_words[0], R);
        result.lfo_words[3] = with_rate(with_phase(result.lfo_words[3], f, b.p(14) & 0xFF), R);
        pdepth[0] = pdepth[3] = static_cast<float>(static_cast<int32_t>(((p2 & 0xFF) * 512) / 127));
        pfb1 = pfb2 = s16_q15(int64_t{p3} * 500 - 32000);
        pstereo = 1;
        const int32_t D = static_cast<int32_t>(delay_samples(f, p4));
        // The middle two delays matter only if the record's mix words turn those taps on; their
        // reach then exceeds 16384 and forces single-sample chunks below.
        pdelay = {D + 1, 32767, 16384, D + 1};
        pml[0] = pmr[0] = L;
    } else if (patch == chorus_patch::symphonic) {
        for (int k = 0; k < 4; ++k)
            result.lfo_words[k] = with_rate(result.lfo_words[k], R);
        // The sweeps use five and three eighths of p2: 127 gives 79 and 47, and from these depths
        // of 318 and 189.
        const float d5 = static_cast<float>(static_cast<int32_t>((((p2 * 5) >> 3) & 0xFF) * 512 / 127));
        const float d3 = static_cast<float>(static_cast<int32_t>((((p2 * 3) >> 3) & 0xFF) * 512 / 127));
        pdepth[0] = pdepth[1] = pdepth[3] = d5;
        pdepth[2] = d3;
        const int32_t D = static_cast<int32_t>(delay_samples(f, p3));
        // Tap 3 takes the row's default delay time instead of p3, so it stays put while p3 moves
        // the other three.
        const uint16_t default_p3 = f.u16(flash_map::kChorusTables[0].defaults + 32 * int64_t{row} + 4);
        const int32_t D2 = static_cast<int32_t>(delay_samples(f, default_p3));
        pdelay = {D + 1, D + 65, D2 + 65, D + 129};
        std::fill(pml, pml + 3, L);
        std::fill(pmr, pmr + 3, L);
    }
    if (patch != chorus_patch::none) {
        first_pair(plb0, plb1, plfb, f, 2, 1, b.p(6), b.p(7));
        first_pair(phb0, phb1, phfb, f, 3, 2, b.p(8), b.p(9));
    }

    for (int c = 0; c < 2; ++c) {
        in_gain[c] = pin[c];
        low_b1[c] = plb1[c];
        low_fb[c] = plfb[c];
        low_b0[c] = plb0[c];
        high_b1[c] = phb1[c];
        high_fb[c] = phfb[c];
        high_b0[c] = phb0[c];
    }
    send_l = psl;
    send_r = psr;
    feedback_1 = pfb1;
    send_r2 = psr2;
    feedback_2 = pfb2;
    std::copy(pdepth, pdepth + 4, depth);
    stereo_mode = pstereo;
    std::copy(pdelay.begin(), pdelay.end(), delay);
    std::copy(pml, pml + 3, mix_l);
    std::copy(pmr, pmr + 3, mix_r);
    stereo = stereo_mode != 0;
    // A middle tap can feed both sides, so it is skipped only when both of its gains are 0. Taps 1
    // and 4 have no such test and stay on.
    tap_on[1] = mix_l[1] != 0 || mix_r[2] != 0;
    tap_on[2] = mix_l[2] != 0 || mix_r[1] != 0;

    // r is the shortest delay, capped at 32, and t the farthest reach, with one more word for the
    // interpolation. Both count on controls that are not negative, so that the sweep only
    // lengthens a delay.
    int32_t r = std::min(32, delay[0]);
    int32_t t = std::max(0, delay[0] + static_cast<int32_t>(depth[0]) + 1);
    for (int k = 1; k < 4; ++k)
        if (tap_on[k]) {
            r = std::min(r, delay[k]);
            t = std::max(t, delay[k] + static_cast<int32_t>(depth[k]) + 1);
        }
    // Feedback needs the taps before the write, so a chunk may not outlast the shortest delay: a
    // delay of 10 gives chunks of 10. A reach above 16352, which is 16384 - 32, also reads first,
    // since 32 new words could cover old ones still wanted.
    if (feedback_1 != 0 || (stereo && feedback_2 != 0) || static_cast<uint32_t>(t) > 16352) {
        block = std::max(r, 1);
        write_first = 0;
        // A read that reaches around the memory would see this chunk's writes.
        if (t > 16384)
            block = 1;
    } else {
        block = 32;
        // Without feedback a full chunk can be written at once. It must go in first when a delay
        // is below 32, as that tap then reads samples of the same chunk.
        write_first = r < 32;
    }
}

// Adds the feedback to the input sums and stores c words from write_pos. T4 runs one sample late,
// so T4[j] is tap 4's value for the sample before and is ready at the first j of a chunk. In a
// write-first chunk the new tap values are not there yet, which does no harm because
// configure_system picks that order only when the feedback in use is 0.
template <class F>
void system_chorus_flow::write_step(const float *P, const float *Q, const float *T1, const float *T4, int32_t k,
                                    int32_t c)
{
    const int32_t whole = one_sample ? 0 : c & ~3;
    // In lanes the sums go to round_delay_word unrounded: it takes them to the grid first.
    for (int32_t i = 0; i < whole; i += 4)
        memory_1.store(write_pos + uint32_t(i),
                       round_delay_word(F::fma(splat4(feedback_1), load4(T1 + k + i), load4(P + k + i))), 4);
    for (int32_t i = whole; i < c; ++i) {
        const int32_t j = k + i;
        memory_1[write_pos + i] = round_delay_word(round24(fmadd(feedback_1, T1[j], P[j])));
    }
    if (stereo) {
        for (int32_t i = 0; i < whole; i += 4)
            memory_2.store(write_pos + uint32_t(i),
                           round_delay_word(F::fma(splat4(feedback_2), load4(T4 + k + i), load4(Q + k + i))),
                           4);
        for (int32_t i = whole; i < c; ++i) {
            const int32_t j = k + i;
            memory_2[write_pos + i] = round_delay_word(round24(fmadd(feedback_2, T4[j], Q[j])));
        }
    }
}

// Reads each active tap for c samples with linear interpolation. The sweep, depth times control,
// is split into whole samples and a fraction: 2.5 goes two samples further back to A, then half
// way to B, the next older word. Taps that are off are passed over, so their buffers keep the
// zeros run gave them.
template <class F>
void system_chorus_flow::tap_step(const float *const controls[6], float *const T[4], int32_t k, int32_t c)
{
    const int32_t whole = one_sample ? 0 : c & ~3;
    for (int t = 0; t < 4; ++t) {
        if (!tap_on[t])
            continue;
        const delay_ring<16384> &mem = t >= 2 && stereo ? memory_2 : memory_1;
        const float *control = controls[t];
        // Tap 4 lands one slot later; slot 0 holds the last sample of the previous call.
        float *out = T[t] + (t == 3 ? 1 : 0);
        // The unsigned position may wrap: 2^32 is a multiple of 16384, so the place in a ring of
        // that size stays the same.
        const uint32_t base = write_pos - static_cast<uint32_t>(delay[t]);
        // Four samples at a time: the same arithmetic in lanes, the two words of each read apart.
        for (int32_t i = 0; i < whole; i += 4) {
            const int32_t j = k + i;
            const f4 x = splat4(depth[t]) * load4(control + j);
            const i4 l = __builtin_convertvector(x, i4);
            const f4 fr = x - __builtin_convertvector(l, f4);
            f4 A, B;
            for (int q = 0; q < 4; ++q) {
                const uint32_t at = base + static_cast<uint32_t>(i + q) - static_cast<uint32_t>(l[q]);
                A[q] = mem[at];
                B[q] = mem[at - 1];
            }
            store4(out + j, round24(F::fma(fr, B - A, A)));
        }
        for (int32_t i = whole; i < c; ++i) {
            const int32_t j = k + i;
            const float x = depth[t] * control[j];
            const int32_t l = static_cast<int32_t>(x);
            const float fr = x - static_cast<float>(l);
            const uint32_t at = base + static_cast<uint32_t>(i) - static_cast<uint32_t>(l);
            const float A = mem[at], B = mem[at - 1];
            out[j] = round24(fmadd(fr, B - A, A));
        }
    }
}

// Whether the equalisers run on the scaled grid (framework/lanes.h): every coefficient a
// multiple of 2^-30 below 2^30 in size (their samples and states are grid values), so that no
// product or sum is subnormal or overflows either way.
bool system_chorus_flow::equalisers_scalable() const
{
    // The size test is a negated comparison, so a NaN coefficient fails it too and selects the
    // unit grid.
    for (const float *c : {low_b1, low_fb, low_b0, high_b1, high_fb, high_b0})
        for (int k = 0; k < 2; ++k)
            if (!multiple_of_pow2(c[k], 30) || !(std::fabs(c[k]) < 0x1p30f))
                return false;
    return true;
}

// The equalisers in lanes (low left, low right, high left, high right): step k gives the
// low sections' sample k and the high ones' k - 1, so each step waits on one section only.
// Samples and states on the grid G.
template <class F, class G>
void system_chorus_flow::equalisers(const float *ul, const float *ur, float *ol, float *orr, int32_t n)
{
    const f4 c1 = {low_b1[0], low_b1[1], high_b1[0], high_b1[1]};
    const f4 c0 = {low_b0[0], low_b0[1], high_b0[0], high_b0[1]};
    const f4 cf = {low_fb[0], low_fb[1], high_fb[0], high_fb[1]};
    // The last inputs (u, m) and outputs (m, o) of the four sections.
    f4 px = G::up(f4{eq_u[0], eq_u[1], 0.0f, 0.0f}), pr = G::up(f4{eq_m[0], eq_m[1], 0.0f, 0.0f});
    // This takes n + 1 steps, since the high sections lag by one. The last step feeds the low
    // sections a zero just to finish output sample n - 1, and breaks before px and pr move on, so
    // that zero never reaches the saved state.
    for (int32_t k = 0;; ++k) {
        const f4 u = G::up(f4{k < n ? ul[k] : 0.0f, k < n ? ur[k] : 0.0f, 0.0f, 0.0f});
        const f4 x = __builtin_shufflevector(u, pr, 0, 1, 4, 5);
        f4 r = G::round(sum_of<F>(c1, px, c0, x, cf, pr));
        if (k == 0) { // the high sections' sample -1 is the last block's
            r[2] = eq_o[0] * G::kUnit;
            r[3] = eq_o[1] * G::kUnit;
        } else {
            const f4 o = G::down(r);
            ol[k - 1] = o[2];
            orr[k - 1] = o[3];
        }
        if (k == n) {
            const f4 o = G::down(r);
            eq_o[0] = o[2];
            eq_o[1] = o[3];
            break;
        }
        px = x;
        pr = r;
    }
    px = G::down(px);
    pr = G::down(pr);
    eq_u[0] = px[0];
    eq_u[1] = px[1];
    eq_m[0] = pr[0];
    eq_m[1] = pr[1];
}

template <class F>
void system_chorus_flow::run(const float *in_l, const float *in_r, const float *const controls[6], float *out_l,
                             float *out_r, int32_t n)
{
    float P[kMaxBlock], Q[kMaxBlock];
    float o[2][kMaxBlock];
    float ul[kMaxBlock], ur[kMaxBlock];
    for (int32_t i = 0; i < n; ++i) {
        ul[i] = round24(in_gain[0] * in_l[i]);
        ur[i] = round24(in_gain[1] * in_r[i]);
    }
    if (one_sample) {
        const float *u[2] = {ul, ur};
        for (int c = 0; c < 2; ++c) {
            float u1 = eq_u[c], m1 = eq_m[c], o1 = eq_o[c];
            for (int32_t i = 0; i < n; ++i) {
                const float m = mac(low_b1[c], u1, low_b0[c], u[c][i], low_fb[c], m1);
                // m1 is both the low section's last output and the high section's last input, so
                // it must not take m until y is done.
                const float y = mac(high_b1[c], m1, high_b0[c], m, high_fb[c], o1);
                o[c][i] = y;
                u1 = u[c][i];
                m1 = m;
                o1 = y;
            }
            eq_u[c] = u1;
            eq_m[c] = m1;
            eq_o[c] = o1;
        }
    } else if (equalisers_scalable())
        equalisers<F, scaled_grid>(ul, ur, o[0], o[1], n);
    else
        equalisers<F, unit_grid>(ul, ur, o[0], o[1], n);
    for (int32_t i = 0; i < n; ++i) {
        P[i] = fmadd(send_l, o[0][i], send_r * o[1][i]);
        Q[i] = send_r2 * o[1][i];
    }
    // The zeros matter: a tap that is off still enters the mix below.
    float T1[kMaxBlock] = {}, T2[kMaxBlock] = {}, T3[kMaxBlock] = {}, T4[kMaxBlock + 1] = {};
    T4[0] = tap4_prev;
    float *const T[4] = {T1, T2, T3, T4};
    for (int32_t k = 0; k < n;) {
        const int32_t c = std::min(block, n - k);
        if (write_first) {
            write_step<F>(P, Q, T1, T4, k, c);
            tap_step<F>(controls, T, k, c);
        } else {
            tap_step<F>(controls, T, k, c);
            write_step<F>(P, Q, T1, T4, k, c);
        }
        write_pos += static_cast<uint32_t>(c);
        k += c;
    }
    tap4_prev = T4[n];
    int32_t from = 0;
    if (!one_sample)
        for (; from + 4 <= n; from += 4) {
            const int32_t j = from;
            store4(out_l + j, mac4<F>(splat4(mix_l[1]), load4(T2 + j), splat4(mix_l[0]), load4(T1 + j),
                                      splat4(mix_l[2]), load4(T3 + j)));
            store4(out_r + j, mac4<F>(splat4(mix_r[1]), load4(T3 + j), splat4(mix_r[0]), load4(T4 + j),
                                      splat4(mix_r[2]), load4(T2 + j)));
        }
    // Finishes the up to three samples the lanes leave over, or all n in single-sample mode.
    for (int32_t j = from; j < n; ++j) {
        out_l[j] = mac(mix_l[1], T2[j], mix_l[0], T1[j], mix_l[2], T3[j]);
        out_r[j] = mac(mix_r[1], T3[j], mix_r[0], T4[j], mix_r[2], T2[j]);
    }
}

MODULES_PLAIN_KERNEL void system_chorus_flow::process_plain(const float *in_l, const float *in_r,
                                                            const float *const controls[6], const float *, float *out_l,
                                                            float *out_r, int32_t n)
{
    run<fma_by_lane>(in_l, in_r, controls, out_l, out_r, n);
}

MODULES_FMA_KERNEL void system_chorus_flow::process_avx2(const float *in_l, const float *in_r,
                                                         const float *const controls[6], const float *, float *out_l,
                                                         float *out_r, int32_t n)
{
    run<fma_instruction>(in_l, in_r, controls, out_l, out_r, n);
}

// Clears the sound history but keeps the decoded parameters, so configure_system need not run
// again. A stale tap4_prev would put one old sample into the mix and, in stereo, into the
// feedback.
void system_chorus_flow::reset()
{
    memory_1.clear();
    memory_2.clear();
    write_pos = 0;
    tap4_prev = 0;
    for (int c = 0; c < 2; ++c)
        eq_u[c] = eq_m[c] = eq_o[c] = 0;
}

} // namespace zez2000::native_fx
