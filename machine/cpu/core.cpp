// The facade: state, reset, the execute loop, registers and interrupt lines.
#include <cstring>

#include "machine/cpu/decode.h"
#include "machine/cpu/state.h"

namespace cpu68k {

Core g;
Handler table[65536];

void set_sr(uint32_t v) {
    uint32_t s = (v >> 13) & 1;
    if (s != g.s) {
        if (s) {
            g.usp = g.r[15];
            g.r[15] = g.ssp;
        } else {
            g.ssp = g.r[15];
            g.r[15] = g.usp;
        }
        g.s = s;
    }
    g.t = (v >> 15) & 1;
    if (g.t) g.pending = true;
    uint32_t mask = (v >> 8) & 7;
    if (mask != g.mask) {
        g.mask = mask;
        g.pending = true;
    }
    set_ccr(v);
}

namespace {

inline void run_one() {
    uint32_t op = m68k_read_memory_16(g.pc & 0xFFFFFF) & 0xFFFF;
    g.ir = op;
    g.pc += 2;
    table[op](op);
}

// The slow path before an instruction: interrupts, a stopped or halted CPU, trace.
// Returns false when the CPU cannot run an instruction in this execute.
bool attend() {
    g.pending = false;
    if (!g.halted && check_interrupts()) return true; // the budget is looked at again first
    if (g.stopped || g.halted) {
        g.pending = true;
        if (g.cyc < g.budget) g.cyc = g.budget;
        return false;
    }
    if (g.pc & 1) fetch_fault();
    if (g.t) {
        g.pending = true; // stay on this path while tracing
        g.trace_pending = true;
        run_one();
        if (g.trace_pending) exception(9, g.pc, 4);
    } else {
        run_one();
    }
    return true;
}

} // namespace
} // namespace cpu68k

using namespace cpu68k;

extern "C" {

void m68k_init(void) {
    std::memset(&g, 0, sizeof(g));
    g.s = 1;
    g.mask = 7;
    build_table();
}

void m68k_set_cpu_type(unsigned int) {}

void m68k_pulse_reset(void) {
    g.halted = false;
    g.stopped = false;
    g.s = 1;
    g.t = 0;
    g.mask = 7;
    g.nmi = false;
    g.pending = true;
    g.in_group0 = false;
    g.ssp = m68k_read_memory_32(0);
    g.r[15] = g.ssp;
    g.pc = m68k_read_memory_32(4);
}

const char *m68k_core_name(void) { return "vonta-68000"; }

int m68k_execute(int cycles) {
    g.cyc = 0;
    g.budget = cycles;
    g.in_execute = true;
    if (setjmp(g.abort)) {
        // An address error unwound the instruction; its exception is already processed.
    }
    while (g.cyc < g.budget) {
        if (__builtin_expect(g.pending, 0)) {
            if (!attend()) break;
            continue;
        }
        run_one();
    }
    g.in_execute = false;
    return g.cyc;
}

int m68k_cycles_run(void) { return g.cyc; }

int m68k_cycles_remaining(void) {
    int left = g.budget - g.cyc;
    return left > 0 ? left : 0;
}

void m68k_end_timeslice(void) {
    if (g.in_execute) g.budget = g.cyc;
}

void m68k_take_cycles(int cycles) {
    if (cycles > 0) g.cyc += cycles;
}

void m68k_set_irq(unsigned int level) {
    level &= 7;
    if (level == 7 && g.irq != 7) g.nmi = true;
    g.irq = level;
    g.pending = true;
}

void m68k_set_int_ack_callback(int (*callback)(int level)) { g.ack = callback; }

unsigned int m68k_get_reg(m68k_register_t reg) {
    switch (reg) {
    case M68K_REG_PC: return g.pc;
    case M68K_REG_SR: return get_sr();
    case M68K_REG_USP: return g.s ? g.usp : g.r[15];
    case M68K_REG_SSP: return g.s ? g.r[15] : g.ssp;
    case M68K_REG_IR: return g.ir;
    case M68K_REG_PREF0: return m68k_read_memory_16(g.pc & 0xFFFFFF) & 0xFFFF;
    case M68K_REG_PREF1: return m68k_read_memory_16((g.pc + 2) & 0xFFFFFF) & 0xFFFF;
    default:
        if ((unsigned)reg < 16) return g.r[reg];
        return 0;
    }
}

void m68k_set_reg(m68k_register_t reg, unsigned int value) {
    switch (reg) {
    case M68K_REG_PC:
        g.pc = value;
        g.pending = true; // an odd PC faults on the next fetch
        break;
    case M68K_REG_SR: set_sr(value); break;
    case M68K_REG_USP:
        if (g.s) g.usp = value;
        else g.r[15] = value;
        break;
    case M68K_REG_SSP:
        if (g.s) g.r[15] = value;
        else g.ssp = value;
        break;
    case M68K_REG_IR: g.ir = value & 0xFFFF; break;
    case M68K_REG_PREF0:
    case M68K_REG_PREF1:
        break; // the queue is read from memory when an instruction starts
    default:
        if ((unsigned)reg < 16) g.r[reg] = value;
        break;
    }
}

} // extern "C"
