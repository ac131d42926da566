/*
 * Builds early reflections from a mono mix of the input, read back through nine taps per channel.
 * In the kernel the mix is filtered, passes two diffusers in series and enters one long line that
 * can feed back into itself through a damping filter; the tap sums are then cross-mixed, diffused
 * per channel and added to the dry signal. decode_effect supplies the delays and gains, and apply
 * must see them before the kernel runs, because it derives from them the feedback switch and the
 * chunk length. The lines differ in size but share write_count as their write position.
 */
#include "modules/mu2000/effects/reverb/early_reflection.h"

#include <algorithm>

#include "modules/mu2000/effects/framework/decode_util.h"
#include "modules/mu2000/effects/framework/kernel_builds.h"

namespace zez2000::native_fx {

// Applying the default parameters gives recirc_on and block values that match params before
// anything has been decoded.
early_reflection_flow::early_reflection_flow() { apply(early_reflection_params{}); }

void early_reflection_flow::apply(const early_reflection_params &p)
{
    params = p;
    recirc_on = p.recirc_gain != 0;
    block = reverb_block(recirc_on, p.recirc_delay, {p.in_diffuser_length, p.out_diffuser_length});
    // Reads that would reach into their own chunk, or around their memory into it, make the
    // flow run one sample per chunk.
    bool safe = chunk_safe({p.recirc_delay, p.recirc_delay}, block, 65536, recirc_on);
    for (int j = 0; j < 2; ++j) {
        safe = safe && chunk_safe({p.in_diffuser_length[j], p.in_diffuser_length[j]}, block, 1024, true);
        safe = safe && chunk_safe({p.out_diffuser_length[j], p.out_diffuser_length[j]}, block, 1024, true);
        // This condition and the zero-gain tests below must match the ones in the kernel: a read
        // skipped here but made there would go unchecked.
        if (p.cross_delay[j] > 0 && p.cross_gain[j] != 0)
            safe = safe && chunk_safe({p.cross_delay[j], p.cross_delay[j]}, block, 256, false);
    }
    for (int k = 0; k < 9; ++k) {
        // Taps are read after the chunk is written, so a very long delay can meet new data. At a
        // delay of 65535, sample 0 reads the slot of sample 1, which a longer chunk has already
        // overwritten.
        if (p.tap_gain_l[k] != 0)
            safe = safe && chunk_safe({p.tap_delay_l[k], p.tap_delay_l[k]}, block, 65536, false);
        if (p.tap_gain_r[k] != 0)
            safe = safe && chunk_safe({p.tap_delay_r[k], p.tap_delay_r[k]}, block, 65536, false);
    }
    if (!safe)
        block = 1;
}

// Requires n to be no larger than kMaxBlock, and chunks no longer than the block length that apply
// has chosen.
void early_reflection_flow::kernel(const float *in_l, const float *in_r, const float *const[6], const float *,
                                   float *out_l, float *out_r, int32_t n)
{
    const early_reflection_params &p = params;
    const uint32_t W = write_count;
    float m[kMaxBlock];
    // From here to the tap line the signal is a single channel, held in m and processed in place.
    reverb_input(p, high_pass_state, in_l, in_r, m, n);
    for (int32_t i = 0; i < n; ++i)
        m[i] = round24(p.mid_gain * m[i]);
    run_first_order({p.input_low_pass[0], p.input_low_pass[1], p.input_low_pass[2]}, low_pass_state, m, n);
    for (int j = 0; j < 2; ++j)
        run_diffuser(in_diffuser_line[j], W, p.in_diffuser_length[j],
                     {p.in_diffuser_a[j], p.in_diffuser_b[j], p.in_diffuser_c[j], p.in_diffuser_d[j]}, m, n);

    const first_order damping{p.recirc_damping[0], p.recirc_damping[1], p.recirc_damping[2]};
    const uint32_t recirc_base = W - static_cast<uint32_t>(p.recirc_delay);
    float g[kMaxBlock];
    // With feedback on, the delayed signal is needed to form the new line input, so it is read and
    // damped before the write. This relies on a recirculation delay no shorter than the chunk.
    if (recirc_on) {
        for (int32_t i = 0; i < n; ++i)
            g[i] = tap_line[recirc_base + static_cast<uint32_t>(i)];
        run_first_order(damping, recirc_state, g, n);
        for (int32_t i = 0; i < n; ++i)
            tap_line[W + static_cast<uint32_t>(i)] = round_delay_word(fmadd(p.line_gain, m[i], p.recirc_gain * g[i]));
    } else {
        // Without feedback the write comes first, so that a delay shorter than the chunk still
        // finds its samples. The damping filter runs all the same, which keeps recirc_state
        // following the line for the moment the gain becomes nonzero.
        for (int32_t i = 0; i < n; ++i)
            tap_line[W + static_cast<uint32_t>(i)] = round_delay_word(p.line_gain * m[i]);
        for (int32_t i = 0; i < n; ++i)
            g[i] = tap_line[recirc_base + static_cast<uint32_t>(i)];
        run_first_order(damping, recirc_state, g, n);
    }

    float s[2][kMaxBlock];
    for (int c = 0; c < 2; ++c) {
        const int32_t *delay = c == 0 ? p.tap_delay_l : p.tap_delay_r;
        const float *gain = c == 0 ? p.tap_gain_l : p.tap_gain_r;
        float *sum = s[c];
        for (int32_t i = 0; i < n; ++i)
            sum[i] = 0;
        for (int k = 0; k < 9; ++k) {
            if (gain[k] == 0)
                continue;
            const uint32_t base = W - static_cast<uint32_t>(delay[k]);
            for (int32_t i = 0; i < n; ++i)
                sum[i] = fmadd(gain[k], tap_line[base + static_cast<uint32_t>(i)], sum[i]);
        }
        for (int32_t i = 0; i < n; ++i) {
            // The nine products are summed first and the total is rounded once.
            sum[i] = round24(sum[i]);
            tap_sum_line[c][W + static_cast<uint32_t>(i)] = round_delay_word(sum[i]);
        }
    }
    float o[2][kMaxBlock];
    // A separate loop, because each channel reads the other's tap sums and both lines must hold
    // this chunk by then.
    for (int c = 0; c < 2; ++c) {
        const bool cross = p.cross_delay[c] > 0 && p.cross_gain[c] != 0;
        const delay_ring<256> &other = tap_sum_line[1 - c];
        const uint32_t base = W - static_cast<uint32_t>(p.cross_delay[c]);
        for (int32_t i = 0; i < n; ++i)
            o[c][i] = cross ? round24(fmadd(p.tap_sum_gain[c], s[c][i],
                                            p.cross_gain[c] * other[base + static_cast<uint32_t>(i)]))
                            : round24(p.tap_sum_gain[c] * s[c][i]);
    }
    for (int c = 0; c < 2; ++c) {
        run_diffuser(out_diffuser_line[c], W, p.out_diffuser_length[c],
                     {p.out_diffuser_a[c], p.out_diffuser_b[c], p.out_diffuser_c[c], p.out_diffuser_d[c]}, o[c], n);
        const float *in = c == 0 ? in_l : in_r;
        float *out = c == 0 ? out_l : out_r;
        float prev = wet_prev[c];
        for (int32_t i = 0; i < n; ++i) {
            // The wet signal is one sample late: prev holds the diffuser output of the sample
            // before, and wet_prev carries it into the next block. The dry signal is taken from
            // the unfiltered input.
            out[i] = round24(fmadd(p.dry_gain[c], in[i], p.wet_gain[c] * prev));
            prev = o[c][i];
        }
        wet_prev[c] = prev;
    }
    // All lines advance together, and their sizes divide 2^32, so the counter may overflow without
    // a jump in position.
    write_count += static_cast<uint32_t>(n);
}

// Clears all sound but keeps params, recirc_on and block, so the flow can go on without another
// apply.
void early_reflection_flow::reset()
{
    tap_line.clear();
    for (auto &l : in_diffuser_line)
        l.clear();
    for (auto &l : out_diffuser_line)
        l.clear();
    for (auto &l : tap_sum_line)
        l.clear();
    write_count = 0;
    high_pass_state = low_pass_state = recirc_state = {};
    wet_prev[0] = wet_prev[1] = 0;
}

namespace {

// Order is b0, b1, c1, as the kernel passes it to the first-order filter. The scale undoes the
// headroom of the quantization: 2^-14 goes with a third argument of 1 and 2^-13 with 2.
void set_filter(float *out, const section_codes &c, float scale)
{
    out[0] = c.b0 * scale;
    out[1] = c.b1 * scale;
    out[2] = c.c1 * scale;
}

// Sets all four diffusers from table row W, which holds four pairs of a 16-bit length code and a
// signed coefficient. The first two pairs are the input diffusers in series, the last two the left
// and right output diffusers. c picks a mask whose bit k selects the form of diffuser k.
void diffusers(const flash_image &f, early_reflection_params &p, int64_t W, int64_t c, int64_t z)
{
    const int64_t row = flash_map::kReflectionDiffusers + 16 * W;
    uint32_t t[4];
    int16_t v[4];
    for (int k = 0; k < 4; ++k) {
        t[k] = f.u16(row + 4 * k);
        v[k] = f.s16(row + 4 * k + 2);
    }
    const uint8_t E = f.u8(flash_map::kReflectionMasks + 2 * c);
    p.in_diffuser_length[0] = static_cast<int32_t>(diffuser_length(t[0]));
    p.in_diffuser_length[1] = static_cast<int32_t>(diffuser_length(t[1]));
    p.out_diffuser_length[0] = static_cast<int32_t>(diffuser_length(t[2]));
    // With z = 0 the right output diffuser takes the left one's length; it still uses its own
    // coefficient.
    p.out_diffuser_length[1] = static_cast<int32_t>(diffuser_length(z != 0 ? t[3] : t[2]));
    for (int k = 0; k < 4; ++k) {
        const diffuser_coefficients q = diffuser_form(v[k], (E >> k) & 1, false);
        float *a = k < 2 ? p.in_diffuser_a : p.out_diffuser_a;
        float *b = k < 2 ? p.in_diffuser_b : p.out_diffuser_b;
        float *cc = k < 2 ? p.in_diffuser_c : p.out_diffuser_c;
        float *dd = k < 2 ? p.in_diffuser_d : p.out_diffuser_d;
        a[k & 1] = q.a;
        b[k & 1] = q.b;
        cc[k & 1] = q.c;
        dd[k & 1] = q.d;
    }
}

void input_filters(const flash_image &f, early_reflection_params &p, uint32_t high, uint32_t low)
{
    set_filter(p.input_high_pass, quantize_second_order(f, 1, 1, high, 64, 0), 0x1p-14f);
    set_filter(p.input_low_pass, quantize_second_order(f, 0, 2, low, 64, 0), 0x1p-13f);
}

void dry_and_wet(const effect_block &b, early_reflection_params &p)
{
    const dry_wet dw = dry_wet_from(b.flash, flash_map::kBalanceCurve, dry_wet_index(b, b.p(10)), output_level(b));
    p.dry_gain[0] = p.dry_gain[1] = dw.dry;
    p.wet_gain[0] = p.wet_gain[1] = dw.wet;
}

} // namespace

// The record words give a full set of parameters, which algorithms 15 and 16 then partly
// overwrite; any other algorithm keeps them as read.
void decode_effect(const effect_block &bl, early_reflection_params &p, effect_result &result)
{
    read_effect_parameters(bl, result);
    const flash_image &f = bl.flash;
    const record_words w = effect_record(bl);
    p.mix_gain_l = 2 * w.q(0);
    p.mix_gain_r = 2 * w.q(1);
    p.input_high_pass[0] = 2 * w.q(4);
    p.input_high_pass[1] = 2 * w.q(3);
    p.input_high_pass[2] = 2 * w.q(5);
    p.mid_gain = 2 * w.q(9);
    p.input_low_pass[0] = 4 * w.q(14);
    p.input_low_pass[1] = 4 * w.q(13);
    p.input_low_pass[2] = 4 * w.q(15);
    p.in_diffuser_length[0] = w.span(105, 109);
    p.in_diffuser_length[1] = w.span(106, 119);
    p.in_diffuser_a[0] = w.q(34);
    p.in_diffuser_a[1] = w.q(38);
    p.in_diffuser_b[0] = w.q(33);
    p.in_diffuser_b[1] = w.q(37);
    p.in_diffuser_c[0] = 2 * w.q(32);
    p.in_diffuser_c[1] = 2 * w.q(36);
    p.in_diffuser_d[0] = 2 * w.q(31);
    p.in_diffuser_d[1] = 2 * w.q(35);
    p.recirc_delay = w.span(108, 125);
    p.recirc_damping[0] = w.q(41);
    p.recirc_damping[1] = w.q(40);
    p.recirc_damping[2] = w.q(42);
    p.line_gain = w.q(84);
    p.recirc_gain = w.q(85);
    for (int k = 0; k < 9; ++k) {
        // The taps and the recirculation are measured from the same word 125, which algorithm 15
        // below uses as its base address.
        p.tap_delay_l[k] = w.span(96 + k, 125);
        p.tap_delay_r[k] = w.span(110 + k, 125);
        p.tap_gain_l[k] = w.q(21 + k);
        p.tap_gain_r[k] = w.q(63 + k);
    }
    p.cross_delay[0] = w.span(120, 122);
    p.cross_delay[1] = w.span(121, 107);
    p.cross_gain[0] = w.q(77);
    p.cross_gain[1] = w.q(80);
    p.tap_sum_gain[0] = w.q(76);
    p.tap_sum_gain[1] = w.q(79);
    p.out_diffuser_length[0] = w.span(123, 126);
    p.out_diffuser_length[1] = w.span(124, 127);
    p.out_diffuser_a[0] = w.q(86);
    p.out_diffuser_a[1] = w.q(90);
    p.out_diffuser_b[0] = w.q(87);
    p.out_diffuser_b[1] = w.q(91);
    p.out_diffuser_c[0] = 2 * w.q(88);
    p.out_diffuser_c[1] = 2 * w.q(92);
    p.out_diffuser_d[0] = 2 * w.q(89);
    p.out_diffuser_d[1] = 2 * w.q(93);
    p.dry_gain[0] = 4 * w.q(72);
    p.dry_gain[1] = 4 * w.q(74);
    p.wet_gain[0] = 4 * w.q(73);
    p.wet_gain[1] = 4 * w.q(75);

    const int32_t row = bl.param_row;
    if (bl.algorithm == 15) {
        const uint32_t base = w.u(125);
        const uint32_t start = (base + reverb_delay(f, bl.p(4))) & 0xFFFF;
        const uint32_t size = f.u8(flash_map::kRoomSizes + bl.p(2));
        const int32_t live = int32_t{f.u8(flash_map::kLiveness + bl.p(11))} - 128;
        // Rows 3 and 4 have their own patterns, starting 6 and 8 places further on.
        const int64_t r = int64_t{bl.p(1)} + (row == 3 ? 6 : row == 4 ? 8 : 0);
        uint32_t a = 0;
        // A pattern has 18 entries of 4 bytes, alternating left and right, so j = 5 is right tap
        // 2. Each entry holds a time and a signed level.
        for (int j = 0; j < 18; ++j) {
            const uint32_t T = f.u16(flash_map::kPatterns + 72 * r + 4 * j);
            const int32_t S = f.s16(flash_map::kPatterns + 72 * r + 4 * j + 2);
            // The size is in tenths. With base 1000, an initial delay of 500, a time of 2000
            // samples and size 12, a is 1500 + 2400 = 3900 and the tap delay 2900.
            a = start + static_cast<uint32_t>((uint64_t{time_samples(T)} * size) / 10);
            int32_t code;
            // A tap past the end of the 16-bit address range is muted and its address held at
            // 65535.
            if (a >= 65536) {
                code = 0;
                a = 65535;
            } else if (S >= 1) {
                // The sign of S is the polarity of the reflection and its magnitude the position
                // on the gain ladder, shifted by live. S = -40 with live = 10 gives the negated
                // entry 50.
                code = f.s16(flash_map::kGainLadder + 4 * int64_t{std::min(std::max(S + live, 0), 255)});
            } else {
                code = -f.s16(flash_map::kGainLadder + 4 * int64_t{std::min(std::max(live - S, 0), 255)});
            }
            const float gain = static_cast<float>(code / 2) * 0x1p-15f;
            const int32_t delay = static_cast<int32_t>((a - base) & 0xFFFF);
            if (j % 2 == 0) {
                p.tap_gain_l[j / 2] = gain;
                p.tap_delay_l[j / 2] = delay;
            } else {
                p.tap_gain_r[j / 2] = gain;
                p.tap_delay_r[j / 2] = delay;
            }
        }
        // Here a is still the address of the last tap, j = 17, so this has to follow the loop. The
        // recirculation thus starts at the last reflection, or at address 32768 if that comes
        // earlier.
        p.recirc_delay = static_cast<int32_t>((std::min<uint32_t>(a, 32768) - base) & 0xFFFF);
        // These are the last three entries of the pattern, j = 15 to 17. Their delays stay set,
        // but a zero gain makes the kernel skip them.
        if (row == 3)
            p.tap_gain_l[8] = p.tap_gain_r[7] = p.tap_gain_r[8] = 0;
        diffusers(f, p, f.u16(flash_map::kReflectionChoice + 12 * int64_t{row} + 2 * int64_t{bl.p(1)}), bl.p(12),
                  bl.p(3));
        // The centre p5 = 64 gives exactly 0, which makes apply turn the recirculation off. Lower
        // values give negative feedback, and p5 = 127 gives 31500/32768, about 0.96.
        p.recirc_gain = s16_q15(500 * int64_t{bl.p(5)} - 32000);
        // The + 1 keeps the delay above 0, which the kernel requires before it mixes in the other
        // channel.
        p.cross_delay[0] = p.cross_delay[1] = int32_t{f.u8(flash_map::kSpreadTable + bl.p(3))} + 1;
        input_filters(f, p, bl.p(6), bl.p(7));
        // Recirculation damping from p13, at 2^-15.
        const int64_t k = f.u8(flash_map::kDampingIndex + bl.p(13));
        const float t = f.f32(flash_map::kFrequencyTable + 4 * k);
        const float g = f.f32(flash_map::kUnityGain);
        // One-pole low-pass from t: both feed-forward terms are t / (t + 1), scaled by g, and the
        // feedback term y further down is (1 - t) / (t + 1).
        const float x = static_cast<float>(double(t * g) / (double(t) + 1.0));
        const float v = x * 32768.0f;
        const float rr = static_cast<float>((x < 0 ? -0.5 : 0.5) + double(v));
        int16_t K = wrap16(double(rr)), K2 = K;
        const float e = static_cast<float>(double(K) - double(v));
        // The two feed-forward codes may differ by one so that their sum comes closer to 2v than
        // equal rounding would. For v = 100.4, K starts at 100 with e = -0.4, so the codes become
        // 101 and 100, and their sum 201 is near 200.8.
        if (2.0f * e < -0.5f) {
            K = wrap16(double(rr) + 1.0);
            K2 = wrap16(double(rr));
        } else if (2.0f * e > 0.5f) {
            K2 = wrap16(double(rr) - 1.0);
        }
        const float y = static_cast<float>((1.0 - double(t)) / (double(t) + 1.0));
        p.recirc_damping[0] = K * 0x1p-15f;
        p.recirc_damping[1] = K2 * 0x1p-15f;
        p.recirc_damping[2] =
            wrap16(double(static_cast<float>((y < 0 ? -0.5 : 0.5) + double(y * 32768.0f)))) * 0x1p-15f;
        dry_and_wet(bl, p);
    } else if (bl.algorithm == 16) {
        const int32_t D = tenths_length(f.u16(flash_map::kLongDelayTimes + 2 * int64_t{bl.p(1)}));
        // Only tap 0 of each channel is moved, to the same delay as the recirculation, so repeats
        // follow at equal distances D. The other taps and the recirculation gain keep their record
        // values.
        p.tap_delay_l[0] = p.tap_delay_r[0] = p.recirc_delay = D;
        p.tap_gain_l[0] = p.tap_gain_r[0] = 0.5f;
        // Only the two feed-forward terms depend on p2, crossing 0 at p2 = 64; the feedback term
        // stays as read from the record.
        p.recirc_damping[0] = p.recirc_damping[1] = s16_q15(250 * int64_t{bl.p(2)} - 16000);
        input_filters(f, p, bl.p(3), bl.p(4));
        // The fixed nonzero last argument gives the right output diffuser its own length.
        diffusers(f, p, 3, bl.p(11), 5);
        dry_and_wet(bl, p);
    }
}

NATIVE_FX_KERNEL_BUILDS(early_reflection_flow);

} // namespace zez2000::native_fx
