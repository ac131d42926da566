// Common fixture of the core's contract tests: a fresh core over a zeroed test RAM, with the
// reset vectors set and every other exception vector pointing at a `bra.s *` trap.
#pragma once

#include "machine/cpu/m68k.h"
#include "tests/cpu/test_bus.h"

#include <gtest/gtest.h>

#include <vector>

namespace cputest {

constexpr uint32_t kSsp = 0x8000;   // supervisor stack after reset
constexpr uint32_t kUsp = 0x6000;
constexpr uint32_t kCode = 0x400;   // reset PC
constexpr uint32_t kData = 0x2000;  // data the programs access
constexpr uint32_t kHandler = 0x3000;
constexpr uint32_t kStray = 0x7F00; // where any other exception ends up

// Opcodes used by the programs.
constexpr uint16_t kNop = 0x4E71;
constexpr uint16_t kSpin = 0x60FE;       // bra.s *
constexpr uint16_t kRte = 0x4E73;
constexpr uint16_t kStop = 0x4E72;       // stop #imm
constexpr uint16_t kMoveqD0 = 0x7000;    // moveq #n,d0 (| n)
constexpr uint16_t kMoveqD1 = 0x7200;    // moveq #n,d1 (| n)
constexpr uint16_t kAddqWD7 = 0x5247;    // addq.w #1,d7
constexpr uint16_t kMoveWImmD7 = 0x3E3C; // move.w #imm,d7
constexpr uint16_t kMoveWD0AbsW = 0x31C0; // move.w d0,(abs).w
constexpr uint16_t kMoveWAbsWD0 = 0x3038; // move.w (abs).w,d0

// The interrupt acknowledge as the tests see it.
struct AckState {
    int result = M68K_INT_ACK_AUTOVECTOR;
    bool lower_level = false; // drop the request to 0 inside the acknowledge
    std::vector<int> levels;  // level of every acknowledge
};
AckState &ack();
int ack_callback(int level);

class CpuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clear_ram();
        bus() = {};
        ack() = {};
        m68k_init();
        m68k_set_cpu_type(M68K_CPU_TYPE_68000);
        m68k_set_int_ack_callback(nullptr);
        m68k_set_pure_fetch_callback(nullptr);
        m68k_set_irq(0);
        poke32(0, kSsp);
        poke32(4, kCode);
        for (uint32_t vector = 2; vector < 256; vector++)
            poke32(vector * 4, kStray);
        load(kStray, {kSpin});
    }

    void TearDown() override
    {
        bus() = {};
        m68k_set_irq(0);
        m68k_set_int_ack_callback(nullptr);
        m68k_set_pure_fetch_callback(nullptr);
    }

    // Reset through the vectors, with D0-D7 and A0-A6 cleared.
    static void reset()
    {
        m68k_pulse_reset();
        for (int r = M68K_REG_D0; r <= M68K_REG_A6; r++)
            m68k_set_reg(static_cast<m68k_register_t>(r), 0);
    }

    static void set_vector(uint32_t vector, uint32_t handler) { poke32(vector * 4, handler); }
    static unsigned reg(m68k_register_t r) { return m68k_get_reg(r); }
    static unsigned pc() { return m68k_get_reg(M68K_REG_PC); }
};

} // namespace cputest
