// Reset vector fetch, and STOP waiting out its budget until an interrupt above the mask.
#include "tests/cpu/cpu_fixture.h"

namespace cputest {
namespace {

TEST_F(CpuTest, ResetFetchesStackPointerAndPcInSupervisorModeMask7)
{
    poke32(0, 0x00012344);
    poke32(4, 0x00000500);
    load(0x500, {kMoveqD0 | 5});
    m68k_set_reg(M68K_REG_SR, 0x8000); // user mode, trace on: reset must leave both
    m68k_pulse_reset();

    EXPECT_EQ(reg(M68K_REG_A7), 0x12344u);
    EXPECT_EQ(reg(M68K_REG_SSP), 0x12344u);
    EXPECT_EQ(pc(), 0x500u);
    EXPECT_EQ(reg(M68K_REG_SR) & 0xA700, 0x2700u);

    EXPECT_EQ(m68k_execute(1), 4);
    EXPECT_EQ(reg(M68K_REG_D0), 5u);
    EXPECT_EQ(pc(), 0x502u);
}

TEST_F(CpuTest, StopUsesWholeBudgetAndWakesOnInterruptAboveMask)
{
    load(kCode, {kStop, 0x2300, kNop});
    set_vector(24 + 4, kHandler);
    load(kHandler, {0x7E2A, kSpin}); // moveq #42,d7
    reset();

    EXPECT_EQ(m68k_execute(1000), 1000);
    EXPECT_EQ(pc(), kCode + 4);
    EXPECT_EQ(m68k_execute(300), 300);
    EXPECT_EQ(pc(), kCode + 4);

    m68k_set_irq(3); // at the mask: still stopped
    EXPECT_EQ(m68k_execute(300), 300);
    EXPECT_EQ(pc(), kCode + 4);
    EXPECT_EQ(reg(M68K_REG_D7), 0u);

    m68k_set_irq(4);
    m68k_execute(300);
    EXPECT_EQ(reg(M68K_REG_D7), 42u);
    EXPECT_EQ(pc(), kHandler + 2);
    EXPECT_EQ(reg(M68K_REG_SR) & 0xA700, 0x2400u);
    EXPECT_EQ(reg(M68K_REG_A7), kSsp - 6);
    EXPECT_EQ(peek16(kSsp - 6), 0x2300); // stacked SR
    EXPECT_EQ(peek32(kSsp - 4), kCode + 4); // stacked PC: after the STOP
}

} // namespace
} // namespace cputest
