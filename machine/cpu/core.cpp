// The facade: state, reset, the execute loop, registers and interrupt lines.
#include <cstring>

#include "machine/cpu/decode.h"
#include "machine/cpu/state.h"

namespace cpu68k {

Core cpu;
Handler handlers[65536];

void set_sr(uint32_t v) {
    uint32_t s = (v >> 13) & 1;
    if (s != cpu.s) {
        if (s) {
            cpu.usp = cpu.r[15];
            cpu.r[15] = cpu.ssp;
        } else {
            cpu.ssp = cpu.r[15];
            cpu.r[15] = cpu.usp;
        }
        cpu.s = s;
    }
    cpu.t = (v >> 15) & 1;
    if (cpu.t) attention();
    uint32_t mask = (v >> 8) & 7;
    if (mask != cpu.mask) {
        cpu.mask = mask;
        attention();
    }
    set_ccr(v);
}

namespace {

// Runs the next instruction, and the chain of those its handler starts.
inline void run_one() {
    cpu.chainEnd = int64_t(cpu.limit) - cpu.cyc > kChainCycles ? cpu.cyc + kChainCycles : cpu.limit;
    begin_instruction();
}

// The slow path before an instruction: interrupts, a stopped or halted CPU, trace.
// Returns false when the CPU cannot run an instruction in this execute.
bool attend() {
    cpu.pending = false;
    cpu.instCycles = cpu.cyc;
    if (!cpu.halted && check_interrupts()) return true; // the budget is looked at again first
    if (cpu.stopped || cpu.halted) {
        attention();
        if (cpu.cyc < cpu.budget) cpu.cyc = cpu.budget;
        return false;
    }
    if (cpu.pc & 1) {
        cpu.irSaved = true; // between instructions: ir is the last opcode run
        fetch_fault();
    }
    if (!cpu.queueValid) {
        cpu.ird = read_program(cpu.pc);
        cpu.irc = read_program(cpu.pc + 2);
        cpu.queueValid = true;
    }
    if (cpu.t) {
        attention(); // stay on this path while tracing
        cpu.tracePending = true;
        run_one();
        if (cpu.tracePending) {
            cpu.stopped = false; // a traced STOP resumes at the trace handler
            cpu.irSaved = true;
            exception_out(9, cpu.pc, 4);
            cpu.irSaved = false;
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
        while (cpu.cyc < cpu.limit) run_one();
        if (cpu.cyc >= cpu.budget) return;
        cpu.limit = cpu.budget;
        if (cpu.pending && !attend()) return;
    }
}

} // namespace
} // namespace cpu68k

using namespace cpu68k;

extern "C" {

void m68k_init(void) {
    int (*ack)(int) = cpu.ack; // callbacks installed before init stay
    int (*pureFetch)(unsigned int) = cpu.pureFetch;
    std::memset(&cpu, 0, sizeof(cpu));
    cpu.ack = ack;
    cpu.pureFetch = pureFetch;
    cpu.nz = 1; // N and Z clear
    cpu.s = 1;
    cpu.mask = 7;
    build_table();
}

void m68k_set_cpu_type(unsigned int) {}

void m68k_pulse_reset(void) {
    cpu.halted = false;
    cpu.stopped = false;
    cpu.s = 1;
    cpu.t = 0;
    cpu.mask = 7;
    cpu.nmi = false;
    attention();
    cpu.inGroup0 = false;
    cpu.ssp = m68k_read_memory_32(0);
    cpu.r[15] = cpu.ssp;
    cpu.pc = m68k_read_memory_32(4);
    cpu.queueValid = false;
}

const char *m68k_core_name(void) { return "vonta-68000"; }

int m68k_execute(int cycles) {
    cpu.cyc = 0;
    cpu.budget = cycles;
    cpu.limit = cpu.pending ? INT32_MIN : cycles;
    cpu.inExecute = true;
    for (;;) {
        try {
            run();
            break;
        } catch (const Unwind &) {
            // An address error ended the instruction; its exception is already processed.
        }
    }
    cpu.inExecute = false;
    return cpu.cyc;
}

int m68k_cycles_run(void) { return cpu.cyc; }

int m68k_instruction_cycles(void) { return cpu.inExecute ? cpu.instCycles : cpu.cyc; }

int m68k_cycles_remaining(void) {
    int left = cpu.budget - cpu.cyc;
    return left > 0 ? left : 0;
}

void m68k_end_timeslice(void) {
    if (cpu.inExecute) {
        cpu.budget = cpu.cyc;
        cpu.limit = cpu.chainEnd = cpu.cyc;
    }
}

void m68k_take_cycles(int cycles) {
    if (cycles > 0) cpu.cyc += cycles;
}

void m68k_set_irq(unsigned int level) {
    level &= 7;
    if (level == 7 && cpu.irq != 7) cpu.nmi = true;
    cpu.irq = level;
    attention();
}

void m68k_set_int_ack_callback(int (*callback)(int level)) { cpu.ack = callback; }

void m68k_set_pure_fetch_callback(int (*callback)(unsigned int address)) { cpu.pureFetch = callback; }

unsigned int m68k_get_reg(m68k_register_t reg) {
    switch (reg) {
    case M68K_REG_PC: return cpu.pc;
    case M68K_REG_SR: return get_sr();
    case M68K_REG_USP: return cpu.s ? cpu.usp : cpu.r[15];
    case M68K_REG_SSP: return cpu.s ? cpu.r[15] : cpu.ssp;
    case M68K_REG_IR: return cpu.ir;
    case M68K_REG_PREF0: return cpu.queueValid ? cpu.ird : read_program(cpu.pc);
    case M68K_REG_PREF1: return cpu.queueValid ? cpu.irc : read_program(cpu.pc + 2);
    default:
        if ((unsigned)reg < 16) return cpu.r[reg];
        return 0;
    }
}

void m68k_set_reg(m68k_register_t reg, unsigned int value) {
    switch (reg) {
    case M68K_REG_PC:
        cpu.pc = value;
        cpu.queueValid = false;
        attention(); // the queue is refilled (or an odd PC faults) before the next instruction
        break;
    case M68K_REG_SR: set_sr(value); break;
    case M68K_REG_USP:
        if (cpu.s) cpu.usp = value;
        else cpu.r[15] = value;
        break;
    case M68K_REG_SSP:
        if (cpu.s) cpu.r[15] = value;
        else cpu.ssp = value;
        break;
    case M68K_REG_IR: cpu.ir = value & 0xFFFF; break;
    case M68K_REG_PREF0:
    case M68K_REG_PREF1:
        if (!cpu.queueValid) {
            cpu.ird = read_program(cpu.pc);
            cpu.irc = read_program(cpu.pc + 2);
            cpu.queueValid = true;
        }
        if (reg == M68K_REG_PREF0) cpu.ird = value & 0xFFFF;
        else cpu.irc = value & 0xFFFF;
        break;
    default:
        if ((unsigned)reg < 16) cpu.r[reg] = value;
        break;
    }
}

} // extern "C"
