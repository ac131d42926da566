// Four instances of one flow side by side: one f4 lane per instance, each lane's arithmetic
// that of the scalar forms in dsp.h.
#pragma once

#include "modules/mu2000/effects/framework/dsp.h"

namespace zez2000::native_fx {

inline f4 fabs4(f4 v)
{
    constexpr i4 kMagnitude = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
    return reinterpret_cast<f4>(reinterpret_cast<i4>(v) & kMagnitude);
}
inline f4 clamp_unit(f4 v)
{
    return min4(max4(v, splat4(0.0f)), splat4(kTop24));
}

// sum_of and mac in lanes: the first product rounded, each further one fused in order.
inline f4 sum_into(f4 acc) { return acc; }
template <class... Rest> inline f4 sum_into(f4 acc, f4 a, f4 b, Rest... rest)
{
    return sum_into(fmadd(a, b, acc), rest...);
}
template <class... Rest> inline f4 sum_of(f4 a, f4 b, Rest... rest) { return sum_into(a * b, rest...); }
template <class... Terms> inline f4 mac4(Terms... terms) { return round24(sum_of(terms...)); }

// Sample i of four channels in one vector.
inline f4 gather4(const float *const x[4], int32_t i) { return f4{x[0][i], x[1][i], x[2][i], x[3][i]}; }

// A biquad (run_biquad's arithmetic) and a first-order section (first_order_step's) in lanes;
// states x1, x2, y1, y2 and x1, y1 as in sections.h.
struct biquad4 {
    f4 c[5], s[4];
    f4 step(f4 x)
    {
        const f4 y = mac4(c[1], s[0], c[0], x, c[2], s[1], c[3], s[2], c[4], s[3]);
        s[1] = s[0];
        s[0] = x;
        s[3] = s[2];
        s[2] = y;
        return y;
    }
};
struct first_order4 {
    f4 c[3], s[2];
    f4 step(f4 x)
    {
        const f4 y = mac4(c[1], s[0], c[0], x, c[2], s[1]);
        s[0] = x;
        s[1] = y;
        return y;
    }
};

} // namespace zez2000::native_fx
