// Reads of the aux table memory by the table-driven types: linear interpolation at a float
// index, the index held inside the memory (and a missing memory read as zeros).
#pragma once

#include <cmath>
#include <cstdint>

#include "modules/mu2000/effects/framework/dsp.h"
#include "modules/mu2000/effects/framework/lfo.h"
#include "modules/mu2000/effects/framework/records.h"

namespace zez2000::native_fx {

constexpr float kLastAuxIndex = static_cast<float>(kAuxTableSize - 2);

inline float aux_interp(const float *aux, float a)
{
    if (!aux)
        return 0.0f;
    a = a > 0.0f ? a : 0.0f; // NaN too
    a = a < kLastAuxIndex ? a : kLastAuxIndex;
    const float k = std::floor(a);
    const size_t at = static_cast<size_t>(k);
    return fmadd(a - k, aux[at + 1] - aux[at], aux[at]);
}

// Folds w into [-1, 1).
inline float wrap_unit(float w) { return fmadd(-2.0f, std::floor((w + 1.0f) * 0.5f), w); }

// A 24-bit phase advanced by 'step' phase units: the sum truncated toward zero, its low 24
// bits sign-extended.
inline int32_t next_phase(int32_t phase, double step)
{
    const int64_t next = sat_i64(double(phase) + step);
    return static_cast<int32_t>(static_cast<uint32_t>(next) << 8) >> 8;
}

// A 16-bit table word into the result's table window at index 'at' (or its overflow sink).
inline void put_table_word(effect_result &r, int64_t at, int32_t word)
{
    const int32_t value = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(word)) << 16);
    if (at >= 0 && at < kEffectTableSize) {
        r.table_values[at] = value;
        r.table_written[at] = 1;
    } else {
        r.table_overflow = 1;
        r.table_overflow_sink = value;
    }
}

} // namespace zez2000::native_fx
