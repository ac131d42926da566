// Filter-section design from the flash's frequency and gain tables, the 16-bit coefficient
// quantisers, the three-section filter cascade and the reading of effect parameter records.
#pragma once

#include <cmath>
#include <cstdint>

#include "modules/mu2000/data/flash_map.h"
#include "modules/mu2000/effects/framework/dsp.h"
#include "modules/mu2000/effects/framework/flash.h"
#include "modules/mu2000/effects/framework/lanes.h"
#include "modules/mu2000/effects/framework/records.h"

namespace zez2000::native_fx {

// Which set serves a block.
int record_set_of(const effect_block &block);
// Flash offset of the block's effect parameter record (-1 for a type outside 0-31).
int64_t effect_record_offset(const effect_block &block);
// Base of the block's region in its aux table memory: 0x4000 for the variation block, 0x2500
// and 0x5000 for insertions 3 and 4, 0 for the others.
uint32_t table_base_of(const effect_block &block);
// Fills lfo_words and table_base of the result from the block's record.
void read_effect_parameters(const effect_block &block, effect_result &result);

// y = b0 x + b1 x[-1] + b2 x[-2] + c1 y[-1] + c2 y[-2]. A first-order section (count 3)
// holds b0, b1 and its feedback f in the first three places and zero in the last two.
struct filter_section {
    double b0 = 0, b1 = 0, b2 = 0, c1 = 0, c2 = 0;
    int count = 5;
};

// Types: 0 low-pass, 1 high-pass, 2 low shelf, 3 high shelf (first order); 4 low-pass,
// 5 high-pass, 6 low shelf, 7 high shelf, 8 band-pass, 9 notch, 11 gain only, any other
// peaking (second order). A q10 of 0 counts as 1.
filter_section design_filter_section(const flash_image &flash, int type, int32_t frequency, int32_t gain, int32_t q10);

// Coefficients f, b1, b0, each a multiple of 2^(shift - 15).
struct first_order_triple {
    float f, b1, b0;
};
void quantize_first_order(first_order_triple &out, const flash_image &flash, int type, int shift, int32_t frequency,
                          int32_t gain);

// Codes; the coefficient of code q is q x 2^(shift - 15).
struct section_codes {
    int16_t b0, b1, b2, c1, c2;
};
section_codes quantize_second_order(const flash_image &flash, int type, int shift, int32_t frequency, int32_t gain,
                                    int32_t q10);
inline float code_value(int16_t code, int shift) { return std::ldexp(static_cast<float>(code), shift - 15); }

// Two first-order sections around an optional second-order one.
struct filter_cascade_state {
    float a_b0, a_b1, a_f;
    float c_b0, c_b1, c_f;
    float b_b0, b_b1, b_b2, b_c1, b_c2;
    uint8_t use_biquad;
    float prev_in, prev_a, prev_c_in, prev_c, b_in1, b_in2, b_out1, b_out2;

    void clear_history() { prev_in = prev_a = prev_c_in = prev_c = b_in1 = b_in2 = b_out1 = b_out2 = 0; }
};
inline void filter_cascade_kernel(filter_cascade_state &s, const float *in, float *out, int32_t n, float gain)
{
    float x1 = s.prev_in, a1 = s.prev_a, ci1 = s.prev_c_in, y1 = s.prev_c;
    float bi1 = s.b_in1, bi2 = s.b_in2, bo1 = s.b_out1, bo2 = s.b_out2;
    const bool biquad = (s.use_biquad & 1) != 0;
    for (int32_t i = 0; i < n; ++i) {
        const float x = round24(in[i] * gain);
        const float a = mac(s.a_b1, x1, s.a_b0, x, s.a_f, a1);
        float b = a;
        if (biquad) {
            b = mac(s.b_b1, bi1, s.b_b0, a, s.b_b2, bi2, s.b_c1, bo1, s.b_c2, bo2);
            bi2 = bi1;
            bi1 = a;
            bo2 = bo1;
            bo1 = b;
        }
        const float y = mac(s.c_b1, ci1, s.c_b0, b, s.c_f, y1);
        out[i] = y;
        x1 = x;
        a1 = a;
        ci1 = b;
        y1 = y;
    }
    s.prev_in = x1;
    s.prev_a = a1;
    s.prev_c_in = ci1;
    s.prev_c = y1;
    s.b_in1 = bi1;
    s.b_in2 = bi2;
    s.b_out1 = bo1;
    s.b_out2 = bo2;
}

// Two cascades with the second-order section on (left and right), each channel's arithmetic
// that of filter_cascade_kernel. The sections run a sample apart in lanes: step k gives the
// first sections' sample k, the second-order ones' k - 1 and the last ones' k - 2, so each
// step waits on one section only. The sections' samples and states on the grid G
// (framework/lanes.h); the scaled grid needs every coefficient a multiple of 2^-30 below 2^30
// in size (filter_cascade_scalable).
template <class F, class G = unit_grid>
inline void filter_cascade_pair(filter_cascade_state &l, filter_cascade_state &r, const float *in_l,
                                const float *in_r, float *out_l, float *out_r, int32_t n, float gain_l, float gain_r)
{
    auto pair = [](float a, float b) { return f4{a, b, 0.0f, 0.0f}; };
    auto join = [](f4 lo, f4 hi) { return __builtin_shufflevector(lo, hi, 0, 1, 4, 5); };
    auto high = [](f4 v) { return __builtin_shufflevector(v, v, 2, 3, 2, 3); };
    const f4 p1 = {l.a_b1, r.a_b1, l.c_b1, r.c_b1}, p2 = {l.a_b0, r.a_b0, l.c_b0, r.c_b0};
    const f4 p3 = {l.a_f, r.a_f, l.c_f, r.c_f};
    const f4 b0 = pair(l.b_b0, r.b_b0), b1 = pair(l.b_b1, r.b_b1), b2 = pair(l.b_b2, r.b_b2);
    const f4 c1 = pair(l.b_c1, r.b_c1), c2 = pair(l.b_c2, r.b_c2), gain = pair(gain_l, gain_r);
    f4 x1 = G::up(pair(l.prev_in, r.prev_in)), a1 = G::up(pair(l.prev_a, r.prev_a));
    f4 bi1 = G::up(pair(l.b_in1, r.b_in1)), bi2 = G::up(pair(l.b_in2, r.b_in2));
    f4 bo1 = G::up(pair(l.b_out1, r.b_out1)), bo2 = G::up(pair(l.b_out2, r.b_out2));
    f4 ci1 = G::up(pair(l.prev_c_in, r.prev_c_in)), y1 = G::up(pair(l.prev_c, r.prev_c));
    for (int32_t k = 0; k < n + 2; ++k) {
        const f4 x = k < n ? G::up(round24(pair(in_l[k], in_r[k]) * gain)) : splat4(0.0f);
        const f4 ac = G::round(F::fma(p3, join(a1, y1), F::fma(p2, join(x, bo1), p1 * join(x1, ci1))));
        const f4 b = G::round(F::fma(c2, bo2, F::fma(c1, bo1, F::fma(b2, bi2, F::fma(b0, a1, b1 * bi1)))));
        if (k >= 2) { // the last sections' sample k - 2
            ci1 = bo1;
            y1 = high(ac);
            const f4 y = G::down(y1);
            out_l[k - 2] = y[0];
            out_r[k - 2] = y[1];
        }
        if (k >= 1 && k <= n) { // the second-order sections' sample k - 1
            bi2 = bi1;
            bi1 = a1;
            bo2 = bo1;
            bo1 = b;
        }
        if (k < n) {
            x1 = x;
            a1 = ac;
        }
    }
    x1 = G::down(x1), a1 = G::down(a1), bi1 = G::down(bi1), bi2 = G::down(bi2);
    bo1 = G::down(bo1), bo2 = G::down(bo2), ci1 = G::down(ci1), y1 = G::down(y1);
    filter_cascade_state *const s[2] = {&l, &r};
    for (int c = 0; c < 2; ++c) {
        s[c]->prev_in = x1[c];
        s[c]->prev_a = a1[c];
        s[c]->b_in1 = bi1[c];
        s[c]->b_in2 = bi2[c];
        s[c]->b_out1 = bo1[c];
        s[c]->b_out2 = bo2[c];
        s[c]->prev_c_in = ci1[c];
        s[c]->prev_c = y1[c];
    }
}

// Whether a cascade's coefficients allow filter_cascade_pair on the scaled grid.
inline bool filter_cascade_scalable(const filter_cascade_state &s)
{
    for (float v : {s.a_b0, s.a_b1, s.a_f, s.c_b0, s.c_b1, s.c_f, s.b_b0, s.b_b1, s.b_b2, s.b_c1, s.b_c2})
        if (!multiple_of_pow2(v, 30) || !(std::fabs(v) < 0x1p30f))
            return false;
    return true;
}

// Channel c's coefficients from a record that names its fields as the cascade does (a_b0 ...
// b_c2, two channels each), with the second-order section on.
template <class Record> void set_cascade(filter_cascade_state &e, const Record &p, int c)
{
    e.a_b0 = p.a_b0[c];
    e.a_b1 = p.a_b1[c];
    e.a_f = p.a_f[c];
    e.c_b0 = p.c_b0[c];
    e.c_b1 = p.c_b1[c];
    e.c_f = p.c_f[c];
    e.b_b0 = p.b_b0[c];
    e.b_b1 = p.b_b1[c];
    e.b_b2 = p.b_b2[c];
    e.b_c1 = p.b_c1[c];
    e.b_c2 = p.b_c2[c];
    e.use_biquad = 1;
}

} // namespace zez2000::native_fx
