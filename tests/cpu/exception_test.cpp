// Address error stack frame and the trace exception.
#include "tests/cpu/cpu_fixture.h"

#include <ostream>
#include <string>

namespace cputest {
namespace {

struct AddressErrorCase {
    const char *name;
    uint16_t sr;
    uint16_t opcode;
    uint16_t status;     // low five bits of the first frame word: R/W, I/N, function code
    uint16_t stacked_sr; // MOVE sets the flags before its write faults
};
void PrintTo(const AddressErrorCase &c, std::ostream *os) { *os << c.name; }

const AddressErrorCase kAddressErrors[] = {
    {"SupervisorRead", 0x2700, 0x3010 /* move.w (a0),d0 */, 0x15, 0x2700},
    {"SupervisorWrite", 0x2700, 0x3080 /* move.w d0,(a0) */, 0x05, 0x2704},
    {"UserRead", 0x0000, 0x3010, 0x11, 0x0000},
};

class AddressError : public CpuTest, public ::testing::WithParamInterface<AddressErrorCase> {};

TEST_P(AddressError, OddWordAccessPushesGroup0Frame)
{
    const AddressErrorCase &c = GetParam();
    load(kCode, {c.opcode, kNop});
    set_vector(3, kHandler);
    load(kHandler, {kSpin});
    reset();
    m68k_set_reg(M68K_REG_SR, c.sr);
    m68k_set_reg(M68K_REG_USP, kUsp);
    m68k_set_reg(M68K_REG_A0, kData + 1);
    m68k_execute(100);

    EXPECT_EQ(pc(), kHandler);
    EXPECT_EQ(reg(M68K_REG_SR) & 0xA700, 0x2000u | (c.sr & 0x0700)); // mask unchanged
    const uint32_t sp = kSsp - 14;
    ASSERT_EQ(reg(M68K_REG_SSP), sp);
    EXPECT_EQ(reg(M68K_REG_USP), kUsp);
    EXPECT_EQ(peek16(sp) & 0x1F, c.status);
    EXPECT_EQ(peek32(sp + 2), kData + 1); // access address
    EXPECT_EQ(peek16(sp + 6), c.opcode);  // instruction register
    EXPECT_EQ(peek16(sp + 8), c.stacked_sr);
    EXPECT_EQ(peek32(sp + 10), kCode);
    EXPECT_EQ(peek16(kData), 0); // the faulting write did not happen
}

INSTANTIATE_TEST_SUITE_P(Cpu, AddressError, ::testing::ValuesIn(kAddressErrors),
                         [](const auto &info) { return std::string(info.param.name); });

// Between instructions the instruction register holds the last opcode run, and a fault while an
// interrupt is taken stacks it.
TEST_F(CpuTest, OddInterruptVectorStacksTheLastOpcode)
{
    load(kCode, {kMoveqD0 | 1, kNop, kSpin});
    set_vector(3, kHandler);
    set_vector(26, kHandler + 1); // level 2 autovector
    load(kHandler, {kSpin});
    reset();
    m68k_set_reg(M68K_REG_SR, 0x2000);
    m68k_execute(1); // the moveq; the nop heads the queue
    EXPECT_EQ(reg(M68K_REG_IR), kMoveqD0 | 1u);
    EXPECT_EQ(reg(M68K_REG_PREF0), kNop);

    m68k_set_irq(2);
    m68k_execute(100);
    EXPECT_EQ(pc(), kHandler);
    const uint32_t sp = kSsp - 6 - 14; // the interrupt's frame, then the address error's
    ASSERT_EQ(reg(M68K_REG_SSP), sp);
    EXPECT_EQ(peek32(sp + 2), kHandler + 1u);
    EXPECT_EQ(peek16(sp + 6), kMoveqD0 | 1u);
}

struct TraceCase {
    const char *name;
    uint16_t sr;
};
void PrintTo(const TraceCase &c, std::ostream *os) { *os << c.name; }

const TraceCase kTrace[] = {
    {"Supervisor", 0xA700},
    {"User", 0x8000},
};

class Trace : public CpuTest, public ::testing::WithParamInterface<TraceCase> {};

TEST_P(Trace, TakenAfterEachInstructionWithTSet)
{
    const uint16_t sr = GetParam().sr;
    load(kCode, {kMoveqD0 | 1, kMoveqD1 | 2});
    set_vector(9, kHandler);
    load(kHandler, {kSpin});
    reset();
    m68k_set_reg(M68K_REG_SR, sr);
    m68k_set_reg(M68K_REG_USP, kUsp);
    m68k_execute(200);

    EXPECT_EQ(reg(M68K_REG_D0), 1u);
    EXPECT_EQ(reg(M68K_REG_D1), 0u); // the handler runs before the next instruction
    EXPECT_EQ(pc(), kHandler);
    EXPECT_EQ(reg(M68K_REG_SR) & 0xA700, 0x2000u | (sr & 0x0700));
    ASSERT_EQ(reg(M68K_REG_SSP), kSsp - 6);
    EXPECT_EQ(peek16(kSsp - 6), sr);
    EXPECT_EQ(peek32(kSsp - 4), kCode + 2);
}

INSTANTIATE_TEST_SUITE_P(Cpu, Trace, ::testing::ValuesIn(kTrace),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace cputest
