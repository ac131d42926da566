// Global state of the 68000 core and the helpers every instruction group shares.
#pragma once

#include <cstdint>

#include "machine/cpu/m68k.h"

#define CPU_INLINE inline __attribute__((always_inline))

namespace cpu68k {

struct Hot;
using Op = void (*)(Hot &h, uint32_t op); // runs one instruction
// A table entry: the opcode, and the PC, the cycle count and the word after the opcode as they
// stand when it begins. A chain of handlers hands them on in registers.
using Handler = void (*)(uint32_t op, uint32_t pc, int cyc, uint32_t irc);
extern Handler handlers[65536]; // by opcode

struct Core {
    uint32_t r[16];      // D0-D7, A0-A7 (A7 is the active stack pointer)
    uint32_t pc;         // address of the next word to fetch
    uint32_t ir;         // opcode of the last instruction a chain ended with, or that faulted
    uint32_t ird, irc;   // prefetch queue: at an instruction boundary the words at pc and pc + 2
                         // (pc, ird, irc and cyc stand in a Hot while a chain of handlers runs)
    bool queueValid;     // false after the PC was set from outside: refilled before the next
    uint32_t usp, ssp;   // the inactive stack pointer lives here
    uint64_t nz;         // N is bit 63; Z is set while the low 32 bits are 0
    uint32_t fx, fv, fc; // the other condition flags, each 0 or 1
    uint32_t s, t, mask; // supervisor bit, trace bit, interrupt mask
    int cyc;             // cycles used in the running m68k_execute
    int instCycles;      // cyc when the running instruction (or exception) began
    int budget;          // cycles asked for
    int limit;           // the fast loop runs while cyc < limit: budget, or INT_MIN to attend
    bool stopped, halted;
    bool inExecute;
    bool pending;        // look before the next instruction: interrupts, STOP, halt or trace
    bool tracePending;   // T was set when the running instruction started
    bool inGroup0;       // processing an address error: another fault halts
    bool irSaved;        // a fault takes its opcode from ir, not from the head of the queue:
                         // between instructions, or in a handler past its refill
    uint32_t irq;        // current interrupt level
    bool nmi;            // level 7 edge not yet taken
    int chainEnd;        // handlers start the next instruction themselves while cyc < chainEnd
    int (*ack)(int);
    int (*pureFetch)(unsigned int); // fetches at the address have no side effects
};

extern Core cpu; // the one core of the process

// N and Z. A result sets both with one store of its sign-extended value.
constexpr uint64_t kFlagN = 1ull << 63;
CPU_INLINE uint32_t flag_n() { return uint32_t(cpu.nz >> 63); }
CPU_INLINE uint32_t flag_z() { return uint32_t(cpu.nz) == 0; }
CPU_INLINE void set_flags_nz(uint32_t n, uint32_t z) { cpu.nz = (uint64_t(n) << 63) | (z ? 0u : 1u); }
CPU_INLINE void set_flag_n(uint32_t n) { cpu.nz = (uint64_t(n) << 63) | uint32_t(cpu.nz); }
CPU_INLINE void set_flag_z(uint32_t z) { cpu.nz = (cpu.nz & kFlagN) | (z ? 0u : 1u); }

// Status register.
CPU_INLINE uint32_t get_ccr() {
    return (cpu.fx << 4) | (flag_n() << 3) | (flag_z() << 2) | (cpu.fv << 1) | cpu.fc;
}
CPU_INLINE uint32_t get_sr() { return (cpu.t << 15) | (cpu.s << 13) | (cpu.mask << 8) | get_ccr(); }
CPU_INLINE void set_ccr(uint32_t v) {
    cpu.fx = (v >> 4) & 1;
    set_flags_nz((v >> 3) & 1, (v >> 2) & 1);
    cpu.fv = (v >> 1) & 1;
    cpu.fc = v & 1;
}
void set_sr(uint32_t v); // switches stacks, rechecks interrupts

// Makes the execute loop look at interrupts, STOP, halt and trace before the next instruction.
CPU_INLINE void attention() {
    cpu.pending = true;
    cpu.limit = cpu.chainEnd = INT32_MIN;
}

// Thrown by an address error to unwind the instruction to the execute loop, with the exception
// already processed.
struct Unwind {};

// The state of a running instruction that every handler touches: the PC, the prefetch queue and
// the cycle count. A chain of handlers keeps it in registers; the core's copy in `cpu` is brought
// up to date where other code reads it: the cycle counts before each memory callback (and read
// back after it, since a callback may take cycles), all of it before an exception is processed
// and when the chain ends.
struct Hot {
    uint32_t pc;  // address of the next word to fetch
    uint32_t ird; // head of the queue: the opcode until the instruction's last refill
    uint32_t irc; // the word at pc
    int cyc;      // cycles used in the running m68k_execute
    int start;    // cyc when the running instruction began
};
CPU_INLINE void publish(const Hot &h) {
    cpu.pc = h.pc;
    cpu.ird = h.ird;
    cpu.irc = h.irc;
    cpu.cyc = h.cyc;
    cpu.instCycles = h.start;
}
CPU_INLINE Hot grab() { return Hot{cpu.pc, cpu.ird, cpu.irc, cpu.cyc, cpu.instCycles}; }
CPU_INLINE void reload(Hot &h) { h = grab(); }

// Exceptions (exceptions.cpp). They work on the core's copy of the state.
[[noreturn]] void address_error_out(uint32_t addr, bool write, bool program);
[[noreturn]] void jump_fault_out(uint32_t target);
[[noreturn]] void fetch_fault(); // the PC was set odd from outside
void exception_out(uint32_t vector, uint32_t pushed_pc, int lead); // group 1/2 frame, vector, refill
void exception_at_inst_out(uint32_t vector); // illegal, line A/F, privilege: PC of the instruction
bool check_interrupts(); // takes a pending interrupt, if any

// The same from a handler: the state goes to the core first and comes back after.
[[noreturn]] CPU_INLINE void address_error(Hot &h, uint32_t addr, bool write, bool program) {
    publish(h);
    address_error_out(addr, write, program);
}
[[noreturn]] CPU_INLINE void jump_fault(Hot &h, uint32_t target) {
    publish(h);
    jump_fault_out(target);
}
CPU_INLINE void exception(Hot &h, uint32_t vector, uint32_t pushed_pc, int lead) {
    publish(h);
    exception_out(vector, pushed_pc, lead);
    reload(h);
}
CPU_INLINE void exception_at_inst(Hot &h, uint32_t vector) {
    publish(h);
    exception_at_inst_out(vector);
    reload(h);
}
CPU_INLINE void privilege_violation(Hot &h) { exception_at_inst(h, 8); }

// A memory callback: it sees the cycle counts, and may take cycles.
template <typename F> CPU_INLINE uint32_t bus(Hot &h, F access) {
    cpu.cyc = h.cyc;
    cpu.instCycles = h.start;
    uint32_t v = access();
    h.cyc = cpu.cyc;
    return v;
}

// Memory. Each bus access counts four cycles, counted before the callback is made.
CPU_INLINE uint32_t rd8(Hot &h, uint32_t a) {
    h.cyc += 4;
    return bus(h, [a] { return m68k_read_memory_8(a & 0xFFFFFF) & 0xFF; });
}
CPU_INLINE uint32_t rd16(Hot &h, uint32_t a) {
    if (a & 1) address_error(h, a, false, false);
    h.cyc += 4;
    return bus(h, [a] { return m68k_read_memory_16(a & 0xFFFFFF) & 0xFFFF; });
}
CPU_INLINE uint32_t rd32(Hot &h, uint32_t a) {
    if (a & 1) address_error(h, a, false, false);
    h.cyc += 8;
    return bus(h, [a] { return m68k_read_memory_32(a & 0xFFFFFF); });
}
CPU_INLINE void wr8(Hot &h, uint32_t a, uint32_t v) {
    h.cyc += 4;
    bus(h, [a, v] { m68k_write_memory_8(a & 0xFFFFFF, v & 0xFF); return 0u; });
}
CPU_INLINE void wr16(Hot &h, uint32_t a, uint32_t v) {
    if (a & 1) address_error(h, a, true, false);
    h.cyc += 4;
    bus(h, [a, v] { m68k_write_memory_16(a & 0xFFFFFF, v & 0xFFFF); return 0u; });
}
CPU_INLINE void wr32(Hot &h, uint32_t a, uint32_t v) {
    if (a & 1) address_error(h, a, true, false);
    h.cyc += 8;
    bus(h, [a, v] { m68k_write_memory_32(a & 0xFFFFFF, v); return 0u; });
}

template <int SZ> CPU_INLINE uint32_t rd(Hot &h, uint32_t a) {
    if constexpr (SZ == 1) return rd8(h, a);
    else if constexpr (SZ == 2) return rd16(h, a);
    else return rd32(h, a);
}
template <int SZ> CPU_INLINE void wr(Hot &h, uint32_t a, uint32_t v) {
    if constexpr (SZ == 1) wr8(h, a, v);
    else if constexpr (SZ == 2) wr16(h, a, v);
    else wr32(h, a, v);
}

// Program-space reads through the prefetch queue: from the core's state, and from a handler's.
CPU_INLINE uint32_t read_program(uint32_t a) { return m68k_read_memory_16(a & 0xFFFFFF) & 0xFFFF; }
CPU_INLINE uint32_t read_program(Hot &h, uint32_t a) {
    return bus(h, [a] { return read_program(a); });
}
// Takes the extension word at PC from the queue and refills it with the following word.
CPU_INLINE uint32_t fetch16(Hot &h) {
    uint32_t v = h.irc;
    h.pc += 2;
    h.cyc += 4;
    h.irc = read_program(h, h.pc);
    return v;
}
CPU_INLINE uint32_t fetch32(Hot &h) {
    uint32_t hi = fetch16(h);
    return (hi << 16) | fetch16(h);
}
// The extension word at PC, used without a refill (the instruction jumps or refills later).
CPU_INLINE uint32_t queued16(Hot &h) { return h.irc; }
// The last refill of an instruction: the next opcode moves up, the word after it is read.
CPU_INLINE void prefetch(Hot &h) {
    h.ird = h.irc;
    h.cyc += 4;
    h.irc = read_program(h, h.pc + 2);
}
// Reloads both words of the queue from PC (after a change of SR or CCR).
CPU_INLINE void refill(Hot &h) {
    h.cyc += 4;
    h.ird = read_program(h, h.pc);
    h.cyc += 4;
    h.irc = read_program(h, h.pc + 2);
}
CPU_INLINE void idle(Hot &h, int n) { h.cyc += n; }

// Sizes.
template <int SZ> constexpr uint32_t mask_of() {
    return SZ == 1 ? 0xFFu : SZ == 2 ? 0xFFFFu : 0xFFFFFFFFu;
}
template <int SZ> constexpr uint32_t msb_of() {
    return SZ == 1 ? 0x80u : SZ == 2 ? 0x8000u : 0x80000000u;
}
template <int SZ> CPU_INLINE uint32_t sext(uint32_t v) {
    if constexpr (SZ == 1) return (uint32_t)(int32_t)(int8_t)v;
    else if constexpr (SZ == 2) return (uint32_t)(int32_t)(int16_t)v;
    else return v;
}
template <int SZ> CPU_INLINE void set_dreg(unsigned n, uint32_t v) {
    if constexpr (SZ == 1) cpu.r[n] = (cpu.r[n] & 0xFFFFFF00u) | (v & 0xFF);
    else if constexpr (SZ == 2) cpu.r[n] = (cpu.r[n] & 0xFFFF0000u) | (v & 0xFFFF);
    else cpu.r[n] = v;
}
template <int SZ> CPU_INLINE void set_nz(uint32_t res) {
    cpu.nz = uint64_t(int64_t(int32_t(sext<SZ>(res))));
}
template <int SZ> CPU_INLINE void logic_flags(uint32_t res) {
    set_nz<SZ>(res);
    cpu.fv = 0;
    cpu.fc = 0;
}

// Condition codes 0-15.
template <int CC> CPU_INLINE bool cond() {
    if constexpr (CC == 0) return true;
    else if constexpr (CC == 1) return false;
    else if constexpr (CC == 2) return !cpu.fc && !flag_z();
    else if constexpr (CC == 3) return cpu.fc || flag_z();
    else if constexpr (CC == 4) return !cpu.fc;
    else if constexpr (CC == 5) return cpu.fc;
    else if constexpr (CC == 6) return !flag_z();
    else if constexpr (CC == 7) return flag_z();
    else if constexpr (CC == 8) return !cpu.fv;
    else if constexpr (CC == 9) return cpu.fv;
    else if constexpr (CC == 10) return !flag_n();
    else if constexpr (CC == 11) return flag_n() != 0;
    else if constexpr (CC == 12) return flag_n() == cpu.fv;
    else if constexpr (CC == 13) return flag_n() != cpu.fv;
    else if constexpr (CC == 14) return !flag_z() && flag_n() == cpu.fv;
    else return flag_z() || flag_n() != cpu.fv;
}
// Jump to a new PC after `lead` internal cycles: an odd target faults on the first fetch there.
// The lead is counted with the first fetch, so that the usual path updates the count once.
CPU_INLINE void jump(Hot &h, uint32_t target, int lead = 0) {
    if (target & 1) {
        idle(h, lead);
        jump_fault(h, target);
    }
    h.pc = target;
    h.cyc += lead + 4;
    h.ird = read_program(h, target);
    h.cyc += 4;
    h.irc = read_program(h, target + 2);
}

// Push/pop on the active stack.
CPU_INLINE void push16(Hot &h, uint32_t v) { cpu.r[15] -= 2; wr16(h, cpu.r[15], v); }
CPU_INLINE void push32(Hot &h, uint32_t v) { cpu.r[15] -= 4; wr32(h, cpu.r[15], v); }
CPU_INLINE uint32_t pop16(Hot &h) { uint32_t v = rd16(h, cpu.r[15]); cpu.r[15] += 2; return v; }
CPU_INLINE uint32_t pop32(Hot &h) { uint32_t v = rd32(h, cpu.r[15]); cpu.r[15] += 4; return v; }

// Begins the instruction whose opcode heads the queue: its table entry is called with the PC
// past the opcode, the cycle count and the queued word.
CPU_INLINE void begin_instruction() {
    uint32_t op = cpu.ird;
    handlers[op](op, cpu.pc + 2, cpu.cyc, cpu.irc);
}

// Cycles one chain of handlers runs at most before it returns to the execute loop.
constexpr int kChainCycles = 2048;

// The table's handlers: each runs its instruction and then, while the slice goes on, starts the
// next one itself, so that every handler has its own indirect jump (predicted by what follows
// that instruction rather than by one shared call). The chain ends with the fast loop's limit
// and after at most kChainCycles, so that where the compiler makes the call a real call the
// stack holds at most kChainCycles / 4 frames. The handler that ends the chain leaves the state
// in the core, with its opcode in ir. With OP given, the entry serves the opcodes that are OP
// outside the bits KEEP, so that its other fields are constants.
template <Op H, int OP = -1, uint32_t KEEP = 0> void chained(uint32_t op, uint32_t pc, int cyc, uint32_t irc) {
    if constexpr (OP >= 0) op = (op & KEEP) | uint32_t(OP);
    Hot h{pc, op, irc, cyc, cyc};
    H(h, op);
    if (h.cyc < cpu.chainEnd) {
        handlers[h.ird](h.ird, h.pc + 2, h.cyc, h.irc);
    } else {
        publish(h);
        cpu.ir = op;
    }
}

// A table entry that ends the chain (the emulator traps).
template <Op H> void unchained(uint32_t op, uint32_t pc, int cyc, uint32_t irc) {
    Hot h{pc, op, irc, cyc, cyc};
    H(h, op);
    publish(h);
    cpu.ir = op;
}

// Where a handler may fault after its refill: its opcode, for the fault's frame.
CPU_INLINE void save_ir(uint32_t op) {
    cpu.ir = op;
    cpu.irSaved = true;
}

// Table installation per instruction group.
void install_move();
void install_alu();
void install_shift();
void install_bit();
void install_muldiv();
void install_flow();
// Entries for single opcodes of the commonest register forms, over the shared ones.
void install_move_fixed();
void install_alu_fixed();
void install_shift_fixed();
void install_flow_fixed();

} // namespace cpu68k
