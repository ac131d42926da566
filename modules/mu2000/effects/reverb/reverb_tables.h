// Flash tables and coefficient forms shared by the variation reverb and the early reflection.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "modules/mu2000/effects/framework/decode_util.h"
#include "modules/mu2000/effects/framework/dsp.h"
#include "modules/mu2000/effects/framework/flash.h"

namespace zez2000::native_fx {

// A time word counts 10 microseconds.
inline uint32_t time_samples(uint32_t t) { return (t * 28901u) >> 16; }
inline uint32_t diffuser_length(uint32_t t) { return t < 3 ? 1 : time_samples(t); }
inline uint32_t reverb_delay(const flash_image &f, int64_t v)
{
    return tenths_to_samples(f.u16(flash_map::kReverbDelays + 2 * v));
}

inline int ladder_index(int64_t step_sum)
{
    const int64_t s = (step_sum < 56 ? 56 : step_sum) - 56;
    return static_cast<int>(s > 255 ? 255 : s);
}
inline uint16_t ladder_decay(const flash_image &f, int i) { return f.u16(flash_map::kGainLadder + 4 * int64_t{i}); }
inline int16_t ladder_input(const flash_image &f, int i) { return f.s16(flash_map::kGainLadder + 2 + 4 * int64_t{i}); }

struct diffuser_coefficients {
    float a, b, c, d;
};
// Form A passes at unity, form B doubles; a disabled diffuser passes its input through.
inline diffuser_coefficients diffuser_form(int16_t v, bool enabled, bool doubled)
{
    if (!enabled)
        return {0, 0, 0, doubled ? 1.9998779296875f : 0.99993896484375f};
    const int32_t h = v / 2;
    diffuser_coefficients k;
    k.a = v * 0x1p-15f;
    k.c = static_cast<float>(static_cast<uint16_t>(h + 16384)) * 0x1p-14f;
    if (!doubled) {
        k.b = static_cast<int16_t>(v ^ 0x7FFF) * 0x1p-15f;
        k.d = static_cast<float>(-h) * 0x1p-14f;
    } else {
        k.b = static_cast<int16_t>(static_cast<uint16_t>(2 * v) ^ 0xFFFE) * 0x1p-15f;
        k.d = static_cast<int16_t>(-2 * h) * 0x1p-14f;
    }
    return k;
}

// A diffuser (all-pass) over a ring: taps read the chunk first, then the writes.
template <uint32_t N>
inline void run_diffuser(delay_ring<N> &line, uint32_t write, int32_t length, const diffuser_coefficients &k, float *x,
                         int32_t n)
{
    float tap[32];
    const uint32_t base = write - static_cast<uint32_t>(length);
    for (int32_t i = 0; i < n; ++i)
        tap[i] = line[base + static_cast<uint32_t>(i)];
    for (int32_t i = 0; i < n; ++i) {
        line[write + static_cast<uint32_t>(i)] = round_delay_word(fmadd(k.b, x[i], k.a * tap[i]));
        x[i] = round24(fmadd(k.d, x[i], k.c * tap[i]));
    }
}

// First-order section: y = round24(a1 y1 + b0 x + b1 x1), b1 x1 rounded first.
struct first_order {
    float b0, b1, a1;
};
struct first_order_state {
    float x1, y1;
};
inline void run_first_order(const first_order &s, first_order_state &st, float *x, int32_t n)
{
    float x1 = st.x1, y1 = st.y1;
    for (int32_t i = 0; i < n; ++i) {
        const float y = round24(fmadd(s.a1, y1, fmadd(s.b0, x[i], s.b1 * x1)));
        x1 = x[i];
        x[i] = y;
        y1 = y;
    }
    st.x1 = x1;
    st.y1 = y1;
}

// The flows' mono input: both sides mixed and rounded, then the high-pass.
template <class Params>
inline void reverb_input(const Params &p, first_order_state &high_pass, const float *in_l, const float *in_r, float *m,
                         int32_t n)
{
    mix_to_mono(p.mix_gain_l, p.mix_gain_r, in_l, in_r, m, n);
    run_first_order({p.input_high_pass[0], p.input_high_pass[1], p.input_high_pass[2]}, high_pass, m, n);
}

// The longest chunk a flow runs: 32 samples, at most its recirculation delay while that is on
// and every one of its line lengths, at least one.
inline int32_t reverb_block(bool recirc_on, int32_t recirc_delay, std::initializer_list<std::span<const int32_t>> lines)
{
    int32_t b = recirc_on && recirc_delay < 32 ? recirc_delay : 32;
    for (std::span<const int32_t> lengths : lines)
        for (int32_t v : lengths)
            b = std::min(b, v);
    return std::max(b, 1);
}

} // namespace zez2000::native_fx
