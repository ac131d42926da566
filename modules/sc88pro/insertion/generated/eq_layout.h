// Written by gen_descriptors.py from tables/*.txt; edit those, not this file.

#pragma once

#include <cstdint>

#include "modules/sc88pro/insertion/framework/block_indices.h"

namespace gs88::insertion_types {

namespace type_0000_Thru {

// Coefficient numbers.
enum Coef : int {
    // This layout has just the two wrapper groups with two gains between them. The left cells are
    // the right ones plus 8, so the output gain is 2 on the right and 10 on the left.
    wrapper_levelRight = 0,
    wrapper_inputFadeRight = 1,
    // In this file the output gains have shift 7, while the chorus, flanger and delay layouts give
    // them 5. A coefficient copied from one of those would come out at a quarter of its strength
    // here.
    wrapper_outputGainRight = 2,
    wrapper_inputGainRight = 3,
    wrapper_roundingOffsetRight = 4,
    wrapper_outputFadeRight = 5,
    // This gain and the next are the cells with shift 5 in this table; the wrapper cells have 7. A
    // coefficient of 32 in either one gives a factor of one.
    gain_1_gain = 6,
    gain_2_gain = 7,
    wrapper_levelLeft = 8,
    wrapper_inputFadeLeft = 9,
    wrapper_outputGainLeft = 10,
    wrapper_inputGainLeft = 11,
    wrapper_roundingOffsetLeft = 12,
    wrapper_outputFadeLeft = 13,
    // There are 14 shifts to match. No zero occurs among them, so in this type the flag byte has
    // no say in any shift, and there is neither a delay enum nor an index struct.
    kCoefficientCount = 14,
};
// Product shifts by coefficient number (0: the flag byte chooses 5 or 7).
inline constexpr uint8_t kShift[14] = {
    7, 7, 7, 7, 7, 7, 5, 5, 7, 7, 7, 7, 7, 7,
};
} // namespace type_0000_Thru

namespace type_0100_Stereo_EQ {

// Coefficient numbers.
enum Coef : int {
    // Left wrapper cells are the right ones plus 78. Between them, 6 to 41 and 42 to 77 are two
    // equal runs of 36 numbers.
    wrapper_levelRight = 0,
    wrapper_inputFadeRight = 1,
    wrapper_outputGainRight = 2,
    wrapper_inputGainRight = 3,
    wrapper_roundingOffsetRight = 4,
    wrapper_outputFadeRight = 5,
    gain_1_gain = 6,
    // Here b0 is numbered before b1, the reverse of the Enhancer layout below. The shifts still
    // follow the names: 5 and 13 for b0 and b02 with their Low cells, 7 and 15 for the b1 and a1
    // cells.
    shelfPair_1_b0 = 7,
    shelfPair_1_b0Low = 8,
    shelfPair_1_b1 = 9,
    shelfPair_1_b1Low = 10,
    shelfPair_1_a1 = 11,
    shelfPair_1_a1Low = 12,
    shelfPair_1_b02 = 13,
    shelfPair_1_b02Low = 14,
    shelfPair_1_b12 = 15,
    shelfPair_1_b12Low = 16,
    shelfPair_1_a12 = 17,
    shelfPair_1_a12Low = 18,
    // In kShift this cell, gain2, k, gain3, gain4 and k2 are 0, which does not mean an unshifted
    // product: the flag byte decides between 5 and 7. The choice changes the result fourfold, as a
    // product of 6400 gives 200 or 50, so coefficient and flag have to be kept in step.
    svf2_1_gain = 19,
    svf2_1_gain2 = 20,
    svf2_1_k = 21,
    // Both unity cells and gain5 have a fixed shift of 5, whatever the flag byte says about the
    // cells around them.
    svf2_1_unity = 22,
    svf2_1_gain3 = 23,
    svf2_1_gain4 = 24,
    svf2_1_gain5 = 25,
    svf2_1_unity2 = 26,
    svf2_1_k2 = 27,
    // The first gain has a fixed shift of 5, while gain2 has 0 and depends on the flag byte. The
    // two weights can be compared only once that flag is known.
    mix_1_gain = 28,
    mix_1_gain2 = 29,
    svf2_2_gain = 30,
    svf2_2_gain2 = 31,
    svf2_2_k = 32,
    svf2_2_unity = 33,
    svf2_2_gain3 = 34,
    svf2_2_gain4 = 35,
    svf2_2_gain5 = 36,
    svf2_2_unity2 = 37,
    svf2_2_k2 = 38,
    mix_2_gain = 39,
    mix_2_gain2 = 40,
    // This closing gain has shift 5, whereas the opening gain_1 has 7. The second run repeats that
    // with gain_3 at 7 and gain_4 at 5.
    gain_2_gain = 41,
    // The second run starts here, and its numbers are the first run's plus 36: gain_1 at 6 becomes
    // gain_3 at 42, svf2_1_gain at 19 becomes svf2_3_gain at 55, and gain_2 at 41 becomes gain_4
    // at 77. The shifts are the same in both runs.
    gain_3_gain = 42,
    shelfPair_2_b0 = 43,
    shelfPair_2_b0Low = 44,
    shelfPair_2_b1 = 45,
    shelfPair_2_b1Low = 46,
    shelfPair_2_a1 = 47,
    shelfPair_2_a1Low = 48,
    shelfPair_2_b02 = 49,
    shelfPair_2_b02Low = 50,
    shelfPair_2_b12 = 51,
    shelfPair_2_b12Low = 52,
    shelfPair_2_a12 = 53,
    shelfPair_2_a12Low = 54,
    svf2_3_gain = 55,
    svf2_3_gain2 = 56,
    svf2_3_k = 57,
    svf2_3_unity = 58,
    svf2_3_gain3 = 59,
    svf2_3_gain4 = 60,
    svf2_3_gain5 = 61,
    svf2_3_unity2 = 62,
    svf2_3_k2 = 63,
    mix_3_gain = 64,
    mix_3_gain2 = 65,
    svf2_4_gain = 66,
    svf2_4_gain2 = 67,
    svf2_4_k = 68,
    svf2_4_unity = 69,
    svf2_4_gain3 = 70,
    svf2_4_gain4 = 71,
    svf2_4_gain5 = 72,
    svf2_4_unity2 = 73,
    svf2_4_k2 = 74,
    mix_4_gain = 75,
    mix_4_gain2 = 76,
    gain_4_gain = 77,
    wrapper_levelLeft = 78,
    wrapper_inputFadeLeft = 79,
    wrapper_outputGainLeft = 80,
    wrapper_inputGainLeft = 81,
    wrapper_roundingOffsetLeft = 82,
    wrapper_outputFadeLeft = 83,
    // The size in kShift[84] has to follow this count. A missing entry would become 0 and silently
    // hand that coefficient's shift to the flag byte.
    kCoefficientCount = 84,
};
// Product shifts by coefficient number (0: the flag byte chooses 5 or 7).
inline constexpr uint8_t kShift[84] = {
    7, 7, 7, 7, 7, 7, 7, 5, 13, 7, 15, 7, 15, 5, 13, 7, 15, 7, 15, 0, 0, 0, 5, 0,
    0, 5, 5, 0, 5, 0, 0, 0, 0, 5, 0, 0, 5, 5, 0, 5, 0, 5, 7, 5, 13, 7, 15, 7,
    15, 5, 13, 7, 15, 7, 15, 0, 0, 0, 5, 0, 0, 5, 5, 0, 5, 0, 0, 0, 0, 5, 0, 0,
    5, 5, 0, 5, 0, 5, 7, 7, 7, 7, 7, 7,
};
// The blocks with an index struct, by name.
inline constexpr fx::ShelfPairIdx shelfPair_1{.b0 = shelfPair_1_b0, .b0Low = shelfPair_1_b0Low,
    .b1 = shelfPair_1_b1, .b1Low = shelfPair_1_b1Low, .a1 = shelfPair_1_a1, .a1Low = shelfPair_1_a1Low,
    .b02 = shelfPair_1_b02, .b02Low = shelfPair_1_b02Low, .b12 = shelfPair_1_b12,
    .b12Low = shelfPair_1_b12Low, .a12 = shelfPair_1_a12, .a12Low = shelfPair_1_a12Low};
// The fields follow the numbers one by one here, from 19 for .gain to 27 for .k2. The struct
// carries no shifts, so its user still has to look each number up in kShift.
inline constexpr fx::Svf2AIdx svf2_1{.gain = svf2_1_gain, .gain2 = svf2_1_gain2, .k = svf2_1_k,
    .unity = svf2_1_unity, .gain3 = svf2_1_gain3, .gain4 = svf2_1_gain4, .gain5 = svf2_1_gain5,
    .unity2 = svf2_1_unity2, .k2 = svf2_1_k2};
inline constexpr fx::Mix2Idx mix_1{.gain = mix_1_gain, .gain2 = mix_1_gain2};
inline constexpr fx::Svf2AIdx svf2_2{.gain = svf2_2_gain, .gain2 = svf2_2_gain2, .k = svf2_2_k,
    .unity = svf2_2_unity, .gain3 = svf2_2_gain3, .gain4 = svf2_2_gain4, .gain5 = svf2_2_gain5,
    .unity2 = svf2_2_unity2, .k2 = svf2_2_k2};
inline constexpr fx::Mix2Idx mix_2{.gain = mix_2_gain, .gain2 = mix_2_gain2};
// All twelve numbers are shelfPair_1's plus 36, so .b0 is 43 and .a12Low is 54.
inline constexpr fx::ShelfPairIdx shelfPair_2{.b0 = shelfPair_2_b0, .b0Low = shelfPair_2_b0Low,
    .b1 = shelfPair_2_b1, .b1Low = shelfPair_2_b1Low, .a1 = shelfPair_2_a1, .a1Low = shelfPair_2_a1Low,
    .b02 = shelfPair_2_b02, .b02Low = shelfPair_2_b02Low, .b12 = shelfPair_2_b12,
    .b12Low = shelfPair_2_b12Low, .a12 = shelfPair_2_a12, .a12Low = shelfPair_2_a12Low};
inline constexpr fx::Svf2AIdx svf2_3{.gain = svf2_3_gain, .gain2 = svf2_3_gain2, .k = svf2_3_k,
    .unity = svf2_3_unity, .gain3 = svf2_3_gain3, .gain4 = svf2_3_gain4, .gain5 = svf2_3_gain5,
    .unity2 = svf2_3_unity2, .k2 = svf2_3_k2};
inline constexpr fx::Mix2Idx mix_3{.gain = mix_3_gain, .gain2 = mix_3_gain2};
// The last filter of the second run takes 66 to 74, which is svf2_2 plus 36. Its closing mix
// follows at 75.
inline constexpr fx::Svf2AIdx svf2_4{.gain = svf2_4_gain, .gain2 = svf2_4_gain2, .k = svf2_4_k,
    .unity = svf2_4_unity, .gain3 = svf2_4_gain3, .gain4 = svf2_4_gain4, .gain5 = svf2_4_gain5,
    .unity2 = svf2_4_unity2, .k2 = svf2_4_k2};
inline constexpr fx::Mix2Idx mix_4{.gain = mix_4_gain, .gain2 = mix_4_gain2};
} // namespace type_0100_Stereo_EQ

namespace type_0101_Spectrum {

// Coefficient numbers.
enum Coef : int {
    // Left wrapper cells are the right ones plus 98 here. The eight filters between them form one
    // run and not two equal halves as in the stereo EQ.
    wrapper_levelRight = 0,
    wrapper_inputFadeRight = 1,
    wrapper_outputGainRight = 2,
    wrapper_inputGainRight = 3,
    wrapper_roundingOffsetRight = 4,
    wrapper_outputFadeRight = 5,
    // This opening mix has shift 7 for both gains. The other eight mixes have a fixed 5 for the
    // first gain and leave the second to the flag byte, so mix_1 can't share their scaling.
    mix_1_gain = 6,
    mix_1_gain2 = 7,
    // Each filter takes nine numbers and the mix after it two, so the pattern repeats every 11:
    // filter n starts at 8 + 11 * (n - 1), which gives 8 for the first and 85 for the eighth.
    svf2_1_gain = 8,
    svf2_1_gain2 = 9,
    svf2_1_k = 10,
    svf2_1_unity = 11,
    svf2_1_gain3 = 12,
    svf2_1_gain4 = 13,
    svf2_1_gain5 = 14,
    svf2_1_unity2 = 15,
    // Here k2 has a fixed shift of 7, while in the stereo EQ it is 0 and the flag byte chooses.
    // The first k stays flag-chosen in both types.
    svf2_1_k2 = 16,
    mix_2_gain = 17,
    mix_2_gain2 = 18,
    svf2_2_gain = 19,
    svf2_2_gain2 = 20,
    svf2_2_k = 21,
    svf2_2_unity = 22,
    svf2_2_gain3 = 23,
    svf2_2_gain4 = 24,
    svf2_2_gain5 = 25,
    svf2_2_unity2 = 26,
    svf2_2_k2 = 27,
    mix_3_gain = 28,
    mix_3_gain2 = 29,
    svf2_3_gain = 30,
    svf2_3_gain2 = 31,
    svf2_3_k = 32,
    svf2_3_unity = 33,
    svf2_3_gain3 = 34,
    svf2_3_gain4 = 35,
    svf2_3_gain5 = 36,
    svf2_3_unity2 = 37,
    svf2_3_k2 = 38,
    mix_4_gain = 39,
    mix_4_gain2 = 40,
    svf2_4_gain = 41,
    svf2_4_gain2 = 42,
    svf2_4_k = 43,
    svf2_4_unity = 44,
    svf2_4_gain3 = 45,
    svf2_4_gain4 = 46,
    svf2_4_gain5 = 47,
    svf2_4_unity2 = 48,
    svf2_4_k2 = 49,
    mix_5_gain = 50,
    mix_5_gain2 = 51,
    svf2_5_gain = 52,
    svf2_5_gain2 = 53,
    svf2_5_k = 54,
    svf2_5_unity = 55,
    svf2_5_gain3 = 56,
    svf2_5_gain4 = 57,
    svf2_5_gain5 = 58,
    svf2_5_unity2 = 59,
    svf2_5_k2 = 60,
    mix_6_gain = 61,
    mix_6_gain2 = 62,
    svf2_6_gain = 63,
    svf2_6_gain2 = 64,
    svf2_6_k = 65,
    svf2_6_unity = 66,
    svf2_6_gain3 = 67,
    svf2_6_gain4 = 68,
    svf2_6_gain5 = 69,
    svf2_6_unity2 = 70,
    svf2_6_k2 = 71,
    mix_7_gain = 72,
    mix_7_gain2 = 73,
    svf2_7_gain = 74,
    svf2_7_gain2 = 75,
    svf2_7_k = 76,
    svf2_7_unity = 77,
    svf2_7_gain3 = 78,
    svf2_7_gain4 = 79,
    svf2_7_gain5 = 80,
    svf2_7_unity2 = 81,
    svf2_7_k2 = 82,
    mix_8_gain = 83,
    mix_8_gain2 = 84,
    svf2_8_gain = 85,
    svf2_8_gain2 = 86,
    svf2_8_k = 87,
    svf2_8_unity = 88,
    svf2_8_gain3 = 89,
    svf2_8_gain4 = 90,
    svf2_8_gain5 = 91,
    svf2_8_unity2 = 92,
    // The shift for this k2 is 5, not the 7 that filters 1 to 7 have. A loop over the filters must
    // therefore read kShift by number; reusing the first filter's shifts would leave this term at
    // a quarter of its size.
    svf2_8_k2 = 93,
    mix_9_gain = 94,
    mix_9_gain2 = 95,
    // Both gains after the last mix have shift 7, unlike the two gains of the Thru layout, which
    // have 5.
    gain_1_gain = 96,
    gain_2_gain = 97,
    wrapper_levelLeft = 98,
    wrapper_inputFadeLeft = 99,
    wrapper_outputGainLeft = 100,
    wrapper_inputGainLeft = 101,
    wrapper_roundingOffsetLeft = 102,
    wrapper_outputFadeLeft = 103,
    // The 104 numbers are the six right cells, 92 block cells and six left cells.
    kCoefficientCount = 104,
};
// Product shifts by coefficient number (0: the flag byte chooses 5 or 7).
inline constexpr uint8_t kShift[104] = {
    7, 7, 7, 7, 7, 7, 7, 7, 0, 0, 0, 5, 0, 0, 5, 5, 7, 5, 0, 0, 0, 0, 5, 0,
    0, 5, 5, 7, 5, 0, 0, 0, 0, 5, 0, 0, 5, 5, 7, 5, 0, 0, 0, 0, 5, 0, 0, 5,
    5, 7, 5, 0, 0, 0, 0, 5, 0, 0, 5, 5, 7, 5, 0, 0, 0, 0, 5, 0, 0, 5, 5, 7,
    5, 0, 0, 0, 0, 5, 0, 0, 5, 5, 7, 5, 0, 0, 0, 0, 5, 0, 0, 5, 5, 5, 5, 0,
    7, 7, 7, 7, 7, 7, 7, 7,
};
// The blocks with an index struct, by name.
inline constexpr fx::Mix2Idx mix_1{.gain = mix_1_gain, .gain2 = mix_1_gain2};
// Index structs of one type make it possible to run the same filter code on all eight filters,
// with the struct as the part that changes. The shifts belong to the numbers, not to the struct.
inline constexpr fx::Svf2AIdx svf2_1{.gain = svf2_1_gain, .gain2 = svf2_1_gain2, .k = svf2_1_k,
    .unity = svf2_1_unity, .gain3 = svf2_1_gain3, .gain4 = svf2_1_gain4, .gain5 = svf2_1_gain5,
    .unity2 = svf2_1_unity2, .k2 = svf2_1_k2};
inline constexpr fx::Mix2Idx mix_2{.gain = mix_2_gain, .gain2 = mix_2_gain2};
inline constexpr fx::Svf2AIdx svf2_2{.gain = svf2_2_gain, .gain2 = svf2_2_gain2, .k = svf2_2_k,
    .unity = svf2_2_unity, .gain3 = svf2_2_gain3, .gain4 = svf2_2_gain4, .gain5 = svf2_2_gain5,
    .unity2 = svf2_2_unity2, .k2 = svf2_2_k2};
inline constexpr fx::Mix2Idx mix_3{.gain = mix_3_gain, .gain2 = mix_3_gain2};
inline constexpr fx::Svf2AIdx svf2_3{.gain = svf2_3_gain, .gain2 = svf2_3_gain2, .k = svf2_3_k,
    .unity = svf2_3_unity, .gain3 = svf2_3_gain3, .gain4 = svf2_3_gain4, .gain5 = svf2_3_gain5,
    .unity2 = svf2_3_unity2, .k2 = svf2_3_k2};
inline constexpr fx::Mix2Idx mix_4{.gain = mix_4_gain, .gain2 = mix_4_gain2};
inline constexpr fx::Svf2AIdx svf2_4{.gain = svf2_4_gain, .gain2 = svf2_4_gain2, .k = svf2_4_k,
    .unity = svf2_4_unity, .gain3 = svf2_4_gain3, .gain4 = svf2_4_gain4, .gain5 = svf2_4_gain5,
    .unity2 = svf2_4_unity2, .k2 = svf2_4_k2};
inline constexpr fx::Mix2Idx mix_5{.gain = mix_5_gain, .gain2 = mix_5_gain2};
inline constexpr fx::Svf2AIdx svf2_5{.gain = svf2_5_gain, .gain2 = svf2_5_gain2, .k = svf2_5_k,
    .unity = svf2_5_unity, .gain3 = svf2_5_gain3, .gain4 = svf2_5_gain4, .gain5 = svf2_5_gain5,
    .unity2 = svf2_5_unity2, .k2 = svf2_5_k2};
inline constexpr fx::Mix2Idx mix_6{.gain = mix_6_gain, .gain2 = mix_6_gain2};
inline constexpr fx::Svf2AIdx svf2_6{.gain = svf2_6_gain, .gain2 = svf2_6_gain2, .k = svf2_6_k,
    .unity = svf2_6_unity, .gain3 = svf2_6_gain3, .gain4 = svf2_6_gain4, .gain5 = svf2_6_gain5,
    .unity2 = svf2_6_unity2, .k2 = svf2_6_k2};
inline constexpr fx::Mix2Idx mix_7{.gain = mix_7_gain, .gain2 = mix_7_gain2};
inline constexpr fx::Svf2AIdx svf2_7{.gain = svf2_7_gain, .gain2 = svf2_7_gain2, .k = svf2_7_k,
    .unity = svf2_7_unity, .gain3 = svf2_7_gain3, .gain4 = svf2_7_gain4, .gain5 = svf2_7_gain5,
    .unity2 = svf2_7_unity2, .k2 = svf2_7_k2};
inline constexpr fx::Mix2Idx mix_8{.gain = mix_8_gain, .gain2 = mix_8_gain2};
// Its numbers, 85 to 93, are those of svf2_1 plus 77, seven steps of 11. Only .k2 departs from the
// shifts of the earlier filters.
inline constexpr fx::Svf2AIdx svf2_8{.gain = svf2_8_gain, .gain2 = svf2_8_gain2, .k = svf2_8_k,
    .unity = svf2_8_unity, .gain3 = svf2_8_gain3, .gain4 = svf2_8_gain4, .gain5 = svf2_8_gain5,
    .unity2 = svf2_8_unity2, .k2 = svf2_8_k2};
// The ninth mix comes after the eighth filter, so there is one more mix than there are filters:
// mix_1 stands before the first filter and mix n + 1 after filter n.
inline constexpr fx::Mix2Idx mix_9{.gain = mix_9_gain, .gain2 = mix_9_gain2};
} // namespace type_0101_Spectrum

namespace type_0102_Enhancer {

// Coefficient numbers.
enum Coef : int {
    // Numbers 0 to 24 carry the same names as in the chorus, flanger and delay layouts, but the
    // shifts are not all the same: the output gain has 7 here and 5 there. Each type's numbers go
    // with its own table.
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
    // The shelf pair comes right after the mix, with b1 ahead of b0. The shifts are 7 and 15 for
    // b1, then 5 and 13 for b0.
    shelfPair_1_b1 = 25,
    shelfPair_1_b1Low = 26,
    shelfPair_1_b0 = 27,
    shelfPair_1_b0Low = 28,
    shelfPair_1_a1 = 29,
    shelfPair_1_a1Low = 30,
    shelfPair_1_b12 = 31,
    shelfPair_1_b12Low = 32,
    shelfPair_1_b02 = 33,
    shelfPair_1_b02Low = 34,
    shelfPair_1_a12 = 35,
    shelfPair_1_a12Low = 36,
    // The second run begins here and equals the first plus 31: gain_1 at 6 becomes 37, iir1_1_b0
    // at 13 becomes 44, and the last shelf cell at 36 becomes 67. The shifts repeat too.
    gain_2_gain = 37,
    dcBlocker_2_gain = 38,
    dcBlocker_2_gain2 = 39,
    dcBlocker_2_gain2Low = 40,
    dcBlocker_2_unity = 41,
    dcBlocker_2_k = 42,
    dcBlocker_2_kLow = 43,
    iir1_3_b0 = 44,
    iir1_3_b1 = 45,
    iir1_3_a1 = 46,
    gainChain_2_gain = 47,
    gainChain_2_gain2 = 48,
    gainChain_2_gain3 = 49,
    gainChain_2_gain4 = 50,
    // This filter is numbered backwards like iir1_2, with a1 first and b0 last, so the step of 31
    // holds from iir1_2 but not from iir1_1 or iir1_3.
    iir1_4_a1 = 51,
    iir1_4_b1 = 52,
    iir1_4_b0 = 53,
    mix_2_gain = 54,
    mix_2_gain2 = 55,
    shelfPair_2_b1 = 56,
    shelfPair_2_b1Low = 57,
    shelfPair_2_b0 = 58,
    shelfPair_2_b0Low = 59,
    shelfPair_2_a1 = 60,
    shelfPair_2_a1Low = 61,
    shelfPair_2_b12 = 62,
    shelfPair_2_b12Low = 63,
    shelfPair_2_b02 = 64,
    shelfPair_2_b02Low = 65,
    shelfPair_2_a12 = 66,
    shelfPair_2_a12Low = 67,
    // Left wrapper cells are the right ones plus 68, and unlike in the delay layout all six have
    // shift 7.
    wrapper_levelLeft = 68,
    wrapper_inputFadeLeft = 69,
    wrapper_outputGainLeft = 70,
    wrapper_inputGainLeft = 71,
    wrapper_roundingOffsetLeft = 72,
    wrapper_outputFadeLeft = 73,
    kCoefficientCount = 74,
};
// Product shifts by coefficient number (0: the flag byte chooses 5 or 7).
inline constexpr uint8_t kShift[74] = {
    7, 7, 7, 7, 7, 7, 7, 5, 7, 15, 5, 7, 15, 7, 7, 7, 5, 5, 5, 7, 7, 7, 7, 5,
    7, 7, 15, 5, 13, 7, 15, 7, 15, 5, 13, 7, 15, 7, 5, 7, 15, 5, 7, 15, 7, 7, 7, 5,
    5, 5, 7, 7, 7, 7, 5, 7, 7, 15, 5, 13, 7, 15, 7, 15, 5, 13, 7, 15, 7, 7, 7, 7,
    7, 7,
};
// The blocks with an index struct, by name.
inline constexpr fx::DcIdx dcBlocker_1{.in = dcBlocker_1_gain2, .inLow = dcBlocker_1_gain2Low,
    .state = dcBlocker_1_gain, .k = dcBlocker_1_k, .kLow = dcBlocker_1_kLow, .unity = dcBlocker_1_unity};
inline constexpr fx::Iir1Idx iir1_1{.b0 = iir1_1_b0, .b1 = iir1_1_b1, .a1 = iir1_1_a1};
// Picks b0 = 22 and a1 = 20, against 13 and 15 in iir1_1, so filter code that goes by field name
// works for both numbering directions.
inline constexpr fx::Iir1Idx iir1_2{.b0 = iir1_2_b0, .b1 = iir1_2_b1, .a1 = iir1_2_a1};
inline constexpr fx::Mix2Idx mix_1{.gain = mix_1_gain, .gain2 = mix_1_gain2};
inline constexpr fx::ShelfPairIdx shelfPair_1{.b0 = shelfPair_1_b0, .b0Low = shelfPair_1_b0Low,
    .b1 = shelfPair_1_b1, .b1Low = shelfPair_1_b1Low, .a1 = shelfPair_1_a1, .a1Low = shelfPair_1_a1Low,
    .b02 = shelfPair_1_b02, .b02Low = shelfPair_1_b02Low, .b12 = shelfPair_1_b12,
    .b12Low = shelfPair_1_b12Low, .a12 = shelfPair_1_a12, .a12Low = shelfPair_1_a12Low};
// The first two fields come from cells 39 and 40, and .state from the lower number 38. The Low
// partners of .in and .k both have shift 15.
inline constexpr fx::DcIdx dcBlocker_2{.in = dcBlocker_2_gain2, .inLow = dcBlocker_2_gain2Low,
    .state = dcBlocker_2_gain, .k = dcBlocker_2_k, .kLow = dcBlocker_2_kLow, .unity = dcBlocker_2_unity};
inline constexpr fx::Iir1Idx iir1_3{.b0 = iir1_3_b0, .b1 = iir1_3_b1, .a1 = iir1_3_a1};
inline constexpr fx::Iir1Idx iir1_4{.b0 = iir1_4_b0, .b1 = iir1_4_b1, .a1 = iir1_4_a1};
inline constexpr fx::Mix2Idx mix_2{.gain = mix_2_gain, .gain2 = mix_2_gain2};
// The fields start with b0 at 58, although this pair's lowest number is b1 at 56. The twelve cells
// end at 67, just before the left wrapper cells.
inline constexpr fx::ShelfPairIdx shelfPair_2{.b0 = shelfPair_2_b0, .b0Low = shelfPair_2_b0Low,
    .b1 = shelfPair_2_b1, .b1Low = shelfPair_2_b1Low, .a1 = shelfPair_2_a1, .a1Low = shelfPair_2_a1Low,
    .b02 = shelfPair_2_b02, .b02Low = shelfPair_2_b02Low, .b12 = shelfPair_2_b12,
    .b12Low = shelfPair_2_b12Low, .a12 = shelfPair_2_a12, .a12Low = shelfPair_2_a12Low};
} // namespace type_0102_Enhancer

} // namespace gs88::insertion_types
