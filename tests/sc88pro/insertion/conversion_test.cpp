/*
 * Runs small hand-made conversion programs on an insertion host and checks the coefficient bytes,
 * flags, delay positions and registers they leave behind. A test builds instructions with op(),
 * packs them into a Type, installs its descriptor with useType, pushes a program and then calls
 * runStep. In direct mode one runStep finishes the whole program, nested ones included; otherwise
 * writes go through a queue that runStep works off bit by bit. Tests that need table data hand the
 * host a zeroed ROM image with single elements filled in. The last test drives a complete host
 * through a type switch instead.
 */
#include <gtest/gtest.h>

#include <vector>

#include "modules/sc88pro/insertion/conversion/conversion_tables.h"
#include "tests/sc88pro/insertion/host_harness.h"

using gs88::ConversionInstruction;
using gs88::ConversionProgramEntry;
using gs88::InsertionHost;
using gs88::InsertionHostProbe;

namespace {

// A control ROM image with chosen elements of the conversion tables.
struct Rom {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(1 << 20, 0);
    // Stores a two-byte element high byte first, so 0x1234 becomes 0x12, 0x34; a one-byte element
    // keeps only the low eight bits. The index is not checked against the table's size, so the
    // caller must stay inside the image.
    void set(int table, int index, uint32_t value) {
        const gs88::ConversionTableDef &t = gs88::conversionTableDef(table);
        const size_t at = t.address + size_t(index) * t.width;
        if (t.width == 1) {
            bytes[at] = uint8_t(value);
        } else {
            bytes[at] = uint8_t(value >> 8);
            bytes[at + 1] = uint8_t(value);
        }
    }
};

// A hand-made type: instructions and programs over a few coefficients.
struct Type {
    // The descriptor d holds raw pointers into these vectors. Elements may be changed in place,
    // but growing a vector or letting the Type die while a host uses d leaves the pointers
    // dangling.
    std::vector<ConversionInstruction> instructions;
    std::vector<ConversionProgramEntry> programs;
    std::vector<int32_t> values;
    std::vector<gs88::CoefficientDef> coefficients;
    gs88::InsertionTypeDescriptor d{};

    explicit Type(std::vector<std::vector<ConversionInstruction>> list, std::vector<int32_t> v = {})
        : values(std::move(v)) {
        for (auto &program : list) {
            // The entry is added before the instructions, so the current size is the program's
            // start. Two programs of two instructions give {0, 2} and {2, 2}; an empty program
            // gets length 0.
            programs.push_back({uint32_t(instructions.size()), uint32_t(program.size())});
            instructions.insert(instructions.end(), program.begin(), program.end());
        }
        for (int i = 0; i < 8; ++i)
            coefficients.push_back({"c", 0, 0});
        d.name = "test";
        // The pointers may be taken only now that the vectors have their final size, as an earlier
        // push_back could have moved the storage.
        d.coefficients = coefficients.data();
        d.coefficientCount = coefficients.size();
        d.instructions = instructions.data();
        d.instructionCount = instructions.size();
        d.programs = programs.data();
        d.programCount = programs.size();
        d.values = values.data();
        d.valueCount = values.size();
        d.startProgram = -1;
    }
};

ConversionInstruction op(int kind) {
    ConversionInstruction in;
    in.kind = uint8_t(kind);
    return in;
}

// Runs program 0 of 'type' to its end in direct mode.
void runDirect(InsertionHostProbe &probe, const Type &type, int program = 0) {
    // Registers set before this call must survive useType: callers load their inputs first and
    // then run.
    probe.useType(type.d);
    probe.setDirectMode(true);
    probe.pushProgram(program);
    probe.runStep();
}

// Register 20 is the element index. Table 0 has indices 0 to 4, so 5 is the first one outside;
// indices outside the table, negative ones included, yield 0.
TEST(Conversion, ValueReadsTablesInsideTheirCountOnly) {
    Rom rom;
    rom.set(0, 2, 0x1234); // table 0: five words
    InsertionHost host(rom.bytes.data(), rom.bytes.size());
    InsertionHostProbe probe(host);
    ConversionInstruction in = op(3);
    in.h = 1;
    in.l = 2;
    in.source = 1;
    in.t = 0;
    Type type({{in}});
    probe.useType(type.d);
    const struct {
        int32_t r20;
        int32_t value;
    } cases[] = {{2, 0x1234}, {5, 0}, {-1, 0}, {100000, 0}};
    for (const auto &c : cases) {
        probe.reg(20) = c.r20;
        EXPECT_EQ(gs88::conversionValue(host, type.instructions[0]), c.value) << c.r20;
    }
    // A constant with addend, subtrahend, the 16-bit cut, the shifts and a scaled register.
    in.source = 0;
    // 0x11234 + 0x10 - 0x4 = 0x11240, cut to 0x1240; right by 4 is 0x124, left by 1 is 0x248.
    // Register 25 then adds 2 x 3 = 6.
    in.k = 0x11234;
    in.addend = 0x10;
    in.subtrahend = 0x4;
    in.rightShift = 4;
    in.leftShift = 1;
    in.q = 25;
    in.m = 3;
    probe.reg(25) = 2;
    EXPECT_EQ(gs88::conversionValue(host, in), 0x248 + 6);
    // The shifted part must become 0, leaving the register's 6. C++ leaves a shift by 40 of a
    // 32-bit value undefined, so such a count needs its own handling.
    in.rightShift = 40; // past the width
    EXPECT_EQ(gs88::conversionValue(host, in), 6);
}

TEST(Conversion, DirectWritesLandAtOnce) {
    Rom rom;
    rom.set(0, 1, 0xABCD);
    InsertionHost host(rom.bytes.data(), rom.bytes.size());
    InsertionHostProbe probe(host);
    ConversionInstruction hl = op(3);
    hl.h = 1;
    hl.l = 2;
    hl.source = 1;
    ConversionInstruction ramp = op(0);
    ramp.c = 3;
    // This is 0xFFFB, whose low byte 0xFB is -5 as a signed coefficient.
    ramp.k = -5 & 0xFFFF;
    ConversionInstruction delay = op(7);
    delay.p = 4;
    delay.k = 16384;
    Type type({{hl, ramp, delay}});
    probe.reg(20) = 1;
    runDirect(probe, type);
    // Coefficients are signed, so 0xAB would compare as -85 without the cast.
    EXPECT_EQ(uint8_t(probe.area().coef[1]), 0xAB);
    EXPECT_EQ(uint8_t(probe.area().coef[2]), 0xCD);
    EXPECT_EQ(probe.area().coef[3], -5);
    EXPECT_EQ(probe.area().delayPosition[4], 16384);
    EXPECT_EQ(probe.queuedCommands(), 0u);
}

// Queued ramps move one unit per step; the signed ramp goes through zero, the wrapping one
// the short way round.
TEST(Conversion, QueuedRampsTakeOneStepPerUnit) {
    InsertionHost host;
    InsertionHostProbe probe(host);
    struct Case {
        int kind;
        int8_t from;
        int8_t to;
        // Only the first values of the ramp are listed; the loop after the checks runs the
        // remainder. From 126 to -127 the signed ramp takes 253 steps, the wrapping one 3.
        std::vector<int8_t> path;
    };
    const Case cases[] = {
        {0, 3, -2, {2, 1, 0, -1, -2}},
        {0, -3, 2, {-2, -1, 0, 1, 2}},
        {0, 126, -127, {125, 124}}, // only the start of the long way
        {2, 126, -127, {127, -128, -127}},
    };
    for (const Case &c : cases) {
        ConversionInstruction in = op(c.kind);
        in.c = 0;
        in.h = 0;
        in.l = 5;
        // Kind 0 takes its target from the low byte, kind 2 from the high byte: -2 becomes 0xFE,
        // and -127 becomes 0x8100. Both c and h name coefficient 0, so one check serves both
        // kinds.
        in.k = c.kind == 0 ? (c.to & 0xFF) : ((c.to & 0xFF) << 8);
        Type type({{in}});
        // The start value has to be in place before useType, which loads it into the coefficient
        // area.
        type.coefficients[0].coef = c.from;
        probe.useType(type.d);
        probe.pushProgram(0);
        for (size_t i = 0; i < c.path.size(); ++i) {
            ASSERT_TRUE(probe.runStep());
            EXPECT_EQ(probe.area().coef[0], c.path[i]) << "kind " << c.kind << " step " << i;
        }
        // Finish the ramp and drain the rest.
        while (probe.runStep()) {
        }
        EXPECT_EQ(probe.area().coef[0], c.to);
    }
}

TEST(Conversion, QueuedDelayPositionWaitsFiveSteps) {
    InsertionHost host;
    InsertionHostProbe probe(host);
    ConversionInstruction delay = op(7);
    delay.p = 2;
    delay.k = 1234;
    Type type({{delay}});
    probe.useType(type.d);
    probe.pushProgram(0);
    // Steps one to five still leave the old position 0; the sixth writes 1234.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(probe.runStep());
        EXPECT_EQ(probe.area().delayPosition[2], 0);
    }
    ASSERT_TRUE(probe.runStep());
    EXPECT_EQ(probe.area().delayPosition[2], 1234);
}

TEST(Conversion, StepTableReadStopsAtItsLastElement) {
    Rom rom;
    rom.set(224, 10677, 0x55);
    InsertionHost host(rom.bytes.data(), rom.bytes.size());
    InsertionHostProbe probe(host);
    ConversionInstruction in = op(5);
    in.c = 0;
    in.r5 = 21;
    in.r6 = 22;
    in.o1 = 10000;
    in.o2 = 10000;
    in.bitNumber = 2;
    Type type({{in}});
    probe.reg(21) = 600;
    probe.reg(22) = 77; // u + o1 = 10,677
    runDirect(probe, type);
    EXPECT_EQ(probe.area().coef[0], 0x55);
    EXPECT_EQ(probe.area().flag[0], 1); // bit 2 of 0x55
    probe.reg(22) = 78; // 10,678: outside
    runDirect(probe, type);
    EXPECT_EQ(probe.area().coef[0], 0);
    EXPECT_EQ(probe.area().flag[0], 0);
}

// The step in register 21 is sign and magnitude: bit 7 is the sign, the low seven bits the amount.
// 0x85 is therefore -5 (50 to 45), and 0xFF is -127, which takes 10 down to the floor of 0.
// Results are held within 0 to 127, even when the start value is 200.
TEST(Conversion, StepCounterStaysInsideItsRange) {
    InsertionHost host;
    InsertionHostProbe probe(host);
    ConversionInstruction in = op(4);
    in.h = 0;
    in.l = 1;
    in.r1 = 21;
    in.m2 = 1;
    in.t2 = 2;
    Type type({{in}});
    const struct {
        int32_t start;
        int32_t d;
        int32_t end;
    } cases[] = {{100, 0x7F, 127}, {10, 0xFF, 0}, {50, 0x85, 45}, {50, 0x05, 55}, {200, 0x01, 127}};
    for (const auto &c : cases) {
        probe.reg(20) = c.start;
        probe.reg(21) = c.d;
        runDirect(probe, type);
        EXPECT_EQ(probe.reg(20), c.end) << c.start << " " << c.d;
    }
}

// Program 0 calls program 1, whose first instruction compares register 21 with register 20. Equal
// values end only the callee; with 8 against 7 it goes on to its write.
TEST(Conversion, MatchingRegisterEndsTheProgramAtOnce) {
    InsertionHost host;
    InsertionHostProbe probe(host);
    ConversionInstruction call = op(10);
    call.p0 = 1;
    ConversionInstruction mark0 = op(1);
    mark0.c = 0;
    mark0.k = 1;
    ConversionInstruction end = op(16);
    end.r1 = 21;
    ConversionInstruction mark1 = op(1);
    mark1.c = 1;
    mark1.k = 1;
    Type type({{call, mark0}, {end, mark1}});
    probe.reg(20) = 7;
    probe.reg(21) = 7;
    runDirect(probe, type);
    EXPECT_EQ(probe.area().coef[0], 1); // the caller continued
    EXPECT_EQ(probe.area().coef[1], 0); // the callee ended before its write
    probe.reg(21) = 8;
    runDirect(probe, type);
    EXPECT_EQ(probe.area().coef[1], 1);
}

// Program 0 pushes itself before it counts. The first push and seven nested ones fill eight
// levels; the ninth is dropped, so the innermost level goes on to its count. Each level counts
// once as the stack unwinds, which gives 8.
TEST(Conversion, NinthNestedPushIsIgnored) {
    InsertionHost host;
    InsertionHostProbe probe(host);
    ConversionInstruction self = op(10);
    self.p0 = 0;
    ConversionInstruction count = op(17); // counts in r23, then ends its program
    count.r7 = 23;
    count.p5 = 1;
    count.p6 = 1;
    Type type({{self, count}, {}});
    probe.reg(23) = 0;
    runDirect(probe, type);
    EXPECT_EQ(probe.reg(23), 8);
    EXPECT_EQ(probe.stackDepth(), 0);
}

TEST(Conversion, BranchesAndRegisterKinds) {
    InsertionHost host;
    InsertionHostProbe probe(host);
    auto reg = [](int kind, int rd, int r2) {
        ConversionInstruction in = op(kind);
        in.rd = int16_t(rd);
        in.r2 = int16_t(r2);
        return in;
    };
    ConversionInstruction k21 = op(21);
    k21.rd = 24;
    k21.k2 = 99;
    ConversionInstruction k25 = op(25);
    k25.rd = 25;
    k25.r11 = 0;
    k25.r12 = 1;
    ConversionInstruction k26 = op(26);
    k26.rd = 26;
    k26.r2 = 2;
    k26.valueBase = 1;
    k26.valueBound = 2;
    // Inputs sit in registers 0 to 5 and results in 21 to 30, so no instruction reads another's
    // result and a failure points to a single kind.
    Type type({{reg(20, 21, 0), reg(22, 22, 0), reg(23, 23, 0), k21, reg(24, 27, 2), k25, k26,
                reg(27, 28, 3), reg(28, 29, 4), reg(28, 30, 5)}},
              {0, -7, 42});
    probe.useType(type.d);
    probe.setDirectMode(true);
    probe.reg(0) = 200;
    probe.reg(1) = 3;
    probe.reg(2) = 1;   // value-list index 1 + 1
    probe.reg(3) = 15;
    // 50 and 70 are chosen to take different branches of kind 28.
    probe.reg(4) = 50;
    probe.reg(5) = 70;
    probe.pushProgram(0);
    probe.runStep();
    EXPECT_EQ(probe.reg(21), 200);
    EXPECT_EQ(probe.reg(22), 25);
    EXPECT_EQ(probe.reg(23), (200 & 0x7F) * 2);
    EXPECT_EQ(probe.reg(24), 99);
    EXPECT_EQ(probe.reg(27), 0);  // 1 < 52
    EXPECT_EQ(probe.reg(25), 200 * 25 + 3 * 5);
    EXPECT_EQ(probe.reg(26), 42);
    EXPECT_EQ(probe.reg(28), 15);
    EXPECT_EQ(probe.reg(29), 142); // 192 - 50
    EXPECT_EQ(probe.reg(30), 6);   // 70 - 64
}

TEST(Conversion, PitchWord) {
    Rom rom;
    // These are d, e and the scale factor of the calculation below, in that order.
    rom.set(225, 0, 0x4000);
    rom.set(227, 2, 0x8000);
    rom.set(226, 1, 4);
    InsertionHost host(rom.bytes.data(), rom.bytes.size());
    InsertionHostProbe probe(host);
    ConversionInstruction in = op(8);
    in.r8 = 21;
    in.r9 = 22;
    in.r10 = 23;
    // a' = 50: b = 200 cents, octave 2, d = 0x4000, e = 0x8000: ~(32768 - 16385) = 0xC000;
    // 4 x 0xC000 >> 3 = 0x6000.
    probe.reg(21) = 64;
    probe.reg(22) = 2;
    probe.reg(23) = 1;
    EXPECT_EQ(gs88::pitchWord(host, in), 0x6000);
    probe.reg(23) = 6; // beyond the scale table: only the top bit
    EXPECT_EQ(gs88::pitchWord(host, in), 0);
    // Register 23 is still 6, so the scaled part stays 0 and the top bit stands alone: clear at
    // 200 cents, set at 3,000.
    probe.reg(22) = 30; // 3,000 cents: above 2,400
    EXPECT_EQ(gs88::pitchWord(host, in), 0x8000);
    probe.reg(21) = 20; // a' = 6 < 50: negative sums floor at 0
    probe.reg(22) = 0;
    probe.reg(23) = 1;
    // The floored sum selects element 0, so e must be there to repeat the first result; with e at
    // 0 the word would be 0x2000. The host has to see this change to the image after its
    // construction.
    rom.set(227, 0, 0x8000);
    EXPECT_EQ(gs88::pitchWord(host, in), 0x6000);
}

// A type change while the host converts queued parameters drops the rest and switches next.
TEST(Conversion, TypeChangeDuringQueuedConversionsDropsThem) {
    insertion_test::Harness h;
    h.select(0x00, 0x00);
    ConversionInstruction ramp = op(0);
    // Going from 0 to 100 takes a hundred unit steps, enough to keep the queue well filled after
    // two samples.
    ramp.c = 0;
    ramp.k = 100;
    Type type({{ramp}});
    type.d.parameters[0] = {0, 127, 0, 0, 0};
    h.probe.useType(type.d);
    // Parameter numbers start at 1, so this changes parameters[0], whose program 0 is the ramp.
    ASSERT_TRUE(h.host.setParameter(1, 5));
    h.host.beginSwitch();
    h.sample();
    h.sample();
    ASSERT_EQ(h.probe.switchState(), 14);
    ASSERT_GT(h.probe.queuedCommands(), 50u);
    // The queue must be empty as soon as this call returns, before another sample runs. The
    // dropped ramp leaves its coefficient short of 100, and the new type stays pending until the
    // next beginSwitch.
    h.host.selectType(0x00, 0x00);
    EXPECT_EQ(h.probe.queuedCommands(), 0u);
    h.sample();
    EXPECT_FALSE(h.host.isSwitching());
    EXPECT_LT(h.probe.area().coef[0], 100);
    EXPECT_TRUE(h.host.hasPendingChanges());
    h.host.beginSwitch();
    EXPECT_EQ(h.probe.switchState(), 1);
}

} // namespace
