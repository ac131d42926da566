/*
 * Turns a stereo input into one mono signal, runs it through delay lines and combs, and rebuilds
 * two outputs from taps. Every ring is addressed from the same write_count, so a chunk takes one
 * start position W and the count moves on only after the last ring is done. apply must fix the
 * chunk length first, because the kernel handles whole chunks per stage where the signal loops
 * back sample by sample. Filter and comb states carry the last sample of a chunk into the next.
 */
#include "modules/mu2000/effects/reverb/variation_reverb.h"

#include "modules/mu2000/effects/framework/kernel_builds.h"

namespace zez2000::native_fx {

// Runs apply on all-zero parameters so that block and recirc_on agree with params from the start;
// the zero line lengths give a block of 1.
variation_reverb_flow::variation_reverb_flow() { apply(variation_reverb_params{}); }

void variation_reverb_flow::apply(const variation_reverb_params &p)
{
    params = p;
    recirc_on = p.recirc_gain != 0;
    block = reverb_block(recirc_on, p.recirc_delay, {p.in_diffuser_length, p.out_diffuser_length, p.comb_length});
    // Reads that would reach into their own chunk, or around their memory into it, make the
    // flow run one sample per chunk.
    bool safe = true;
    // Both ends of the range are the same delay because these taps don't move. One failed check
    // keeps safe false for the rest.
    auto check = [&](int64_t delay, uint32_t size, bool read_first) {
        safe = safe && chunk_safe({delay, delay}, block, size, read_first);
    };
    // The kernel reads this line before writing it only while recirculation is on, so the order
    // passed here has to follow recirc_on.
    check(p.recirc_delay, 16384, recirc_on);
    for (int j = 0; j < 2; ++j)
        check(p.in_diffuser_length[j], 2048, true);
    for (int j = 0; j < 4; ++j) {
        check(p.out_diffuser_length[j], 2048, true);
        check(p.comb_length[j], 8192, true);
    }
    // Output taps read after the chunk is written. Tap 0 reads the 16384-word input line, the
    // others a comb line of 8192. Taps with zero gain are left out here because the kernel skips
    // them too.
    for (int k = 0; k < 5; ++k) {
        const uint32_t size = k == 0 ? 16384 : 8192;
        if (p.tap_gain_l[k] != 0)
            check(p.tap_delay_l[k], size, false);
        if (p.tap_gain_r[k] != 0)
            check(p.tap_delay_r[k], size, false);
    }
    if (!safe)
        block = 1;
}

void variation_reverb_flow::kernel(const float *in_l, const float *in_r, const float *const[6], const float *,
                                   float *out_l, float *out_r, int32_t n)
{
    const variation_reverb_params &p = params;
    const uint32_t W = write_count;
    float m[kMaxBlock];
    reverb_input(p, high_pass_state, in_l, in_r, m, n);
    run_first_order({p.input_low_pass[0], p.input_low_pass[1], p.input_low_pass[2]}, low_pass_state, m, n);

    float e[kMaxBlock];
    const uint32_t recirc_base = W - static_cast<uint32_t>(p.recirc_delay);
    // With feedback the delayed samples are needed to form the write, so the read comes first.
    // Without it the write comes first, which lets a delay of 5 in a chunk of 32 find m[0] for
    // e[5].
    if (recirc_on) {
        for (int32_t i = 0; i < n; ++i)
            e[i] = input_line[recirc_base + static_cast<uint32_t>(i)];
        for (int32_t i = 0; i < n; ++i)
            input_line[W + static_cast<uint32_t>(i)] = round_delay_word(fmadd(e[i], p.recirc_gain, m[i]));
    } else {
        for (int32_t i = 0; i < n; ++i)
            input_line[W + static_cast<uint32_t>(i)] = round_delay_word(m[i]);
        for (int32_t i = 0; i < n; ++i)
            e[i] = input_line[recirc_base + static_cast<uint32_t>(i)];
    }
    for (int32_t i = 0; i < n; ++i)
        e[i] = round24(p.tone_gain * e[i]);
    run_first_order({p.tone[0], p.tone[1], p.tone[2]}, tone_state, e, n);
    for (int j = 0; j < 2; ++j)
        run_diffuser(in_diffuser_line[j], W, p.in_diffuser_length[j],
                     {p.in_diffuser_a[j], p.in_diffuser_b[j], p.in_diffuser_c[j], p.in_diffuser_d[j]}, e, n);

    for (int j = 0; j < 4; ++j) {
        delay_ring<8192> &line = comb_line[j];
        float t[kMaxBlock];
        const uint32_t base = W - static_cast<uint32_t>(p.comb_length[j]);
        for (int32_t i = 0; i < n; ++i)
            t[i] = line[base + static_cast<uint32_t>(i)];
        float t1 = comb_read[j], v1 = comb_out[j];
        for (int32_t i = 0; i < n; ++i) {
            // The damping filter sits inside the loop: the delayed sample is filtered, the new
            // input is added, and the sum goes back into the line.
            const float v = round24(fmadd(p.comb_a1[j], v1, fmadd(p.comb_b0[j], t[i], p.comb_b1[j] * t1)));
            t1 = t[i];
            v1 = v;
            line[W + static_cast<uint32_t>(i)] = round_delay_word(fmadd(p.comb_input[j], e[i], v));
        }
        comb_read[j] = t1;
        comb_out[j] = v1;
    }

    for (int c = 0; c < 2; ++c) {
        const int32_t *delay = c == 0 ? p.tap_delay_l : p.tap_delay_r;
        const float *gain = c == 0 ? p.tap_gain_l : p.tap_gain_r;
        float s[kMaxBlock] = {};
        for (int k = 0; k < 5; ++k) {
            if (gain[k] == 0)
                continue;
            const uint32_t base = W - static_cast<uint32_t>(delay[k]);
            for (int32_t i = 0; i < n; ++i) {
                const uint32_t at = base + static_cast<uint32_t>(i);
                // Tap 0 takes the input line directly, so it bypasses the tone section and input
                // diffusers; tap k reads comb k - 1.
                const float x = k == 0 ? input_line[at] : comb_line[k - 1][at];
                s[i] = fmadd(gain[k], x, s[i]);
            }
        }
        for (int32_t i = 0; i < n; ++i)
            s[i] = round24(s[i]);
        for (int d = 0; d < 2; ++d) {
            const int j = 2 * c + d;
            run_diffuser(out_diffuser_line[j], W, p.out_diffuser_length[j],
                         {p.out_diffuser_a[j], p.out_diffuser_b[j], p.out_diffuser_c[j], p.out_diffuser_d[j]}, s, n);
        }
        const float *in = c == 0 ? in_l : in_r;
        float *out = c == 0 ? out_l : out_r;
        for (int32_t i = 0; i < n; ++i)
            out[i] = round24(fmadd(p.dry_gain[c], in[i], p.wet_gain[c] * s[i]));
    }
    write_count += static_cast<uint32_t>(n);
}

// Clears the signal history only; params, recirc_on and block stay valid, so no new apply is
// needed.
void variation_reverb_flow::reset()
{
    input_line.clear();
    for (auto &l : comb_line)
        l.clear();
    for (auto &l : in_diffuser_line)
        l.clear();
    for (auto &l : out_diffuser_line)
        l.clear();
    write_count = 0;
    high_pass_state = low_pass_state = tone_state = {};
    for (int j = 0; j < 4; ++j)
        comb_read[j] = comb_out[j] = 0;
}

NATIVE_FX_KERNEL_BUILDS(variation_reverb_flow);

} // namespace zez2000::native_fx
