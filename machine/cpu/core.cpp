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
    if (g.t) attention();
    uint32_t mask = (v >> 8) & 7;
    if (mask != g.mask) {
        g.mask = mask;
        attention();
    }
    set_ccr(v);
}

namespace {

inline void run_one() {
    uint32_t op = g.ird;
    g.inst_cyc = g.cyc;
    g.ir = op;
    g.pc += 2;
    table[op](op);
}

// The slow path before an instruction: interrupts, a stopped or halted CPU, trace.
// Returns false when the CPU cannot run an instruction in this execute.
bool attend() {
    g.pending = false;
    g.inst_cyc = g.cyc;
    if (!g.halted && check_interrupts()) return true; // the budget is looked at again first
    if (g.stopped || g.halted) {
        attention();
        if (g.cyc < g.budget) g.cyc = g.budget;
        return false;
    }
    if (g.pc & 1) fetch_fault();
    if (!g.queue_valid) {
        g.ird = read_program(g.pc);
        g.irc = read_program(g.pc + 2);
        g.queue_valid = true;
    }
    if (g.t) {
        attention(); // stay on this path while tracing
        g.trace_pending = true;
        run_one();
        if (g.trace_pending) {
            g.stopped = false; // a traced STOP resumes at the trace handler
            exception(9, g.pc, 4);
        }
    } else {
        run_one();
    }
    return true;
}

// Runs instructions until the budget is used or the CPU cannot go on. Out of line, the loop
// compiles tighter than inside m68k_execute with its handler for Unwind.
__attribute__((noinline)) void run() {
    for (;;) {
        while (g.cyc < g.limit) run_one();
        if (g.cyc >= g.budget) return;
        g.limit = g.budget;
        if (g.pending && !attend()) return;
    }
}

} // namespace
} // namespace cpu68k

using namespace cpu68k;

extern "C" {

void m68k_init(void) {
    int (*ack)(int) = g.ack; // a callback installed before init stays
    std::memset(&g, 0, sizeof(g));
    g.ack = ack;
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
    attention();
    g.in_group0 = false;
    g.ssp = m68k_read_memory_32(0);
    g.r[15] = g.ssp;
    g.pc = m68k_read_memory_32(4);
    g.queue_valid = false;
}

const char *m68k_core_name(void) { return "vonta-68000"; }

int m68k_execute(int cycles) {
    g.cyc = 0;
    g.budget = cycles;
    g.limit = g.pending ? INT32_MIN : cycles;
    g.in_execute = true;
    for (;;) {
        try {
            run();
            break;
        } catch (const Unwind &) {
            // An address error ended the instruction; its exception is already processed.
        }
    }
    g.in_execute = false;
    return g.cyc;
}

int m68k_cycles_run(void) { return g.cyc; }

int m68k_instruction_cycles(void) { return g.in_execute ? g.inst_cyc : g.cyc; }

int m68k_cycles_remaining(void) {
    int left = g.budget - g.cyc;
    return left > 0 ? left : 0;
}

void m68k_end_timeslice(void) {
    if (g.in_execute) {
        g.budget = g.cyc;
        g.limit = g.cyc;
    }
}

void m68k_take_cycles(int cycles) {
    if (cycles > 0) g.cyc += cycles;
}

void m68k_set_irq(unsigned int level) {
    level &= 7;
    if (level == 7 && g.irq != 7) g.nmi = true;
    g.irq = level;
    attention();
}

void m68k_set_int_ack_callback(int (*callback)(int level)) { g.ack = callback; }

unsigned int m68k_get_reg(m68k_register_t reg) {
    switch (reg) {
    case M68K_REG_PC: return g.pc;
    case M68K_REG_SR: return get_sr();
    case M68K_REG_USP: return g.s ? g.usp : g.r[15];
    case M68K_REG_SSP: return g.s ? g.r[15] : g.ssp;
    case M68K_REG_IR: return g.ir;
    case M68K_REG_PREF0: return g.queue_valid ? g.ird : read_program(g.pc);
    case M68K_REG_PREF1: return g.queue_valid ? g.irc : read_program(g.pc + 2);
    default:
        if ((unsigned)reg < 16) return g.r[reg];
        return 0;
    }
}

void m68k_set_reg(m68k_register_t reg, unsigned int value) {
    switch (reg) {
    case M68K_REG_PC:
        g.pc = value;
        g.queue_valid = false;
        attention(); // the queue is refilled (or an odd PC faults) before the next instruction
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
        if (!g.queue_valid) {
            g.ird = read_program(g.pc);
            g.irc = read_program(g.pc + 2);
            g.queue_valid = true;
        }
        if (reg == M68K_REG_PREF0) g.ird = value & 0xFFFF;
        else g.irc = value & 0xFFFF;
        break;
    default:
        if ((unsigned)reg < 16) g.r[reg] = value;
        break;
    }
}

} // extern "C"
