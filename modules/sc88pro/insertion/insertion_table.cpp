/*
 * Supplies the table of insertion types, which holds the single entry Thru, and finds a
 * coefficient or delay position in a descriptor by name. The lookups return positions in the
 * descriptor's own arrays, the same numbering by which kThru refers to its coefficients.
 */
#include <cstring>

#include "modules/sc88pro/insertion/insertion_descriptor.h"
#include "modules/sc88pro/insertion/types/programs.h"

namespace gs88 {

namespace {

// The order matters, because kThru points in here by index: 1 and 9 are the input fades, 5 and 13
// the output fades, right before left. Inserting or moving an entry shifts them, and the count of
// 14 there is written by hand.
constexpr CoefficientDef kThruCoefficients[] = {
    {"wrapper.levelRight", 127, 0},  {"wrapper.inputFadeRight", 0, 0},
    {"wrapper.outputGainRight", -128, 0}, {"wrapper.inputGainRight", 16, 0},
    {"wrapper.roundingOffsetRight", 32, 0}, {"wrapper.outputFadeRight", 0, 0},
    {"gain_1.gain", 32, 0},          {"gain_2.gain", 32, 0},
    {"wrapper.levelLeft", 127, 0},   {"wrapper.inputFadeLeft", 0, 0},
    {"wrapper.outputGainLeft", -128, 0}, {"wrapper.inputGainLeft", 16, 0},
    {"wrapper.roundingOffsetLeft", 32, 0}, {"wrapper.outputFadeLeft", 0, 0},
};
constexpr ConversionProgramEntry kThruPrograms[] = {{0, 0}};

constexpr InsertionTypeDescriptor kThru = {
    0x00, 0x00, "Thru", kThruCoefficients, 14, nullptr, 0,
    {{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {0, 127, 127, 0, 0}},
    nullptr, 0, kThruPrograms, 1, nullptr, 0,
    -1, InsertionTypeDescriptor::kLocked,
    {1, 9}, {5, 13}, {3, 11, 2, 10}, {127, 127}, {127, 127}, {32, 32, 127, 127},
    &insertion_types::type_0000_Thru::create,
};

constexpr const InsertionTypeDescriptor *kTable[] = {&kThru};

} // namespace

InsertionTypeTable insertionTypeTable() { return {kTable, sizeof kTable / sizeof kTable[0]}; }

// Linear search by exact name; the first match wins and -1 means none. The name must not be null,
// since strcmp reads it.
int findCoefficient(const InsertionTypeDescriptor &type, const char *name) {
    for (size_t i = 0; i < type.coefficientCount; ++i)
        if (std::strcmp(type.coefficients[i].name, name) == 0)
            return int(i);
    return -1;
}

int findDelayPosition(const InsertionTypeDescriptor &type, const char *name) {
    for (size_t i = 0; i < type.delayPositionCount; ++i)
        if (std::strcmp(type.delayPositions[i].name, name) == 0)
            return int(i);
    return -1;
}

} // namespace gs88
