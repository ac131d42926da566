// Written by gen_descriptors.py from tables/*.txt; edit those, not this file.

#pragma once

#include <cstdint>

#include "modules/sc88pro/insertion/framework/block_indices.h"

namespace gs88::insertion_types {

namespace type_0206_EH_Chorus {

// Coefficient numbers.
enum Coef : int {
    // The right-hand wrapper cells take numbers 0 to 5, and the left-hand ones come after the
    // blocks at 101 to 106. A left cell's number is therefore its right twin's plus 101: the
    // output gain is 2 on the right and 103 on the left.
    wrapper_levelRight = 0,
    wrapper_inputFadeRight = 1,
    // Its entry in kShift is 5, while the other five right-hand wrapper cells have 7. The same
    // coefficient therefore counts four times as much here: a product of 6400 comes down to 200
    // with shift 5 but to 50 with shift 7.
    wrapper_outputGainRight = 2,
    wrapper_inputGainRight = 3,
    wrapper_roundingOffsetRight = 4,
    wrapper_outputFadeRight = 5,
    gain_1_gain = 6,
    // The numbered names of a DC blocker don't match the fields of its index struct. This gain is
    // stored as .state and gain2 as .in, so code that uses the raw numbers must not take the first
    // gain for the input gain.
    dcBlocker_1_gain = 7,
    dcBlocker_1_gain2 = 8,
    // A Low cell extends the cell numbered just before it. Its shift is 8 higher, 15 against 7, so
    // one step here weighs 1/256 of a step there: a high part of 3 with a low part of 128 acts
    // like 3.5. Change the two cells together, or the pair briefly stands for a value that neither
    // setting meant.
    dcBlocker_1_gain2Low = 9,
    // With shift 5, a coefficient of 32 gives a factor of exactly one, since 32 * x >> 5 is x.
    // With shift 7 it would take 128.
    dcBlocker_1_unity = 10,
    dcBlocker_1_k = 11,
    dcBlocker_1_kLow = 12,
    iir1_1_b0 = 13,
    iir1_1_b1 = 14,
    iir1_1_a1 = 15,
    // The gain chain has no index struct below, so its numbers are reached by these names. The
    // first three gains have shift 5 and the fourth has 7, so equal coefficients don't give equal
    // gains along the chain.
    gainChain_1_gain = 16,
    gainChain_1_gain2 = 17,
    gainChain_1_gain3 = 18,
    gainChain_1_gain4 = 19,
    // This filter is numbered a1, b1, b0, the reverse of iir1_1, which runs b0, b1, a1. Adding a
    // fixed step to iir1_1's numbers would therefore swap b0 and a1; go through the index structs
    // instead.
    iir1_2_a1 = 20,
    iir1_2_b1 = 21,
    iir1_2_b0 = 22,
    // The two gains of this mix have different shifts, 5 here and 7 for gain2. For equal weights,
    // gain2 needs four times this coefficient: 16 here matches 64 there.
    mix_1_gain = 23,
    mix_1_gain2 = 24,
    gain_2_gain = 25,
    dcBlocker_2_gain = 26,
    dcBlocker_2_gain2 = 27,
    dcBlocker_2_gain2Low = 28,
    dcBlocker_2_unity = 29,
    dcBlocker_2_k = 30,
    dcBlocker_2_kLow = 31,
    // No index struct refers to the inert cells, yet they hold places 32 and 34 in the numbering
    // and have entries in kShift. Dropping this one would move gain_3_gain and everything after it
    // down by one, away from its shift.
    inert_cell1 = 32,
    gain_3_gain = 33,
    inert_cell2 = 34,
    mix_2_gain = 35,
    mix_2_gain2 = 36,
    mix_3_gain = 37,
    mix_3_gain2 = 38,
    dcBlocker_3_gain = 39,
    dcBlocker_3_gain2 = 40,
    dcBlocker_3_gain2Low = 41,
    dcBlocker_3_unity = 42,
    dcBlocker_3_k = 43,
    dcBlocker_3_kLow = 44,
    delayWrite_1_gain = 45,
    // The oscillator's numbers come in two runs: 46 to 51 here, before the first tap, and 74 to 78
    // after the first shelf pair. A loop over one contiguous range would miss the second run and
    // pick up tap and shelf coefficients instead.
    lfo_1_unity = 46,
    lfo_1_rate = 47,
    lfo_1_rateLow = 48,
    lfo_1_gain = 49,
    lfo_1_gain2 = 50,
    lfo_1_gain3 = 51,
    // Both offsets and the first gain of a tap are high and Low pairs, with shifts 7 and 15. The
    // second gain, number 58, is a single cell with shift 5, so it can't be treated as a pair:
    // number 59 already belongs to gain_4.
    interpTap_1_offset = 52,
    interpTap_1_offsetLow = 53,
    interpTap_1_gain = 54,
    interpTap_1_gainLow = 55,
    interpTap_1_offset2 = 56,
    interpTap_1_offset2Low = 57,
    interpTap_1_gain2 = 58,
    gain_4_gain = 59,
    mix_4_gain = 60,
    mix_4_gain2 = 61,
    // Here b1 is numbered before b0, and the shifts go with the names, not with the positions: b1
    // and a1 have 7 with 15 for their Low cells, while b0 has 5 with 13.
    shelfPair_1_b1 = 62,
    shelfPair_1_b1Low = 63,
    shelfPair_1_b0 = 64,
    shelfPair_1_b0Low = 65,
    shelfPair_1_a1 = 66,
    shelfPair_1_a1Low = 67,
    // The trailing 2 marks the second set of b1, b0 and a1, so b12 is the second b1. Its shifts
    // repeat those of the first set: 7 and 15 for b12 and a12, 5 and 13 for b02.
    shelfPair_1_b12 = 68,
    shelfPair_1_b12Low = 69,
    shelfPair_1_b02 = 70,
    shelfPair_1_b02Low = 71,
    shelfPair_1_a12 = 72,
    shelfPair_1_a12Low = 73,
    lfo_1_gain4 = 74,
    // Unlike the tap offsets, this offset has no Low cell. The next number, 76, is already the
    // oscillator's fifth gain.
    lfo_1_offset = 75,
    lfo_1_gain5 = 76,
    lfo_1_gain6 = 77,
    lfo_1_gain7 = 78,
    interpTap_2_offset = 79,
    interpTap_2_offsetLow = 80,
    interpTap_2_gain = 81,
    interpTap_2_gainLow = 82,
    interpTap_2_offset2 = 83,
    interpTap_2_offset2Low = 84,
    interpTap_2_gain2 = 85,
    gain_5_gain = 86,
    mix_5_gain = 87,
    mix_5_gain2 = 88,
    shelfPair_2_b1 = 89,
    shelfPair_2_b1Low = 90,
    shelfPair_2_b0 = 91,
    shelfPair_2_b0Low = 92,
    shelfPair_2_a1 = 93,
    shelfPair_2_a1Low = 94,
    shelfPair_2_b12 = 95,
    shelfPair_2_b12Low = 96,
    shelfPair_2_b02 = 97,
    shelfPair_2_b02Low = 98,
    shelfPair_2_a12 = 99,
    shelfPair_2_a12Low = 100,
    wrapper_levelLeft = 101,
    wrapper_inputFadeLeft = 102,
    wrapper_outputGainLeft = 103,
    wrapper_inputGainLeft = 104,
    wrapper_roundingOffsetLeft = 105,
    wrapper_outputFadeLeft = 106,
    // This count must equal the size of kShift, which is written out as a separate literal. If the
    // table had too few entries it would still compile: C++ fills the rest with zeros, and a zero
    // there means that the flag byte chooses the shift.
    kCoefficientCount = 107,
};
// Delay-position numbers.
enum Delay : int {
    // Delay positions are numbered from 0 again, apart from the coefficients, so 0 here and
    // wrapper_levelRight are the same integer. Both enums are unscoped and convert to int
    // silently, so the compiler won't notice when one is used to index the other's array.
    at_delayWrite_1_writePosition = 0,
    at_interpTap_1_secondTapBase = 1,
    at_interpTap_1_secondTapBase2 = 2,
    at_interpTap_2_secondTapBase = 3,
    at_interpTap_2_secondTapBase2 = 4,
};
// Product shifts by coefficient number (0: the flag byte chooses 5 or 7).
inline constexpr uint8_t kShift[107] = {
    7, 7, 5, 7, 7, 7, 7, 5, 7, 15, 5, 7, 15, 7, 7, 7, 5, 5, 5, 7, 7, 7, 7, 5,
    7, 7, 5, 7, 15, 5, 7, 15, 7, 5, 7, 7, 7, 7, 7, 5, 7, 15, 5, 7, 15, 5, 5, 7,
    15, 7, 5, 5, 7, 15, 7, 15, 7, 15, 5, 5, 7, 7, 7, 15, 5, 13, 7, 15, 7, 15, 5, 13,
    7, 15, 7, 7, 7, 5, 5, 7, 15, 7, 15, 7, 15, 5, 5, 7, 7, 7, 15, 5, 13, 7, 15, 7,
    15, 5, 13, 7, 15, 7, 7, 5, 7, 7, 7,
};
// The blocks with an index struct, by name.
inline constexpr fx::DcIdx dcBlocker_1{.in = dcBlocker_1_gain2, .inLow = dcBlocker_1_gain2Low,
    .state = dcBlocker_1_gain, .k = dcBlocker_1_k, .kLow = dcBlocker_1_kLow, .unity = dcBlocker_1_unity};
// Fields are matched by name, so iir1_1 gets b0 = 13 and a1 = 15 while iir1_2 gets b0 = 22 and a1
// = 20. Code that takes an Iir1Idx doesn't need to know that the two are numbered in opposite
// directions.
inline constexpr fx::Iir1Idx iir1_1{.b0 = iir1_1_b0, .b1 = iir1_1_b1, .a1 = iir1_1_a1};
inline constexpr fx::Iir1Idx iir1_2{.b0 = iir1_2_b0, .b1 = iir1_2_b1, .a1 = iir1_2_a1};
inline constexpr fx::Mix2Idx mix_1{.gain = mix_1_gain, .gain2 = mix_1_gain2};
// C++ requires designated initializers to follow the order in which the struct declares its
// members. The order of .in, .state, .k and .unity is thus set by fx::DcIdx and not by the
// coefficient numbers, and reordering the struct means regenerating these lines.
inline constexpr fx::DcIdx dcBlocker_2{.in = dcBlocker_2_gain2, .inLow = dcBlocker_2_gain2Low,
    .state = dcBlocker_2_gain, .k = dcBlocker_2_k, .kLow = dcBlocker_2_kLow, .unity = dcBlocker_2_unity};
inline constexpr fx::Mix2Idx mix_2{.gain = mix_2_gain, .gain2 = mix_2_gain2};
inline constexpr fx::Mix2Idx mix_3{.gain = mix_3_gain, .gain2 = mix_3_gain2};
inline constexpr fx::DcIdx dcBlocker_3{.in = dcBlocker_3_gain2, .inLow = dcBlocker_3_gain2Low,
    .state = dcBlocker_3_gain, .k = dcBlocker_3_k, .kLow = dcBlocker_3_kLow, .unity = dcBlocker_3_unity};
// Gathers both runs of oscillator numbers into one struct, with the unity and rate cells nested in
// .lfo. The -1 in .offsetLow is not a coefficient number, since the offset has no Low cell here.
// It must be tested before it is used as an index, because it would read before the start of an
// array.
inline constexpr fx::ChorusLfoIdx lfo_1{.lfo = {.unity = lfo_1_unity, .rate = lfo_1_rate,
    .rateLow = lfo_1_rateLow}, .gain = lfo_1_gain, .gain2 = lfo_1_gain2, .gain3 = lfo_1_gain3,
    .gain4 = lfo_1_gain4, .offset = lfo_1_offset, .offsetLow = -1, .gain5 = lfo_1_gain5, .gain6 = lfo_1_gain6,
    .gain7 = lfo_1_gain7};
// This struct mixes two numberings. The offsets and gains are coefficient numbers, while .base and
// .base2 are delay-position numbers, here 1 and 2. Looking up .base among the coefficients would
// give the wrapper's input fade without any error.
inline constexpr fx::TapIdx interpTap_1{.offset = interpTap_1_offset, .offsetLow = interpTap_1_offsetLow,
    .offset2 = interpTap_1_offset2, .offset2Low = interpTap_1_offset2Low, .gain = interpTap_1_gain,
    .gainLow = interpTap_1_gainLow, .gain2 = interpTap_1_gain2, .base = at_interpTap_1_secondTapBase,
    .base2 = at_interpTap_1_secondTapBase2};
inline constexpr fx::Mix2Idx mix_4{.gain = mix_4_gain, .gain2 = mix_4_gain2};
inline constexpr fx::ShelfPairIdx shelfPair_1{.b0 = shelfPair_1_b0, .b0Low = shelfPair_1_b0Low,
    .b1 = shelfPair_1_b1, .b1Low = shelfPair_1_b1Low, .a1 = shelfPair_1_a1, .a1Low = shelfPair_1_a1Low,
    .b02 = shelfPair_1_b02, .b02Low = shelfPair_1_b02Low, .b12 = shelfPair_1_b12,
    .b12Low = shelfPair_1_b12Low, .a12 = shelfPair_1_a12, .a12Low = shelfPair_1_a12Low};
// The second tap's coefficient numbers are the first tap's plus 27, for example offset 52 becomes
// 79, but its delay positions move up by just 2, from 1 and 2 to 3 and 4. One common step can't
// turn one struct into the other.
inline constexpr fx::TapIdx interpTap_2{.offset = interpTap_2_offset, .offsetLow = interpTap_2_offsetLow,
    .offset2 = interpTap_2_offset2, .offset2Low = interpTap_2_offset2Low, .gain = interpTap_2_gain,
    .gainLow = interpTap_2_gainLow, .gain2 = interpTap_2_gain2, .base = at_interpTap_2_secondTapBase,
    .base2 = at_interpTap_2_secondTapBase2};
inline constexpr fx::Mix2Idx mix_5{.gain = mix_5_gain, .gain2 = mix_5_gain2};
// These numbers are shelfPair_1's plus 27, so b1 goes from 62 to 89 and the last Low cell from 73
// to 100. The left-hand wrapper cells follow directly at 101.
inline constexpr fx::ShelfPairIdx shelfPair_2{.b0 = shelfPair_2_b0, .b0Low = shelfPair_2_b0Low,
    .b1 = shelfPair_2_b1, .b1Low = shelfPair_2_b1Low, .a1 = shelfPair_2_a1, .a1Low = shelfPair_2_a1Low,
    .b02 = shelfPair_2_b02, .b02Low = shelfPair_2_b02Low, .b12 = shelfPair_2_b12,
    .b12Low = shelfPair_2_b12Low, .a12 = shelfPair_2_a12, .a12Low = shelfPair_2_a12Low};
} // namespace type_0206_EH_Chorus

namespace type_0207_EH_Flanger {

// Coefficient numbers.
enum Coef : int {
    // The coefficient numbers, shift table and delay positions of this type equal those of
    // type_0206_EH_Chorus entry for entry. They are still separate constants in their own
    // namespace, so a change to one type's table doesn't carry over to the other.
    wrapper_levelRight = 0,
    wrapper_inputFadeRight = 1,
    wrapper_outputGainRight = 2,
    wrapper_inputGainRight = 3,
    wrapper_roundingOffsetRight = 4,
    wrapper_outputFadeRight = 5,
    gain_1_gain = 6,
    dcBlocker_1_gain = 7,
    dcBlocker_1_gain2 = 8,
    dcBlocker_1_gain2Low = 9,
    dcBlocker_1_unity = 10,
    dcBlocker_1_k = 11,
    dcBlocker_1_kLow = 12,
    iir1_1_b0 = 13,
    iir1_1_b1 = 14,
    iir1_1_a1 = 15,
    gainChain_1_gain = 16,
    gainChain_1_gain2 = 17,
    gainChain_1_gain3 = 18,
    gainChain_1_gain4 = 19,
    iir1_2_a1 = 20,
    iir1_2_b1 = 21,
    iir1_2_b0 = 22,
    mix_1_gain = 23,
    mix_1_gain2 = 24,
    gain_2_gain = 25,
    dcBlocker_2_gain = 26,
    dcBlocker_2_gain2 = 27,
    dcBlocker_2_gain2Low = 28,
    dcBlocker_2_unity = 29,
    dcBlocker_2_k = 30,
    dcBlocker_2_kLow = 31,
    // As in the chorus layout, the inert cells sit on both sides of gain_3_gain, at 32 and 34.
    // Loading coefficients by position has to count them, or gain_3 would receive the value meant
    // for its neighbour.
    inert_cell1 = 32,
    gain_3_gain = 33,
    inert_cell2 = 34,
    mix_2_gain = 35,
    mix_2_gain2 = 36,
    mix_3_gain = 37,
    mix_3_gain2 = 38,
    dcBlocker_3_gain = 39,
    dcBlocker_3_gain2 = 40,
    dcBlocker_3_gain2Low = 41,
    dcBlocker_3_unity = 42,
    dcBlocker_3_k = 43,
    dcBlocker_3_kLow = 44,
    delayWrite_1_gain = 45,
    lfo_1_unity = 46,
    lfo_1_rate = 47,
    lfo_1_rateLow = 48,
    lfo_1_gain = 49,
    lfo_1_gain2 = 50,
    lfo_1_gain3 = 51,
    interpTap_1_offset = 52,
    interpTap_1_offsetLow = 53,
    interpTap_1_gain = 54,
    interpTap_1_gainLow = 55,
    interpTap_1_offset2 = 56,
    interpTap_1_offset2Low = 57,
    interpTap_1_gain2 = 58,
    gain_4_gain = 59,
    mix_4_gain = 60,
    mix_4_gain2 = 61,
    shelfPair_1_b1 = 62,
    shelfPair_1_b1Low = 63,
    shelfPair_1_b0 = 64,
    shelfPair_1_b0Low = 65,
    shelfPair_1_a1 = 66,
    shelfPair_1_a1Low = 67,
    shelfPair_1_b12 = 68,
    shelfPair_1_b12Low = 69,
    shelfPair_1_b02 = 70,
    shelfPair_1_b02Low = 71,
    shelfPair_1_a12 = 72,
    shelfPair_1_a12Low = 73,
    // The second run of oscillator numbers starts here, 23 places after the first run ended at 51.
    // The tap that follows it begins at 79.
    lfo_1_gain4 = 74,
    lfo_1_offset = 75,
    lfo_1_gain5 = 76,
    lfo_1_gain6 = 77,
    lfo_1_gain7 = 78,
    interpTap_2_offset = 79,
    interpTap_2_offsetLow = 80,
    interpTap_2_gain = 81,
    interpTap_2_gainLow = 82,
    interpTap_2_offset2 = 83,
    interpTap_2_offset2Low = 84,
    interpTap_2_gain2 = 85,
    gain_5_gain = 86,
    mix_5_gain = 87,
    mix_5_gain2 = 88,
    shelfPair_2_b1 = 89,
    shelfPair_2_b1Low = 90,
    shelfPair_2_b0 = 91,
    shelfPair_2_b0Low = 92,
    shelfPair_2_a1 = 93,
    shelfPair_2_a1Low = 94,
    shelfPair_2_b12 = 95,
    shelfPair_2_b12Low = 96,
    shelfPair_2_b02 = 97,
    shelfPair_2_b02Low = 98,
    shelfPair_2_a12 = 99,
    shelfPair_2_a12Low = 100,
    wrapper_levelLeft = 101,
    wrapper_inputFadeLeft = 102,
    wrapper_outputGainLeft = 103,
    wrapper_inputGainLeft = 104,
    wrapper_roundingOffsetLeft = 105,
    wrapper_outputFadeLeft = 106,
    // Being the last enumerator, this is one more than the highest coefficient number, 106. It
    // serves as an array size and is not itself a valid index.
    kCoefficientCount = 107,
};
// Delay-position numbers.
enum Delay : int {
    // The write position is number 0 and the two taps take two numbers each, so an array of delay
    // positions for this type needs five entries.
    at_delayWrite_1_writePosition = 0,
    at_interpTap_1_secondTapBase = 1,
    at_interpTap_1_secondTapBase2 = 2,
    at_interpTap_2_secondTapBase = 3,
    at_interpTap_2_secondTapBase2 = 4,
};
// Product shifts by coefficient number (0: the flag byte chooses 5 or 7).
inline constexpr uint8_t kShift[107] = {
    7, 7, 5, 7, 7, 7, 7, 5, 7, 15, 5, 7, 15, 7, 7, 7, 5, 5, 5, 7, 7, 7, 7, 5,
    7, 7, 5, 7, 15, 5, 7, 15, 7, 5, 7, 7, 7, 7, 7, 5, 7, 15, 5, 7, 15, 5, 5, 7,
    15, 7, 5, 5, 7, 15, 7, 15, 7, 15, 5, 5, 7, 7, 7, 15, 5, 13, 7, 15, 7, 15, 5, 13,
    7, 15, 7, 7, 7, 5, 5, 7, 15, 7, 15, 7, 15, 5, 5, 7, 7, 7, 15, 5, 13, 7, 15, 7,
    15, 5, 13, 7, 15, 7, 7, 5, 7, 7, 7,
};
// The blocks with an index struct, by name.
inline constexpr fx::DcIdx dcBlocker_1{.in = dcBlocker_1_gain2, .inLow = dcBlocker_1_gain2Low,
    .state = dcBlocker_1_gain, .k = dcBlocker_1_k, .kLow = dcBlocker_1_kLow, .unity = dcBlocker_1_unity};
inline constexpr fx::Iir1Idx iir1_1{.b0 = iir1_1_b0, .b1 = iir1_1_b1, .a1 = iir1_1_a1};
inline constexpr fx::Iir1Idx iir1_2{.b0 = iir1_2_b0, .b1 = iir1_2_b1, .a1 = iir1_2_a1};
inline constexpr fx::Mix2Idx mix_1{.gain = mix_1_gain, .gain2 = mix_1_gain2};
inline constexpr fx::DcIdx dcBlocker_2{.in = dcBlocker_2_gain2, .inLow = dcBlocker_2_gain2Low,
    .state = dcBlocker_2_gain, .k = dcBlocker_2_k, .kLow = dcBlocker_2_kLow, .unity = dcBlocker_2_unity};
inline constexpr fx::Mix2Idx mix_2{.gain = mix_2_gain, .gain2 = mix_2_gain2};
inline constexpr fx::Mix2Idx mix_3{.gain = mix_3_gain, .gain2 = mix_3_gain2};
inline constexpr fx::DcIdx dcBlocker_3{.in = dcBlocker_3_gain2, .inLow = dcBlocker_3_gain2Low,
    .state = dcBlocker_3_gain, .k = dcBlocker_3_k, .kLow = dcBlocker_3_kLow, .unity = dcBlocker_3_unity};
// As in the chorus, .offsetLow is -1 because coefficient 75 has no Low partner, while .rateLow is
// a real cell, number 48, with shift 15.
inline constexpr fx::ChorusLfoIdx lfo_1{.lfo = {.unity = lfo_1_unity, .rate = lfo_1_rate,
    .rateLow = lfo_1_rateLow}, .gain = lfo_1_gain, .gain2 = lfo_1_gain2, .gain3 = lfo_1_gain3,
    .gain4 = lfo_1_gain4, .offset = lfo_1_offset, .offsetLow = -1, .gain5 = lfo_1_gain5, .gain6 = lfo_1_gain6,
    .gain7 = lfo_1_gain7};
inline constexpr fx::TapIdx interpTap_1{.offset = interpTap_1_offset, .offsetLow = interpTap_1_offsetLow,
    .offset2 = interpTap_1_offset2, .offset2Low = interpTap_1_offset2Low, .gain = interpTap_1_gain,
    .gainLow = interpTap_1_gainLow, .gain2 = interpTap_1_gain2, .base = at_interpTap_1_secondTapBase,
    .base2 = at_interpTap_1_secondTapBase2};
inline constexpr fx::Mix2Idx mix_4{.gain = mix_4_gain, .gain2 = mix_4_gain2};
inline constexpr fx::ShelfPairIdx shelfPair_1{.b0 = shelfPair_1_b0, .b0Low = shelfPair_1_b0Low,
    .b1 = shelfPair_1_b1, .b1Low = shelfPair_1_b1Low, .a1 = shelfPair_1_a1, .a1Low = shelfPair_1_a1Low,
    .b02 = shelfPair_1_b02, .b02Low = shelfPair_1_b02Low, .b12 = shelfPair_1_b12,
    .b12Low = shelfPair_1_b12Low, .a12 = shelfPair_1_a12, .a12Low = shelfPair_1_a12Low};
inline constexpr fx::TapIdx interpTap_2{.offset = interpTap_2_offset, .offsetLow = interpTap_2_offsetLow,
    .offset2 = interpTap_2_offset2, .offset2Low = interpTap_2_offset2Low, .gain = interpTap_2_gain,
    .gainLow = interpTap_2_gainLow, .gain2 = interpTap_2_gain2, .base = at_interpTap_2_secondTapBase,
    .base2 = at_interpTap_2_secondTapBase2};
inline constexpr fx::Mix2Idx mix_5{.gain = mix_5_gain, .gain2 = mix_5_gain2};
inline constexpr fx::ShelfPairIdx shelfPair_2{.b0 = shelfPair_2_b0, .b0Low = shelfPair_2_b0Low,
    .b1 = shelfPair_2_b1, .b1Low = shelfPair_2_b1Low, .a1 = shelfPair_2_a1, .a1Low = shelfPair_2_a1Low,
    .b02 = shelfPair_2_b02, .b02Low = shelfPair_2_b02Low, .b12 = shelfPair_2_b12,
    .b12Low = shelfPair_2_b12Low, .a12 = shelfPair_2_a12, .a12Low = shelfPair_2_a12Low};
} // namespace type_0207_EH_Flanger

namespace type_0208_EH_Delay {

// Coefficient numbers.
enum Coef : int {
    // Numbers 0 to 31 have the same names and shifts as in the chorus and flanger layouts. From 32
    // on they part, so a number above 31 must not be carried over from those types.
    wrapper_levelRight = 0,
    wrapper_inputFadeRight = 1,
    wrapper_outputGainRight = 2,
    wrapper_inputGainRight = 3,
    wrapper_roundingOffsetRight = 4,
    wrapper_outputFadeRight = 5,
    gain_1_gain = 6,
    dcBlocker_1_gain = 7,
    dcBlocker_1_gain2 = 8,
    dcBlocker_1_gain2Low = 9,
    dcBlocker_1_unity = 10,
    dcBlocker_1_k = 11,
    dcBlocker_1_kLow = 12,
    iir1_1_b0 = 13,
    iir1_1_b1 = 14,
    iir1_1_a1 = 15,
    gainChain_1_gain = 16,
    gainChain_1_gain2 = 17,
    gainChain_1_gain3 = 18,
    gainChain_1_gain4 = 19,
    iir1_2_a1 = 20,
    iir1_2_b1 = 21,
    iir1_2_b0 = 22,
    mix_1_gain = 23,
    mix_1_gain2 = 24,
    gain_2_gain = 25,
    dcBlocker_2_gain = 26,
    dcBlocker_2_gain2 = 27,
    dcBlocker_2_gain2Low = 28,
    dcBlocker_2_unity = 29,
    dcBlocker_2_k = 30,
    dcBlocker_2_kLow = 31,
    // From here to mix_2_gain2 the numbers repeat the run from iir1_1 to mix_1 with 19 added:
    // iir1_1_b0 at 13 becomes iir1_3_b0 at 32, and mix_1_gain at 23 becomes mix_2_gain at 42. The
    // shifts repeat as well.
    iir1_3_b0 = 32,
    iir1_3_b1 = 33,
    iir1_3_a1 = 34,
    gainChain_2_gain = 35,
    gainChain_2_gain2 = 36,
    gainChain_2_gain3 = 37,
    gainChain_2_gain4 = 38,
    iir1_4_a1 = 39,
    iir1_4_b1 = 40,
    iir1_4_b0 = 41,
    // This mix has shifts 5 and 7, like mix_1. In the chorus and flanger the mix of the same name
    // has 7 for both gains, so the name alone doesn't tell the scale; look the shift up by number.
    mix_2_gain = 42,
    mix_2_gain2 = 43,
    mix_3_gain = 44,
    mix_3_gain2 = 45,
    mix_4_gain = 46,
    mix_4_gain2 = 47,
    dcBlocker_3_gain = 48,
    dcBlocker_3_gain2 = 49,
    dcBlocker_3_gain2Low = 50,
    dcBlocker_3_unity = 51,
    dcBlocker_3_k = 52,
    dcBlocker_3_kLow = 53,
    delayWrite_1_gain = 54,
    // In this type the two inert cells are neighbours, between the delay write and the third gain
    // chain, whereas in the chorus and flanger they are split by gain_3_gain.
    inert_cell1 = 55,
    inert_cell2 = 56,
    // The coefficient is numbered before the gain. Both have shift 7, the gain's Low cell has 15
    // and gain2 has 5.
    gainChain_3_coefficient = 57,
    gainChain_3_gain = 58,
    gainChain_3_gainLow = 59,
    gainChain_3_gain2 = 60,
    mix_5_gain = 61,
    mix_5_gain2 = 62,
    shelfPair_1_b1 = 63,
    shelfPair_1_b1Low = 64,
    shelfPair_1_b0 = 65,
    shelfPair_1_b0Low = 66,
    shelfPair_1_a1 = 67,
    shelfPair_1_a1Low = 68,
    shelfPair_1_b12 = 69,
    shelfPair_1_b12Low = 70,
    shelfPair_1_b02 = 71,
    shelfPair_1_b02Low = 72,
    shelfPair_1_a12 = 73,
    shelfPair_1_a12Low = 74,
    // The second mix and shelf pair repeat the first with 14 added: mix_5_gain at 61 becomes 75,
    // and shelfPair_1_b1 at 63 becomes 77.
    mix_6_gain = 75,
    mix_6_gain2 = 76,
    shelfPair_2_b1 = 77,
    shelfPair_2_b1Low = 78,
    shelfPair_2_b0 = 79,
    shelfPair_2_b0Low = 80,
    shelfPair_2_a1 = 81,
    shelfPair_2_a1Low = 82,
    shelfPair_2_b12 = 83,
    shelfPair_2_b12Low = 84,
    shelfPair_2_b02 = 85,
    shelfPair_2_b02Low = 86,
    shelfPair_2_a12 = 87,
    shelfPair_2_a12Low = 88,
    // The left wrapper cells are the right ones plus 89 in this type, not plus 101 as in the
    // chorus, so the distance has to be taken from the enum.
    wrapper_levelLeft = 89,
    wrapper_inputFadeLeft = 90,
    wrapper_outputGainLeft = 91,
    wrapper_inputGainLeft = 92,
    wrapper_roundingOffsetLeft = 93,
    wrapper_outputFadeLeft = 94,
    kCoefficientCount = 95,
};
// Delay-position numbers.
enum Delay : int {
    at_delayWrite_1_writePosition = 0,
    // No index struct holds this position, unlike the tap bases of the chorus and flanger, so it
    // is reached by this name. An array of delay positions needs two entries here.
    at_delayTap_1_tapPosition = 1,
};
// Product shifts by coefficient number (0: the flag byte chooses 5 or 7).
inline constexpr uint8_t kShift[95] = {
    7, 7, 5, 7, 7, 7, 7, 5, 7, 15, 5, 7, 15, 7, 7, 7, 5, 5, 5, 7, 7, 7, 7, 5,
    7, 7, 5, 7, 15, 5, 7, 15, 7, 7, 7, 5, 5, 5, 7, 7, 7, 7, 5, 7, 7, 7, 7, 7,
    5, 7, 15, 5, 7, 15, 5, 7, 7, 7, 7, 15, 5, 7, 7, 7, 15, 5, 13, 7, 15, 7, 15, 5,
    13, 7, 15, 7, 7, 7, 15, 5, 13, 7, 15, 7, 15, 5, 13, 7, 15, 7, 7, 5, 7, 7, 7,
};
// The blocks with an index struct, by name.
inline constexpr fx::DcIdx dcBlocker_1{.in = dcBlocker_1_gain2, .inLow = dcBlocker_1_gain2Low,
    .state = dcBlocker_1_gain, .k = dcBlocker_1_k, .kLow = dcBlocker_1_kLow, .unity = dcBlocker_1_unity};
inline constexpr fx::Iir1Idx iir1_1{.b0 = iir1_1_b0, .b1 = iir1_1_b1, .a1 = iir1_1_a1};
inline constexpr fx::Iir1Idx iir1_2{.b0 = iir1_2_b0, .b1 = iir1_2_b1, .a1 = iir1_2_a1};
inline constexpr fx::Mix2Idx mix_1{.gain = mix_1_gain, .gain2 = mix_1_gain2};
inline constexpr fx::DcIdx dcBlocker_2{.in = dcBlocker_2_gain2, .inLow = dcBlocker_2_gain2Low,
    .state = dcBlocker_2_gain, .k = dcBlocker_2_k, .kLow = dcBlocker_2_kLow, .unity = dcBlocker_2_unity};
inline constexpr fx::Iir1Idx iir1_3{.b0 = iir1_3_b0, .b1 = iir1_3_b1, .a1 = iir1_3_a1};
// The reversed numbering shows here again: b0 is 41 and a1 is 39, while iir1_3 has b0 at 32 and a1
// at 34.
inline constexpr fx::Iir1Idx iir1_4{.b0 = iir1_4_b0, .b1 = iir1_4_b1, .a1 = iir1_4_a1};
inline constexpr fx::Mix2Idx mix_2{.gain = mix_2_gain, .gain2 = mix_2_gain2};
inline constexpr fx::Mix2Idx mix_3{.gain = mix_3_gain, .gain2 = mix_3_gain2};
inline constexpr fx::Mix2Idx mix_4{.gain = mix_4_gain, .gain2 = mix_4_gain2};
inline constexpr fx::DcIdx dcBlocker_3{.in = dcBlocker_3_gain2, .inLow = dcBlocker_3_gain2Low,
    .state = dcBlocker_3_gain, .k = dcBlocker_3_k, .kLow = dcBlocker_3_kLow, .unity = dcBlocker_3_unity};
// This is the one gain chain of the type with an index struct; the other two are reached through
// their Coef names. The field order puts .gain, number 58, ahead of .coefficient, number 57, so
// reading the fields as consecutive numbers would swap the two.
inline constexpr fx::ReturnIdx gainChain_3{.gain = gainChain_3_gain, .coefficient = gainChain_3_coefficient,
    .gainLow = gainChain_3_gainLow, .gain2 = gainChain_3_gain2};
inline constexpr fx::Mix2Idx mix_5{.gain = mix_5_gain, .gain2 = mix_5_gain2};
inline constexpr fx::ShelfPairIdx shelfPair_1{.b0 = shelfPair_1_b0, .b0Low = shelfPair_1_b0Low,
    .b1 = shelfPair_1_b1, .b1Low = shelfPair_1_b1Low, .a1 = shelfPair_1_a1, .a1Low = shelfPair_1_a1Low,
    .b02 = shelfPair_1_b02, .b02Low = shelfPair_1_b02Low, .b12 = shelfPair_1_b12,
    .b12Low = shelfPair_1_b12Low, .a12 = shelfPair_1_a12, .a12Low = shelfPair_1_a12Low};
inline constexpr fx::Mix2Idx mix_6{.gain = mix_6_gain, .gain2 = mix_6_gain2};
// These numbers are the 14-higher copies of shelfPair_1's: .b0 is 79 with shift 5, and .b0Low is
// 80 with shift 13.
inline constexpr fx::ShelfPairIdx shelfPair_2{.b0 = shelfPair_2_b0, .b0Low = shelfPair_2_b0Low,
    .b1 = shelfPair_2_b1, .b1Low = shelfPair_2_b1Low, .a1 = shelfPair_2_a1, .a1Low = shelfPair_2_a1Low,
    .b02 = shelfPair_2_b02, .b02Low = shelfPair_2_b02Low, .b12 = shelfPair_2_b12,
    .b12Low = shelfPair_2_b12Low, .a12 = shelfPair_2_a12, .a12Low = shelfPair_2_a12Low};
} // namespace type_0208_EH_Delay

} // namespace gs88::insertion_types
