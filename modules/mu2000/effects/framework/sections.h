// The filter sections the types share: biquads (b0, b1, b2, a1, a2; feedback added) with their
// states (x1, x2, y1, y2), and first-order sections (b0, b1, a1) with their states (x1, y1).
#pragma once

#include <cstdint>

#include "modules/mu2000/effects/framework/dsp.h"

namespace zez2000::native_fx {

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

// Two biquads on two signals, and sections in series on one signal, sample by sample: each
// section's arithmetic as run_biquad's, their chains overlapping.
inline void run_biquad_pair(const float ca[5], float sa[4], float *xa, const float cb[5], float sb[4], float *xb,
                            int32_t n)
{
    float a1 = sa[0], a2 = sa[1], ay1 = sa[2], ay2 = sa[3];
    float b1 = sb[0], b2 = sb[1], by1 = sb[2], by2 = sb[3];
    for (int32_t i = 0; i < n; ++i) {
        const float ya = mac(ca[1], a1, ca[0], xa[i], ca[2], a2, ca[3], ay1, ca[4], ay2);
        const float yb = mac(cb[1], b1, cb[0], xb[i], cb[2], b2, cb[3], by1, cb[4], by2);
        a2 = a1;
        a1 = xa[i];
        ay2 = ay1;
        ay1 = ya;
        xa[i] = ya;
        b2 = b1;
        b1 = xb[i];
        by2 = by1;
        by1 = yb;
        xb[i] = yb;
    }
    sa[0] = a1;
    sa[1] = a2;
    sa[2] = ay1;
    sa[3] = ay2;
    sb[0] = b1;
    sb[1] = b2;
    sb[2] = by1;
    sb[3] = by2;
}

template <int N> inline void run_biquad_series(const float *const c[N], float *const s[N], float *x, int32_t n)
{
    float st[N][4];
    for (int k = 0; k < N; ++k)
        for (int j = 0; j < 4; ++j)
            st[k][j] = s[k][j];
    for (int32_t i = 0; i < n; ++i) {
        float v = x[i];
        for (int k = 0; k < N; ++k) {
            float *z = st[k];
            const float *ck = c[k];
            const float y = mac(ck[1], z[0], ck[0], v, ck[2], z[1], ck[3], z[2], ck[4], z[3]);
            z[1] = z[0];
            z[0] = v;
            z[3] = z[2];
            z[2] = y;
            v = y;
        }
        x[i] = v;
    }
    for (int k = 0; k < N; ++k)
        for (int j = 0; j < 4; ++j)
            s[k][j] = st[k][j];
}

inline void run_first_order3_pair(const float ca[3], float sa[2], float *xa, const float cb[3], float sb[2], float *xb,
                                  int32_t n)
{
    float a1 = sa[0], ay = sa[1], b1 = sb[0], by = sb[1];
    for (int32_t i = 0; i < n; ++i) {
        const float ya = mac(ca[1], a1, ca[0], xa[i], ca[2], ay);
        const float yb = mac(cb[1], b1, cb[0], xb[i], cb[2], by);
        a1 = xa[i];
        ay = ya;
        xa[i] = ya;
        b1 = xb[i];
        by = yb;
        xb[i] = yb;
    }
    sa[0] = a1;
    sa[1] = ay;
    sb[0] = b1;
    sb[1] = by;
}

inline void run_biquad(const float c[5], float s[4], float *x, int32_t n)
{
    const float *const cs[1] = {c};
    float *const ss[1] = {s};
    run_biquad_series<1>(cs, ss, x, n);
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
