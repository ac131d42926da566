/*
 * Checks the built-in table of insertion types for consistency, without running a host. One test
 * walks the table for totals and unique type numbers, another checks that the switch data,
 * parameters and programs of each type refer to valid entries, and the last looks up coefficients
 * and delay positions by name in one known type. The expected totals and indices are literals, so
 * a change to a type's tables can require a change here.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "modules/sc88pro/insertion/framework/insertion_descriptor.h"

namespace {

TEST(InsertionDescriptors, TableHoldsTheSixtyFiveTypes) {
    const gs88::InsertionTypeTable table = gs88::insertionTypeTable();
    // A wrong count ends the test here, before entry 0 is read.
    ASSERT_EQ(table.count, 65u);
    EXPECT_STREQ(table.entries[0]->name, "Thru");
    size_t coefficients = 0;
    size_t delays = 0;
    std::set<int> numbers;
    for (size_t i = 0; i < table.count; ++i) {
        const gs88::InsertionTypeDescriptor &t = *table.entries[i];
        coefficients += t.coefficientCount;
        delays += t.delayPositionCount;
        // Both bytes form one key, 0x01 and 0x55 giving 0x0155; insert reports false when an
        // earlier type already has it.
        EXPECT_TRUE(numbers.insert(t.msb << 8 | t.lsb).second) << t.name;
        EXPECT_LE(t.coefficientCount, 256u);
        EXPECT_LE(t.delayPositionCount, 64u);
        EXPECT_NE(t.create, nullptr) << t.name; // every type has its program
    }
    EXPECT_EQ(coefficients, 8065u);
    EXPECT_EQ(delays, 370u);
    EXPECT_EQ(gs88::kInsertionCoefficientTotal, 8065u);
    EXPECT_EQ(gs88::kInsertionDelayPositionTotal, 370u);
}

// The switch data names the wrapper's fades and gains, which open and close every table.
TEST(InsertionDescriptors, SwitchDataNamesTheWrapper) {
    const gs88::InsertionTypeTable table = gs88::insertionTypeTable();
    for (size_t i = 0; i < table.count; ++i) {
        const gs88::InsertionTypeDescriptor &t = *table.entries[i];
        // The std::string makes EXPECT_EQ compare the text rather than two char pointers.
        auto name = [&](int index) { return std::string(t.coefficients[index].name); };
        EXPECT_EQ(name(t.inputFade[0]), "wrapper.inputFadeRight") << t.name;
        EXPECT_EQ(name(t.inputFade[1]), "wrapper.inputFadeLeft") << t.name;
        EXPECT_EQ(name(t.outputFade[0]), "wrapper.outputFadeRight") << t.name;
        EXPECT_EQ(name(t.outputFade[1]), "wrapper.outputFadeLeft") << t.name;
        EXPECT_EQ(name(t.gains[0]), "wrapper.inputGainRight") << t.name;
        EXPECT_EQ(name(t.gains[3]), "wrapper.outputGainLeft") << t.name;
        // Exactly four coefficients follow the left input fade.
        EXPECT_EQ(t.inputFade[1], t.coefficientCount - 5) << t.name;
        // These two types swap the usual gains, with 127 at the input and 32 at the output.
        const bool reversed = (t.msb == 0x01 && (t.lsb == 0x55 || t.lsb == 0x73));
        EXPECT_EQ(t.gainValues[0], reversed ? 127 : 32) << t.name;
        EXPECT_EQ(t.gainValues[2], reversed ? 32 : 127) << t.name;
        EXPECT_EQ((t.flags & gs88::InsertionTypeDescriptor::kLocked) != 0, i == 0) << t.name;
        for (const gs88::ParameterDef &p : t.parameters) {
            EXPECT_LE(p.minimum, p.defaultValue) << t.name;
            EXPECT_LE(p.defaultValue, p.maximum) << t.name;
            // The marker for no program is not an index and must stay out of the range check.
            if (p.program != gs88::ParameterDef::kNoProgram) {
                EXPECT_LT(p.program, t.programCount) << t.name;
            }
        }
        // A negative value means no start program. The sign is tested before the cast, since -1 as
        // size_t would be a huge number.
        if (t.startProgram >= 0) {
            EXPECT_LT(size_t(t.startProgram), t.programCount) << t.name;
        }
    }
}

TEST(InsertionDescriptors, LookupByName) {
    // The position in the table is fixed here; the name check stops the test if the types are
    // reordered.
    const gs88::InsertionTypeDescriptor &rotary = *gs88::insertionTypeTable().entries[9];
    ASSERT_STREQ(rotary.name, "Rotary");
    EXPECT_EQ(gs88::findCoefficient(rotary, "delayWrite_1.gain"), 26);
    EXPECT_EQ(gs88::findDelayPosition(rotary, "delayTap_2.tapPosition"), 7);
    EXPECT_EQ(rotary.delayPositions[7].position, 901);
    // An unknown name yields -1, which can't be mistaken for an index.
    EXPECT_EQ(gs88::findCoefficient(rotary, "nothing.here"), -1);
    // Deferred parameters 3 and 7.
    EXPECT_EQ(rotary.parameters[2].deferred, 1);
    EXPECT_EQ(rotary.parameters[6].deferred, 1);
    EXPECT_EQ(rotary.parameters[0].deferred, 0);
}

} // namespace
