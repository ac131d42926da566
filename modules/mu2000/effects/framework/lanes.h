// Four instances of one flow side by side: one f4 lane per instance, each lane's arithmetic
// that of the scalar forms in dsp.h.
#pragma once

#include "modules/mu2000/effects/framework/dsp.h"

namespace zez2000::native_fx {

// sum_of and mac in lanes: the first product rounded, each further one fused in order.
template <class F> inline f4 sum_into(f4 acc) { return acc; }
template <class F, class... Rest> inline f4 sum_into(f4 acc, f4 a, f4 b, Rest... rest)
{
    return sum_into<F>(F::fma(a, b, acc), rest...);
}
template <class F, class... Rest> inline f4 sum_of(f4 a, f4 b, Rest... rest)
{
    return sum_into<F>(a * b, rest...);
}
template <class F, class... Terms> inline f4 mac4(Terms... terms) { return round24(sum_of<F>(terms...)); }

// The 24-bit grid as lanes hold it. unit_grid: values as they are, multiples of 2^-23 in
// [-1, 1). scaled_grid: the same values times 2^23 (whole numbers in [-2^23, 2^23)), which
// spares each rounding its two multiplies; where no value of a kernel is subnormal and none
// overflows, every product and sum is then 2^23 (or a known power of two) times its unit
// value, to the bit. up and down move a grid value between the unit and the lanes' form.
struct unit_grid {
    static constexpr float kUnit = 1.0f;
    static f4 up(f4 v) { return v; }
    static f4 down(f4 v) { return v; }
    static f4 top() { return splat4(kTop24); }
    static f4 round(f4 v) { return round24(v); }
};
struct scaled_grid {
    static constexpr float kUnit = 8388608.0f;
    static f4 up(f4 v) { return v * splat4(kUnit); }
    static f4 down(f4 v) { return v * splat4(0x1p-23f); }
    static f4 top() { return splat4(8388607.0f); }
    // round24 on the scaled values: clamp (NaN gives the bottom) and truncate.
    static f4 round(f4 v)
    {
        v = min4(max4(v, splat4(-8388608.0f)), top());
        return __builtin_convertvector(__builtin_convertvector(v, i4), f4);
    }
};
// clamp_unit on a grid's values: to [0, top].
template <class G> inline f4 clamp_unit_on(f4 v) { return min4(max4(v, splat4(0.0f)), G::top()); }

// Sample i of four channels in one vector.
inline f4 gather4(const float *const x[4], int32_t i) { return f4{x[0][i], x[1][i], x[2][i], x[3][i]}; }

// A biquad (run_biquad's arithmetic) and a first-order section (first_order_step's) in lanes;
// states x1, x2, y1, y2 and x1, y1 as in sections.h.
// Coefficients as they are; states and samples on the grid G.
template <class F, class G = unit_grid> struct biquad4 {
    f4 c[5], s[4];
    f4 step(f4 x)
    {
        const f4 y = G::round(sum_of<F>(c[1], s[0], c[0], x, c[2], s[1], c[3], s[2], c[4], s[3]));
        s[1] = s[0];
        s[0] = x;
        s[3] = s[2];
        s[2] = y;
        return y;
    }
};
template <class F, class G = unit_grid> struct first_order4 {
    f4 c[3], s[2];
    f4 step(f4 x)
    {
        const f4 y = G::round(sum_of<F>(c[1], s[0], c[0], x, c[2], s[1]));
        s[0] = x;
        s[1] = y;
        return y;
    }
};

} // namespace zez2000::native_fx
