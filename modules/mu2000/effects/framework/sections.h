// The filter sections the types share: biquads (b0, b1, b2, a1, a2; feedback added) with their
// states (x1, x2, y1, y2), and first-order sections (b0, b1, a1) with their states (x1, y1).
#pragma once

#include <cstdint>

#include "modules/mu2000/effects/framework/dsp.h"

namespace zez2000::native_fx {

inline void run_biquad(const float c[5], float s[4], float *x, int32_t n)
{
    float x1 = s[0], x2 = s[1], y1 = s[2], y2 = s[3];
    for (int32_t i = 0; i < n; ++i) {
        const float y = mac(c[1], x1, c[0], x[i], c[2], x2, c[3], y1, c[4], y2);
        x2 = x1;
        x1 = x[i];
        y2 = y1;
        y1 = y;
        x[i] = y;
    }
    s[0] = x1;
    s[1] = x2;
    s[2] = y1;
    s[3] = y2;
}

inline void run_first_order3(const float c[3], float s[2], float *x, int32_t n)
{
    float x1 = s[0], y1 = s[1];
    for (int32_t i = 0; i < n; ++i) {
        const float y = mac(c[1], x1, c[0], x[i], c[2], y1);
        x1 = x[i];
        y1 = y;
        x[i] = y;
    }
    s[0] = x1;
    s[1] = y1;
}

// One sample of a first-order section.
inline float first_order_step(float b0, float b1, float a1, float state[2], float x)
{
    const float y = mac(b1, state[0], b0, x, a1, state[1]);
    state[0] = x;
    state[1] = y;
    return y;
}
inline float first_order_step(const float c[3], float state[2], float x)
{
    return first_order_step(c[0], c[1], c[2], state, x);
}

} // namespace zez2000::native_fx
