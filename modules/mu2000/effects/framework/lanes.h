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

// Sample i of four channels in one vector.
inline f4 gather4(const float *const x[4], int32_t i) { return f4{x[0][i], x[1][i], x[2][i], x[3][i]}; }

// A biquad (run_biquad's arithmetic) and a first-order section (first_order_step's) in lanes;
// states x1, x2, y1, y2 and x1, y1 as in sections.h.
template <class F> struct biquad4 {
    f4 c[5], s[4];
    f4 step(f4 x)
    {
        const f4 y = mac4<F>(c[1], s[0], c[0], x, c[2], s[1], c[3], s[2], c[4], s[3]);
        s[1] = s[0];
        s[0] = x;
        s[3] = s[2];
        s[2] = y;
        return y;
    }
};
template <class F> struct first_order4 {
    f4 c[3], s[2];
    f4 step(f4 x)
    {
        const f4 y = mac4<F>(c[1], s[0], c[0], x, c[2], s[1]);
        s[0] = x;
        s[1] = y;
        return y;
    }
};

} // namespace zez2000::native_fx
