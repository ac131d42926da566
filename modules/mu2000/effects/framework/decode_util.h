// What the decoders share: the effect and chorus parameter records, the flash curves that
// turn XG parameter values into rate codes, delays and levels, and quantised sections into
// coefficient arrays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "modules/mu2000/data/flash_map.h"
#include "modules/mu2000/effects/framework/coefficients.h"
#include "modules/mu2000/effects/framework/flash.h"
#include "modules/mu2000/effects/framework/records.h"

namespace zez2000::native_fx {

// Words of a record: q(k) signed Q15, u(k) unsigned.
struct record_words {
    flash_image flash;
    int64_t base;
    uint16_t u(int k) const { return flash.u16(base + 2 * int64_t{k}); }
    int16_t s(int k) const { return static_cast<int16_t>(u(k)); }
    float q(int k) const { return static_cast<float>(s(k)) * 0x1p-15f; }
    // (u(a) - u(b)) mod 2^16: the distance between two delay addresses.
    int32_t span(int a, int b) const { return (u(a) - u(b)) & 0xFFFF; }
    // scale x q(word) for each word, into out[0], out[1], ...
    void fill(float *out, float scale, std::initializer_list<int> words) const
    {
        for (int word : words)
            *out++ = scale * q(word);
    }
};

// Field tables of record defaults: a float field of a parameter record (or each element of an
// array field) as scale x q(word).
template <class Params> struct q_field {
    float Params::*field;
    float scale;
    int word;
};
template <class Params, size_t N> struct q_array {
    float (Params::*field)[N];
    float scale;
    int words[N];
};

template <class Params, size_t M> void load_fields(const record_words &w, Params &p, const q_field<Params> (&table)[M])
{
    for (const q_field<Params> &e : table)
        p.*e.field = e.scale * w.q(e.word);
}
template <class Params, size_t N, size_t M>
void load_fields(const record_words &w, Params &p, const q_array<Params, N> (&table)[M])
{
    for (const q_array<Params, N> &e : table)
        for (size_t i = 0; i < N; ++i)
            (p.*e.field)[i] = e.scale * w.q(e.words[i]);
}

inline record_words effect_record(const effect_block &block) { return {block.flash, effect_record_offset(block)}; }

inline record_words chorus_record(const system_effect_block &block, int kind)
{
    const flash_map::chorus_table_entry &t = flash_map::kChorusTables[kind];
    return {block.flash,
            t.records + flash_map::kChorusRecordBytes * block.flash.u8(t.index_table + block.chorus_param_row)};
}

inline uint8_t rate_code(const flash_image &f, uint32_t p) { return f.u8(flash_map::kRateCodes + (p & 0xFF)); }
inline uint16_t with_rate(uint16_t word, uint8_t rate) { return static_cast<uint16_t>((word & 0xFF00) | rate); }
inline uint16_t with_wave(uint16_t word, int wave) { return static_cast<uint16_t>((word & ~0x0C00) | (wave << 10)); }
// The LFO word with the phase-offset code of parameter value i in its top 4 bits.
inline uint16_t with_phase(uint16_t word, const flash_image &f, int64_t i)
{
    return static_cast<uint16_t>((word & 0x0FFF) | ((f.u8(flash_map::kPhaseCodes + i) & 0xF) << 12));
}

// h(x): tenths of a millisecond to samples, in 32-bit unsigned arithmetic.
inline uint32_t tenths_to_samples(uint32_t x) { return (x * 18063u) >> 12; }
// A delay of x tenths of a millisecond as a 16-bit sample count.
inline int32_t tenths_length(uint32_t x) { return static_cast<int32_t>(tenths_to_samples(x) & 0xFFFF); }
// The delay-time curve at parameter value p, in samples.
inline uint32_t delay_samples(const flash_image &f, int64_t p)
{
    return tenths_to_samples(f.u16(flash_map::kDelayTimes + 2 * p));
}

// Level of a system chorus kind and row: the byte shifted left 8 as signed 16-bit, / 8192.
inline float chorus_level(const system_effect_block &block)
{
    const uint8_t b =
        block.flash.u8(flash_map::kChorusLevels + 25 * int64_t{block.chorus_kind} + block.chorus_param_row);
    return static_cast<float>(static_cast<int16_t>(b << 8)) / 8192.0f;
}

// S(t, s, f, g, q) into b0, b1, b2, a1, a2.
inline void set_section(float out[5], const flash_image &f, int type, int shift, int64_t freq, int64_t gain,
                        int64_t q10)
{
    const section_codes c = quantize_second_order(f, type, shift, static_cast<int32_t>(freq),
                                                  static_cast<int32_t>(gain), static_cast<int32_t>(q10));
    out[0] = code_value(c.b0, shift);
    out[1] = code_value(c.b1, shift);
    out[2] = code_value(c.b2, shift);
    out[3] = code_value(c.c1, shift);
    out[4] = code_value(c.c2, shift);
}
// F(t, s, f, g) into b0, b1, a1.
inline void set_first(float out[3], const flash_image &f, int type, int shift, int64_t freq, int64_t gain)
{
    first_order_triple t;
    quantize_first_order(t, f, type, shift, static_cast<int32_t>(freq), static_cast<int32_t>(gain));
    out[0] = t.b0;
    out[1] = t.b1;
    out[2] = t.f;
}
// F(t, s, f, g) into both channels of separate b0, b1 and a1 pairs.
inline void first_pair(float b0[2], float b1[2], float a1[2], const flash_image &f, int type, int shift, int64_t freq,
                       int64_t gain)
{
    float t[3];
    set_first(t, f, type, shift, freq, gain);
    for (int c = 0; c < 2; ++c) {
        b0[c] = t[0];
        b1[c] = t[1];
        a1[c] = t[2];
    }
}

// A tap at address t of two delay memories written from addresses a and b: the nearer
// distance, and second = 1 where that is the second memory's (the first on a tie).
inline void place_tap(int32_t &delay, int32_t &second, uint32_t t, uint32_t a, uint32_t b)
{
    const uint32_t d1 = (t - a) & 0xFFFF, d2 = (t - b) & 0xFFFF;
    delay = static_cast<int32_t>(d1 < d2 ? d1 : d2);
    second = d2 < d1 ? 1 : 0;
}

// Low 16 bits as a signed value, / 32768.
inline float s16_q15(int64_t v)
{
    return static_cast<float>(static_cast<int16_t>(static_cast<uint64_t>(v))) * 0x1p-15f;
}

} // namespace zez2000::native_fx

namespace zez2000::native_fx {

// The LFO rate code whose frequency is 'hz' (to the resolution of the code; 255 above the
// fastest segment).
uint8_t tempo_rate_code(float hz);

// Signed modulation depth from a parameter's low byte: -s8 x 32768 / 127 as Q15, with
// 0.999969482421875 for -127.
inline float signed_depth(uint32_t low_byte)
{
    const int32_t s = static_cast<int8_t>(static_cast<uint8_t>(low_byte));
    if (s == -127)
        return 0.999969482421875f;
    return static_cast<int16_t>(static_cast<uint32_t>((-32768 * s) / 127)) * 0x1p-15f;
}

// The block's output-level byte (a factor byte / 64 on the wet level).
inline uint8_t output_level(const effect_block &b)
{
    const int64_t table = b.is_variation ? flash_map::kVariationLevels : flash_map::kInsertionLevels;
    return b.flash.u8(table + 35 * int64_t{b.level_type_index} + b.level_param_row);
}

// The output-level byte as a gain: the byte shifted left 8 as signed 16-bit, / 8192.
inline float output_level_gain(const effect_block &b)
{
    return 4.0f * static_cast<int16_t>(static_cast<uint16_t>(output_level(b) << 8)) * 0x1p-15f;
}

// The dry/wet index: 127 while the variation block is a system effect, else the parameter.
inline int64_t dry_wet_index(const effect_block &b, uint32_t param) { return b.wet_only() ? 127 : param; }

// Dry and wet weights from a curve (dry/wet or balance): dry = (T(128 - i) >> 1) 2^-13,
// wet = ((T(i) >> 1) L >> 6 as signed 16-bit) 2^-13.
struct dry_wet {
    float dry, wet;
};
inline dry_wet dry_wet_from(const flash_image &f, int64_t curve, int64_t i, uint8_t level)
{
    const int32_t d = f.s16(curve + 2 * (128 - i)) >> 1;
    const int32_t w = f.s16(curve + 2 * i) >> 1;
    return {static_cast<float>(d) * 0x1p-13f,
            static_cast<float>(static_cast<int16_t>((w * int32_t{level}) >> 6)) * 0x1p-13f};
}

} // namespace zez2000::native_fx
