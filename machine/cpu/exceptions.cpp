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

inline void load_vector(Hot &h, uint32_t vector) {
    uint32_t target = rd32(h, vector * 4);
    jump(h, target);
    idle(h, 2);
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
    Hot h = grab();
    idle(h, 4);
    push32(h, pushed_pc);
    push16(h, sr);
    push16(h, cpu.ir);
    push32(h, addr);
    push16(h, status);
    load_vector(h, 3);
    publish(h);
    cpu.inGroup0 = false;
    throw Unwind{};
}

} // namespace

void address_error_out(uint32_t addr, bool write, bool program) {
    fault(addr, write, program, cpu.pc - 2);
}

void jump_fault_out(uint32_t target) { fault(target, false, true, target - 4); }

void fetch_fault() { fault(cpu.pc, false, true, cpu.pc); }

void exception_out(uint32_t vector, uint32_t pushed_pc, int lead) {
    uint32_t sr = enter_supervisor();
    Hot h = grab();
    idle(h, lead);
    push32(h, pushed_pc);
    push16(h, sr);
    load_vector(h, vector);
    publish(h);
}

void exception_at_inst_out(uint32_t vector) {
    cpu.tracePending = false;
    exception_out(vector, cpu.pc - 2, 4); // called before any extension word is read
}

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
    Hot h = grab();
    idle(h, 6);
    push32(h, h.pc);
    push16(h, sr);
    int v = cpu.ack ? int(bus(h, [level] { return uint32_t(cpu.ack((int)level)); })) : M68K_INT_ACK_AUTOVECTOR;
    uint32_t vector;
    if (v == M68K_INT_ACK_AUTOVECTOR) vector = 24 + level;
    else if (v == M68K_INT_ACK_SPURIOUS) vector = 24;
    else vector = (uint32_t)v & 0xFF;
    idle(h, 8); // acknowledge cycle
    load_vector(h, vector);
    publish(h);
    cpu.irSaved = false;
    attention(); // the callback may have changed the level
    return true;
}

} // namespace cpu68k
