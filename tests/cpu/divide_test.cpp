// DIVU time against a model that runs the chip's division step by step, over edge and
// pseudo-random operands, with the quotient and remainder it leaves.
#include "tests/cpu/cpu_fixture.h"

#include <utility>
#include <vector>

namespace cputest {
namespace {

constexpr uint16_t kDivuD1D0 = 0x80C1; // divu.w d1,d0

// Each of the first 15 steps costs two cycle pairs, one where it subtracts, none where the
// partial remainder's top bit was set before the shift; 38 pairs besides.
int divu_steps(uint32_t dividend, uint32_t divisor)
{
    int pairs = 38;
    uint32_t high = divisor << 16;
    for (int i = 0; i < 15; i++) {
        bool top = dividend >> 31;
        dividend <<= 1;
        bool fits = dividend >= high;
        if (top || fits)
            dividend -= high;
        if (!top)
            pairs += fits ? 1 : 2;
    }
    return pairs * 2;
}

TEST_F(CpuTest, DivideTimeFollowsTheChipsSteps)
{
    std::vector<std::pair<uint32_t, uint32_t>> cases = {
        {0, 1},
        {0xFFFF, 1},
        {0, 0xFFFF},
        {0xFFFEFFFF, 0xFFFF},
        {0x7FFF8000, 0x8000},
        {0x80000000, 0x8001},
        {0x12345678, 0x1235},
        {0xFFFF, 0xFFFF},
    };
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    while (cases.size() < 4000) {
        uint32_t divisor = next() >> 16;
        if (cases.size() % 3 == 0)
            divisor |= 0x8000; // partial remainders with their top bit set
        uint32_t dividend = next();
        dividend ^= next() << 7;
        if (divisor != 0 && (dividend >> 16) < divisor)
            cases.emplace_back(dividend, divisor);
    }
    load(kCode, {kDivuD1D0});
    for (auto [dividend, divisor] : cases) {
        reset();
        m68k_set_reg(M68K_REG_D0, dividend);
        m68k_set_reg(M68K_REG_D1, divisor);
        int cycles = m68k_execute(1);
        uint32_t quotient = dividend / divisor, remainder = dividend % divisor;
        EXPECT_EQ(cycles, divu_steps(dividend, divisor)) << std::hex << dividend << " / " << divisor;
        EXPECT_EQ(reg(M68K_REG_D0), remainder << 16 | quotient) << std::hex << dividend << " / " << divisor;
    }
}

} // namespace
} // namespace cputest
