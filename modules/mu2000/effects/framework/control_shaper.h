// The control shaper of the modulated delays: a unipolar LFO value made bipolar, scaled and
// bent by base + linear t + cubic t^3, limited to [0, 1 - 2^-23].
#pragma once

#include <cstdint>

#include "modules/mu2000/effects/framework/lanes.h"

namespace zez2000::native_fx {

struct control_shaper {
    float offset, scale, linear, cubic, base;
    uint8_t identity; // (-1, 1, 0.5, 0, 0.5) passes the value through

    float shape(float x) const
    {
        if (identity)
            return x;
        const float t1 = round24(2.0f * x + offset);
        const float t2 = round24(scale * t1);
        const float p = (cubic * t2) * t2;
        const float v = fmadd(p, t2, base);
        return clamp_unit(v + round24(linear * t2));
    }
    // shape() of four values; F gives the lanes' multiply-add (dsp.h).
    template <class F> f4 shape(f4 x) const
    {
        if (identity)
            return x;
        const f4 t1 = round24(splat4(2.0f) * x + splat4(offset));
        const f4 t2 = round24(splat4(scale) * t1);
        const f4 p = (splat4(cubic) * t2) * t2;
        const f4 v = F::fma(p, t2, splat4(base));
        return clamp_unit(v + round24(splat4(linear) * t2));
    }
    void set(float o, float s, float l, float c, float b)
    {
        offset = o;
        scale = s;
        linear = l;
        cubic = c;
        base = b;
        identity = o == -1.0f && s == 1.0f && l == 0.5f && c == 0.0f && b == 0.5f;
    }
};

} // namespace zez2000::native_fx
