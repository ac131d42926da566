// The condition codes: every combination of the flags as the status register reads it back and
// as each of the sixteen conditions tests it; the flags that init and reset leave.
#include "tests/cpu/cpu_fixture.h"

namespace cputest {
namespace {

TEST_F(CpuTest, InitAndResetLeaveTheConditionCodesClear)
{
    EXPECT_EQ(reg(M68K_REG_SR), 0x2700u);
    reset();
    EXPECT_EQ(reg(M68K_REG_SR), 0x2700u);
}

TEST_F(CpuTest, EachConditionFollowsEveryCombinationOfTheFlags)
{
    for (uint16_t cc = 0; cc < 16; cc++)
        poke16(kCode + 2 * cc, 0x50C0 | cc << 8); // scc d0
    for (uint32_t ccr = 0; ccr < 32; ccr++) {
        reset();
        m68k_set_reg(M68K_REG_SR, 0x2700 | ccr);
        EXPECT_EQ(reg(M68K_REG_SR), 0x2700 | ccr);
        bool c = ccr & 1, v = ccr & 2, z = ccr & 4, n = ccr & 8;
        const bool want[16] = {true, false, !c && !z, c || z, !c, c, !z, z,
                               !v, v, !n, n, n == v, n != v, !z && n == v, z || n != v};
        for (int cc = 0; cc < 16; cc++) {
            m68k_execute(1);
            EXPECT_EQ(reg(M68K_REG_D0) & 0xFF, want[cc] ? 0xFFu : 0u) << "ccr " << ccr << " cc " << cc;
        }
        EXPECT_EQ(reg(M68K_REG_SR), 0x2700 | ccr); // Scc leaves the flags
    }
}

} // namespace
} // namespace cputest
