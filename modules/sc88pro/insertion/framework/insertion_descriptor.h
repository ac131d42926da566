// The insertion types' constant descriptions: coefficient layouts with their defaults,
// delay positions, parameters, conversion programs and the data the host's switch uses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "modules/sc88pro/insertion/framework/insertion_program.h"

namespace gs88 {

struct CoefficientDef {
    const char *name; // "block_N.field"
    int8_t coef;
    uint8_t flag;
};

struct DelayPositionDef {
    const char *name;
    uint16_t position;
};

struct ParameterDef {
    uint8_t minimum = 0;
    uint8_t maximum = 0;
    uint8_t defaultValue = 0;
    uint16_t program = kNoProgram; // conversion program index
    uint8_t deferred = 0;          // converted after the program runs, not while loading

    static constexpr uint16_t kNoProgram = 0xFFFF;
};

// One conversion instruction; fields an instruction kind does not use are -1 for indices
// and 0 otherwise.
struct ConversionInstruction {
    uint8_t kind = 0;
    int16_t c = -1, h = -1, l = -1, p = -1;
    uint8_t source = 0; // 1: look the value register up in table t; 0: constant k
    int32_t k = 0;
    uint16_t t = 0;
    uint32_t addend = 0, subtrahend = 0;
    uint8_t rightShift = 0, leftShift = 0;
    int16_t q = -1;
    int32_t m = 0;
    uint16_t t2 = 0;
    int16_t r1 = -1, r2 = -1, rd = -1, r3 = -1, r4 = -1, r5 = -1, r6 = -1, r7 = -1, r8 = -1,
            r9 = -1, r10 = -1, r11 = -1, r12 = -1;
    uint32_t stepWait = 0;
    int32_t m2 = 0;
    uint32_t k2 = 0;
    uint32_t o1 = 0, o2 = 0;
    uint32_t bitNumber = 0;
    int32_t bias = 0;
    int16_t p0 = -1, p1 = -1, p2 = -1, p3 = -1, p4 = -1, p5 = -1, p6 = -1;
    int16_t valueBase = 0, valueBound = 0;
};

// A program of the table: a run of the instruction list. A program with no instructions
// is one whose instructions are not known; running it changes nothing.
struct ConversionProgramEntry {
    uint32_t first;
    uint32_t count;
};

struct InsertionTypeDescriptor {
    uint8_t msb;
    uint8_t lsb;
    const char *name;
    const CoefficientDef *coefficients;
    size_t coefficientCount;
    const DelayPositionDef *delayPositions;
    size_t delayPositionCount;
    ParameterDef parameters[20];
    const ConversionInstruction *instructions;
    size_t instructionCount;
    const ConversionProgramEntry *programs;
    size_t programCount;
    const int32_t *values;
    size_t valueCount;
    int16_t startProgram; // -1: none
    uint8_t flags;        // bit 0: parameters locked
    uint16_t inputFade[2];  // right, left
    uint16_t outputFade[2]; // right, left
    uint16_t gains[4];      // input right, input left, output right, output left
    uint8_t inputFadeTargets[2];
    uint8_t outputFadeTargets[2];
    uint8_t gainValues[4];
    InsertionProgramCreate create;

    static constexpr uint8_t kLocked = 1;
};

struct InsertionTypeTable {
    const InsertionTypeDescriptor *const *entries;
    size_t count;
};

// The 65 types in their fixed order; entry 0 is 00/00 "Thru".
InsertionTypeTable insertionTypeTable();
// Coefficients and delay positions over all types, as the tables were written.
extern const size_t kInsertionCoefficientTotal;
extern const size_t kInsertionDelayPositionTotal;

// Index of a coefficient or delay position by its name; -1 when absent.
int findCoefficient(const InsertionTypeDescriptor &type, const char *name);
int findDelayPosition(const InsertionTypeDescriptor &type, const char *name);

} // namespace gs88
