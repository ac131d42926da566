/*
 * Turns a 16-bit control word and a running phase into waveform values from 0 up to just below 1,
 * and writes flagged table results into the aux memory. Word bits 0-7 set the phase step, 8-9 a
 * cycle multiplier, 10-11 the shape and 12-15 a starting offset. No phase is stored here, so
 * successive buffers join up only if the phase passed in has been advanced. Single values and
 * filled buffers share shape_value, which keeps them identical.
 */
#include "modules/mu2000/effects/framework/lfo.h"

#include <cmath>

#include "modules/mu2000/effects/framework/dsp.h"

namespace zez2000::native_fx {

namespace {

// A small floating-point code: e picks a segment, m a step inside it. The bases make segments
// meet: e = 2 ends at 64 + 31 * 2 = 126 and e = 3 starts at 128.
constexpr uint32_t kRateBase[8] = {0, 32, 64, 128, 256, 512, 1024, 2048};
constexpr uint32_t kRateShift[8] = {0, 0, 1, 2, 3, 4, 5, 6};
// Units are 1/131072 of a cycle, so 0x8000 is a quarter cycle and 0x2AAA a twelfth.
constexpr uint32_t kPhaseOffset[16] = {0,       0x2AAA,  0x4000,  0x5555,  0x8000,  0xAAAA,  0xC000,  0xD555,
                                       0x10000, 0x12AAA, 0x14000, 0x15555, 0x18000, 0x1AAAA, 0x1C000, 0x1D555};

} // namespace

lfo_sine_table::lfo_sine_table()
{
    const double pi = std::acos(-1.0);
    for (int i = 0; i < 32768; ++i) {
        // The half-step offset puts the entries symmetrically about the peak, so reading the table
        // backwards gives the second quarter of the wave.
        const double v = std::nearbyint(32768.0 + 32767.0 * std::sin((i + 0.5) * pi / 65536.0));
        s[i] = static_cast<uint16_t>(v > 65535.0 ? 65535.0 : v);
    }
}

uint32_t lfo_increment(uint16_t word)
{
    const uint32_t e = (word >> 5) & 7, m = word & 31;
    return kRateBase[e] + (m << kRateShift[e]);
}

namespace {

// The value of one wave shape (word bits 10-11), the shape a constant of the loop that calls it.
template <int Shape> inline uint16_t shape_value(uint16_t word, uint32_t phase, const lfo_sine_table &sine)
{
    // Dropping 5 bits leaves a 17-bit cycle position; the shift then runs 1, 2, 4 or 8 cycles per
    // phase period. The sum may pass 17 bits, hence the mask below.
    const uint32_t c = (((phase & kLfoPhaseMask) >> 5) << ((word >> 8) & 3)) + kPhaseOffset[word >> 12];
    const uint32_t q = c & 0x1FFFF;
    switch (Shape) {
    case 0: {
        const uint32_t low = q & 0x7FFF;
        switch (q >> 15) {
        case 0: return sine.s[low];
        case 1: return sine.s[0x7FFF - low];
        case 2: return static_cast<uint16_t>(0xFFFF - sine.s[low]);
        default: return static_cast<uint16_t>(0xFFFF - sine.s[0x7FFF - low]);
        }
    }
    case 1: {
        // The quarter-cycle shift starts the triangle at mid-level and rising, like the sine: c =
        // 0 gives 0x8000, and the peak 0xFFFF comes at c = 0x7FFF.
        const uint32_t t = (c + 0x8000) & 0x1FFFF;
        return static_cast<uint16_t>(t < 0x10000 ? t : 0x1FFFF - t);
    }
    case 2: return static_cast<uint16_t>(q >> 1);
    default: return static_cast<uint16_t>(0xFFFF - (q >> 1));
    }
}

template <int Shape>
void fill_shape(uint16_t word, uint32_t phase, uint32_t increment, int32_t n, const lfo_sine_table &sine, float *out)
{
    for (int32_t i = 0; i < n; ++i) {
        out[i] = shape_value<Shape>(word, phase, sine) * (1.0f / 65536.0f);
        phase = (phase + increment) & kLfoPhaseMask;
    }
}

} // namespace

uint16_t lfo_value(uint16_t word, uint32_t phase, const lfo_sine_table &sine)
{
    switch ((word >> 10) & 3) {
    case 0: return shape_value<0>(word, phase, sine);
    case 1: return shape_value<1>(word, phase, sine);
    case 2: return shape_value<2>(word, phase, sine);
    default: return shape_value<3>(word, phase, sine);
    }
}

void lfo_fill(uint16_t word, uint32_t phase, uint32_t increment, int32_t n, const lfo_sine_table &sine, float *out)
{
    if (increment == 0) {
        const float v = lfo_value(word, phase, sine) * (1.0f / 65536.0f);
        for (int32_t i = 0; i < n; ++i)
            out[i] = v;
        return;
    }
    switch ((word >> 10) & 3) {
    case 0: fill_shape<0>(word, phase, increment, n, sine, out); break;
    case 1: fill_shape<1>(word, phase, increment, n, sine, out); break;
    case 2: fill_shape<2>(word, phase, increment, n, sine, out); break;
    default: fill_shape<3>(word, phase, increment, n, sine, out); break;
    }
}

void lfo_fill_last(uint16_t word, uint32_t phase, uint32_t increment, int32_t n, const lfo_sine_table &sine,
                   float *out)
{
    // The phase steps modulo 2^32 keep its 22 bits as n - 1 masked steps do.
    const uint32_t last = (phase + static_cast<uint32_t>(n - 1) * increment) & kLfoPhaseMask;
    out[n - 1] = lfo_value(word, increment ? last : phase, sine) * (1.0f / 65536.0f);
}

void store_effect_table(const effect_result &result, float *aux, size_t aux_size)
{
    for (int i = 0; i < kEffectTableSize; ++i) {
        if (!result.table_written[i])
            continue;
        // Added in 64 bits so that a base near 2^32 cannot wrap round to a low index and pass the
        // range test.
        const uint64_t at = uint64_t{result.table_base} + static_cast<uint64_t>(i);
        if (at >= aux_size)
            continue;
        // The shift leaves 24 signed bits, which a float holds exactly: 0x40000000 becomes
        // 4194304, then 0.5.
        aux[at] = round_delay_word(static_cast<float>(result.table_values[i] >> 8) * 0x1p-23f);
    }
}

} // namespace zez2000::native_fx
