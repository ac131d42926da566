// Budget handling of m68k_execute: overshoot, end of timeslice, stolen cycles and the cycle
// counters seen from inside a memory access.
#include "tests/cpu/cpu_fixture.h"

#include <ostream>
#include <string>

namespace cputest {
namespace {

void fill_nops(uint32_t from, int count)
{
    for (int i = 0; i < count; i++)
        poke16(from + 2 * i, kNop);
}

struct OvershootCase {
    const char *name;
    std::vector<uint16_t> code;
    int budget;
    int cycles;
    uint32_t pc_advance;
};
void PrintTo(const OvershootCase &c, std::ostream *os) { *os << c.name; }

// move.l (abs).l,(abs).l: 36 cycles, 10 bytes
#define MOVE_L_ABS 0x23F9, 0x0000, 0x2000, 0x0000, 0x2004

const OvershootCase kOvershoot[] = {
    {"Budget1RunsOneShortInstruction", {kMoveqD0 | 1, kMoveqD0 | 2}, 1, 4, 2},
    {"Budget1RunsOneLongInstruction", {MOVE_L_ABS, kMoveqD0 | 2}, 1, 36, 10},
    {"BudgetEndingOnBoundary", {kMoveqD0 | 1, kMoveqD0 | 2, kMoveqD0 | 3}, 8, 8, 4},
    {"LastInstructionRunsWhole", {kMoveqD0 | 1, MOVE_L_ABS, kMoveqD0 | 3}, 5, 40, 12},
};

class Overshoot : public CpuTest, public ::testing::WithParamInterface<OvershootCase> {};

TEST_P(Overshoot, RunsWholeInstructionsPastTheBudget)
{
    const OvershootCase &c = GetParam();
    for (size_t i = 0; i < c.code.size(); i++)
        poke16(kCode + 2 * i, c.code[i]);
    poke32(kData, 0xCAFEF00D);
    reset();

    EXPECT_EQ(m68k_execute(c.budget), c.cycles);
    EXPECT_EQ(pc(), kCode + c.pc_advance);
}

INSTANTIATE_TEST_SUITE_P(Cpu, Overshoot, ::testing::ValuesIn(kOvershoot),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(CpuTest, EndTimesliceInsideAccessStopsAfterThatInstruction)
{
    load(kCode, {kNop, kNop, kMoveWD0AbsW, kData});
    fill_nops(kCode + 8, 100);
    bus().on_write = [](uint32_t address) {
        if (address == kData)
            m68k_end_timeslice();
    };
    reset();

    EXPECT_EQ(m68k_execute(1000), 4 + 4 + 12);
    EXPECT_EQ(pc(), kCode + 8);
    // The next slice runs its whole budget.
    EXPECT_EQ(m68k_execute(8), 8);
    EXPECT_EQ(pc(), kCode + 12);
}

TEST_F(CpuTest, EndTimesliceOutsideExecuteIsHarmless)
{
    fill_nops(kCode, 100);
    reset();
    m68k_end_timeslice();
    EXPECT_EQ(m68k_execute(12), 12);
    EXPECT_EQ(pc(), kCode + 6);
}

TEST_F(CpuTest, TakeCyclesLowersBudgetAndCountsAsUsed)
{
    load(kCode, {kMoveWAbsWD0, kData});
    fill_nops(kCode + 4, 100);
    bus().on_read = [](uint32_t address) {
        if (address == kData)
            m68k_take_cycles(100);
    };
    reset();

    // 12 for the move, 100 taken, then 22 NOPs to reach 200.
    EXPECT_EQ(m68k_execute(200), 200);
    EXPECT_EQ(pc(), kCode + 4 + 22 * 2);
}

struct CountersCase {
    const char *name;
    int nops_before; // NOPs in the measured slice before the access
    int budget;
};
void PrintTo(const CountersCase &c, std::ostream *os) { *os << c.name; }

const CountersCase kCounters[] = {
    {"FirstInstruction", 0, 1000},
    {"AfterThreeNops", 3, 100},
};

class CyclesInsideAccess : public CpuTest, public ::testing::WithParamInterface<CountersCase> {};

TEST_P(CyclesInsideAccess, CountFromTheStartOfThisExecute)
{
    const CountersCase &c = GetParam();
    fill_nops(kCode, 2 + c.nops_before);
    load(kCode + 4 + 2 * c.nops_before, {kMoveWAbsWD0, kData, kSpin});
    static int run, remaining;
    run = remaining = -1;
    bus().on_read = [](uint32_t address) {
        if (address == kData) {
            run = m68k_cycles_run();
            remaining = m68k_cycles_remaining();
        }
    };
    reset();
    ASSERT_EQ(m68k_execute(8), 8); // a first slice over two NOPs: its count is not carried over
    ASSERT_EQ(run, -1);

    m68k_execute(c.budget);
    // The previous instructions of this slice are counted, at most the current move besides.
    EXPECT_GE(run, 4 * c.nops_before);
    EXPECT_LE(run, 4 * c.nops_before + 12);
    EXPECT_EQ(run + remaining, c.budget);
}

INSTANTIATE_TEST_SUITE_P(Cpu, CyclesInsideAccess, ::testing::ValuesIn(kCounters),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace cputest
