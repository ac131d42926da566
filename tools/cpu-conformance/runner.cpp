/*
 * Runs single cases on the 68000 core and compares the outcome with the expected state. A case's
 * memory and registers are loaded, one instruction is executed, and the differences are collected.
 * The core reaches memory through the C functions at the end, which share one flat RAM with the
 * case setup. Core and RAM are global, so cases must run one at a time, after init_core.
 */
#include "tools/cpu-conformance/runner.h"

#include "machine/cpu/m68k.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace conformance {
namespace {

constexpr uint32_t kAddressMask = 0xFFFFFF;

// Covers the whole 24-bit address space, 16 MiB, and must be all zero between cases.
uint8_t g_ram[kAddressMask + 1];
// Every address loaded or written during a case, to clear afterwards.
std::vector<uint32_t> g_dirty;
// Beyond this many, clearing the whole RAM is cheaper.
constexpr size_t kDirtyLimit = 1 << 20;

// Case setup and the core's writes both go through here, so each changed byte is either listed or
// covered by a full clear.
inline void poke(uint32_t address, uint8_t value)
{
    address &= kAddressMask;
    g_ram[address] = value;
    if (g_dirty.size() < kDirtyLimit)
        g_dirty.push_back(address);
}

void clear_ram()
{
    // A list at its limit may be incomplete, so everything is wiped. Below it the list is
    // complete, and repeated addresses do no harm.
    if (g_dirty.size() >= kDirtyLimit)
        std::memset(g_ram, 0, sizeof g_ram);
    else
        for (uint32_t address : g_dirty)
            g_ram[address] = 0;
    g_dirty.clear();
}

// The attribute lets the compiler check the arguments against the format.
void append(std::string &out, const char *format, ...) __attribute__((format(printf, 2, 3)));
void append(std::string &out, const char *format, ...)
{
    // Longer text is cut to 159 characters, not written past the end.
    char line[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    out += line;
}

} // namespace

void init_core()
{
    g_dirty.reserve(4096);
    m68k_init();
    m68k_set_cpu_type(M68K_CPU_TYPE_68000);
}

// The diff may be null, in which case mismatches are counted but not described.
Outcome run_case(const Case &c, std::string *diff)
{
    const CpuState &in = c.initial;
    for (const auto &[address, value] : in.ram)
        poke(address, value);
    for (int i = 0; i < 2; i++) {
        // Puts the prefetched words in memory too, high byte first: 0x4E71 at pc 0x1000 stores 4E
        // at 0x1000 and 71 at 0x1001. Coming after the RAM entries, they win where both name an
        // address.
        poke(in.pc + 2 * i, static_cast<uint8_t>(in.prefetch[i] >> 8));
        poke(in.pc + 2 * i + 1, static_cast<uint8_t>(in.prefetch[i]));
    }

    // A fresh core per case: no stopped or halted state carries over. The reset's vector
    // fetch is overwritten below.
    m68k_pulse_reset();
    // SR first so that USP and SSP land in the right place whichever stack is active.
    m68k_set_reg(M68K_REG_SR, in.sr);
    m68k_set_reg(M68K_REG_USP, in.usp);
    m68k_set_reg(M68K_REG_SSP, in.ssp);
    for (int i = 0; i < 8; i++)
        m68k_set_reg(static_cast<m68k_register_t>(M68K_REG_D0 + i), in.d[i]);
    // Stops at a6, since a7 is whichever of USP and SSP is active.
    for (int i = 0; i < 7; i++)
        m68k_set_reg(static_cast<m68k_register_t>(M68K_REG_A0 + i), in.a[i]);
    m68k_set_reg(M68K_REG_PC, in.pc);
    m68k_set_reg(M68K_REG_PREF0, in.prefetch[0]);
    m68k_set_reg(M68K_REG_PREF1, in.prefetch[1]);

    Outcome out;
    // The first instruction uses up a budget of one cycle, so just one runs; the result is the
    // cycles it really took.
    out.cycles = m68k_execute(1);
    out.cycle_exact = out.cycles == c.length;

    const CpuState &want = c.final;
    bool exact = true;
    // Notes a mismatch and carries on, so the diff lists every wrong register.
    auto check = [&](const char *name, uint32_t expected, uint32_t got) {
        if (expected == got)
            return;
        exact = false;
        if (diff)
            append(*diff, "    %-4s expected %08x got %08x\n", name, expected, got);
    };
    static const char *const dn[8] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7"};
    static const char *const an[7] = {"a0", "a1", "a2", "a3", "a4", "a5", "a6"};
    for (int i = 0; i < 8; i++)
        check(dn[i], want.d[i], m68k_get_reg(static_cast<m68k_register_t>(M68K_REG_D0 + i)));
    for (int i = 0; i < 7; i++)
        check(an[i], want.a[i], m68k_get_reg(static_cast<m68k_register_t>(M68K_REG_A0 + i)));
    check("usp", want.usp, m68k_get_reg(M68K_REG_USP));
    check("ssp", want.ssp, m68k_get_reg(M68K_REG_SSP));
    check("sr", want.sr, m68k_get_reg(M68K_REG_SR));
    check("pc", want.pc, m68k_get_reg(M68K_REG_PC));
    std::vector<std::pair<uint32_t, uint8_t>> wrong;
    // Only addresses listed in the final state are compared.
    for (const auto &entry : want.ram)
        if (g_ram[entry.first] != entry.second)
            wrong.push_back(entry);
    if (!wrong.empty()) {
        exact = false;
        if (diff) {
            // Sorted by address, so the report doesn't depend on the order in the case file.
            std::sort(wrong.begin(), wrong.end());
            for (const auto &[address, value] : wrong)
                append(*diff, "    [%06x] expected %02x got %02x\n", address, value, g_ram[address]);
        }
    }
    // Timing is reported apart and leaves the state result alone.
    if (diff && !out.cycle_exact)
        append(*diff, "    cycles expected %d got %d\n", c.length, out.cycles);
    out.state_exact = exact;

    // Must follow the comparison, which still reads this RAM, and precede the next case, which
    // expects zeros.
    clear_ram();
    return out;
}

} // namespace conformance

// Memory of the case: zero-wait flat RAM, big-endian.
extern "C" {

unsigned int m68k_read_memory_8(unsigned int address)
{
    return conformance::g_ram[address & conformance::kAddressMask];
}

unsigned int m68k_read_memory_16(unsigned int address)
{
    using namespace conformance;
    // Each byte's address is masked separately, so a word at 0xFFFFFF takes its low byte from
    // address 0.
    return static_cast<unsigned>(g_ram[address & kAddressMask]) << 8 | g_ram[(address + 1) & kAddressMask];
}

unsigned int m68k_read_memory_32(unsigned int address)
{
    return m68k_read_memory_16(address) << 16 | m68k_read_memory_16(address + 2);
}

void m68k_write_memory_8(unsigned int address, unsigned int value)
{
    // Using poke records the address, so clear_ram can undo the write.
    conformance::poke(address, static_cast<uint8_t>(value));
}

void m68k_write_memory_16(unsigned int address, unsigned int value)
{
    conformance::poke(address, static_cast<uint8_t>(value >> 8));
    conformance::poke(address + 1, static_cast<uint8_t>(value));
}

void m68k_write_memory_32(unsigned int address, unsigned int value)
{
    // High word first: 0x12345678 at 0x1000 is stored as 12 34 56 78.
    m68k_write_memory_16(address, value >> 16);
    m68k_write_memory_16(address + 2, value & 0xFFFF);
}

} // extern "C"
