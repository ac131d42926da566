// Interrupt priority, vector selection, the acknowledge callback, the level-7 edge and
// re-entry while a level stays asserted.
#include "tests/cpu/cpu_fixture.h"

#include <ostream>
#include <string>

namespace cputest {
namespace {

constexpr uint32_t kStubs = 0x4000; // vector n: move.w #n,d7; bra.s *
constexpr int kNoVector = -1;
// Must differ from any vector number or M68K_INT_ACK value used as ack_result, since the test
// compares with it to decide whether to install a callback.
constexpr int kNoCallback = 1000;

// A stub is three words, 6 bytes, so a stride of 8 keeps them apart: vector 25 lies at 0x4000 +
// 200 = 0x40C8.
uint32_t stub(int vector) { return kStubs + 8 * vector; }

struct VectorCase {
    const char *name;
    uint16_t sr;
    int level;
    int ack_result; // kNoCallback: no acknowledge callback installed
    int vector;     // kNoVector: not taken
};
void PrintTo(const VectorCase &c, std::ostream *os) { *os << c.name; }

// An autovector is 24 + level, so level 6 expects 30; a plain number from the callback is the
// vector itself. Level 7 is the one row taken at its own mask.
const VectorCase kVectors[] = {
    {"AutovectorWithoutCallbackLevel1", 0x2000, 1, kNoCallback, 25},
    {"AutovectorWithoutCallbackLevel6", 0x2000, 6, kNoCallback, 30},
    {"AutovectorFromCallback", 0x2000, 5, M68K_INT_ACK_AUTOVECTOR, 29},
    {"Spurious", 0x2000, 3, M68K_INT_ACK_SPURIOUS, 24},
    {"Vectored", 0x2000, 2, 0x40, 0x40},
    {"VectoredHigh", 0x2100, 6, 200, 200},
    {"UserModeAutovector", 0x0000, 4, kNoCallback, 28},
    {"Level7UnderMask7", 0x2700, 7, M68K_INT_ACK_AUTOVECTOR, 31},
    {"LevelAtMaskHeldOff", 0x2300, 3, M68K_INT_ACK_AUTOVECTOR, kNoVector},
    {"LevelBelowMaskHeldOff", 0x2500, 4, 0x40, kNoVector},
};

class InterruptVector : public CpuTest, public ::testing::WithParamInterface<VectorCase> {};

TEST_P(InterruptVector, SelectsHandlerAndRaisesMask)
{
    const VectorCase &c = GetParam();
    // Every vector from the spurious one up gets its own stub, so a wrong choice shows as a wrong
    // number in d7.
    for (int vector = 24; vector < 256; vector++) {
        set_vector(vector, stub(vector));
        load(stub(vector), {kMoveWImmD7, static_cast<uint16_t>(vector), kSpin});
    }
    load(kCode, {kSpin});
    reset();
    // Has to follow the reset, which leaves supervisor mode and mask 7 and would overwrite the
    // case's SR.
    m68k_set_reg(M68K_REG_SR, c.sr);
    m68k_set_reg(M68K_REG_USP, kUsp);
    if (c.ack_result != kNoCallback) {
        ack().result = c.ack_result;
        m68k_set_int_ack_callback(ack_callback);
    }
    m68k_set_irq(c.level);
    m68k_execute(300);

    // A held-off level leaves no trace: no stub wrote d7, the PC still spins at the start, and the
    // callback was not even asked.
    if (c.vector == kNoVector) {
        EXPECT_EQ(reg(M68K_REG_D7), 0u);
        EXPECT_EQ(pc(), kCode);
        EXPECT_TRUE(ack().levels.empty());
        return;
    }
    EXPECT_EQ(reg(M68K_REG_D7), static_cast<unsigned>(c.vector));
    // The move takes 4 bytes, so the PC rests on the stub's spin: 0x40CC for vector 25.
    EXPECT_EQ(pc(), stub(c.vector) + 4);
    if (c.ack_result != kNoCallback) {
        EXPECT_EQ(ack().levels, std::vector<int>{c.level});
    }
    // 0xA700 picks the trace, supervisor and mask bits. The shift binds before the OR, so level 6
    // gives 0x2000 | 0x600 = 0x2600.
    EXPECT_EQ(reg(M68K_REG_SR) & 0xA700, 0x2000u | c.level << 8);
    // The frame is 6 bytes, the SR word below the PC long, and goes on the supervisor stack even
    // when the case starts in user mode.
    EXPECT_EQ(reg(M68K_REG_SSP), kSsp - 6);
    EXPECT_EQ(peek16(kSsp - 6), c.sr);
    EXPECT_EQ(peek32(kSsp - 4), kCode);
    EXPECT_EQ(reg(M68K_REG_USP), kUsp);
}

INSTANTIATE_TEST_SUITE_P(Cpu, InterruptVector, ::testing::ValuesIn(kVectors),
                         [](const auto &info) { return std::string(info.param.name); });

// Handler of the autovector of `level`: counts its entries in d7 and returns.
void load_counting_handler(int level)
{
    poke32(4 * (24 + level), kHandler);
    load(kHandler, {kAddqWD7, kRte});
}

TEST_F(CpuTest, Level7IsTakenOnEachRiseOnly)
{
    load_counting_handler(7);
    load(kCode, {kSpin});
    reset(); // mask 7

    m68k_set_irq(7);
    m68k_execute(500);
    EXPECT_EQ(reg(M68K_REG_D7), 1u);
    m68k_execute(500); // held at 7: not taken again
    EXPECT_EQ(reg(M68K_REG_D7), 1u);

    // The level has to fall before 7 can count as a new rise.
    m68k_set_irq(0);
    m68k_execute(100);
    m68k_set_irq(7);
    m68k_execute(500);
    EXPECT_EQ(reg(M68K_REG_D7), 2u);

    m68k_set_irq(6); // under the mask: not taken, but a rise to 7 follows
    m68k_execute(100);
    EXPECT_EQ(reg(M68K_REG_D7), 2u);
    m68k_set_irq(7);
    m68k_execute(500);
    EXPECT_EQ(reg(M68K_REG_D7), 3u);
    EXPECT_EQ(pc(), kCode);
}

struct ReentryCase {
    const char *name;
    bool lower_in_ack;
};
void PrintTo(const ReentryCase &c, std::ostream *os) { *os << c.name; }

const ReentryCase kReentry[] = {
    {"LevelHeld", false},
    {"LevelLoweredInAcknowledge", true},
};

class Reentry : public CpuTest, public ::testing::WithParamInterface<ReentryCase> {};

TEST_P(Reentry, AfterRteTheInterruptIsTakenAgainWhileAsserted)
{
    load_counting_handler(2);
    load(kCode, {kSpin});
    reset();
    m68k_set_reg(M68K_REG_SR, 0x2000);
    ack().lower_level = GetParam().lower_in_ack;
    m68k_set_int_ack_callback(ack_callback);
    m68k_set_irq(2);
    m68k_execute(600); // an entry with its handler is 44 + 4 + 20 cycles

    unsigned entries = reg(M68K_REG_D7);
    if (GetParam().lower_in_ack)
        EXPECT_EQ(entries, 1u);
    else
        EXPECT_GE(entries, 3u);
    // Parentheses build `entries` copies of 2: one acknowledge of level 2 for each counted entry.
    EXPECT_EQ(ack().levels, std::vector<int>(entries, 2));
    // With the level held the slice may end inside the handler, so PC and stack are fixed only in
    // the lowered case.
    if (GetParam().lower_in_ack) {
        EXPECT_EQ(pc(), kCode);
        EXPECT_EQ(reg(M68K_REG_SSP), kSsp);
    }
}

INSTANTIATE_TEST_SUITE_P(Cpu, Reentry, ::testing::ValuesIn(kReentry),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace cputest
