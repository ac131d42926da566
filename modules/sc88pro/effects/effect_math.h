// The fixed-point arithmetic of the system effects.
#pragma once

#include <cstdint>

#include "modules/sc88pro/effects/effect_coefficients.h"
#include "modules/sc88pro/effects/effect_memory.h"
#include "modules/sc88pro/quiet_tail.h"

namespace gs88 {

// A sum reduced to 29 bits two's complement.
inline int64_t wrap29(int64_t x) { return int64_t(uint64_t(x) << 35) >> 35; }
// sat(wrap(x)), the standard end of a sum.
inline int32_t sw(int64_t x) { return sat24(wrap29(x)); }
inline int32_t wrap24(int64_t x) { return int32_t(uint32_t(uint64_t(x) << 8)) >> 8; }
// x*g: a gain in units of 1/8192, the quotient truncated toward zero.
inline int64_t mulg(int64_t x, int64_t g)
{
    int64_t p = x * g;
    return (p + (p < 0 ? 8191 : 0)) >> 13;
}
// x*r: a level-ramp value in units of 1/16384, truncated toward zero.
inline int64_t mulr(int64_t x, int64_t r)
{
    int64_t p = x * r;
    return (p + (p < 0 ? 16383 : 0)) >> 14;
}

// The chorus read at a 20.12 position: (word(i) x (32767 - f) + word(i + 1) x f) / 32768, each
// quotient truncated, with f the 12-bit fraction times 8.
inline int32_t interpolatedRead(const EffectMemory &m, int line, int32_t position)
{
    const int32_t i = position >> 12;
    const int64_t f = int64_t(position & 0xFFF) * 8;
    const int64_t a = int64_t(m.read(line, uint32_t(i))) * (32767 - f);
    const int64_t b = int64_t(m.read(line, uint32_t(i + 1))) * f;
    return sw(a / 32768 + b / 32768);
}

// The chorus LFO's triangle of a 24-bit phase.
inline int32_t triangle(int32_t p) { return p >= 0 ? p : -p - 1; }

// The DC blocker: y = dc + x feed, dc = dc + y leak. Its leak truncates toward zero and stalls
// a state under 8192 / |leak|: on a quiet input the state goes at least a unit toward zero.
[[gnu::always_inline]] inline int32_t dcBlocker(int32_t &dc, int32_t x, int32_t feed, int32_t leak, bool quiet)
{
    const int32_t y = sw(dc + mulg(x, feed));
    const int32_t next = sw(dc + mulg(y, leak));
    if (quiet) [[unlikely]]
        dc = quietLeak(dc, next);
    else
        dc = next;
    return y;
}

// The chorus and delay line input: the DC blocker, then the low-pass; returns the low-pass sum
// (29 bits) and keeps its saturated value.
[[gnu::always_inline]] inline int64_t lineInput(const LineCoefficients &c, int32_t &dc, int32_t &lpf, int32_t x,
                                                bool quiet)
{
    const int32_t y = dcBlocker(dc, x, c.dcFeed, c.dcLeak, quiet);
    const int64_t zsum = wrap29(mulg(y, c.lpfFeed) + mulg(lpf, c.lpfPass));
    lpf = sat24(zsum);
    return zsum;
}

} // namespace gs88
