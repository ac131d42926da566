// The 24-bit arithmetic of the CM-32P DSP engines.
#pragma once

#include <cstdint>

namespace cm64 {

constexpr int32_t kDspMin = -8388608; // -0x800000
constexpr int32_t kDspMax = 8388607;  // 0x7FFFFF

inline int32_t sat24(int32_t v) { return v < kDspMin ? kDspMin : (v > kDspMax ? kDspMax : v); }

// v / 8 to the nearest integer, halves away from zero.
inline int32_t round8(int32_t v) { return (v + (v < 0 ? -1 : 0) + 4) >> 3; }

// A step's scaled product: coefficient c (-128..127) and shift h (0 or 4) on a 24-bit value.
inline int32_t stepProduct(int32_t c, int32_t h, int32_t x) { return round8((c * x) >> h); }

// v / 2 with positive halves rounded up.
inline int32_t halve(int32_t v) { return (v + (v > 0 ? 1 : 0)) >> 1; }

// The same product on an 18-bit lane sample s (the input lane is s x 64).
inline int32_t sendContribution(int32_t c, int32_t h, int32_t s)
{
    int32_t p = c * s;
    return h == 0 ? p * 8 : halve(p);
}

// A raw input word as a 24-bit lane value; k is 0x20000 for two's-complement lanes.
inline int32_t dspConvertInput(uint32_t raw, uint32_t k)
{
    uint32_t u = (raw ^ k) << 14;
    return int32_t(uint32_t(int32_t(u) >> 8) ^ 0xFF800000u);
}

// A raw input word as an 18-bit signed sample against the lane's silence value.
inline int32_t dspLaneSample(uint32_t raw, uint32_t silence)
{
    return int32_t(((raw ^ silence) & 0x3FFFFu) << 14) >> 14;
}

} // namespace cm64
