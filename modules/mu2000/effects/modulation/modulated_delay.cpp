/*
 * Mixes each equalised input channel with taps read from two delay memories. apply copies the
 * parameters and settles what the kernel relies on: which taps run, which feed back, how many
 * samples a chunk may hold and which control rows are needed. The kernel then goes through the
 * input cascade, the delayed control signals, the feedback taps, the memory writes, the remaining
 * taps and the final mix. With one-sample chunks on the vector path, serial_taps interleaves reads
 * and writes instead. The tap, control and write-position history carries over to the next call.
 */
#include "modules/mu2000/effects/modulation/modulated_delay.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "modules/mu2000/effects/framework/kernel_builds.h"
#include "modules/mu2000/effects/framework/lanes.h"

namespace zez2000::native_fx {

modulated_delay_flow::modulated_delay_flow()
{
    eq_l.use_biquad = eq_r.use_biquad = 1;
    for (control_shaper &s : shaper)
        s = {-1.0f, 1.0f, 0.5f, 0.0f, 0.5f, 1};
    // Sets the derived fields, such as block and the tap flags, to match the default parameters.
    apply(modulated_delay_params{});
}

// The members are copied first and the flags derived afterwards, because tap_reach_of and
// dead_feedback read the members. Memories and histories are left alone, so the sound goes on
// across a change.
void modulated_delay_flow::apply(const modulated_delay_params &p)
{
    filter_cascade_state *eq[2] = {&eq_l, &eq_r};
    for (int c = 0; c < 2; ++c) {
        filter_cascade_state &e = *eq[c];
        e.a_b0 = p.eq_a_b0[c];
        e.a_b1 = p.eq_a_b1[c];
        e.a_f = p.eq_a_f[c];
        e.c_b0 = p.eq_c_b0[c];
        e.c_b1 = p.eq_c_b1[c];
        e.c_f = p.eq_c_f[c];
        e.b_b0 = p.eq_b_b0[c];
        e.b_b1 = p.eq_b_b1[c];
        e.b_b2 = p.eq_b_b2[c];
        e.b_c1 = p.eq_b_c1[c];
        e.b_c2 = p.eq_b_c2[c];
        e.use_biquad = 1;
        eq_gain[c] = p.eq_gain[c];
        damp_current[c] = p.damp_current[c];
        damp_previous[c] = p.damp_previous[c];
    }
    dry_l = p.dry_l;
    dry_r = p.dry_r;
    wet_l = p.wet_l;
    wet_r = p.wet_r;
    for (int t = 0; t < 4; ++t) {
        tap_delay[t] = p.tap_delay[t];
        tap_second[t] = p.tap_second[t] != 0;
        depth_raw[t] = p.depth_raw[t];
        depth_shaped[t] = p.depth_shaped[t];
    }
    mem1_in_l = p.mem1_in_l;
    mem1_in_r = p.mem1_in_r;
    mem1_fb0 = p.mem1_fb0;
    mem1_fb3 = p.mem1_fb3;
    mem2_in_r = p.mem2_in_r;
    mem2_fb0 = p.mem2_fb0;
    mem2_fb3 = p.mem2_fb3;
    for (int k = 0; k < 3; ++k) {
        mix_l[k] = p.mix_l[k];
        mix_r[k] = p.mix_r[k];
        control_shaper &s = shaper[k];
        s = {p.shaper_offset[k], p.shaper_scale[k], p.shaper_linear[k], p.shaper_cubic[k], p.shaper_base[k], 0};
        // The flag holds for just these five exact values, the same set the constructor starts
        // from.
        s.identity = s.offset == -1.0f && s.scale == 1.0f && s.linear == 0.5f && s.cubic == 0.0f && s.base == 0.5f;
    }
    eq_scalable_ = filter_cascade_scalable(eq_l) && filter_cascade_scalable(eq_r);
    // The kernel's silent shortcut depends on this: zero times an infinity or a NaN is a NaN, so
    // silence in means silence out only while the gains are finite.
    finite_ = true;
    for (const filter_cascade_state *e : {&eq_l, &eq_r})
        for (float v : {e->a_b0, e->a_b1, e->a_f, e->c_b0, e->c_b1, e->c_f, e->b_b0, e->b_b1, e->b_b2, e->b_c1, e->b_c2})
            finite_ = finite_ && std::isfinite(v);
    for (float v : {eq_gain[0], eq_gain[1], damp_current[0], damp_current[1], damp_previous[0], damp_previous[1], dry_l,
                    dry_r, wet_l, wet_r, mem1_in_l, mem1_in_r, mem1_fb0, mem1_fb3, mem2_in_r, mem2_fb0, mem2_fb3,
                    mix_l[0], mix_l[1], mix_l[2], mix_r[0], mix_r[1], mix_r[2], depth_raw[0], depth_raw[1],
                    depth_raw[2], depth_raw[3], depth_shaped[0], depth_shaped[1], depth_shaped[2], depth_shaped[3]})
        finite_ = finite_ && std::isfinite(v);
    // Taps 0 and 3 run whenever they have a delay, mixed or not, because their last sample is kept
    // as feedback history. Taps 1 and 2 also need a nonzero weight in the left or right mix.
    tap_on[0] = tap_delay[0] > 0;
    tap_on[3] = tap_delay[3] > 0;
    tap_on[1] = tap_delay[1] >= 1 && (mix_l[1] != 0 || mix_r[0] != 0);
    tap_on[2] = tap_delay[2] > 0 && (mix_l[2] != 0 || mix_r[1] != 0);
    // A tap is read ahead of the memory writes only if its feedback really enters a memory;
    // otherwise it can wait until after them.
    read_first[0] = tap_delay[0] > 0 && (mem1_fb0 != 0 || mem2_fb0 != 0) && !dead_feedback(0);
    read_first[1] = tap_delay[3] > 0 && (mem1_fb3 != 0 || mem2_fb3 != 0) && !dead_feedback(1);
    // A fed-back tap is read for a whole chunk before that chunk is written, so the chunk cannot
    // be longer than its delay. Starting from 32, feedback delays of 20 and 50 give a block of 20.
    block = 32;
    if (read_first[0] && tap_delay[0] < block)
        block = tap_delay[0];
    if (read_first[1] && tap_delay[3] < block)
        block = tap_delay[3];
    if (block < 1)
        block = 1;
    // A swept tap that reaches into its own chunk (or around its memory) runs one sample per chunk.
    for (int t = 0; t < 4; ++t) {
        if (!tap_on[t])
            continue;
        // This must come after the feedback limits above, since the reach is tested against the
        // chunk length they leave.
        const tap_reach r = tap_reach_of(t);
        if (!chunk_safe(r, block, ring_size(t), reads_first(t)))
            block = 1;
    }
    // A swept tap reads both its signals (the kernel's raw and shaped ones of tap t).
    constexpr int kRaw[4] = {3, 5, 5, 4}, kShaped[4] = {0, 2, 2, 1};
    // One bit for each row of the kernel's sig array. If tap 0 alone is swept, rows 3 and 0 are
    // marked and the value is 9. The row numbers must agree with the raw and shaped tables in the
    // kernel.
    full_controls_ = 0;
    for (int t = 0; t < 4; ++t)
        if (tap_on[t] && (depth_raw[t] != 0 || depth_shaped[t] != 0))
            full_controls_ |= uint8_t(1u << kRaw[t] | 1u << kShaped[t]);
    // With one-sample chunks, a tap that does not feed back and whose reach passes the test for a
    // whole kMaxBlock can be read in one go after all the writes, four samples at a time, rather
    // than in step with them.
    for (int t = 0; t < 4; ++t)
        tap_after[t] =
            block == 1 && tap_on[t] && !reads_first(t) && chunk_safe(tap_reach_of(t), kMaxBlock, ring_size(t), false);
}

// With both damping factors zero, feedback entry e is round24 of a sum of zero products (its
// tap and last value are memory words or round24 results, finite): +0 every sample, the value
// a tap that does not feed back gives. Its tap then reads after the writes, where that reads
// the words it reads before them: none of its own sample (delay 0, or a whole ring back).
bool modulated_delay_flow::dead_feedback(int e) const
{
    // fed_back_first turns this shortcut off, and a nonzero damping factor means that the tap does
    // contribute.
    if (fed_back_first || damp_current[e] != 0 || damp_previous[e] != 0)
        return false;
    // Entry 0 belongs to tap 0 and entry 1 to tap 3; the other two taps have no feedback entry.
    const int t = e == 0 ? 0 : 3;
    const tap_reach r = tap_reach_of(t);
    return r.lo >= 1 && r.hi < int64_t{ring_size(t)};
}

tap_reach modulated_delay_flow::tap_reach_of(int t) const
{
    const float a = depth_raw[t], b = depth_shaped[t];
    if (a == 0 && b == 0)
        return {tap_delay[t], tap_delay[t]};
    // The negative depths bound the near side and the positive ones the far side. For signals
    // between 0 and 1, depths 10 and -4 shift the delay by -4 to 10, so the low end is built from
    // -4 and the high end from 10.
    const tap_reach low = reach_of(tap_delay[t], (a < 0 ? a : 0) + (b < 0 ? b : 0));
    const tap_reach high = reach_of(tap_delay[t], (a > 0 ? a : 0) + (b > 0 ? b : 0));
    return {low.lo, high.hi};
}

void modulated_delay_flow::read_tap(int t, const float *q, const float *r, float *out, int32_t n) const
{
    // write_pos still stands at the block's first sample here, so it must not advance until the
    // last tap has been read.
    const uint32_t base = write_pos - static_cast<uint32_t>(tap_delay[t]);
    for (int32_t i = 0; i < n; ++i)
        out[i] = tap_sample(t, q[i], r[i], base + static_cast<uint32_t>(i));
}

// Four samples at a time, each lane as read_tap.
template <class F>
void modulated_delay_flow::read_tap_lanes(int t, const float *q, const float *r, float *out, int32_t n) const
{
    const int32_t D = tap_delay[t];
    const float a = depth_raw[t], b = depth_shaped[t];
    const uint32_t base = write_pos - static_cast<uint32_t>(D);
    auto read = [&](const auto &mem) {
        if (a == 0 && b == 0) {
            // Groups of four run past n: with n = 30 the last one covers 28 to 31. out therefore
            // needs room up to the next multiple of four, and so do q and r in the swept case.
            for (int32_t i = 0; i < n; i += 4)
                store4(out + i, mem.load4(base + static_cast<uint32_t>(i)));
            return;
        }
        const f4 av = splat4(a), bv = splat4(b);
        for (int32_t i = 0; i < n; i += 4) {
            const f4 m = F::fma(av, load4(q + i), bv * load4(r + i));
            const i4 e = sat_i32(m);
            f4 near, far;
            // Each lane has its own offset, so its two neighbouring words are fetched one by one.
            for (int j = 0; j < 4; ++j) {
                const uint32_t at = base + static_cast<uint32_t>(i + j) - static_cast<uint32_t>(e[j]);
                near[j] = mem[at];
                far[j] = mem[at - 1];
            }
            store4(out + i, round24(F::fma(m - __builtin_convertvector(e, f4), far - near, near)));
        }
    };
    // The lambda is generic so that one body serves both memories, whatever their types.
    if (tap_second[t])
        read(memory_2);
    else
        read(memory_1);
}

// Tap t's sample for the write position 'base' + its delay: the memory word, or between two
// words where the tap is swept.
float modulated_delay_flow::tap_sample(int t, float q, float r, uint32_t base) const
{
    const float a = depth_raw[t], b = depth_shaped[t];
    auto read = [&](const auto &mem) {
        // An unswept tap hands the stored word through with no interpolation or further rounding.
        if (a == 0 && b == 0)
            return mem[base];
        // The sweep adds to the delay. For m = 2.25, near lies 2 words behind base and far 3 words
        // behind, and the result is a quarter of the way from near to far.
        const float m = fmadd(a, q, b * r);
        const int32_t e = sat_i32(m);
        const uint32_t at = base - static_cast<uint32_t>(e);
        const float near = mem[at], far = mem[at - 1];
        return round24(fmadd(m - static_cast<float>(e), far - near, near));
    };
    return tap_second[t] ? read(memory_2) : read(memory_1);
}

// The taps and memory writes of n one-sample chunks: the fed-back taps, the writes, then the
// other taps but those read after the block (tap_after), sample by sample; write_pos stays.
// A fed-back tap one word behind the writes, unswept, takes the word last written from a
// register. round_delay_word rounds to the grid first, so the sums go to it unrounded.
void modulated_delay_flow::serial_taps(const float *EL, const float *ER, const float *const raw[4],
                                       const float *const shaped[4], float (*T)[kMaxBlock + 4], int32_t n)
{
    const uint32_t W = write_pos;
    auto last_word = [&](int t) {
        return tap_delay[t] == 1 && depth_raw[t] == 0 && depth_shaped[t] == 0;
    };
    // last_word holds for an unswept delay of 1, where sample w needs word w - 1, the one the loop
    // has just written. That saves a memory read for each sample.
    const bool near0 = read_first[0] && last_word(0), near3 = read_first[1] && last_word(3);
    const bool second0 = tap_second[0] != 0, second3 = tap_second[3] != 0;
    // The first sample's predecessor was written by an earlier call, so both registers start from
    // memory.
    float last_1 = memory_1[W - 1], last_2 = memory_2[W - 1];
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t w = W + static_cast<uint32_t>(i);
        float fb0 = 0.0f, fb3 = 0.0f;
        if (read_first[0]) {
            T[0][i] = near0 ? (second0 ? last_2 : last_1)
                            : tap_sample(0, raw[0][i], shaped[0][i], w - static_cast<uint32_t>(tap_delay[0]));
            // tap_last still holds this tap's previous sample here; it is replaced only at the end
            // of the loop body.
            fb0 = mac(damp_previous[0], tap_last[0], damp_current[0], T[0][i]);
        }
        if (read_first[1]) {
            T[3][i] = near3 ? (second3 ? last_2 : last_1)
                            : tap_sample(3, raw[3][i], shaped[3][i], w - static_cast<uint32_t>(tap_delay[3]));
            fb3 = mac(damp_previous[1], tap_last[1], damp_current[1], T[3][i]);
        }
        // Both feedback values must be complete before either write, as each memory takes both of
        // them. Memory 1 also takes the two inputs, memory 2 just the right one.
        last_1 = round_delay_word(sum_of(mem1_in_r, ER[i], mem1_in_l, EL[i], mem1_fb0, fb0, mem1_fb3, fb3));
        last_2 = round_delay_word(sum_of(mem2_fb0, fb0, mem2_in_r, ER[i], mem2_fb3, fb3));
        // The registers keep the already rounded words, so they equal what a read from memory
        // would return.
        memory_1[w] = last_1;
        memory_2[w] = last_2;
        for (int t = 0; t < 4; ++t) {
            if (reads_first(t) || tap_after[t])
                continue;
            // Read after this sample's writes, so a tap swept to a delay of 0 gets the word just
            // stored. A tap that is off gives zeros, which the mix can add without a test.
            T[t][i] = tap_on[t] ? tap_sample(t, raw[t][i], shaped[t][i], w - static_cast<uint32_t>(tap_delay[t])) : 0.0f;
        }
        if (read_first[0])
            tap_last[0] = T[0][i];
        if (read_first[1])
            tap_last[1] = T[3][i];
    }
}

template <class F>
void modulated_delay_flow::kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *,
                                  float *out_l, float *out_r, int32_t n)
{
    // The input is scanned only while that can matter (the delay has taken no sound yet).
    bool quiet = empty_ && finite_;
    // Stops at the first nonzero sample, so the scan is short once sound arrives.
    for (int32_t i = 0; quiet && i < n; ++i)
        quiet = in_l[i] == 0.0f && in_r[i] == 0.0f;
    if (quiet && !full_blocks && n > 0) {
        // Every stage rounds its zeros to +0: the memories take +0 where they hold it.
        for (int k = 0; k < 3; ++k) {
            // The controls go on moving during silence, and the next call's first sample uses the
            // last value of this one, so the history has to advance here too.
            shaped_last[k] = shaper[k].shape(controls[k][n - 1]);
            control_last[k] = controls[3 + k][n - 1];
        }
        std::memset(out_l, 0, sizeof(float) * size_t(n));
        std::memset(out_r, 0, sizeof(float) * size_t(n));
        // The position advances as in a full run although nothing is written.
        write_pos += static_cast<uint32_t>(n);
        return;
    }
    // Once this is false it stays so until reset, because the memories may then hold sound.
    empty_ = quiet;
    // Arrays of whole groups of four; the lanes past n hold zeros.
    constexpr int32_t kLanes = kMaxBlock + 4;
    // Rounds n up to a multiple of four: 30 becomes 32 and 32 stays. The zeroed lanes beyond n
    // give the vector loops defined values to load.
    const int32_t whole = (n + 3) & ~3;
    float EL[kLanes], ER[kLanes];
    if (one_sample) {
        filter_cascade_kernel(eq_l, in_l, EL, n, eq_gain[0]);
        filter_cascade_kernel(eq_r, in_r, ER, n, eq_gain[1]);
    } else if (eq_scalable_)
        filter_cascade_pair<F, scaled_grid>(eq_l, eq_r, in_l, in_r, EL, ER, n, eq_gain[0], eq_gain[1]);
    else
        filter_cascade_pair<F>(eq_l, eq_r, in_l, in_r, EL, ER, n, eq_gain[0], eq_gain[1]);
    for (int32_t i = n; i < whole; ++i)
        EL[i] = ER[i] = 0.0f;

    // Control signals, one sample late: shaped 0-2, raw 3-5; the rows no tap reads as zeros.
    float sig[6][kLanes];
    const uint8_t rows = full_controls();
    for (int k = 0; k < 3; ++k) {
        // No active tap is swept by this pair, so its rows are not computed. The two history
        // values still advance, so a later change of depth starts from the current control. They
        // are taken from element n - 1, which requires n of at least 1.
        if (!(rows >> k & 1) && !(rows >> (3 + k) & 1)) {
            std::memset(sig[k], 0, sizeof(float) * size_t(whole));
            std::memset(sig[3 + k], 0, sizeof(float) * size_t(whole));
            shaped_last[k] = shaper[k].shape(controls[k][n - 1]);
            control_last[k] = controls[3 + k][n - 1];
            continue;
        }
        // Element 0 comes from the previous call and element i from control i - 1, so the
        // one-sample lag is unbroken across blocks.
        sig[k][0] = shaped_last[k];
        int32_t from = 1;
        // The vector loop starts at 1 because element 0 is already set. With n = 32 it covers 1 to
        // 28 and the scalar loop finishes 29 to 31.
        if (!one_sample)
            for (; from + 4 <= n; from += 4)
                store4(sig[k] + from, shaper[k].template shape<F>(load4(controls[k] + from - 1)));
        for (int32_t i = from; i < n; ++i)
            sig[k][i] = shaper[k].shape(controls[k][i - 1]);
        shaped_last[k] = shaper[k].shape(controls[k][n - 1]);
        sig[3 + k][0] = control_last[k];
        for (int32_t i = 1; i < n; ++i)
            sig[3 + k][i] = controls[3 + k][i - 1];
        control_last[k] = controls[3 + k][n - 1];
        for (int32_t i = n; i < whole; ++i)
            sig[k][i] = sig[3 + k][i] = 0.0f;
    }
    // Tap t: raw signal, shaped signal.
    const float *raw[4] = {sig[3], sig[5], sig[5], sig[4]};
    // Taps 1 and 2 share one control pair. A change here must be repeated in the kRaw and kShaped
    // tables in apply, or a needed row would be left at zero.
    const float *shaped[4] = {sig[0], sig[2], sig[2], sig[1]};
    const bool lanes = !one_sample;
    auto tap = [&](int t, float *out) {
        if (lanes)
            read_tap_lanes<F>(t, raw[t], shaped[t], out, n);
        else
            read_tap(t, raw[t], shaped[t], out, n);
    };

    float T[4][kLanes];
    if (block == 1 && lanes) {
        serial_taps(EL, ER, raw, shaped, T, n);
        // These taps were skipped inside serial_taps and are read now that all n samples are in
        // memory.
        for (int t = 0; t < 4; ++t)
            if (tap_after[t])
                read_tap_lanes<F>(t, raw[t], shaped[t], T[t], n);
        // The mix loads groups of four, so the lanes past n are cleared.
        for (auto &row : T)
            for (int32_t i = n; i < whole; ++i)
                row[i] = 0.0f;
    } else {
        float FB0[kLanes], FB3[kLanes];
        bool done[4] = {};
        auto feedback = [&](int t, int entry, float *fb) {
            tap(t, T[t]);
            // Keeps the later loop from reading this tap again after the writes.
            done[t] = true;
            if (lanes) {
                const f4 dp = splat4(damp_previous[entry]), dc = splat4(damp_current[entry]);
                f4 last = {0.0f, 0.0f, 0.0f, tap_last[entry]};
                for (int32_t i = 0; i < n; i += 4) {
                    const f4 now = load4(T[t] + i);
                    // The shuffle shifts by one sample: it takes lane 3 of last and lanes 0 to 2
                    // of now, so each lane is paired with the sample before it. Starting last with
                    // tap_last in lane 3 joins this block to the previous one.
                    store4(fb + i, mac4<F>(dp, __builtin_shufflevector(last, now, 3, 4, 5, 6), dc, now));
                    last = now;
                }
                return;
            }
            float prev = tap_last[entry];
            for (int32_t i = 0; i < n; ++i) {
                fb[i] = mac(damp_previous[entry], prev, damp_current[entry], T[t][i]);
                prev = T[t][i];
            }
        };
        // Both feedback rows must be ready before the writes below; an inactive one is zeros, so
        // the sums need no separate case.
        if (read_first[0])
            feedback(0, 0, FB0);
        else
            std::memset(FB0, 0, sizeof(float) * size_t(whole));
        if (read_first[1])
            feedback(3, 1, FB3);
        else
            std::memset(FB3, 0, sizeof(float) * size_t(whole));

        const uint32_t W = write_pos;
        if (lanes)
            for (int32_t i = 0; i < n; i += 4) {
                const f4 el = load4(EL + i), er = load4(ER + i), f0 = load4(FB0 + i), f3 = load4(FB3 + i);
                // The final group stores just the samples that exist: with n = 30 it writes two
                // words at i = 28, leaving the older words ahead in the ring untouched.
                const int count = n - i < 4 ? int(n - i) : 4;
                memory_1.store(W + uint32_t(i),
                               round_delay_word(sum_of<F>(splat4(mem1_in_r), er, splat4(mem1_in_l), el,
                                                          splat4(mem1_fb0), f0, splat4(mem1_fb3), f3)),
                               count);
                memory_2.store(W + uint32_t(i),
                               round_delay_word(sum_of<F>(splat4(mem2_fb0), f0, splat4(mem2_in_r), er, splat4(mem2_fb3), f3)),
                               count);
            }
        else
            for (int32_t i = 0; i < n; ++i) {
                memory_1[W + i] =
                    round_delay_word(mac(mem1_in_r, ER[i], mem1_in_l, EL[i], mem1_fb0, FB0[i], mem1_fb3, FB3[i]));
                memory_2[W + i] = round_delay_word(mac(mem2_fb0, FB0[i], mem2_in_r, ER[i], mem2_fb3, FB3[i]));
            }
        // The remaining taps come after the writes, so they may read words of this very block.
        for (int t = 0; t < 4; ++t) {
            if (done[t])
                continue;
            if (tap_on[t])
                tap(t, T[t]);
            else
                std::memset(T[t], 0, sizeof(float) * size_t(whole));
        }
    }
    // Kept even when the tap does not feed back, so feedback that is switched on later starts from
    // its real last sample. Taps 0 and 3 use entries 0 and 1.
    tap_last[0] = T[0][n - 1];
    tap_last[1] = T[3][n - 1];
    // Moved only now, since the reads and writes above are all counted from the block's start.
    write_pos += static_cast<uint32_t>(n);
    if (lanes) {
        const f4 l0 = splat4(mix_l[0]), l1 = splat4(mix_l[1]), l2 = splat4(mix_l[2]);
        const f4 r0 = splat4(mix_r[0]), r1 = splat4(mix_r[1]), r2 = splat4(mix_r[2]);
        for (int32_t i = 0; i < n; i += 4) {
            const f4 t0 = load4(T[0] + i), t1 = load4(T[1] + i), t2 = load4(T[2] + i), t3 = load4(T[3] + i);
            // Left is mixed from taps 0 to 2 and right from taps 1 to 3. The terms stand in the
            // same order as in the scalar loop below; reordering one of them could change its
            // rounding.
            const f4 SL = mac4<F>(l1, t1, l0, t0, l2, t2);
            const f4 SR = mac4<F>(r1, t2, r2, t3, r0, t1);
            const f4 ol = mac4<F>(splat4(dry_l), load4(EL + i), splat4(wet_l), SL);
            const f4 orr = mac4<F>(splat4(dry_r), load4(ER + i), splat4(wet_r), SR);
            const int count = n - i < 4 ? int(n - i) : 4;
            // The output buffers need to hold only n samples, so a partial last group is stored
            // lane by lane.
            if (count == 4) {
                store4(out_l + i, ol);
                store4(out_r + i, orr);
            } else
                for (int j = 0; j < count; ++j) {
                    out_l[i + j] = ol[j];
                    out_r[i + j] = orr[j];
                }
        }
    } else
        for (int32_t i = 0; i < n; ++i) {
            const float SL = mac(mix_l[1], T[1][i], mix_l[0], T[0][i], mix_l[2], T[2][i]);
            const float SR = mac(mix_r[1], T[2][i], mix_r[2], T[3][i], mix_r[0], T[1][i]);
            out_l[i] = mac(dry_l, EL[i], wet_l, SL);
            out_r[i] = mac(dry_r, ER[i], wet_r, SR);
        }
}

// Clears the signal history but keeps the parameters and what apply derived from them.
void modulated_delay_flow::reset()
{
    memory_1.clear();
    memory_2.clear();
    write_pos = 0;
    eq_l.clear_history();
    eq_r.clear_history();
    tap_last[0] = tap_last[1] = 0;
    for (int k = 0; k < 3; ++k)
        control_last[k] = shaped_last[k] = 0;
    // Lets the kernel take its silent shortcut again, which is valid because the memories, filter
    // histories and tap values have just been cleared.
    empty_ = true;
}

NATIVE_FX_KERNEL_BUILDS(modulated_delay_flow);

} // namespace zez2000::native_fx
