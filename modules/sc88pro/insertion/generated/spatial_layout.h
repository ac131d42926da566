// Written by gen_descriptors.py from tables/*.txt; edit those, not this file.

#pragma once

#include <cstdint>

#include "modules/sc88pro/insertion/framework/block_indices.h"

namespace gs88::insertion_types {

namespace type_0144_3D_Chorus {

// Coefficient numbers.
enum Coef : int {
    // The host's coefficient arrays take numbers 0 to 255 and writes outside that are dropped, so
    // this enum has to stay below 256. The right channel's wrapper entries open the list and the
    // left ones close it, each 103 higher: wrapper_levelRight is 0, wrapper_levelLeft is 103.
    wrapper_levelRight = 0,
    wrapper_inputFadeRight = 1,
    wrapper_outputGainRight = 2,
    wrapper_inputGainRight = 3,
    wrapper_roundingOffsetRight = 4,
    wrapper_outputFadeRight = 5,
    mix_1_gain = 6,
    mix_1_gain2 = 7,
    dcBlocker_1_gain = 8,
    dcBlocker_1_gain2 = 9,
    // A name ending in Low is the fine half of the entry just before it. Its kShift is 8 larger,
    // here 15 against 7, so one unit of it weighs 1/256 of a unit of the main half. Change both
    // halves together, or the combined value is wrong.
    dcBlocker_1_gain2Low = 10,
    dcBlocker_1_unity = 11,
    dcBlocker_1_k = 12,
    dcBlocker_1_kLow = 13,
    delayWrite_1_gain = 14,
    lfo_1_unity = 15,
    lfo_1_rate = 16,
    lfo_1_rateLow = 17,
    lfo_1_gain = 18,
    interpTap_1_offset = 19,
    interpTap_1_offsetLow = 20,
    interpTap_1_gain = 21,
    interpTap_1_gainLow = 22,
    interpTap_1_offset2 = 23,
    interpTap_1_offset2Low = 24,
    // Unlike interpTap_1_gain, this gain has no Low half. Its shift is 5 rather than 7, so one
    // unit counts four times as much.
    interpTap_1_gain2 = 25,
    // The numbers of a block need not be contiguous: lfo_1 holds 15 to 18 and 26 to 29, with
    // interpTap_1 in between. A loop from a block's first to its last number would touch another
    // block.
    lfo_1_gain2 = 26,
    lfo_1_offset = 27,
    lfo_1_offsetLow = 28,
    lfo_1_gain3 = 29,
    interpTap_2_offset = 30,
    interpTap_2_offsetLow = 31,
    interpTap_2_gain = 32,
    interpTap_2_gainLow = 33,
    interpTap_2_offset2 = 34,
    interpTap_2_offset2Low = 35,
    interpTap_2_gain2 = 36,
    // Shifts differ between blocks of the same shape. The first gain of recursive_1 and
    // recursive_3 has shift 5, while that of recursive_2 and recursive_4 has 7, so a raw value
    // can't be copied from one to the other unscaled.
    recursive_1_gain = 37,
    recursive_1_gain2 = 38,
    recursive_1_gain3 = 39,
    recursive_2_gain = 40,
    recursive_2_gain2 = 41,
    recursive_2_gain3 = 42,
    recursive_3_gain = 43,
    recursive_3_gain2 = 44,
    recursive_3_gain3 = 45,
    recursive_4_gain = 46,
    recursive_4_gain2 = 47,
    recursive_4_gain3 = 48,
    mix_2_gain = 49,
    mix_2_gain2 = 50,
    mix_3_gain = 51,
    mix_3_gain2 = 52,
    // fir_1 and recursive_5 take eight numbers in a row, and fir_2 and recursive_6 repeat them 8
    // higher, so fir_1_gain is 53 and fir_2_gain is 61.
    fir_1_gain = 53,
    fir_1_gain2 = 54,
    fir_1_gain3 = 55,
    recursive_5_gain = 56,
    recursive_5_gain2 = 57,
    recursive_5_gain3 = 58,
    recursive_5_gain4 = 59,
    recursive_5_gain5 = 60,
    fir_2_gain = 61,
    fir_2_gain2 = 62,
    fir_2_gain3 = 63,
    recursive_6_gain = 64,
    recursive_6_gain2 = 65,
    recursive_6_gain3 = 66,
    recursive_6_gain4 = 67,
    recursive_6_gain5 = 68,
    mix_4_gain = 69,
    mix_4_gain2 = 70,
    mix_5_gain = 71,
    mix_5_gain2 = 72,
    gain_1_gain = 73,
    gain_2_gain = 74,
    mix_6_gain = 75,
    mix_6_gain2 = 76,
    // Within a shelf b1 is numbered before b0, the reverse of the field order in ShelfPairIdx, so
    // go through the names and not through offsets. The b0 and b02 pairs have shifts 5 and 13, the
    // other pairs 7 and 15. shelfPair_2 is the same block 14 higher.
    shelfPair_1_b1 = 77,
    shelfPair_1_b1Low = 78,
    shelfPair_1_b0 = 79,
    shelfPair_1_b0Low = 80,
    shelfPair_1_a1 = 81,
    shelfPair_1_a1Low = 82,
    shelfPair_1_b12 = 83,
    shelfPair_1_b12Low = 84,
    shelfPair_1_b02 = 85,
    shelfPair_1_b02Low = 86,
    shelfPair_1_a12 = 87,
    shelfPair_1_a12Low = 88,
    mix_7_gain = 89,
    mix_7_gain2 = 90,
    shelfPair_2_b1 = 91,
    shelfPair_2_b1Low = 92,
    shelfPair_2_b0 = 93,
    shelfPair_2_b0Low = 94,
    shelfPair_2_a1 = 95,
    shelfPair_2_a1Low = 96,
    shelfPair_2_b12 = 97,
    shelfPair_2_b12Low = 98,
    shelfPair_2_b02 = 99,
    shelfPair_2_b02Low = 100,
    shelfPair_2_a12 = 101,
    shelfPair_2_a12Low = 102,
    wrapper_levelLeft = 103,
    wrapper_inputFadeLeft = 104,
    wrapper_outputGainLeft = 105,
    wrapper_inputGainLeft = 106,
    wrapper_roundingOffsetLeft = 107,
    wrapper_outputFadeLeft = 108,
    // The last valid number is 108. kShift repeats this count as a literal array size, so a
    // coefficient added here needs a shift there at the same position. No shift in that table is
    // 0, so the flag byte does not choose one for this type.
    kCoefficientCount = 109,
};
// Delay-position numbers.
enum Delay : int {
    // Delay positions count from 0 on their own and belong to a separate array that takes 0 to 63.
    // The value 1 is both a tap base here and wrapper_inputFadeRight in Coef; both enums convert
    // to int, so the compiler does not catch a mix-up.
    at_delayWrite_1_writePosition = 0,
    at_interpTap_1_secondTapBase = 1,
    at_interpTap_1_secondTapBase2 = 2,
    at_interpTap_2_secondTapBase = 3,
    at_interpTap_2_secondTapBase2 = 4,
    // delayWrite_2 and delayWrite_3 have a position but no coefficient; among the writes, Coef has
    // a gain just for delayWrite_1.
    at_delayWrite_2_writePosition = 5,
    at_delayWrite_3_writePosition = 6,
    at_delayTap_1_tapPosition = 7,
    at_delayTap_2_tapPosition = 8,
};
// Product shifts by coefficient number (0: the flag byte chooses 5 or 7).
inline constexpr uint8_t kShift[109] = {
    7, 7, 5, 7, 7, 7, 7, 7, 5, 7, 15, 5, 7, 15, 5, 5, 7, 15, 7, 7, 15, 7, 15, 7,
    15, 5, 5, 7, 15, 7, 7, 15, 7, 15, 7, 15, 5, 5, 7, 7, 7, 7, 7, 5, 7, 7, 7, 7,
    7, 5, 5, 5, 5, 5, 5, 5, 7, 7, 7, 7, 7, 5, 5, 5, 7, 7, 7, 7, 7, 5, 5, 5,
    5, 5, 5, 7, 7, 7, 15, 5, 13, 7, 15, 7, 15, 5, 13, 7, 15, 7, 7, 7, 15, 5, 13, 7,
    15, 7, 15, 5, 13, 7, 15, 7, 7, 5, 7, 7, 7,
};
// The blocks with an index struct, by name.
inline constexpr fx::Mix2Idx mix_1{.gain = mix_1_gain, .gain2 = mix_1_gain2};
// The enumerator names do not match the roles here: gain2 with its Low half feeds the input field
// and gain feeds the state field. Swapping them to look regular would exchange the two factors.
inline constexpr fx::DcIdx dcBlocker_1{.in = dcBlocker_1_gain2, .inLow = dcBlocker_1_gain2Low,
    .state = dcBlocker_1_gain, .k = dcBlocker_1_k, .kLow = dcBlocker_1_kLow, .unity = dcBlocker_1_unity};
// The struct receives three of the eight lfo_1 numbers. The gains and the offset pair are not in
// it and have to be reached through Coef.
inline constexpr fx::LfoIdx lfo_1{.unity = lfo_1_unity, .rate = lfo_1_rate, .rateLow = lfo_1_rateLow};
// This struct mixes both number spaces: base and base2 are Delay numbers (1 and 2), the other
// fields are Coef numbers (19 to 25).
inline constexpr fx::TapIdx interpTap_1{.offset = interpTap_1_offset, .offsetLow = interpTap_1_offsetLow,
    .offset2 = interpTap_1_offset2, .offset2Low = interpTap_1_offset2Low, .gain = interpTap_1_gain,
    .gainLow = interpTap_1_gainLow, .gain2 = interpTap_1_gain2, .base = at_interpTap_1_secondTapBase,
    .base2 = at_interpTap_1_secondTapBase2};
// Same shape as interpTap_1, with each coefficient number 11 higher and each position number 2
// higher: offset goes from 19 to 30, base from 1 to 3.
inline constexpr fx::TapIdx interpTap_2{.offset = interpTap_2_offset, .offsetLow = interpTap_2_offsetLow,
    .offset2 = interpTap_2_offset2, .offset2Low = interpTap_2_offset2Low, .gain = interpTap_2_gain,
    .gainLow = interpTap_2_gainLow, .gain2 = interpTap_2_gain2, .base = at_interpTap_2_secondTapBase,
    .base2 = at_interpTap_2_secondTapBase2};
inline constexpr fx::Mix2Idx mix_2{.gain = mix_2_gain, .gain2 = mix_2_gain2};
inline constexpr fx::Mix2Idx mix_3{.gain = mix_3_gain, .gain2 = mix_3_gain2};
inline constexpr fx::Mix2Idx mix_4{.gain = mix_4_gain, .gain2 = mix_4_gain2};
inline constexpr fx::Mix2Idx mix_5{.gain = mix_5_gain, .gain2 = mix_5_gain2};
inline constexpr fx::Mix2Idx mix_6{.gain = mix_6_gain, .gain2 = mix_6_gain2};
// Designated initializers have to follow the field order of the struct, so b0 (79) is written
// before b1 (77) although its number is higher.
inline constexpr fx::ShelfPairIdx shelfPair_1{.b0 = shelfPair_1_b0, .b0Low = shelfPair_1_b0Low,
    .b1 = shelfPair_1_b1, .b1Low = shelfPair_1_b1Low, .a1 = shelfPair_1_a1, .a1Low = shelfPair_1_a1Low,
    .b02 = shelfPair_1_b02, .b02Low = shelfPair_1_b02Low, .b12 = shelfPair_1_b12,
    .b12Low = shelfPair_1_b12Low, .a12 = shelfPair_1_a12, .a12Low = shelfPair_1_a12Low};
inline constexpr fx::Mix2Idx mix_7{.gain = mix_7_gain, .gain2 = mix_7_gain2};
inline constexpr fx::ShelfPairIdx shelfPair_2{.b0 = shelfPair_2_b0, .b0Low = shelfPair_2_b0Low,
    .b1 = shelfPair_2_b1, .b1Low = shelfPair_2_b1Low, .a1 = shelfPair_2_a1, .a1Low = shelfPair_2_a1Low,
    .b02 = shelfPair_2_b02, .b02Low = shelfPair_2_b02Low, .b12 = shelfPair_2_b12,
    .b12Low = shelfPair_2_b12Low, .a12 = shelfPair_2_a12, .a12Low = shelfPair_2_a12Low};
} // namespace type_0144_3D_Chorus

namespace type_0157_3D_Delay {

// Coefficient numbers.
enum Coef : int {
    // Many names recur from type_0144_3D_Chorus with other values: dcBlocker_1_gain is 10 here and
    // 8 there. The enums are unscoped, so just the namespace separates them, and code that takes a
    // name from the wrong one still compiles. The left wrapper entries are 96 above the right ones
    // in this type.
    wrapper_levelRight = 0,
    wrapper_inputFadeRight = 1,
    wrapper_outputGainRight = 2,
    wrapper_inputGainRight = 3,
    wrapper_roundingOffsetRight = 4,
    wrapper_outputFadeRight = 5,
    mix_1_gain = 6,
    mix_1_gain2 = 7,
    mix_2_gain = 8,
    mix_2_gain2 = 9,
    dcBlocker_1_gain = 10,
    dcBlocker_1_gain2 = 11,
    dcBlocker_1_gain2Low = 12,
    dcBlocker_1_unity = 13,
    dcBlocker_1_k = 14,
    dcBlocker_1_kLow = 15,
    // iir1_1 has no index struct below, so its two coefficient pairs are reached by these names.
    // Both pairs have shifts 7 and 15.
    iir1_1_b0 = 16,
    iir1_1_b0Low = 17,
    iir1_1_a1 = 18,
    iir1_1_a1Low = 19,
    delayWrite_1_gain = 20,
    gain_1_gain = 21,
    gain_2_gain = 22,
    gain_3_gain = 23,
    recursive_1_gain = 24,
    recursive_1_gain2 = 25,
    recursive_1_gain3 = 26,
    recursive_2_gain = 27,
    recursive_2_gain2 = 28,
    recursive_2_gain3 = 29,
    recursive_3_gain = 30,
    recursive_3_gain2 = 31,
    recursive_3_gain3 = 32,
    recursive_4_gain = 33,
    recursive_4_gain2 = 34,
    recursive_4_gain3 = 35,
    mix_3_gain = 36,
    mix_3_gain2 = 37,
    mix_4_gain = 38,
    mix_4_gain2 = 39,
    fir_1_gain = 40,
    fir_1_gain2 = 41,
    fir_1_gain3 = 42,
    recursive_5_gain = 43,
    recursive_5_gain2 = 44,
    recursive_5_gain3 = 45,
    recursive_5_gain4 = 46,
    recursive_5_gain5 = 47,
    fir_2_gain = 48,
    fir_2_gain2 = 49,
    fir_2_gain3 = 50,
    recursive_6_gain = 51,
    recursive_6_gain2 = 52,
    recursive_6_gain3 = 53,
    recursive_6_gain4 = 54,
    recursive_6_gain5 = 55,
    mix_5_gain = 56,
    mix_5_gain2 = 57,
    mix_6_gain = 58,
    mix_6_gain2 = 59,
    // From here to 77 the numbers form one group, gain_4 through shelfPair_1, and 78 to 95 repeat
    // it 18 higher as gain_6 through shelfPair_2. A change to one group normally has a counterpart
    // in the other.
    gain_4_gain = 60,
    mix_7_gain = 61,
    mix_7_gain2 = 62,
    gain_5_gain = 63,
    mix_8_gain = 64,
    mix_8_gain2 = 65,
    shelfPair_1_b1 = 66,
    shelfPair_1_b1Low = 67,
    shelfPair_1_b0 = 68,
    shelfPair_1_b0Low = 69,
    shelfPair_1_a1 = 70,
    shelfPair_1_a1Low = 71,
    shelfPair_1_b12 = 72,
    shelfPair_1_b12Low = 73,
    shelfPair_1_b02 = 74,
    shelfPair_1_b02Low = 75,
    shelfPair_1_a12 = 76,
    shelfPair_1_a12Low = 77,
    gain_6_gain = 78,
    mix_9_gain = 79,
    mix_9_gain2 = 80,
    gain_7_gain = 81,
    mix_10_gain = 82,
    mix_10_gain2 = 83,
    shelfPair_2_b1 = 84,
    shelfPair_2_b1Low = 85,
    shelfPair_2_b0 = 86,
    shelfPair_2_b0Low = 87,
    shelfPair_2_a1 = 88,
    shelfPair_2_a1Low = 89,
    shelfPair_2_b12 = 90,
    shelfPair_2_b12Low = 91,
    shelfPair_2_b02 = 92,
    shelfPair_2_b02Low = 93,
    shelfPair_2_a12 = 94,
    shelfPair_2_a12Low = 95,
    wrapper_levelLeft = 96,
    wrapper_inputFadeLeft = 97,
    wrapper_outputGainLeft = 98,
    wrapper_inputGainLeft = 99,
    wrapper_roundingOffsetLeft = 100,
    wrapper_outputFadeLeft = 101,
    // Has to agree with the literal size of kShift, 102; the last valid number is 101. As in the
    // chorus, no shift in the table is 0.
    kCoefficientCount = 102,
};
// Delay-position numbers.
enum Delay : int {
    // Taps and writes are numbered in one mixed sequence, so the number says nothing about the
    // kind. This type has five plain taps and no interpTap, hence no TapIdx constant below.
    at_delayTap_1_tapPosition = 0,
    at_delayTap_2_tapPosition = 1,
    at_delayWrite_1_writePosition = 2,
    at_delayTap_3_tapPosition = 3,
    at_delayWrite_2_writePosition = 4,
    at_delayWrite_3_writePosition = 5,
    at_delayTap_4_tapPosition = 6,
    at_delayTap_5_tapPosition = 7,
};
// Product shifts by coefficient number (0: the flag byte chooses 5 or 7).
inline constexpr uint8_t kShift[102] = {
    7, 7, 5, 7, 7, 7, 7, 7, 7, 7, 5, 7, 15, 5, 7, 15, 7, 15, 7, 15, 7, 7, 7, 5,
    5, 7, 7, 7, 7, 7, 5, 7, 7, 7, 7, 7, 5, 5, 5, 5, 5, 5, 5, 7, 7, 7, 7, 7,
    5, 5, 5, 7, 7, 7, 7, 7, 5, 5, 5, 5, 7, 5, 5, 5, 7, 7, 7, 15, 5, 13, 7, 15,
    7, 15, 5, 13, 7, 15, 7, 5, 5, 5, 7, 7, 7, 15, 5, 13, 7, 15, 7, 15, 5, 13, 7, 15,
    7, 7, 5, 7, 7, 7,
};
// The blocks with an index struct, by name.
inline constexpr fx::Mix2Idx mix_1{.gain = mix_1_gain, .gain2 = mix_1_gain2};
inline constexpr fx::Mix2Idx mix_2{.gain = mix_2_gain, .gain2 = mix_2_gain2};
// Again gain2 goes to the input field and gain to the state field, here as numbers 11 and 10.
inline constexpr fx::DcIdx dcBlocker_1{.in = dcBlocker_1_gain2, .inLow = dcBlocker_1_gain2Low,
    .state = dcBlocker_1_gain, .k = dcBlocker_1_k, .kLow = dcBlocker_1_kLow, .unity = dcBlocker_1_unity};
inline constexpr fx::Mix2Idx mix_3{.gain = mix_3_gain, .gain2 = mix_3_gain2};
inline constexpr fx::Mix2Idx mix_4{.gain = mix_4_gain, .gain2 = mix_4_gain2};
inline constexpr fx::Mix2Idx mix_5{.gain = mix_5_gain, .gain2 = mix_5_gain2};
inline constexpr fx::Mix2Idx mix_6{.gain = mix_6_gain, .gain2 = mix_6_gain2};
inline constexpr fx::Mix2Idx mix_7{.gain = mix_7_gain, .gain2 = mix_7_gain2};
inline constexpr fx::Mix2Idx mix_8{.gain = mix_8_gain, .gain2 = mix_8_gain2};
// The fields resolve to b0 = 68, b1 = 66 and a1 = 70, each with its Low half one higher.
inline constexpr fx::ShelfPairIdx shelfPair_1{.b0 = shelfPair_1_b0, .b0Low = shelfPair_1_b0Low,
    .b1 = shelfPair_1_b1, .b1Low = shelfPair_1_b1Low, .a1 = shelfPair_1_a1, .a1Low = shelfPair_1_a1Low,
    .b02 = shelfPair_1_b02, .b02Low = shelfPair_1_b02Low, .b12 = shelfPair_1_b12,
    .b12Low = shelfPair_1_b12Low, .a12 = shelfPair_1_a12, .a12Low = shelfPair_1_a12Low};
inline constexpr fx::Mix2Idx mix_9{.gain = mix_9_gain, .gain2 = mix_9_gain2};
inline constexpr fx::Mix2Idx mix_10{.gain = mix_10_gain, .gain2 = mix_10_gain2};
inline constexpr fx::ShelfPairIdx shelfPair_2{.b0 = shelfPair_2_b0, .b0Low = shelfPair_2_b0Low,
    .b1 = shelfPair_2_b1, .b1Low = shelfPair_2_b1Low, .a1 = shelfPair_2_a1, .a1Low = shelfPair_2_a1Low,
    .b02 = shelfPair_2_b02, .b02Low = shelfPair_2_b02Low, .b12 = shelfPair_2_b12,
    .b12Low = shelfPair_2_b12Low, .a12 = shelfPair_2_a12, .a12Low = shelfPair_2_a12Low};
} // namespace type_0157_3D_Delay

} // namespace gs88::insertion_types
