// A branch to itself over memory whose fetches are pure spends the rest of the slice at once:
// every case runs the same way with and without the pure-fetch callback, to the cycle, the
// register and the prefetch queue, and with it the spinning turns make no fetches.
#include "tests/cpu/cpu_fixture.h"

#include <ostream>
#include <string>

namespace cputest {
namespace {

int allPure(unsigned) { return 1; }
int codeImpure(unsigned address) { return address < kCode || address >= kCode + 0x100; }

struct SpinCase {
    const char *name;
    std::vector<uint16_t> code;
    uint16_t sr;
    int level; // interrupt level raised before the first slice
    int (*pure)(unsigned);
    bool spins;
};
void PrintTo(const SpinCase &c, std::ostream *os) { *os << c.name; }

const SpinCase kSpins[] = {
    {"ShortBra", {kMoveqD0 | 5, kSpin}, 0x2700, 0, allPure, true},
    {"WordBra", {kMoveqD0 | 5, 0x6000, 0xFFFE}, 0x2700, 0, allPure, true},
    {"TakenBne", {kMoveqD0 | 5, 0x66FE}, 0x2700, 0, allPure, true}, // Z clear after moveq #5
    {"UntakenBeqFallsThrough", {kMoveqD0 | 5, 0x67FE, kAddqWD7, kSpin}, 0x2700, 0, allPure, true},
    {"BranchElsewhere", {kMoveqD0 | 5, 0x6002, kNop, kAddqWD7, 0x60FA}, 0x2700, 0, allPure, false},
    {"InterruptTakenFirst", {kMoveqD0 | 5, kSpin}, 0x2000, 3, allPure, true}, // the handler spins
    {"ImpureFetchesRunEveryTurn", {kMoveqD0 | 5, kSpin}, 0x2700, 0, codeImpure, false},
};

struct Outcome {
    std::vector<int> cycles;
    std::vector<unsigned> regs;
    int fetches = 0;
};

Outcome run(const SpinCase &c, bool pure)
{
    clear_ram();
    poke32(0, kSsp);
    poke32(4, kCode);
    for (uint32_t vector = 2; vector < 256; vector++)
        poke32(vector * 4, kStray);
    load(kStray, {kSpin});
    uint32_t at = kCode;
    for (uint16_t w : c.code) {
        poke16(at, w);
        at += 2;
    }
    m68k_init();
    m68k_set_pure_fetch_callback(pure ? c.pure : nullptr);
    m68k_pulse_reset();
    m68k_set_reg(M68K_REG_SR, c.sr);
    m68k_set_irq(unsigned(c.level));
    Outcome o;
    bus().on_read = [&o](uint32_t) { ++o.fetches; };
    for (int budget : {1003, 1, 10, 4567, 7, 1000, 20, 33})
        o.cycles.push_back(m68k_execute(budget));
    bus().on_read = nullptr;
    for (int r = M68K_REG_D0; r <= M68K_REG_PREF1; r++)
        o.regs.push_back(m68k_get_reg(static_cast<m68k_register_t>(r)));
    o.cycles.push_back(m68k_instruction_cycles());
    m68k_set_irq(0);
    return o;
}

class Spin : public CpuTest, public ::testing::WithParamInterface<SpinCase> {};

TEST_P(Spin, SameAsEveryTurnRun)
{
    const SpinCase &c = GetParam();
    Outcome plain = run(c, false), fast = run(c, true);
    EXPECT_EQ(fast.cycles, plain.cycles);
    EXPECT_EQ(fast.regs, plain.regs);
    if (c.spins)
        EXPECT_LT(fast.fetches, plain.fetches / 10);
    else
        EXPECT_EQ(fast.fetches, plain.fetches);
}

INSTANTIATE_TEST_SUITE_P(Cpu, Spin, ::testing::ValuesIn(kSpins),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace cputest
