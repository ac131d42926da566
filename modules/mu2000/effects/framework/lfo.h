// The engine side of the effects' control buffers: the LFO generator that turns a 16-bit LFO
// word and a 22-bit phase into control values, and the rule that stores configure's table
// values into the aux table memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "modules/mu2000/effects/framework/records.h"

namespace zez2000::native_fx {

constexpr uint32_t kLfoPhaseMask = (1u << 22) - 1; // one period is 2^22 phase units
constexpr size_t kAuxTableSize = 262144;

// Quarter sine: S[i] = min(round(32768 + 32767 sin((i + 0.5) pi / 65536)), 65535).
struct lfo_sine_table {
    uint16_t s[32768];
    lfo_sine_table();
};

// Phase increment per sample of the word's rate code (bits 0-7): 0-4032.
uint32_t lfo_increment(uint16_t word);
// The 16-bit waveform value at 'phase'.
uint16_t lfo_value(uint16_t word, uint32_t phase, const lfo_sine_table &sine);
// n control values (value / 65536) from 'phase', stepping by 'increment'; with increment 0
// one value fills the buffer. The caller advances its phase by n x increment afterwards.
void lfo_fill(uint16_t word, uint32_t phase, uint32_t increment, int32_t n, const lfo_sine_table &sine, float *out);
// The last of those n values (n >= 1) alone: out[n - 1] as lfo_fill writes it.
void lfo_fill_last(uint16_t word, uint32_t phase, uint32_t increment, int32_t n, const lfo_sine_table &sine,
                   float *out);

// Stores every flagged table value at table_base + i when inside the memory: the value
// shifted right by 8, times 2^-23, kept to 12 significant bits.
void store_effect_table(const effect_result &result, float *aux, size_t aux_size = kAuxTableSize);

} // namespace zez2000::native_fx
