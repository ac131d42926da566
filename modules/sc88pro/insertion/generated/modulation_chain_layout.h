// Written by gen_descriptors.py from tables/*.txt; edit those, not this file.

#pragma once

#include <cstdint>

#include "modules/sc88pro/insertion/framework/block_indices.h"

namespace gs88::insertion_types {

namespace type_0209_Cho_Delay {

// Coefficient numbers.
enum Coef : int {
    // The six right-hand wrapper coefficients open the list and the six left-hand ones close it,
    // in the same order, with the effect's own blocks between them. A left number is the right one
    // plus 93: wrapper_levelRight is 0 and wrapper_levelLeft is 93. Their shifts in kShift match
    // pairwise too, with 5 for the output gains (2 and 95) and 7 for the other ten.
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
    // The plain gain of this block becomes the .state member of its index struct further down,
    // while gain2 becomes .in. The numeric order and the struct's order differ, so use the
    // struct's names when working on the block.
    dcBlocker_1_gain = 10,
    dcBlocker_1_gain2 = 11,
    // A name ending in Low is the fine half of the coefficient just before it. Its shift is eight
    // larger, which puts a factor of 256 between the weights of the two: number 11 has shift 7 and
    // number 12 has shift 15. In the shelf blocks the b0 pairs use 5 and 13 instead, again eight
    // apart.
    dcBlocker_1_gain2Low = 12,
    dcBlocker_1_unity = 13,
    dcBlocker_1_k = 14,
    dcBlocker_1_kLow = 15,
    delayWrite_1_gain = 16,
    // This block's coefficients are not contiguous. Numbers 17 to 22 stand before the first tap
    // and 33 to 37 before the second, with interpTap_1, gain_1 and mix_3 in between, so the block
    // can't be addressed as one base number plus an offset.
    lfo_1_unity = 17,
    lfo_1_rate = 18,
    lfo_1_rateLow = 19,
    lfo_1_gain = 20,
    lfo_1_gain2 = 21,
    lfo_1_gain3 = 22,
    // A tap takes seven numbers: three coarse and fine pairs (offset, gain, offset2) and a single
    // gain2. The shifts run 7, 15, 7, 15, 7, 15, 5. The second tap repeats the pattern 15 numbers
    // later, from 38 to 44.
    interpTap_1_offset = 23,
    interpTap_1_offsetLow = 24,
    interpTap_1_gain = 25,
    interpTap_1_gainLow = 26,
    interpTap_1_offset2 = 27,
    interpTap_1_offset2Low = 28,
    interpTap_1_gain2 = 29,
    gain_1_gain = 30,
    mix_3_gain = 31,
    mix_3_gain2 = 32,
    lfo_1_gain4 = 33,
    // Unlike the offsets of the taps, this one has no Low partner; the next number, 35, is already
    // lfo_1_gain5. That is why the index struct below carries -1 for offsetLow.
    lfo_1_offset = 34,
    lfo_1_gain5 = 35,
    lfo_1_gain6 = 36,
    lfo_1_gain7 = 37,
    interpTap_2_offset = 38,
    interpTap_2_offsetLow = 39,
    interpTap_2_gain = 40,
    interpTap_2_gainLow = 41,
    interpTap_2_offset2 = 42,
    interpTap_2_offset2Low = 43,
    interpTap_2_gain2 = 44,
    gain_2_gain = 45,
    mix_4_gain = 46,
    mix_4_gain2 = 47,
    mix_5_gain = 48,
    mix_5_gain2 = 49,
    mix_6_gain = 50,
    mix_6_gain2 = 51,
    // Counterpart of number 10 but with shift 7 where that one has 5, so the same raw coefficient
    // value differs in weight by a factor of four between the two blocks. The remaining five
    // numbers of the block have the same shifts as in dcBlocker_1.
    dcBlocker_2_gain = 52,
    dcBlocker_2_gain2 = 53,
    dcBlocker_2_gain2Low = 54,
    dcBlocker_2_unity = 55,
    dcBlocker_2_k = 56,
    dcBlocker_2_kLow = 57,
    delayWrite_2_gain = 58,
    // The two inert cells belong to none of the index structs below but still take up numbers 59
    // and 60. Removing them would move gainChain_1 and everything after it down by two, out of
    // step with kShift.
    inert_cell1 = 59,
    inert_cell2 = 60,
    gainChain_1_coefficient = 61,
    gainChain_1_gain = 62,
    gainChain_1_gainLow = 63,
    gainChain_1_gain2 = 64,
    mix_7_gain = 65,
    mix_7_gain2 = 66,
    // Twelve numbers for two sets of b1, b0 and a1, each with a Low half. A trailing 2 marks the
    // second set, as in gain and gain2, so b12 is the second b1 and b02 the second b0, not a
    // coefficient numbered twelve or two. Within a set b1 comes before b0.
    shelfPair_1_b1 = 67,
    shelfPair_1_b1Low = 68,
    shelfPair_1_b0 = 69,
    shelfPair_1_b0Low = 70,
    shelfPair_1_a1 = 71,
    shelfPair_1_a1Low = 72,
    shelfPair_1_b12 = 73,
    shelfPair_1_b12Low = 74,
    shelfPair_1_b02 = 75,
    shelfPair_1_b02Low = 76,
    shelfPair_1_a12 = 77,
    shelfPair_1_a12Low = 78,
    mix_8_gain = 79,
    mix_8_gain2 = 80,
    shelfPair_2_b1 = 81,
    shelfPair_2_b1Low = 82,
    shelfPair_2_b0 = 83,
    shelfPair_2_b0Low = 84,
    shelfPair_2_a1 = 85,
    shelfPair_2_a1Low = 86,
    shelfPair_2_b12 = 87,
    shelfPair_2_b12Low = 88,
    shelfPair_2_b02 = 89,
    shelfPair_2_b02Low = 90,
    shelfPair_2_a12 = 91,
    shelfPair_2_a12Low = 92,
    wrapper_levelLeft = 93,
    wrapper_inputFadeLeft = 94,
    wrapper_outputGainLeft = 95,
    wrapper_inputGainLeft = 96,
    wrapper_roundingOffsetLeft = 97,
    wrapper_outputFadeLeft = 98,
    // One past the last number, and so the length of the coefficient list. kShift repeats 99 as a
    // literal, so the two must be kept equal. Too many initializers there fail to compile, but too
    // few are filled with 0, which is not neutral: by the table's own rule, 0 hands the choice of
    // shift to the flag byte. No entry of this table is 0.
    kCoefficientCount = 99,
};
// Delay-position numbers.
enum Delay : int {
    // Delay positions are counted separately from coefficients and start again at 0, so 0 is the
    // first write position here and wrapper_levelRight in Coef. Both enums are unscoped with an
    // int base and convert silently to int, so the compiler will not notice one kind of number
    // used in place of the other.
    at_delayWrite_1_writePosition = 0,
    at_interpTap_1_secondTapBase = 1,
    at_interpTap_1_secondTapBase2 = 2,
    at_interpTap_2_secondTapBase = 3,
    at_interpTap_2_secondTapBase2 = 4,
    at_delayWrite_2_writePosition = 5,
    // This position has no index struct and no coefficient under the delayTap_1 name, so code that
    // needs it has to use the enumerator directly.
    at_delayTap_1_tapPosition = 6,
};
// Product shifts by coefficient number (0: the flag byte chooses 5 or 7).
inline constexpr uint8_t kShift[99] = {
    7, 7, 5, 7, 7, 7, 7, 7, 7, 7, 5, 7, 15, 5, 7, 15, 5, 5, 7, 15, 7, 5, 5, 7,
    15, 7, 15, 7, 15, 5, 5, 7, 7, 7, 7, 7, 5, 5, 7, 15, 7, 15, 7, 15, 5, 5, 7, 7,
    7, 7, 7, 7, 7, 7, 15, 5, 7, 15, 5, 7, 7, 7, 7, 15, 5, 7, 7, 7, 15, 5, 13, 7,
    15, 7, 15, 5, 13, 7, 15, 7, 7, 7, 15, 5, 13, 7, 15, 7, 15, 5, 13, 7, 15, 7, 7, 5,
    7, 7, 7,
};
// The blocks with an index struct, by name.
inline constexpr fx::Mix2Idx mix_1{.gain = mix_1_gain, .gain2 = mix_1_gain2};
inline constexpr fx::Mix2Idx mix_2{.gain = mix_2_gain, .gain2 = mix_2_gain2};
// Designated initializers must follow the order in which the struct declares its members, not the
// order of the numbers: here they yield 11, 12, 10, 14, 15, 13. Reordering the members in
// block_indices.h therefore breaks the build instead of silently swapping coefficients.
inline constexpr fx::DcIdx dcBlocker_1{.in = dcBlocker_1_gain2, .inLow = dcBlocker_1_gain2Low,
    .state = dcBlocker_1_gain, .k = dcBlocker_1_k, .kLow = dcBlocker_1_kLow, .unity = dcBlocker_1_unity};
// Gathers the two separate runs of lfo_1 numbers into one struct, with the unity and rate trio
// nested as .lfo. The -1 in offsetLow means there is no such coefficient; 0 could not serve, as it
// is a real number. Code that takes this struct must test for -1 before using the field as an
// index.
inline constexpr fx::ChorusLfoIdx lfo_1{.lfo = {.unity = lfo_1_unity, .rate = lfo_1_rate,
    .rateLow = lfo_1_rateLow}, .gain = lfo_1_gain, .gain2 = lfo_1_gain2, .gain3 = lfo_1_gain3,
    .gain4 = lfo_1_gain4, .offset = lfo_1_offset, .offsetLow = -1, .gain5 = lfo_1_gain5, .gain6 = lfo_1_gain6,
    .gain7 = lfo_1_gain7};
// Mixes both kinds of number in one struct: the offset and gain members are coefficient numbers,
// while .base and .base2 are delay-position numbers, here 1 and 2. They index different lists even
// though all are small integers.
inline constexpr fx::TapIdx interpTap_1{.offset = interpTap_1_offset, .offsetLow = interpTap_1_offsetLow,
    .offset2 = interpTap_1_offset2, .offset2Low = interpTap_1_offset2Low, .gain = interpTap_1_gain,
    .gainLow = interpTap_1_gainLow, .gain2 = interpTap_1_gain2, .base = at_interpTap_1_secondTapBase,
    .base2 = at_interpTap_1_secondTapBase2};
inline constexpr fx::Mix2Idx mix_3{.gain = mix_3_gain, .gain2 = mix_3_gain2};
inline constexpr fx::TapIdx interpTap_2{.offset = interpTap_2_offset, .offsetLow = interpTap_2_offsetLow,
    .offset2 = interpTap_2_offset2, .offset2Low = interpTap_2_offset2Low, .gain = interpTap_2_gain,
    .gainLow = interpTap_2_gainLow, .gain2 = interpTap_2_gain2, .base = at_interpTap_2_secondTapBase,
    .base2 = at_interpTap_2_secondTapBase2};
inline constexpr fx::Mix2Idx mix_4{.gain = mix_4_gain, .gain2 = mix_4_gain2};
inline constexpr fx::Mix2Idx mix_5{.gain = mix_5_gain, .gain2 = mix_5_gain2};
inline constexpr fx::Mix2Idx mix_6{.gain = mix_6_gain, .gain2 = mix_6_gain2};
inline constexpr fx::DcIdx dcBlocker_2{.in = dcBlocker_2_gain2, .inLow = dcBlocker_2_gain2Low,
    .state = dcBlocker_2_gain, .k = dcBlocker_2_k, .kLow = dcBlocker_2_kLow, .unity = dcBlocker_2_unity};
// Takes coefficient 61 from ahead of the gain pair 62 and 63, then gain2 at 64. Only the gain has
// a Low half.
inline constexpr fx::ReturnIdx gainChain_1{.gain = gainChain_1_gain, .coefficient = gainChain_1_coefficient,
    .gainLow = gainChain_1_gainLow, .gain2 = gainChain_1_gain2};
inline constexpr fx::Mix2Idx mix_7{.gain = mix_7_gain, .gain2 = mix_7_gain2};
// The struct puts b0 before b1 while the numbers put b1 first, so the initializers start 69, 70,
// 67, 68. Copying the numbers across in ascending order would exchange the two coefficients.
inline constexpr fx::ShelfPairIdx shelfPair_1{.b0 = shelfPair_1_b0, .b0Low = shelfPair_1_b0Low,
    .b1 = shelfPair_1_b1, .b1Low = shelfPair_1_b1Low, .a1 = shelfPair_1_a1, .a1Low = shelfPair_1_a1Low,
    .b02 = shelfPair_1_b02, .b02Low = shelfPair_1_b02Low, .b12 = shelfPair_1_b12,
    .b12Low = shelfPair_1_b12Low, .a12 = shelfPair_1_a12, .a12Low = shelfPair_1_a12Low};
inline constexpr fx::Mix2Idx mix_8{.gain = mix_8_gain, .gain2 = mix_8_gain2};
// Same shape as shelfPair_1 with every number 14 higher: twelve for the first pair and two for
// mix_8 between them.
inline constexpr fx::ShelfPairIdx shelfPair_2{.b0 = shelfPair_2_b0, .b0Low = shelfPair_2_b0Low,
    .b1 = shelfPair_2_b1, .b1Low = shelfPair_2_b1Low, .a1 = shelfPair_2_a1, .a1Low = shelfPair_2_a1Low,
    .b02 = shelfPair_2_b02, .b02Low = shelfPair_2_b02Low, .b12 = shelfPair_2_b12,
    .b12Low = shelfPair_2_b12Low, .a12 = shelfPair_2_a12, .a12Low = shelfPair_2_a12Low};
} // namespace type_0209_Cho_Delay

namespace type_020a_FL_Delay {

// Coefficient numbers.
enum Coef : int {
    // The numbers, delay positions, shifts and index structs of this effect equal those of
    // type_0209_Cho_Delay, entry for entry. The enums are still distinct types, and the two
    // layouts agree only as long as the tables for both do, so use the names from the effect's own
    // namespace.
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
    delayWrite_1_gain = 16,
    lfo_1_unity = 17,
    lfo_1_rate = 18,
    lfo_1_rateLow = 19,
    lfo_1_gain = 20,
    lfo_1_gain2 = 21,
    lfo_1_gain3 = 22,
    interpTap_1_offset = 23,
    interpTap_1_offsetLow = 24,
    interpTap_1_gain = 25,
    interpTap_1_gainLow = 26,
    interpTap_1_offset2 = 27,
    interpTap_1_offset2Low = 28,
    interpTap_1_gain2 = 29,
    gain_1_gain = 30,
    mix_3_gain = 31,
    mix_3_gain2 = 32,
    lfo_1_gain4 = 33,
    lfo_1_offset = 34,
    lfo_1_gain5 = 35,
    lfo_1_gain6 = 36,
    lfo_1_gain7 = 37,
    interpTap_2_offset = 38,
    interpTap_2_offsetLow = 39,
    interpTap_2_gain = 40,
    interpTap_2_gainLow = 41,
    interpTap_2_offset2 = 42,
    interpTap_2_offset2Low = 43,
    interpTap_2_gain2 = 44,
    gain_2_gain = 45,
    mix_4_gain = 46,
    mix_4_gain2 = 47,
    mix_5_gain = 48,
    mix_5_gain2 = 49,
    mix_6_gain = 50,
    mix_6_gain2 = 51,
    dcBlocker_2_gain = 52,
    dcBlocker_2_gain2 = 53,
    dcBlocker_2_gain2Low = 54,
    dcBlocker_2_unity = 55,
    dcBlocker_2_k = 56,
    dcBlocker_2_kLow = 57,
    delayWrite_2_gain = 58,
    inert_cell1 = 59,
    inert_cell2 = 60,
    gainChain_1_coefficient = 61,
    gainChain_1_gain = 62,
    gainChain_1_gainLow = 63,
    gainChain_1_gain2 = 64,
    mix_7_gain = 65,
    mix_7_gain2 = 66,
    shelfPair_1_b1 = 67,
    shelfPair_1_b1Low = 68,
    shelfPair_1_b0 = 69,
    shelfPair_1_b0Low = 70,
    shelfPair_1_a1 = 71,
    shelfPair_1_a1Low = 72,
    shelfPair_1_b12 = 73,
    shelfPair_1_b12Low = 74,
    shelfPair_1_b02 = 75,
    shelfPair_1_b02Low = 76,
    shelfPair_1_a12 = 77,
    shelfPair_1_a12Low = 78,
    mix_8_gain = 79,
    mix_8_gain2 = 80,
    shelfPair_2_b1 = 81,
    shelfPair_2_b1Low = 82,
    shelfPair_2_b0 = 83,
    shelfPair_2_b0Low = 84,
    shelfPair_2_a1 = 85,
    shelfPair_2_a1Low = 86,
    shelfPair_2_b12 = 87,
    shelfPair_2_b12Low = 88,
    shelfPair_2_b02 = 89,
    shelfPair_2_b02Low = 90,
    shelfPair_2_a12 = 91,
    shelfPair_2_a12Low = 92,
    wrapper_levelLeft = 93,
    wrapper_inputFadeLeft = 94,
    wrapper_outputGainLeft = 95,
    wrapper_inputGainLeft = 96,
    wrapper_roundingOffsetLeft = 97,
    wrapper_outputFadeLeft = 98,
    // Equal to the count in type_0209_Cho_Delay and to the literal length of the kShift below,
    // which has to change along with it.
    kCoefficientCount = 99,
};
// Delay-position numbers.
enum Delay : int {
    at_delayWrite_1_writePosition = 0,
    at_interpTap_1_secondTapBase = 1,
    at_interpTap_1_secondTapBase2 = 2,
    at_interpTap_2_secondTapBase = 3,
    at_interpTap_2_secondTapBase2 = 4,
    at_delayWrite_2_writePosition = 5,
    at_delayTap_1_tapPosition = 6,
};
// Product shifts by coefficient number (0: the flag byte chooses 5 or 7).
inline constexpr uint8_t kShift[99] = {
    7, 7, 5, 7, 7, 7, 7, 7, 7, 7, 5, 7, 15, 5, 7, 15, 5, 5, 7, 15, 7, 5, 5, 7,
    15, 7, 15, 7, 15, 5, 5, 7, 7, 7, 7, 7, 5, 5, 7, 15, 7, 15, 7, 15, 5, 5, 7, 7,
    7, 7, 7, 7, 7, 7, 15, 5, 7, 15, 5, 7, 7, 7, 7, 15, 5, 7, 7, 7, 15, 5, 13, 7,
    15, 7, 15, 5, 13, 7, 15, 7, 7, 7, 15, 5, 13, 7, 15, 7, 15, 5, 13, 7, 15, 7, 7, 5,
    7, 7, 7,
};
// The blocks with an index struct, by name.
inline constexpr fx::Mix2Idx mix_1{.gain = mix_1_gain, .gain2 = mix_1_gain2};
inline constexpr fx::Mix2Idx mix_2{.gain = mix_2_gain, .gain2 = mix_2_gain2};
inline constexpr fx::DcIdx dcBlocker_1{.in = dcBlocker_1_gain2, .inLow = dcBlocker_1_gain2Low,
    .state = dcBlocker_1_gain, .k = dcBlocker_1_k, .kLow = dcBlocker_1_kLow, .unity = dcBlocker_1_unity};
// As in the previous effect, the block's numbers come from two runs, 17 to 22 and 33 to 37, and
// offsetLow is -1 because lfo_1_offset has no fine half.
inline constexpr fx::ChorusLfoIdx lfo_1{.lfo = {.unity = lfo_1_unity, .rate = lfo_1_rate,
    .rateLow = lfo_1_rateLow}, .gain = lfo_1_gain, .gain2 = lfo_1_gain2, .gain3 = lfo_1_gain3,
    .gain4 = lfo_1_gain4, .offset = lfo_1_offset, .offsetLow = -1, .gain5 = lfo_1_gain5, .gain6 = lfo_1_gain6,
    .gain7 = lfo_1_gain7};
inline constexpr fx::TapIdx interpTap_1{.offset = interpTap_1_offset, .offsetLow = interpTap_1_offsetLow,
    .offset2 = interpTap_1_offset2, .offset2Low = interpTap_1_offset2Low, .gain = interpTap_1_gain,
    .gainLow = interpTap_1_gainLow, .gain2 = interpTap_1_gain2, .base = at_interpTap_1_secondTapBase,
    .base2 = at_interpTap_1_secondTapBase2};
inline constexpr fx::Mix2Idx mix_3{.gain = mix_3_gain, .gain2 = mix_3_gain2};
inline constexpr fx::TapIdx interpTap_2{.offset = interpTap_2_offset, .offsetLow = interpTap_2_offsetLow,
    .offset2 = interpTap_2_offset2, .offset2Low = interpTap_2_offset2Low, .gain = interpTap_2_gain,
    .gainLow = interpTap_2_gainLow, .gain2 = interpTap_2_gain2, .base = at_interpTap_2_secondTapBase,
    .base2 = at_interpTap_2_secondTapBase2};
inline constexpr fx::Mix2Idx mix_4{.gain = mix_4_gain, .gain2 = mix_4_gain2};
inline constexpr fx::Mix2Idx mix_5{.gain = mix_5_gain, .gain2 = mix_5_gain2};
inline constexpr fx::Mix2Idx mix_6{.gain = mix_6_gain, .gain2 = mix_6_gain2};
inline constexpr fx::DcIdx dcBlocker_2{.in = dcBlocker_2_gain2, .inLow = dcBlocker_2_gain2Low,
    .state = dcBlocker_2_gain, .k = dcBlocker_2_k, .kLow = dcBlocker_2_kLow, .unity = dcBlocker_2_unity};
inline constexpr fx::ReturnIdx gainChain_1{.gain = gainChain_1_gain, .coefficient = gainChain_1_coefficient,
    .gainLow = gainChain_1_gainLow, .gain2 = gainChain_1_gain2};
inline constexpr fx::Mix2Idx mix_7{.gain = mix_7_gain, .gain2 = mix_7_gain2};
inline constexpr fx::ShelfPairIdx shelfPair_1{.b0 = shelfPair_1_b0, .b0Low = shelfPair_1_b0Low,
    .b1 = shelfPair_1_b1, .b1Low = shelfPair_1_b1Low, .a1 = shelfPair_1_a1, .a1Low = shelfPair_1_a1Low,
    .b02 = shelfPair_1_b02, .b02Low = shelfPair_1_b02Low, .b12 = shelfPair_1_b12,
    .b12Low = shelfPair_1_b12Low, .a12 = shelfPair_1_a12, .a12Low = shelfPair_1_a12Low};
inline constexpr fx::Mix2Idx mix_8{.gain = mix_8_gain, .gain2 = mix_8_gain2};
inline constexpr fx::ShelfPairIdx shelfPair_2{.b0 = shelfPair_2_b0, .b0Low = shelfPair_2_b0Low,
    .b1 = shelfPair_2_b1, .b1Low = shelfPair_2_b1Low, .a1 = shelfPair_2_a1, .a1Low = shelfPair_2_a1Low,
    .b02 = shelfPair_2_b02, .b02Low = shelfPair_2_b02Low, .b12 = shelfPair_2_b12,
    .b12Low = shelfPair_2_b12Low, .a12 = shelfPair_2_a12, .a12Low = shelfPair_2_a12Low};
} // namespace type_020a_FL_Delay

namespace type_020b_Cho_Flanger {

// Coefficient numbers.
enum Coef : int {
    wrapper_levelRight = 0,
    wrapper_inputFadeRight = 1,
    wrapper_outputGainRight = 2,
    wrapper_inputGainRight = 3,
    wrapper_roundingOffsetRight = 4,
    wrapper_outputFadeRight = 5,
    mix_1_gain = 6,
    mix_1_gain2 = 7,
    // A single gain stands where the two delay effects above have the mix_2 pair, so the numbers
    // from here on differ from theirs: dcBlocker_1 starts at 9 instead of 10. Its shift is 7,
    // while gain_2 to gain_5 have 5.
    gain_1_gain = 8,
    dcBlocker_1_gain = 9,
    dcBlocker_1_gain2 = 10,
    dcBlocker_1_gain2Low = 11,
    dcBlocker_1_unity = 12,
    dcBlocker_1_k = 13,
    dcBlocker_1_kLow = 14,
    delayWrite_1_gain = 15,
    lfo_1_unity = 16,
    lfo_1_rate = 17,
    lfo_1_rateLow = 18,
    // In this effect lfo_1 has one gain ahead of the first tap; the rest of the block, gain2,
    // offset and gain3, follows at 30 to 32, ahead of the second tap.
    lfo_1_gain = 19,
    interpTap_1_offset = 20,
    interpTap_1_offsetLow = 21,
    interpTap_1_gain = 22,
    interpTap_1_gainLow = 23,
    interpTap_1_offset2 = 24,
    interpTap_1_offset2Low = 25,
    interpTap_1_gain2 = 26,
    gain_2_gain = 27,
    mix_2_gain = 28,
    mix_2_gain2 = 29,
    lfo_1_gain2 = 30,
    lfo_1_offset = 31,
    lfo_1_gain3 = 32,
    interpTap_2_offset = 33,
    interpTap_2_offsetLow = 34,
    interpTap_2_gain = 35,
    interpTap_2_gainLow = 36,
    interpTap_2_offset2 = 37,
    interpTap_2_offset2Low = 38,
    interpTap_2_gain2 = 39,
    gain_3_gain = 40,
    mix_3_gain = 41,
    mix_3_gain2 = 42,
    mix_4_gain = 43,
    mix_4_gain2 = 44,
    mix_5_gain = 45,
    mix_5_gain2 = 46,
    // Shift 5 here, the same as dcBlocker_1_gain, whereas the second blocker of the two delay
    // effects above has 7 in this place. A raw value carried over from those layouts would be
    // weighted differently.
    dcBlocker_2_gain = 47,
    dcBlocker_2_gain2 = 48,
    dcBlocker_2_gain2Low = 49,
    dcBlocker_2_unity = 50,
    dcBlocker_2_k = 51,
    dcBlocker_2_kLow = 52,
    delayWrite_2_gain = 53,
    // Second modulation block, which drives no shared numbers with lfo_1. It is split as well: 54
    // to 58 stand before interpTap_3 and 81 to 84 before interpTap_4, with shelfPair_1 among the
    // blocks between.
    lfo_2_unity = 54,
    lfo_2_rate = 55,
    lfo_2_rateLow = 56,
    lfo_2_gain = 57,
    lfo_2_gain2 = 58,
    interpTap_3_offset = 59,
    interpTap_3_offsetLow = 60,
    interpTap_3_gain = 61,
    interpTap_3_gainLow = 62,
    interpTap_3_offset2 = 63,
    interpTap_3_offset2Low = 64,
    interpTap_3_gain2 = 65,
    gain_4_gain = 66,
    mix_6_gain = 67,
    mix_6_gain2 = 68,
    shelfPair_1_b1 = 69,
    shelfPair_1_b1Low = 70,
    shelfPair_1_b0 = 71,
    shelfPair_1_b0Low = 72,
    shelfPair_1_a1 = 73,
    shelfPair_1_a1Low = 74,
    shelfPair_1_b12 = 75,
    shelfPair_1_b12Low = 76,
    shelfPair_1_b02 = 77,
    shelfPair_1_b02Low = 78,
    shelfPair_1_a12 = 79,
    shelfPair_1_a12Low = 80,
    lfo_2_gain3 = 81,
    lfo_2_offset = 82,
    lfo_2_gain4 = 83,
    lfo_2_gain5 = 84,
    interpTap_4_offset = 85,
    interpTap_4_offsetLow = 86,
    interpTap_4_gain = 87,
    interpTap_4_gainLow = 88,
    interpTap_4_offset2 = 89,
    interpTap_4_offset2Low = 90,
    interpTap_4_gain2 = 91,
    gain_5_gain = 92,
    mix_7_gain = 93,
    mix_7_gain2 = 94,
    shelfPair_2_b1 = 95,
    shelfPair_2_b1Low = 96,
    shelfPair_2_b0 = 97,
    shelfPair_2_b0Low = 98,
    shelfPair_2_a1 = 99,
    shelfPair_2_a1Low = 100,
    shelfPair_2_b12 = 101,
    shelfPair_2_b12Low = 102,
    shelfPair_2_b02 = 103,
    shelfPair_2_b02Low = 104,
    shelfPair_2_a12 = 105,
    shelfPair_2_a12Low = 106,
    wrapper_levelLeft = 107,
    wrapper_inputFadeLeft = 108,
    wrapper_outputGainLeft = 109,
    wrapper_inputGainLeft = 110,
    wrapper_roundingOffsetLeft = 111,
    wrapper_outputFadeLeft = 112,
    // This layout is 14 numbers longer than the other two, so a loop bound or buffer sized with
    // their 99 would stop short of the left wrapper. Right and left wrapper numbers are 107 apart
    // here.
    kCoefficientCount = 113,
};
// Delay-position numbers.
enum Delay : int {
    at_delayWrite_1_writePosition = 0,
    at_interpTap_1_secondTapBase = 1,
    at_interpTap_1_secondTapBase2 = 2,
    at_interpTap_2_secondTapBase = 3,
    at_interpTap_2_secondTapBase2 = 4,
    at_delayWrite_2_writePosition = 5,
    // Taps 3 and 4 come after the second write position, which keeps number 5 as in the two delay
    // effects. Each tap has two adjacent positions: 6 and 7 for this one, 8 and 9 for the next.
    at_interpTap_3_secondTapBase = 6,
    at_interpTap_3_secondTapBase2 = 7,
    at_interpTap_4_secondTapBase = 8,
    at_interpTap_4_secondTapBase2 = 9,
};
// Product shifts by coefficient number (0: the flag byte chooses 5 or 7).
inline constexpr uint8_t kShift[113] = {
    7, 7, 5, 7, 7, 7, 7, 7, 7, 5, 7, 15, 5, 7, 15, 5, 5, 7, 15, 7, 7, 15, 7, 15,
    7, 15, 5, 5, 7, 7, 7, 7, 7, 7, 15, 7, 15, 7, 15, 5, 5, 7, 7, 7, 7, 7, 7, 5,
    7, 15, 5, 7, 15, 5, 5, 7, 15, 7, 5, 7, 15, 7, 15, 7, 15, 5, 5, 7, 7, 7, 15, 5,
    13, 7, 15, 7, 15, 5, 13, 7, 15, 7, 7, 7, 5, 7, 15, 7, 15, 7, 15, 5, 5, 7, 7, 7,
    15, 5, 13, 7, 15, 7, 15, 5, 13, 7, 15, 7, 7, 5, 7, 7, 7,
};
// The blocks with an index struct, by name.
inline constexpr fx::Mix2Idx mix_1{.gain = mix_1_gain, .gain2 = mix_1_gain2};
inline constexpr fx::DcIdx dcBlocker_1{.in = dcBlocker_1_gain2, .inLow = dcBlocker_1_gain2Low,
    .state = dcBlocker_1_gain, .k = dcBlocker_1_k, .kLow = dcBlocker_1_kLow, .unity = dcBlocker_1_unity};
// Holds only the unity and rate numbers. The gains and the offset of lfo_1 (19 and 30 to 32) are
// not in this struct, so code has to reach them through the Coef names, unlike the ChorusLfoIdx of
// the other two effects.
inline constexpr fx::LfoIdx lfo_1{.unity = lfo_1_unity, .rate = lfo_1_rate, .rateLow = lfo_1_rateLow};
inline constexpr fx::TapIdx interpTap_1{.offset = interpTap_1_offset, .offsetLow = interpTap_1_offsetLow,
    .offset2 = interpTap_1_offset2, .offset2Low = interpTap_1_offset2Low, .gain = interpTap_1_gain,
    .gainLow = interpTap_1_gainLow, .gain2 = interpTap_1_gain2, .base = at_interpTap_1_secondTapBase,
    .base2 = at_interpTap_1_secondTapBase2};
inline constexpr fx::Mix2Idx mix_2{.gain = mix_2_gain, .gain2 = mix_2_gain2};
inline constexpr fx::TapIdx interpTap_2{.offset = interpTap_2_offset, .offsetLow = interpTap_2_offsetLow,
    .offset2 = interpTap_2_offset2, .offset2Low = interpTap_2_offset2Low, .gain = interpTap_2_gain,
    .gainLow = interpTap_2_gainLow, .gain2 = interpTap_2_gain2, .base = at_interpTap_2_secondTapBase,
    .base2 = at_interpTap_2_secondTapBase2};
inline constexpr fx::Mix2Idx mix_3{.gain = mix_3_gain, .gain2 = mix_3_gain2};
inline constexpr fx::Mix2Idx mix_4{.gain = mix_4_gain, .gain2 = mix_4_gain2};
inline constexpr fx::Mix2Idx mix_5{.gain = mix_5_gain, .gain2 = mix_5_gain2};
inline constexpr fx::DcIdx dcBlocker_2{.in = dcBlocker_2_gain2, .inLow = dcBlocker_2_gain2Low,
    .state = dcBlocker_2_gain, .k = dcBlocker_2_k, .kLow = dcBlocker_2_kLow, .unity = dcBlocker_2_unity};
// As with lfo_1, its gains and offset at 57, 58 and 81 to 84 are reached only by their
// enumerators.
inline constexpr fx::LfoIdx lfo_2{.unity = lfo_2_unity, .rate = lfo_2_rate, .rateLow = lfo_2_rateLow};
inline constexpr fx::TapIdx interpTap_3{.offset = interpTap_3_offset, .offsetLow = interpTap_3_offsetLow,
    .offset2 = interpTap_3_offset2, .offset2Low = interpTap_3_offset2Low, .gain = interpTap_3_gain,
    .gainLow = interpTap_3_gainLow, .gain2 = interpTap_3_gain2, .base = at_interpTap_3_secondTapBase,
    .base2 = at_interpTap_3_secondTapBase2};
inline constexpr fx::Mix2Idx mix_6{.gain = mix_6_gain, .gain2 = mix_6_gain2};
inline constexpr fx::ShelfPairIdx shelfPair_1{.b0 = shelfPair_1_b0, .b0Low = shelfPair_1_b0Low,
    .b1 = shelfPair_1_b1, .b1Low = shelfPair_1_b1Low, .a1 = shelfPair_1_a1, .a1Low = shelfPair_1_a1Low,
    .b02 = shelfPair_1_b02, .b02Low = shelfPair_1_b02Low, .b12 = shelfPair_1_b12,
    .b12Low = shelfPair_1_b12Low, .a12 = shelfPair_1_a12, .a12Low = shelfPair_1_a12Low};
// Coefficients 85 to 91 with delay positions 8 and 9, the last two in the Delay list.
inline constexpr fx::TapIdx interpTap_4{.offset = interpTap_4_offset, .offsetLow = interpTap_4_offsetLow,
    .offset2 = interpTap_4_offset2, .offset2Low = interpTap_4_offset2Low, .gain = interpTap_4_gain,
    .gainLow = interpTap_4_gainLow, .gain2 = interpTap_4_gain2, .base = at_interpTap_4_secondTapBase,
    .base2 = at_interpTap_4_secondTapBase2};
inline constexpr fx::Mix2Idx mix_7{.gain = mix_7_gain, .gain2 = mix_7_gain2};
// Here the second pair lies 26 numbers after the first, not 14 as in the delay effects, because
// the second half of lfo_2, interpTap_4, gain_5 and mix_7 stand between them. A fixed distance
// between the pairs can't be carried from one effect to another.
inline constexpr fx::ShelfPairIdx shelfPair_2{.b0 = shelfPair_2_b0, .b0Low = shelfPair_2_b0Low,
    .b1 = shelfPair_2_b1, .b1Low = shelfPair_2_b1Low, .a1 = shelfPair_2_a1, .a1Low = shelfPair_2_a1Low,
    .b02 = shelfPair_2_b02, .b02Low = shelfPair_2_b02Low, .b12 = shelfPair_2_b12,
    .b12Low = shelfPair_2_b12Low, .a12 = shelfPair_2_a12, .a12Low = shelfPair_2_a12Low};
} // namespace type_020b_Cho_Flanger

} // namespace gs88::insertion_types
