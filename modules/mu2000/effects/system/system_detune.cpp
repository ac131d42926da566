/*
 * Decodes and runs a two-channel detuner in which each channel has its own memory and two taps
 * swept by its own control signal. Decoding fills a parameter block from a chorus record and, for
 * parameter row 1, replaces depths, delays and output gains with values computed from the
 * parameters. The flow copies that block in apply, which also picks the largest chunk the taps
 * allow, so apply has to precede kernel. Both channels share one write position, and the last
 * mixed sample of each is carried from chunk to chunk.
 */
#include "modules/mu2000/effects/system/system_detune.h"

#include <cmath>
#include <utility>

#include "modules/mu2000/effects/framework/decode_util.h"
#include "modules/mu2000/effects/framework/kernel_builds.h"

namespace zez2000::native_fx {

void decode_system(const system_effect_block &b, system_detune_params &p, system_effect_result &result)
{
    const record_words w = chorus_record(b, 2);
    p.in_gain[0] = 2 * w.q(12);
    p.in_gain[1] = 2 * w.q(17);
    detune_voice &l = p.voice[0], &r = p.voice[1];
    // Each delay is a difference of two record words, and both taps of a channel subtract the same
    // one. The mask keeps it in 0-32767, so 5 - 10 becomes 32763; that can exceed the 8192-sample
    // memory, which apply checks for.
    l.delay_a = (w.u(41) - w.u(45)) & 0x7FFF;
    r.delay_a = (w.u(43) - w.u(46)) & 0x7FFF;
    l.delay_b = (w.u(47) - w.u(45)) & 0x7FFF;
    r.delay_b = (w.u(49) - w.u(46)) & 0x7FFF;
    l.depth_a = w.u(3);
    r.depth_a = w.u(9);
    l.depth_b = w.u(21);
    r.depth_b = w.u(26);
    l.fade_offset = w.q(16);
    r.fade_offset = w.q(20);
    l.fade_slope = w.q(15);
    r.fade_slope = w.q(19);
    l.gain_offset[0] = w.q(23);
    r.gain_offset[0] = w.q(25);
    l.gain_offset[1] = w.q(27);
    r.gain_offset[1] = w.q(28);
    l.gain_scale[0] = 16 * w.q(0);
    r.gain_scale[0] = 16 * w.q(6);
    l.gain_scale[1] = 16 * w.q(1);
    r.gain_scale[1] = 16 * w.q(7);
    p.out_gain[0] = 4 * w.q(29);
    p.out_gain[1] = 4 * w.q(31);
    for (int k = 0; k < 4; ++k)
        result.lfo_words[k] = w.u(52 + k);
    // Other rows run on the record words alone; row 1 goes on to overwrite part of them.
    if (b.chorus_param_row != 1)
        return;

    const flash_image &f = b.flash;
    const double K = 65527.48885586924;
    const uint32_t p1 = b.p(1);
    auto G = [&](int64_t x) { return double(f.f32(flash_map::kPitchRatios + 4 * x)); };
    double a_l = 0, a_r = 0;
    // The depths swap channels around 64: at 60 the left uses G(68) * K - K and the right K -
    // G(60) * K, at 68 the other way round. At exactly 64 both depths stay 0. Only values above 64
    // change the waves of the first two LFO words.
    if (p1 < 64) {
        a_l = G(128 - int64_t{p1}) * K - K;
        a_r = K - G(p1) * K;
    } else if (p1 > 64) {
        a_l = K - G(128 - int64_t{p1}) * K;
        a_r = G(p1) * K - K;
        result.lfo_words[0] = with_wave(result.lfo_words[0], 2);
        result.lfo_words[1] = with_wave(result.lfo_words[1], 3);
    }
    l.depth_a = l.depth_b = wrap16(a_l);
    r.depth_a = r.depth_b = wrap16(a_r);
    // With the added 1, a delay_samples result of 0 still gives delay 1, the smallest total for
    // which read_tap uses its nearer sample.
    l.delay_a = l.delay_b = static_cast<int32_t>(delay_samples(f, b.p(2)) + 1);
    r.delay_a = r.delay_b = static_cast<int32_t>(delay_samples(f, b.p(3)) + 1);
    p.out_gain[0] = p.out_gain[1] = chorus_level(b);
}

void system_detune_flow::apply(const system_detune_params &p)
{
    for (int c = 0; c < 2; ++c) {
        voice[c] = p.voice[c];
        in_gain[c] = p.in_gain[c];
        out_gain[c] = p.out_gain[c];
    }
    // The chunk is written before its taps read; a tap that reaches ahead of the write or
    // around the memory runs one sample per chunk.
    block = 32;
    // One tap that fails the check drops the chunk size for both channels, because they are
    // processed in the same kernel call.
    for (const detune_voice &v : voice)
        for (auto [delay, depth] : {std::pair{v.delay_a, v.depth_a}, std::pair{v.delay_b, v.depth_b}}) {
            tap_reach r = reach_of(delay, depth);
            ++r.lo; // a near read below 1 is replaced by 0
            if (!chunk_safe(r, 32, 8192, false))
                block = 1;
        }
}

namespace {

float read_tap(const delay_ring<8192> &mem, uint32_t at, int32_t delay, float s)
{
    // Splits the sweep into whole samples and a fraction: delay 100 with s = 2.25 reads 102 and
    // 103 samples back and moves a quarter of the way to the farther one. The cast truncates
    // toward zero, so a negative s gives a fraction of zero or below.
    const int32_t l = static_cast<int32_t>(s);
    const uint32_t near_at = at - static_cast<uint32_t>(delay) - static_cast<uint32_t>(l);
    // The sum is taken in 64 bits so that a large delay cannot overflow it. The farther sample is
    // still read when this one is replaced.
    const float near = int64_t{delay} + l < 1 ? 0.0f : mem[near_at];
    const float far = mem[near_at - 1];
    return round24(fmadd(s - static_cast<float>(l), far - near, near));
}

} // namespace

// Needs n of at least 1, since the end reads T[n - 1], and at most kMaxBlock. The left output is
// written before the right channel's input is read, so out_l must not overlap in_r.
void system_detune_flow::kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *,
                                float *out_l, float *out_r, int32_t n)
{
    const float *in[2] = {in_l, in_r};
    float *out[2] = {out_l, out_r};
    delay_ring<8192> *mem[2] = {&memory_1, &memory_2};
    const uint32_t w = write_pos;
    for (int c = 0; c < 2; ++c) {
        const detune_voice &v = voice[c];
        delay_ring<8192> &m = *mem[c];
        const float *control = controls[c];
        for (int32_t i = 0; i < n; ++i)
            m[w + i] = round_delay_word(round24(in_gain[c] * in[c][i]));
        float T[kMaxBlock];
        for (int32_t i = 0; i < n; ++i) {
            const float u = control[i];
            const float two = 2.0f * u;
            // Wraps twice the control value into -1 to just under 1, giving a ramp at double the
            // rate: u = 0.25 gives 0.5 and u = 0.75 gives -0.5.
            const float x = fmadd(-2.0f, std::floor((two + 1.0f) * 0.5f), two);
            const float F = clamp_unit(fmadd(v.fade_slope, x, v.fade_offset));
            const float ax = std::fabs(x);
            const float g_a = round24(v.gain_scale[0] * clamp_unit(v.gain_offset[0] + ax));
            const float g_b = round24(v.gain_scale[1] * clamp_unit(v.gain_offset[1] + ax));
            const float TA = read_tap(m, w + static_cast<uint32_t>(i), v.delay_a, v.depth_a * u);
            const float TB = read_tap(m, w + static_cast<uint32_t>(i), v.delay_b, v.depth_b * F);
            // The two weights add up to 1 only where g_a equals g_b, as each has its own offset
            // and scale.
            T[i] = round24(fmadd(g_a, TA, (1.0f - g_b) * TB));
        }
        // Output runs one sample behind the taps, so the first sample comes from the previous
        // chunk and the result does not depend on where chunks are split.
        out[c][0] = round24(out_gain[c] * tap_prev[c]);
        for (int32_t i = 1; i < n; ++i)
            out[c][i] = round24(out_gain[c] * T[i - 1]);
        tap_prev[c] = T[n - 1];
    }
    // Advanced only after both channels have used w. It is not masked here and simply wraps at 32
    // bits, a multiple of the 8192-sample length.
    write_pos += static_cast<uint32_t>(n);
}

// Clears the signal history only; voices, gains and chunk size from the last apply stay in force.
void system_detune_flow::reset()
{
    memory_1.clear();
    memory_2.clear();
    write_pos = 0;
    tap_prev[0] = tap_prev[1] = 0;
}

NATIVE_FX_KERNEL_BUILDS(system_detune_flow);

} // namespace zez2000::native_fx
