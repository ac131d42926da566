// The table's entries for single opcodes against their forms' shared handlers: every opcode that
// has its own entry runs from the same random states through both tables, with the same
// registers, flags, PC, cycles, accesses and memory after it.
#include "tests/cpu/cpu_fixture.h"

#include "machine/cpu/decode.h"

#include <array>
#include <random>
#include <string>
#include <vector>

namespace cputest {
namespace {

struct Outcome {
    std::array<unsigned, 19> regs{}; // D0-D7, A0-A7, PC, SR, cycles
    std::vector<uint32_t> accesses;  // address and kind of every access, with the cycle count at it
    std::vector<uint16_t> written;   // the word at each written address, after the run

    bool operator==(const Outcome &) const = default;
};

// A start state: registers, flags and the words after the opcode, from one seed. Address
// registers point into the data area and are odd now and then, so that address errors are met.
void set_up(uint16_t op, uint32_t seed)
{
    std::mt19937 rng(seed);
    for (uint32_t a = kData; a < kData + 0x3000; a += 4)
        poke32(a, rng());
    for (uint32_t a = kSsp - 0x100; a < kSsp + 0x100; a += 4)
        poke32(a, rng());
    m68k_pulse_reset();
    for (int r = M68K_REG_D0; r <= M68K_REG_D7; r++)
        m68k_set_reg(static_cast<m68k_register_t>(r), rng());
    for (int r = M68K_REG_A0; r <= M68K_REG_A6; r++) {
        uint32_t a = kData + 0x800 + (rng() & 0xFFE);
        if (rng() % 8 == 0)
            a |= 1;
        m68k_set_reg(static_cast<m68k_register_t>(r), a);
    }
    m68k_set_reg(M68K_REG_SR, 0x2700 | (rng() & 0x1F));
    load(kCode, {op, static_cast<uint16_t>(rng() & 0x7FF), static_cast<uint16_t>(rng()), kNop, kNop});
}

Outcome run(uint16_t op, uint32_t seed)
{
    set_up(op, seed);
    Outcome out;
    bus().on_read = [&](uint32_t a) { out.accesses.insert(out.accesses.end(), {a, 0, unsigned(m68k_cycles_run())}); };
    bus().on_write = [&](uint32_t a) { out.accesses.insert(out.accesses.end(), {a, 1, unsigned(m68k_cycles_run())}); };
    out.regs[18] = m68k_execute(1);
    bus() = {};
    for (int r = M68K_REG_D0; r <= M68K_REG_A7; r++)
        out.regs[r - M68K_REG_D0] = m68k_get_reg(static_cast<m68k_register_t>(r));
    out.regs[16] = m68k_get_reg(M68K_REG_PC);
    out.regs[17] = m68k_get_reg(M68K_REG_SR);
    for (size_t i = 0; i < out.accesses.size(); i += 3)
        if (out.accesses[i + 1])
            out.written.push_back(peek16(out.accesses[i]));
    return out;
}

TEST_F(CpuTest, SingleOpcodeEntriesRunAsTheSharedHandlers)
{
    cpu68k::build_table(false);
    const std::vector<cpu68k::Handler> shared(std::begin(cpu68k::handlers), std::end(cpu68k::handlers));
    cpu68k::build_table(true);
    const std::vector<cpu68k::Handler> single(std::begin(cpu68k::handlers), std::end(cpu68k::handlers));

    std::vector<uint16_t> ops;
    for (uint32_t op = 0; op < 65536; op++)
        if (single[op] != shared[op])
            ops.push_back(static_cast<uint16_t>(op));
    ASSERT_FALSE(ops.empty());
    // The forms that have them: moves, register ALU and quick forms, DBcc, immediate shifts.
    for (uint16_t op : {0x2018, 0x3A00, 0x1E85, 0x2B47, 0xD280, 0xB541, 0x5389, 0x51CE, 0xE24D, 0xE798})
        EXPECT_NE(single[op], shared[op]) << std::hex << op;

    for (uint16_t op : ops) {
        for (uint32_t seed = 1; seed <= 6; seed++) {
            std::copy(shared.begin(), shared.end(), cpu68k::handlers);
            Outcome want = run(op, seed * 65536 + op);
            std::copy(single.begin(), single.end(), cpu68k::handlers);
            Outcome got = run(op, seed * 65536 + op);
            ASSERT_TRUE(got == want) << "opcode " << std::hex << op << " seed " << seed;
        }
    }
}

} // namespace
} // namespace cputest
