// Budget handling of m68k_execute: overshoot, end of timeslice, stolen cycles and the cycle
// counters seen from inside a memory access.
#include "tests/cpu/cpu_fixture.h"

#include <ostream>
#include <string>
#include <vector>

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

// What a memory callback sees of the counters, over a program of fetches, reads and writes of
// each size, a MOVEM, a loop and a trap with its stacking and its return: run in one slice, the
// instruction's start is the sum of the instructions before it, and the running count exceeds it
// by what the same access sees when that instruction runs alone in its own slice.
TEST_F(CpuTest, CountersInsideEveryAccessFollowTheInstructionsBefore)
{
    load(kCode, {kMoveqD0 | 5, kMoveWD0AbsW, kData, MOVE_L_ABS, kMoveWAbsWD0, kData,
                 0x4850,         // pea (a0)
                 0x48E7, 0xC000, // movem.l d0-d1,-(sp)
                 kMoveqD1 | 2, kAddqWD7, 0x51C9, 0xFFFC, // dbra d1 back to the addq
                 0x4E40,         // trap #0
                 kSpin});
    set_vector(32, kHandler);
    load(kHandler, {kRte});

    struct Seen {
        uint32_t address;
        bool write;
        int run, start;
        size_t step;
        bool operator==(const Seen &o) const { return address == o.address && write == o.write; }
    };
    static std::vector<Seen> seen;
    static size_t step;
    auto record = [](bool write) {
        return [write](uint32_t address) {
            seen.push_back({address, write, m68k_cycles_run(), m68k_instruction_cycles(), step});
        };
    };
    bus().on_read = record(false);
    bus().on_write = record(true);

    constexpr size_t kSteps = 20;
    reset();
    seen.clear(); // the vector reads of the reset are outside any slice
    std::vector<int> before{0}; // cycles of the instructions before each step
    for (step = 0; step < kSteps; step++)
        before.push_back(before.back() + m68k_execute(1));
    std::vector<Seen> alone = seen;
    ASSERT_EQ(m68k_get_reg(M68K_REG_PC), kCode + 36) << "the program did not reach its end";

    reset();
    seen.clear();
    ASSERT_EQ(m68k_execute(before.back()), before.back());
    ASSERT_EQ(seen.size(), alone.size());
    for (size_t i = 0; i < seen.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i], alone[i]);
        EXPECT_EQ(seen[i].start, before[alone[i].step]);
        EXPECT_EQ(seen[i].run, before[alone[i].step] + alone[i].run);
    }
}

} // namespace
} // namespace cputest
