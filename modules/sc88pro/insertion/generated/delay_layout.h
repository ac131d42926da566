// Written by gen_descriptors.py from tables/*.txt; edit those, not this file.

#pragma once

#include <cstdint>

#include "modules/sc88pro/insertion/framework/block_indices.h"

namespace gs88::insertion_types {

namespace type_0150_Stereo_Delay {

// Coefficient numbers.
enum Coef : int {
    // The right-channel wrapper coefficients take numbers 0 to 5 in all five layouts here. The
    // left ones are the last six, from kCoefficientCount - 6 on, so only their numbers move
    // between types.
    wrapper_levelRight = 0,
    wrapper_inputFadeRight = 1,
    // kShift gives this gain 5, so 32 means times one and 127 about 3.97; wrapper_inputGainRight
    // has shift 7, where 127 reaches only 0.992.
    wrapper_outputGainRight = 2,
    wrapper_inputGainRight = 3,
    wrapper_roundingOffsetRight = 4,
    wrapper_outputFadeRight = 5,
    // mix_1 and mix_2 have three gains each here, two at shift 5 and the third at shift 7, so the
    // same byte in gain3 weighs a quarter as much. Neither has a Mix2Idx below, which carries two
    // gains.
    mix_1_gain = 6,
    mix_1_gain2 = 7,
    mix_1_gain3 = 8,
    mix_2_gain = 9,
    mix_2_gain2 = 10,
    mix_2_gain3 = 11,
    // The DC blockers' numbers interleave: 12-14 belong to the first and 15-16 to the second, then
    // 18-20 and 21-23 likewise. A block's coefficients are therefore not one run and must be
    // reached by name.
    dcBlocker_1_gain = 12,
    dcBlocker_1_gain2 = 13,
    dcBlocker_1_gain2Low = 14,
    dcBlocker_2_gain = 15,
    dcBlocker_2_gain2 = 16,
    // A coefficient number, unrelated to at_delayWrite_2_writePosition, which indexes
    // delayPosition. It takes the slot where dcBlocker_1 has its gain2Low, with the same shift of
    // 15; dcBlocker_2 has no gain2Low by name and gets no DcIdx below.
    delayWrite_2_writePositionLow = 17,
    dcBlocker_1_k = 18,
    dcBlocker_1_kLow = 19,
    dcBlocker_1_unity = 20,
    dcBlocker_2_k = 21,
    dcBlocker_2_kLow = 22,
    dcBlocker_2_unity = 23,
    // Numbers 24-44 form one run (iir1, gain, two mixes, shelf pair) that repeats at 45-65 with
    // the same shifts, so each counterpart is 21 higher.
    iir1_1_a1 = 24,
    // A Low byte's shift is its partner's plus 8, here 7 + 8 = 15, as in low(). It counts as
    // unsigned even under a negative partner: 64 with Low 0x80 is 64.5/128, while -1 with Low 0x80
    // is -0.5/128.
    iir1_1_a1Low = 25,
    iir1_1_b0 = 26,
    iir1_1_b0Low = 27,
    gain_1_gain = 28,
    mix_3_gain = 29,
    mix_3_gain2 = 30,
    mix_4_gain = 31,
    mix_4_gain2 = 32,
    shelfPair_1_b1 = 33,
    shelfPair_1_b1Low = 34,
    // b0 uses shift 5 (Low 13) while b1 and a1 use 7 (Low 15). A byte of 32 is thus 1.0 in b0 but
    // 0.25 in b1, so values can't be moved between them without rescaling.
    shelfPair_1_b0 = 35,
    shelfPair_1_b0Low = 36,
    shelfPair_1_a1 = 37,
    shelfPair_1_a1Low = 38,
    // The six fields ending in 2 repeat the order and shifts of the six above: 7, 15, 5, 13, 7,
    // 15.
    shelfPair_1_b12 = 39,
    shelfPair_1_b12Low = 40,
    shelfPair_1_b02 = 41,
    shelfPair_1_b02Low = 42,
    shelfPair_1_a12 = 43,
    shelfPair_1_a12Low = 44,
    iir1_2_a1 = 45,
    iir1_2_a1Low = 46,
    iir1_2_b0 = 47,
    iir1_2_b0Low = 48,
    gain_2_gain = 49,
    mix_5_gain = 50,
    mix_5_gain2 = 51,
    mix_6_gain = 52,
    mix_6_gain2 = 53,
    shelfPair_2_b1 = 54,
    shelfPair_2_b1Low = 55,
    shelfPair_2_b0 = 56,
    shelfPair_2_b0Low = 57,
    shelfPair_2_a1 = 58,
    shelfPair_2_a1Low = 59,
    shelfPair_2_b12 = 60,
    shelfPair_2_b12Low = 61,
    shelfPair_2_b02 = 62,
    shelfPair_2_b02Low = 63,
    shelfPair_2_a12 = 64,
    shelfPair_2_a12Low = 65,
    wrapper_levelLeft = 66,
    wrapper_inputFadeLeft = 67,
    wrapper_outputGainLeft = 68,
    wrapper_inputGainLeft = 69,
    wrapper_roundingOffsetLeft = 70,
    wrapper_outputFadeLeft = 71,
    // The number of coefficients, not a coefficient. kShift's bound repeats it as a literal, and a
    // list with too few values would still compile, its tail filled with zeros that mean "let the
    // flag byte choose". No entry in this table is 0.
    kCoefficientCount = 72,
};
// Delay-position numbers.
enum Delay : int {
    // These index InsertionCoefficientArea::delayPosition, a separate number space from Coef, so 0
    // here and 0 above are unrelated.
    at_delayWrite_1_writePosition = 0,
    at_delayWrite_2_writePosition = 1,
    // With samplePosition advancing by one per sample, a tap hears a write (tap - write) mod 65536
    // samples later. Written at position 256 on sample 10, a value lands in word 246; a tap at
    // 1280 reads word 246 on sample 1034, 1024 samples on.
    at_delayTap_1_tapPosition = 2,
    at_delayTap_2_tapPosition = 3,
};
// Product shifts by coefficient number (0: the flag byte chooses 5 or 7).
inline constexpr uint8_t kShift[72] = {
    7, 7, 5, 7, 7, 7, 5, 5, 7, 5, 5, 7, 5, 7, 15, 5, 7, 15, 7, 15, 5, 7, 15, 5,
    7, 15, 7, 15, 7, 5, 7, 7, 7, 7, 15, 5, 13, 7, 15, 7, 15, 5, 13, 7, 15, 7, 15, 7,
    15, 7, 5, 7, 7, 7, 7, 15, 5, 13, 7, 15, 7, 15, 5, 13, 7, 15, 7, 7, 5, 7, 7, 7,
};
// The blocks with an index struct, by name.
inline constexpr fx::DcIdx dcBlocker_1{.in = dcBlocker_1_gain2, .inLow = dcBlocker_1_gain2Low,
    .state = dcBlocker_1_gain, .k = dcBlocker_1_k, .kLow = dcBlocker_1_kLow, .unity = dcBlocker_1_unity};
// The index structs hold coefficient numbers, not values, so code that reads the area through them
// picks up whatever the host last wrote there.
inline constexpr fx::Mix2Idx mix_3{.gain = mix_3_gain, .gain2 = mix_3_gain2};
inline constexpr fx::Mix2Idx mix_4{.gain = mix_4_gain, .gain2 = mix_4_gain2};
// b0 is named before b1 although b1 has the lower number: designated initializers must follow the
// struct's declaration order, not the order in the coefficient area.
inline constexpr fx::ShelfPairIdx shelfPair_1{.b0 = shelfPair_1_b0, .b0Low = shelfPair_1_b0Low,
    .b1 = shelfPair_1_b1, .b1Low = shelfPair_1_b1Low, .a1 = shelfPair_1_a1, .a1Low = shelfPair_1_a1Low,
    .b02 = shelfPair_1_b02, .b02Low = shelfPair_1_b02Low, .b12 = shelfPair_1_b12,
    .b12Low = shelfPair_1_b12Low, .a12 = shelfPair_1_a12, .a12Low = shelfPair_1_a12Low};
inline constexpr fx::Mix2Idx mix_5{.gain = mix_5_gain, .gain2 = mix_5_gain2};
inline constexpr fx::Mix2Idx mix_6{.gain = mix_6_gain, .gain2 = mix_6_gain2};
inline constexpr fx::ShelfPairIdx shelfPair_2{.b0 = shelfPair_2_b0, .b0Low = shelfPair_2_b0Low,
    .b1 = shelfPair_2_b1, .b1Low = shelfPair_2_b1Low, .a1 = shelfPair_2_a1, .a1Low = shelfPair_2_a1Low,
    .b02 = shelfPair_2_b02, .b02Low = shelfPair_2_b02Low, .b12 = shelfPair_2_b12,
    .b12Low = shelfPair_2_b12Low, .a12 = shelfPair_2_a12, .a12Low = shelfPair_2_a12Low};
} // namespace type_0150_Stereo_Delay

namespace type_0151_Mod_Delay {

// Coefficient numbers.
enum Coef : int {
    // Numbers 0 to 24 match the Stereo Delay layout, but 25 is iir1_1_a1Low there and a
    // write-position Low byte here. The enums are unscoped, so opening two of these namespaces at
    // once makes the shared names ambiguous.
    wrapper_levelRight = 0,
    wrapper_inputFadeRight = 1,
    wrapper_outputGainRight = 2,
    wrapper_inputGainRight = 3,
    wrapper_roundingOffsetRight = 4,
    wrapper_outputFadeRight = 5,
    mix_1_gain = 6,
    mix_1_gain2 = 7,
    mix_1_gain3 = 8,
    mix_2_gain = 9,
    mix_2_gain2 = 10,
    mix_2_gain3 = 11,
    dcBlocker_1_gain = 12,
    dcBlocker_1_gain2 = 13,
    dcBlocker_1_gain2Low = 14,
    dcBlocker_2_gain = 15,
    dcBlocker_2_gain2 = 16,
    delayWrite_2_writePositionLow = 17,
    dcBlocker_1_k = 18,
    dcBlocker_1_kLow = 19,
    dcBlocker_1_unity = 20,
    dcBlocker_2_k = 21,
    dcBlocker_2_kLow = 22,
    dcBlocker_2_unity = 23,
    iir1_1_a1 = 24,
    // Follows iir1_1_a1 with shift 15, as delayWrite_4_writePositionLow follows iir1_2_a1. Both
    // iir1 blocks name a Low byte for b0 but none for a1; the second block's numbers are 5 higher.
    delayWrite_3_writePositionLow = 25,
    iir1_1_b0 = 26,
    iir1_1_b0Low = 27,
    gain_1_gain = 28,
    iir1_2_a1 = 29,
    delayWrite_4_writePositionLow = 30,
    iir1_2_b0 = 31,
    iir1_2_b0Low = 32,
    gain_2_gain = 33,
    // phaseStep() takes this coefficient with rate and rateLow. A unity of 32 keeps the phase
    // unscaled, since times 32 and shift 5 cancel; rate 1 with rateLow 0 then adds 128 per step
    // and goes round the 24-bit range in 131072 steps.
    lfo_1_unity = 34,
    lfo_1_rate = 35,
    lfo_1_rateLow = 36,
    // The rest of lfo_1's coefficients, gain2 to gain3, sit apart at 58-61, after shelfPair_1.
    lfo_1_gain = 37,
    interpTap_1_offset = 38,
    interpTap_1_offset2 = 39,
    interpTap_1_gain = 40,
    interpTap_1_gainLow = 41,
    // Shift 5, the coarse weight interpolate() puts on its second word, so 32 makes the blend
    // exact: at t = 2560 the whole part is 2 and f is 64, giving half of each word.
    interpTap_1_gain2 = 42,
    gain_3_gain = 43,
    mix_3_gain = 44,
    mix_3_gain2 = 45,
    shelfPair_1_b1 = 46,
    shelfPair_1_b1Low = 47,
    shelfPair_1_b0 = 48,
    shelfPair_1_b0Low = 49,
    shelfPair_1_a1 = 50,
    shelfPair_1_a1Low = 51,
    shelfPair_1_b12 = 52,
    shelfPair_1_b12Low = 53,
    shelfPair_1_b02 = 54,
    shelfPair_1_b02Low = 55,
    shelfPair_1_a12 = 56,
    shelfPair_1_a12Low = 57,
    lfo_1_gain2 = 58,
    // pair16() is the helper that joins such an offset and its Low byte: 2 and 0x80 make 640, and
    // -1 and 0x80 make -128.
    lfo_1_offset = 59,
    lfo_1_offsetLow = 60,
    lfo_1_gain3 = 61,
    // Numbers 62-81 repeat 38-57 (tap, gain, mix, shelf pair) 24 higher, with the same shifts.
    interpTap_2_offset = 62,
    interpTap_2_offset2 = 63,
    interpTap_2_gain = 64,
    interpTap_2_gainLow = 65,
    interpTap_2_gain2 = 66,
    gain_4_gain = 67,
    mix_4_gain = 68,
    mix_4_gain2 = 69,
    shelfPair_2_b1 = 70,
    shelfPair_2_b1Low = 71,
    shelfPair_2_b0 = 72,
    shelfPair_2_b0Low = 73,
    shelfPair_2_a1 = 74,
    shelfPair_2_a1Low = 75,
    shelfPair_2_b12 = 76,
    shelfPair_2_b12Low = 77,
    shelfPair_2_b02 = 78,
    shelfPair_2_b02Low = 79,
    shelfPair_2_a12 = 80,
    shelfPair_2_a12Low = 81,
    wrapper_levelLeft = 82,
    wrapper_inputFadeLeft = 83,
    wrapper_outputGainLeft = 84,
    wrapper_inputGainLeft = 85,
    wrapper_roundingOffsetLeft = 86,
    wrapper_outputFadeLeft = 87,
    kCoefficientCount = 88,
};
// Delay-position numbers.
enum Delay : int {
    // Writes and plain taps are mixed in this numbering: 0, 1, 3 and 5 are writes, 2 and 4 are
    // taps. A loop over neighbouring numbers would not stay within one kind.
    at_delayWrite_1_writePosition = 0,
    at_delayWrite_2_writePosition = 1,
    at_delayTap_1_tapPosition = 2,
    at_delayWrite_3_writePosition = 3,
    at_delayTap_2_tapPosition = 4,
    at_delayWrite_4_writePosition = 5,
    // interpolate() moves from the word at base2 toward the word at base as the fraction grows,
    // then steps both by one. For a sweep without jumps, base must therefore lie one above base2.
    at_interpTap_1_secondTapBase = 6,
    at_interpTap_1_secondTapBase2 = 7,
    at_interpTap_2_secondTapBase = 8,
    at_interpTap_2_secondTapBase2 = 9,
};
// Product shifts by coefficient number (0: the flag byte chooses 5 or 7).
inline constexpr uint8_t kShift[88] = {
    7, 7, 5, 7, 7, 7, 5, 5, 7, 5, 5, 7, 5, 7, 15, 5, 7, 15, 7, 15, 5, 7, 15, 5,
    7, 15, 7, 15, 7, 7, 15, 7, 15, 7, 5, 7, 15, 7, 7, 7, 7, 15, 5, 5, 7, 7, 7, 15,
    5, 13, 7, 15, 7, 15, 5, 13, 7, 15, 5, 7, 15, 7, 7, 7, 7, 15, 5, 5, 7, 7, 7, 15,
    5, 13, 7, 15, 7, 15, 5, 13, 7, 15, 7, 7, 5, 7, 7, 7,
};
// The blocks with an index struct, by name.
inline constexpr fx::DcIdx dcBlocker_1{.in = dcBlocker_1_gain2, .inLow = dcBlocker_1_gain2Low,
    .state = dcBlocker_1_gain, .k = dcBlocker_1_k, .kLow = dcBlocker_1_kLow, .unity = dcBlocker_1_unity};
// Covers only the three phase coefficients; lfo_1's gains and offset must be read by their own
// numbers.
inline constexpr fx::LfoIdx lfo_1{.unity = lfo_1_unity, .rate = lfo_1_rate, .rateLow = lfo_1_rateLow};
// Mixes two number spaces: base and base2 are Delay numbers for delayPosition, the other fields
// Coef numbers for coef. The -1 marks a Low byte this layout does not have and must not be used as
// an index.
inline constexpr fx::TapIdx interpTap_1{.offset = interpTap_1_offset, .offsetLow = -1,
    .offset2 = interpTap_1_offset2, .offset2Low = -1, .gain = interpTap_1_gain,
    .gainLow = interpTap_1_gainLow, .gain2 = interpTap_1_gain2, .base = at_interpTap_1_secondTapBase,
    .base2 = at_interpTap_1_secondTapBase2};
inline constexpr fx::Mix2Idx mix_3{.gain = mix_3_gain, .gain2 = mix_3_gain2};
inline constexpr fx::ShelfPairIdx shelfPair_1{.b0 = shelfPair_1_b0, .b0Low = shelfPair_1_b0Low,
    .b1 = shelfPair_1_b1, .b1Low = shelfPair_1_b1Low, .a1 = shelfPair_1_a1, .a1Low = shelfPair_1_a1Low,
    .b02 = shelfPair_1_b02, .b02Low = shelfPair_1_b02Low, .b12 = shelfPair_1_b12,
    .b12Low = shelfPair_1_b12Low, .a12 = shelfPair_1_a12, .a12Low = shelfPair_1_a12Low};
// Differs from interpTap_1 by 24 in its coefficient numbers but by 2 in its delay positions, 8 and
// 9 instead of 6 and 7.
inline constexpr fx::TapIdx interpTap_2{.offset = interpTap_2_offset, .offsetLow = -1,
    .offset2 = interpTap_2_offset2, .offset2Low = -1, .gain = interpTap_2_gain,
    .gainLow = interpTap_2_gainLow, .gain2 = interpTap_2_gain2, .base = at_interpTap_2_secondTapBase,
    .base2 = at_interpTap_2_secondTapBase2};
inline constexpr fx::Mix2Idx mix_4{.gain = mix_4_gain, .gain2 = mix_4_gain2};
inline constexpr fx::ShelfPairIdx shelfPair_2{.b0 = shelfPair_2_b0, .b0Low = shelfPair_2_b0Low,
    .b1 = shelfPair_2_b1, .b1Low = shelfPair_2_b1Low, .a1 = shelfPair_2_a1, .a1Low = shelfPair_2_a1Low,
    .b02 = shelfPair_2_b02, .b02Low = shelfPair_2_b02Low, .b12 = shelfPair_2_b12,
    .b12Low = shelfPair_2_b12Low, .a12 = shelfPair_2_a12, .a12Low = shelfPair_2_a12Low};
} // namespace type_0151_Mod_Delay

namespace type_0152_3_Tap_Delay {

// Coefficient numbers.
enum Coef : int {
    wrapper_levelRight = 0,
    wrapper_inputFadeRight = 1,
    wrapper_outputGainRight = 2,
    wrapper_inputGainRight = 3,
    wrapper_roundingOffsetRight = 4,
    wrapper_outputFadeRight = 5,
    // Shift 5, while both gains of mix_1 and mix_2 after it have shift 7.
    gain_1_gain = 6,
    mix_1_gain = 7,
    mix_1_gain2 = 8,
    mix_2_gain = 9,
    mix_2_gain2 = 10,
    dcBlocker_1_gain = 11,
    dcBlocker_1_gain2 = 12,
    dcBlocker_1_gain2Low = 13,
    dcBlocker_1_k = 14,
    dcBlocker_1_kLow = 15,
    dcBlocker_1_unity = 16,
    // iir1_1 is split in this layout: a1 and its Low byte are 17 and 18, gain_2_gain takes 19, and
    // b0 follows at 20.
    iir1_1_a1 = 17,
    iir1_1_a1Low = 18,
    gain_2_gain = 19,
    iir1_1_b0 = 20,
    iir1_1_b0Low = 21,
    // Numbers 22-38 (mix, gain, mix, shelf pair) repeat at 39-55, 17 higher. In each run the first
    // mix gain and the single gain have shift 5, the other mix gains 7.
    mix_3_gain = 22,
    mix_3_gain2 = 23,
    gain_3_gain = 24,
    mix_4_gain = 25,
    mix_4_gain2 = 26,
    shelfPair_1_b1 = 27,
    shelfPair_1_b1Low = 28,
    shelfPair_1_b0 = 29,
    shelfPair_1_b0Low = 30,
    shelfPair_1_a1 = 31,
    shelfPair_1_a1Low = 32,
    shelfPair_1_b12 = 33,
    shelfPair_1_b12Low = 34,
    shelfPair_1_b02 = 35,
    shelfPair_1_b02Low = 36,
    shelfPair_1_a12 = 37,
    shelfPair_1_a12Low = 38,
    mix_5_gain = 39,
    mix_5_gain2 = 40,
    gain_4_gain = 41,
    mix_6_gain = 42,
    mix_6_gain2 = 43,
    shelfPair_2_b1 = 44,
    shelfPair_2_b1Low = 45,
    shelfPair_2_b0 = 46,
    shelfPair_2_b0Low = 47,
    shelfPair_2_a1 = 48,
    shelfPair_2_a1Low = 49,
    shelfPair_2_b12 = 50,
    shelfPair_2_b12Low = 51,
    shelfPair_2_b02 = 52,
    shelfPair_2_b02Low = 53,
    shelfPair_2_a12 = 54,
    shelfPair_2_a12Low = 55,
    wrapper_levelLeft = 56,
    wrapper_inputFadeLeft = 57,
    wrapper_outputGainLeft = 58,
    wrapper_inputGainLeft = 59,
    wrapper_roundingOffsetLeft = 60,
    wrapper_outputFadeLeft = 61,
    kCoefficientCount = 62,
};
// Delay-position numbers.
enum Delay : int {
    // All three taps measure their delay from this one write position, so changing it alone shifts
    // all three delays by the same amount.
    at_delayWrite_1_writePosition = 0,
    at_delayTap_1_tapPosition = 1,
    at_delayTap_2_tapPosition = 2,
    at_delayTap_3_tapPosition = 3,
};
// Product shifts by coefficient number (0: the flag byte chooses 5 or 7).
inline constexpr uint8_t kShift[62] = {
    7, 7, 5, 7, 7, 7, 5, 7, 7, 7, 7, 5, 7, 15, 7, 15, 5, 7, 15, 7, 7, 15, 5, 7,
    5, 7, 7, 7, 15, 5, 13, 7, 15, 7, 15, 5, 13, 7, 15, 5, 7, 5, 7, 7, 7, 15, 5, 13,
    7, 15, 7, 15, 5, 13, 7, 15, 7, 7, 5, 7, 7, 7,
};
// The blocks with an index struct, by name.
inline constexpr fx::Mix2Idx mix_1{.gain = mix_1_gain, .gain2 = mix_1_gain2};
inline constexpr fx::Mix2Idx mix_2{.gain = mix_2_gain, .gain2 = mix_2_gain2};
// The names cross over: in takes gain2, which has a Low byte and shift 7, and state takes gain,
// with shift 5 and no Low byte.
inline constexpr fx::DcIdx dcBlocker_1{.in = dcBlocker_1_gain2, .inLow = dcBlocker_1_gain2Low,
    .state = dcBlocker_1_gain, .k = dcBlocker_1_k, .kLow = dcBlocker_1_kLow, .unity = dcBlocker_1_unity};
inline constexpr fx::Mix2Idx mix_3{.gain = mix_3_gain, .gain2 = mix_3_gain2};
inline constexpr fx::Mix2Idx mix_4{.gain = mix_4_gain, .gain2 = mix_4_gain2};
inline constexpr fx::ShelfPairIdx shelfPair_1{.b0 = shelfPair_1_b0, .b0Low = shelfPair_1_b0Low,
    .b1 = shelfPair_1_b1, .b1Low = shelfPair_1_b1Low, .a1 = shelfPair_1_a1, .a1Low = shelfPair_1_a1Low,
    .b02 = shelfPair_1_b02, .b02Low = shelfPair_1_b02Low, .b12 = shelfPair_1_b12,
    .b12Low = shelfPair_1_b12Low, .a12 = shelfPair_1_a12, .a12Low = shelfPair_1_a12Low};
inline constexpr fx::Mix2Idx mix_5{.gain = mix_5_gain, .gain2 = mix_5_gain2};
inline constexpr fx::Mix2Idx mix_6{.gain = mix_6_gain, .gain2 = mix_6_gain2};
inline constexpr fx::ShelfPairIdx shelfPair_2{.b0 = shelfPair_2_b0, .b0Low = shelfPair_2_b0Low,
    .b1 = shelfPair_2_b1, .b1Low = shelfPair_2_b1Low, .a1 = shelfPair_2_a1, .a1Low = shelfPair_2_a1Low,
    .b02 = shelfPair_2_b02, .b02Low = shelfPair_2_b02Low, .b12 = shelfPair_2_b12,
    .b12Low = shelfPair_2_b12Low, .a12 = shelfPair_2_a12, .a12Low = shelfPair_2_a12Low};
} // namespace type_0152_3_Tap_Delay

namespace type_0153_4_Tap_Delay {

// Coefficient numbers.
enum Coef : int {
    wrapper_levelRight = 0,
    wrapper_inputFadeRight = 1,
    wrapper_outputGainRight = 2,
    wrapper_inputGainRight = 3,
    wrapper_roundingOffsetRight = 4,
    wrapper_outputFadeRight = 5,
    gain_1_gain = 6,
    mix_1_gain = 7,
    mix_1_gain2 = 8,
    mix_2_gain = 9,
    mix_2_gain2 = 10,
    dcBlocker_1_gain = 11,
    dcBlocker_1_gain2 = 12,
    dcBlocker_1_gain2Low = 13,
    dcBlocker_1_k = 14,
    dcBlocker_1_kLow = 15,
    dcBlocker_1_unity = 16,
    // mix_3 has three gains here, and only the first has a Low byte by name; gain_2_gain sits
    // between them at 19.
    mix_3_gain = 17,
    mix_3_gainLow = 18,
    gain_2_gain = 19,
    mix_3_gain2 = 20,
    // The slot after mix_3_gain2, with a Low byte's shift of 15. It is read from coef, whereas
    // at_delayTap_3_tapPosition is number 3 in delayPosition.
    delayTap_3_tapPositionLow = 21,
    mix_3_gain3 = 22,
    gain_3_gain = 23,
    gain_4_gain = 24,
    gain_5_gain = 25,
    // Four gains, all at shift 7, so four bytes of 32 add up to a total weight of one.
    mix_4_gain = 26,
    mix_4_gain2 = 27,
    mix_4_gain3 = 28,
    mix_4_gain4 = 29,
    gain_6_gain = 30,
    mix_5_gain = 31,
    mix_5_gain2 = 32,
    shelfPair_1_b1 = 33,
    shelfPair_1_b1Low = 34,
    shelfPair_1_b0 = 35,
    shelfPair_1_b0Low = 36,
    shelfPair_1_a1 = 37,
    shelfPair_1_a1Low = 38,
    shelfPair_1_b12 = 39,
    shelfPair_1_b12Low = 40,
    shelfPair_1_b02 = 41,
    shelfPair_1_b02Low = 42,
    shelfPair_1_a12 = 43,
    shelfPair_1_a12Low = 44,
    // Start of the second run, 45-63, which repeats 26-44 with the same shifts, 19 higher.
    mix_6_gain = 45,
    mix_6_gain2 = 46,
    mix_6_gain3 = 47,
    mix_6_gain4 = 48,
    gain_7_gain = 49,
    mix_7_gain = 50,
    mix_7_gain2 = 51,
    shelfPair_2_b1 = 52,
    shelfPair_2_b1Low = 53,
    shelfPair_2_b0 = 54,
    shelfPair_2_b0Low = 55,
    shelfPair_2_a1 = 56,
    shelfPair_2_a1Low = 57,
    shelfPair_2_b12 = 58,
    shelfPair_2_b12Low = 59,
    shelfPair_2_b02 = 60,
    shelfPair_2_b02Low = 61,
    shelfPair_2_a12 = 62,
    shelfPair_2_a12Low = 63,
    wrapper_levelLeft = 64,
    wrapper_inputFadeLeft = 65,
    wrapper_outputGainLeft = 66,
    wrapper_inputGainLeft = 67,
    wrapper_roundingOffsetLeft = 68,
    wrapper_outputFadeLeft = 69,
    kCoefficientCount = 70,
};
// Delay-position numbers.
enum Delay : int {
    at_delayWrite_1_writePosition = 0,
    at_delayTap_1_tapPosition = 1,
    at_delayTap_2_tapPosition = 2,
    at_delayTap_3_tapPosition = 3,
    at_delayTap_4_tapPosition = 4,
};
// Product shifts by coefficient number (0: the flag byte chooses 5 or 7).
inline constexpr uint8_t kShift[70] = {
    7, 7, 5, 7, 7, 7, 5, 7, 7, 7, 7, 5, 7, 15, 7, 15, 5, 7, 15, 7, 7, 15, 7, 7,
    7, 7, 7, 7, 7, 7, 5, 7, 7, 7, 15, 5, 13, 7, 15, 7, 15, 5, 13, 7, 15, 7, 7, 7,
    7, 5, 7, 7, 7, 15, 5, 13, 7, 15, 7, 15, 5, 13, 7, 15, 7, 7, 5, 7, 7, 7,
};
// The blocks with an index struct, by name.
inline constexpr fx::Mix2Idx mix_1{.gain = mix_1_gain, .gain2 = mix_1_gain2};
inline constexpr fx::Mix2Idx mix_2{.gain = mix_2_gain, .gain2 = mix_2_gain2};
inline constexpr fx::DcIdx dcBlocker_1{.in = dcBlocker_1_gain2, .inLow = dcBlocker_1_gain2Low,
    .state = dcBlocker_1_gain, .k = dcBlocker_1_k, .kLow = dcBlocker_1_kLow, .unity = dcBlocker_1_unity};
// mix_3, mix_4 and mix_6 have no struct because they have more than two gains; code has to use
// their Coef numbers directly.
inline constexpr fx::Mix2Idx mix_5{.gain = mix_5_gain, .gain2 = mix_5_gain2};
inline constexpr fx::ShelfPairIdx shelfPair_1{.b0 = shelfPair_1_b0, .b0Low = shelfPair_1_b0Low,
    .b1 = shelfPair_1_b1, .b1Low = shelfPair_1_b1Low, .a1 = shelfPair_1_a1, .a1Low = shelfPair_1_a1Low,
    .b02 = shelfPair_1_b02, .b02Low = shelfPair_1_b02Low, .b12 = shelfPair_1_b12,
    .b12Low = shelfPair_1_b12Low, .a12 = shelfPair_1_a12, .a12Low = shelfPair_1_a12Low};
inline constexpr fx::Mix2Idx mix_7{.gain = mix_7_gain, .gain2 = mix_7_gain2};
inline constexpr fx::ShelfPairIdx shelfPair_2{.b0 = shelfPair_2_b0, .b0Low = shelfPair_2_b0Low,
    .b1 = shelfPair_2_b1, .b1Low = shelfPair_2_b1Low, .a1 = shelfPair_2_a1, .a1Low = shelfPair_2_a1Low,
    .b02 = shelfPair_2_b02, .b02Low = shelfPair_2_b02Low, .b12 = shelfPair_2_b12,
    .b12Low = shelfPair_2_b12Low, .a12 = shelfPair_2_a12, .a12Low = shelfPair_2_a12Low};
} // namespace type_0153_4_Tap_Delay

namespace type_0154_Tm_Ctrl_Delay {

// Coefficient numbers.
enum Coef : int {
    wrapper_levelRight = 0,
    wrapper_inputFadeRight = 1,
    wrapper_outputGainRight = 2,
    wrapper_inputGainRight = 3,
    wrapper_roundingOffsetRight = 4,
    wrapper_outputFadeRight = 5,
    // mix_1 has two gains here, both at shift 7, but three in the Stereo and Mod Delay layouts, so
    // a block's name does not fix its shape across types.
    mix_1_gain = 6,
    mix_1_gain2 = 7,
    mix_2_gain = 8,
    mix_2_gain2 = 9,
    dcBlocker_1_gain = 10,
    dcBlocker_1_gain2 = 11,
    dcBlocker_1_gain2Low = 12,
    dcBlocker_1_k = 13,
    dcBlocker_1_kLow = 14,
    dcBlocker_1_unity = 15,
    control_1_offset = 16,
    control_1_offsetLow = 17,
    // Has no Low byte, so it moves in steps of 1/128, while gain2 with its Low byte resolves
    // 1/32768.
    control_1_gain = 18,
    control_1_offset2 = 19,
    control_1_offset2Low = 20,
    control_1_gain2 = 21,
    control_1_gain2Low = 22,
    control_1_k = 23,
    // Shift 5, unlike k just above at 7, so 32 stands for times one.
    control_1_unity = 24,
    // Only two coefficients for this tap: no offsets and no gainLow as in the Mod Delay layout,
    // and no TapIdx below. Its two bases are delay positions 1 and 2.
    interpTap_1_gain = 25,
    interpTap_1_gain2 = 26,
    iir1_1_a1 = 27,
    iir1_1_a1Low = 28,
    iir1_1_b0 = 29,
    iir1_1_b0Low = 30,
    // Numbers 31-45 (gain, mix, shelf pair) repeat at 46-60, 15 higher. iir1_1 before them has no
    // second copy.
    gain_1_gain = 31,
    mix_3_gain = 32,
    mix_3_gain2 = 33,
    shelfPair_1_b1 = 34,
    shelfPair_1_b1Low = 35,
    shelfPair_1_b0 = 36,
    shelfPair_1_b0Low = 37,
    shelfPair_1_a1 = 38,
    shelfPair_1_a1Low = 39,
    shelfPair_1_b12 = 40,
    shelfPair_1_b12Low = 41,
    shelfPair_1_b02 = 42,
    shelfPair_1_b02Low = 43,
    shelfPair_1_a12 = 44,
    shelfPair_1_a12Low = 45,
    gain_2_gain = 46,
    mix_4_gain = 47,
    mix_4_gain2 = 48,
    shelfPair_2_b1 = 49,
    shelfPair_2_b1Low = 50,
    shelfPair_2_b0 = 51,
    shelfPair_2_b0Low = 52,
    shelfPair_2_a1 = 53,
    shelfPair_2_a1Low = 54,
    shelfPair_2_b12 = 55,
    shelfPair_2_b12Low = 56,
    shelfPair_2_b02 = 57,
    shelfPair_2_b02Low = 58,
    shelfPair_2_a12 = 59,
    shelfPair_2_a12Low = 60,
    wrapper_levelLeft = 61,
    wrapper_inputFadeLeft = 62,
    wrapper_outputGainLeft = 63,
    wrapper_inputGainLeft = 64,
    wrapper_roundingOffsetLeft = 65,
    wrapper_outputFadeLeft = 66,
    // Has to stay equal to kShift's literal 67 and within the 256 entries of the coefficient area.
    kCoefficientCount = 67,
};
// Delay-position numbers.
enum Delay : int {
    at_delayWrite_1_writePosition = 0,
    at_interpTap_1_secondTapBase = 1,
    at_interpTap_1_secondTapBase2 = 2,
};
// Product shifts by coefficient number (0: the flag byte chooses 5 or 7).
inline constexpr uint8_t kShift[67] = {
    7, 7, 5, 7, 7, 7, 7, 7, 7, 7, 5, 7, 15, 7, 15, 5, 7, 15, 7, 7, 15, 7, 15, 7,
    5, 7, 5, 7, 15, 7, 15, 7, 7, 7, 7, 15, 5, 13, 7, 15, 7, 15, 5, 13, 7, 15, 7, 7,
    7, 7, 15, 5, 13, 7, 15, 7, 15, 5, 13, 7, 15, 7, 7, 5, 7, 7, 7,
};
// The blocks with an index struct, by name.
inline constexpr fx::Mix2Idx mix_1{.gain = mix_1_gain, .gain2 = mix_1_gain2};
inline constexpr fx::Mix2Idx mix_2{.gain = mix_2_gain, .gain2 = mix_2_gain2};
inline constexpr fx::DcIdx dcBlocker_1{.in = dcBlocker_1_gain2, .inLow = dcBlocker_1_gain2Low,
    .state = dcBlocker_1_gain, .k = dcBlocker_1_k, .kLow = dcBlocker_1_kLow, .unity = dcBlocker_1_unity};
inline constexpr fx::Mix2Idx mix_3{.gain = mix_3_gain, .gain2 = mix_3_gain2};
inline constexpr fx::ShelfPairIdx shelfPair_1{.b0 = shelfPair_1_b0, .b0Low = shelfPair_1_b0Low,
    .b1 = shelfPair_1_b1, .b1Low = shelfPair_1_b1Low, .a1 = shelfPair_1_a1, .a1Low = shelfPair_1_a1Low,
    .b02 = shelfPair_1_b02, .b02Low = shelfPair_1_b02Low, .b12 = shelfPair_1_b12,
    .b12Low = shelfPair_1_b12Low, .a12 = shelfPair_1_a12, .a12Low = shelfPair_1_a12Low};
inline constexpr fx::Mix2Idx mix_4{.gain = mix_4_gain, .gain2 = mix_4_gain2};
// Each number is 15 above its shelfPair_1 counterpart, a quick check after the layout changes.
inline constexpr fx::ShelfPairIdx shelfPair_2{.b0 = shelfPair_2_b0, .b0Low = shelfPair_2_b0Low,
    .b1 = shelfPair_2_b1, .b1Low = shelfPair_2_b1Low, .a1 = shelfPair_2_a1, .a1Low = shelfPair_2_a1Low,
    .b02 = shelfPair_2_b02, .b02Low = shelfPair_2_b02Low, .b12 = shelfPair_2_b12,
    .b12Low = shelfPair_2_b12Low, .a12 = shelfPair_2_a12, .a12Low = shelfPair_2_a12Low};
} // namespace type_0154_Tm_Ctrl_Delay

} // namespace gs88::insertion_types
