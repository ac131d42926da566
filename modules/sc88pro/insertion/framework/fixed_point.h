// Fixed-point arithmetic shared by the insertion programs: 24-bit saturation, coefficient
// products with their shifts and Low bytes, signal-controlled gains, magnitudes, oscillator
// phases and the delay-memory write and taps.
#pragma once

#include <algorithm>
#include <cstdint>

#include "modules/sc88pro/insertion/framework/insertion_program.h"

namespace gs88::fx {

inline constexpr int32_t kMax24 = 0x7FFFFF;
inline constexpr int32_t kMin24 = -0x800000;

inline int32_t sat24(int64_t v) { return int32_t(std::clamp<int64_t>(v, kMin24, kMax24)); }
// The low 24 bits, sign-extended.
inline int32_t wrap24(int64_t v) { return int32_t(uint32_t(uint64_t(v)) << 8) >> 8; }

inline int32_t left(uint64_t input) { return int32_t(uint32_t(input)); }
inline int32_t right(uint64_t input) { return int32_t(uint32_t(input >> 32)); }

// x * c >> s (arithmetic, toward minus infinity).
inline int64_t mul(int64_t x, int8_t c, int s) { return (x * c) >> s; }
inline int64_t fine(int64_t x, int8_t c) { return (x * c) >> 7; }
inline int64_t coarse(int64_t x, int8_t c) { return (x * c) >> 5; }
// Shift 5 with the scale flag set, 7 without.
inline int64_t sw(int64_t x, int8_t c, uint8_t flag) { return (x * c) >> (flag ? 5 : 7); }
// A Low byte extends its partner (shift s) by eight bits: x * lo >> (s + 8), lo unsigned.
inline int64_t low(int64_t x, int8_t lo, int s) { return (x * int64_t(uint8_t(lo))) >> (s + 8); }
// Partner and Low byte, each shifted on its own.
inline int64_t pair(int64_t x, int8_t hi, int8_t lo, int s) { return mul(x, hi, s) + low(x, lo, s); }

// A 16-bit offset pair (offset, offsetLow) as a value.
inline int32_t pair16(int8_t hi, int8_t lo) { return int32_t(hi) * 256 + uint8_t(lo); }

// A raw coefficient as a signal level: below -63 full negative, else value * 2^17, clamped.
inline int32_t level(int8_t value) {
    if (value < -63)
        return kMin24;
    return std::min<int32_t>(int32_t(value) * (1 << 17), kMax24);
}

// Signal c as the gain of signal x: (x * hi(c) >> s) + (x * lo(c) >> (s + 8)).
inline int64_t control(int32_t c, int64_t x, int s) {
    const int32_t hi = c >> 16;
    const int32_t lo = (c >> 8) & 0xFF;
    return ((x * hi) >> s) + ((x * lo) >> (s + 8));
}

// |x * c| >> 7: a negative product p gives -floor(p / 128); limited to 0x7FFFFF.
inline int32_t magnitudeRaw(int32_t x, int8_t c) {
    const int64_t p = int64_t(x) * c;
    int64_t t = p >> 7;
    if (int32_t(uint32_t(uint64_t(p))) < 0)
        t = -t;
    return int32_t(t);
}
inline int32_t magnitude(int32_t x, int8_t c) { return std::min(magnitudeRaw(x, c), kMax24); }

// One oscillator step: ((phase * unity) mod 2^32 >> 5 logical) + rate * 2^7 + (rateLow >> 1),
// wrapped to 24 bits.
inline int32_t phaseStep(int32_t phase, int8_t unity, int8_t rate, int8_t rateLow) {
    const uint32_t scaled = uint32_t(phase) * uint32_t(int32_t(unity));
    return wrap24(int64_t(scaled >> 5) + int64_t(rate) * 128 + (uint8_t(rateLow) >> 1));
}

// ---- delay memory

// Stores v (a saturated 24-bit value) at writePosition with the precision rule, keeping the
// non-zero count and the activity window.
inline void delayWrite(InsertionDelayMemory &m, uint16_t writePosition, int32_t v) {
    int32_t g = v >> 4;
    const int32_t mag = g ^ (v >> 31);
    if (mag >= 131072)
        g &= ~63;
    else if (mag >= 32768)
        g = (g & ~15) | (((v >> 4) & 1) ? 3 : 0);
    else if (mag >= 8192)
        g &= ~3;
    const uint32_t a = m.address(writePosition);
    const int32_t old = m.word[a];
    m.word[a] = g;
    m.nonZeroCount += (g != 0 ? 1 : 0) - (old != 0 ? 1 : 0);
    m.windowMin = std::min(m.windowMin, g);
    m.windowMax = std::max(m.windowMax, g);
    if (int64_t(m.windowMax) - m.windowMin > 15) {
        m.windowMin = m.windowMax = g;
        m.lastActivity = int64_t(m.samplePosition);
    }
}

// The word at (position - sample position) & 0xFFFF as a signal.
inline int32_t delayTap(const InsertionDelayMemory &m, uint32_t position) {
    return m.word[m.address(position)] * 16;
}

// Linear interpolation between two words i samples past the two bases: t in 1/1024 samples,
// seven fraction bits used; y = B + f/128 (A - B) with B weighted by gain2 (coarse).
inline int32_t interpolate(const InsertionDelayMemory &m, int64_t t, uint16_t base, uint16_t base2,
                           int8_t gain2) {
    const int64_t i = t >> 10;
    const int64_t f = (t >> 3) & 0x7F;
    const int64_t a = int64_t(m.word[m.address(uint32_t(base + i))]) * 16;
    const int64_t b = int64_t(m.word[m.address(uint32_t(base2 + i))]) * 16;
    return sat24(((f * a) >> 7) + ((b * gain2) >> 5) - ((f * b) >> 7));
}

} // namespace gs88::fx
