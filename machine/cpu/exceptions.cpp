// Exception processing: address errors (group 0), traps and interrupts.
#include "machine/cpu/state.h"

namespace cpu68k {

namespace {

// Enters supervisor state with trace off; returns the SR to stack.
inline uint32_t enter_supervisor() {
    uint32_t sr = get_sr();
    if (!cpu.s) {
        cpu.usp = cpu.r[15];
        cpu.r[15] = cpu.ssp;
        cpu.s = 1;
    }
    cpu.t = 0;
    return sr;
}

inline void load_vector(uint32_t vector) {
    uint32_t target = rd32(vector * 4);
    jump(target);
    idle(2);
}

[[noreturn]] void fault(uint32_t addr, bool write, bool program, uint32_t pushed_pc) {
    if (cpu.inGroup0) {
        cpu.irSaved = false;
        cpu.halted = true;
        attention();
        cpu.inGroup0 = false;
        throw Unwind{};
    }
    cpu.inGroup0 = true;
    // The opcode of the faulting instruction: at the head of the queue until its refill.
    if (!cpu.irSaved) cpu.ir = cpu.ird;
    cpu.irSaved = false;
    uint32_t fc = (cpu.s ? 4u : 0u) | (program ? 2u : 1u);
    uint32_t status = (cpu.ir & 0xFFE0) | (write ? 0u : 0x10u) | (program ? 0x08u : 0u) | fc;
    uint32_t sr = enter_supervisor();
    cpu.tracePending = false;
    idle(4);
    push32(pushed_pc);
    push16(sr);
    push16(cpu.ir);
    push32(addr);
    push16(status);
    load_vector(3);
    cpu.inGroup0 = false;
    throw Unwind{};
}

} // namespace

void address_error(uint32_t addr, bool write, bool program) {
    fault(addr, write, program, cpu.pc - 2);
}

void jump_fault(uint32_t target) { fault(target, false, true, target - 4); }

void fetch_fault() { fault(cpu.pc, false, true, cpu.pc); }

void exception(uint32_t vector, uint32_t pushed_pc, int lead) {
    uint32_t sr = enter_supervisor();
    idle(lead);
    push32(pushed_pc);
    push16(sr);
    load_vector(vector);
}

void exception_at_inst(uint32_t vector) {
    cpu.tracePending = false;
    exception(vector, cpu.pc - 2, 4); // called before any extension word is read
}

void privilege_violation() { exception_at_inst(8); }

bool check_interrupts() {
    unsigned level;
    if (cpu.nmi) level = 7;
    else if (cpu.irq > cpu.mask && cpu.irq < 7) level = cpu.irq;
    else return false;
    if (level == 7) cpu.nmi = false;
    cpu.stopped = false;
    cpu.irSaved = true; // between instructions: a fault stacks the last opcode run
    uint32_t sr = enter_supervisor();
    cpu.mask = level;
    idle(6);
    push32(cpu.pc);
    push16(sr);
    int v = cpu.ack ? cpu.ack((int)level) : M68K_INT_ACK_AUTOVECTOR;
    uint32_t vector;
    if (v == M68K_INT_ACK_AUTOVECTOR) vector = 24 + level;
    else if (v == M68K_INT_ACK_SPURIOUS) vector = 24;
    else vector = (uint32_t)v & 0xFF;
    idle(8); // acknowledge cycle
    load_vector(vector);
    cpu.irSaved = false;
    attention(); // the callback may have changed the level
    return true;
}

} // namespace cpu68k
