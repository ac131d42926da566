// Program flow: Bcc, BRA, BSR, DBcc, Scc, JMP, JSR, RTS, RTR, RTE, TRAP, TRAPV, STOP,
// RESET, NOP and TAS.
#include "machine/cpu/decode.h"

namespace cpu68k {

namespace {

// The displacement: the low byte of the opcode, or the extension word when that byte is 0.
template <bool WIDE> CPU_INLINE int32_t branch_disp(Hot &h, uint32_t op) {
    // The extension word is looked at without being consumed, so h.pc does not move. A taken
    // branch discards the queue anyway; the untaken paths must call fetch16 to step over the word.
    if constexpr (WIDE) return (int16_t)queued16(h);
    else return (int8_t)op;
}

// A taken branch to its own opcode runs again and again with nothing but its time and the
// fetches of the same two words, until the slice ends or something asks for attention (which
// lowers the limit). Where those fetches have no side effects, the turns left in the slice are
// counted at once: the cycles come out as if each had run.
CPU_INLINE void spin_on_self(Hot &h, uint32_t op, uint32_t target, uint32_t base) {
    // base is the address after the opcode, so a branch to itself has target + 2 == base. The
    // opcode at the head of the queue is compared as well, in case memory no longer holds this
    // instruction.
    if (target + 2 != base || h.cyc >= cpu.limit || h.ird != op || !cpu.pureFetch ||
        !cpu.pureFetch(target & 0xFFFFFF) || !cpu.pureFetch((target + 2) & 0xFFFFFF))
        return;
    int64_t turn = h.cyc - h.start;
    // Rounds up to whole turns, as the last one may overshoot. With a turn of 10, cyc 100 and
    // limit 125 this gives 3, so cyc becomes 130 and start 120, the beginning of the last turn.
    int64_t turns = (int64_t(cpu.limit) - h.cyc + turn - 1) / turn;
    h.cyc += int(turns * turn);
    h.start = h.cyc - int(turn);
}

template <int CC, bool WIDE> CPU_INLINE void op_bcc(Hot &h, uint32_t op) {
    uint32_t base = h.pc;
    int32_t disp = branch_disp<WIDE>(h, op);
    if (cond<CC>()) {
        jump(h, base + (uint32_t)disp, 2);
        spin_on_self(h, op, base + (uint32_t)disp, base);
    } else {
        idle(h, 4);
        if constexpr (WIDE) fetch16(h);
        prefetch(h);
    }
}

template <bool WIDE> CPU_INLINE void op_bra(Hot &h, uint32_t op) {
    uint32_t base = h.pc;
    uint32_t target = base + (uint32_t)branch_disp<WIDE>(h, op);
    jump(h, target, 2);
    spin_on_self(h, op, target, base);
}

template <bool WIDE> CPU_INLINE void op_bsr(Hot &h, uint32_t op) {
    uint32_t base = h.pc;
    int32_t disp = branch_disp<WIDE>(h, op);
    // The return address skips the displacement word if there is one: for an opcode at 0x1000 it
    // is 0x1004 in the wide form and 0x1002 in the short one.
    uint32_t ret = WIDE ? base + 2 : base;
    idle(h, 2);
    push32(h, ret);
    jump(h, base + (uint32_t)disp);
}

template <int CC> CPU_INLINE void op_dbcc(Hot &h, uint32_t op) {
    uint32_t base = h.pc;
    if (cond<CC>()) {
        idle(h, 4);
        fetch16(h);
        prefetch(h);
        return;
    }
    // The low word counts down and wraps from 0 to -1 without a borrow into the high word.
    unsigned n = op & 7;
    uint32_t v = cpu.r[n];
    bool expired = (v & 0xFFFF) == 0;
    // When the low word is 0, adding 0xFFFF cannot carry: 0x00050000 becomes 0x0005FFFF, whereas
    // subtracting 1 would give 0x0004FFFF.
    cpu.r[n] = expired ? v + 0xFFFF : v - 1;
    if (!expired) {
        int32_t disp = (int16_t)queued16(h);
        jump(h, base + (uint32_t)disp, 2);
    } else {
        idle(h, 6);
        fetch16(h);
        prefetch(h);
    }
}

template <int CC, int M> CPU_INLINE void op_scc(Hot &h, uint32_t op) {
    bool t = cond<CC>();
    uint32_t v = t ? 0xFF : 0;
    if constexpr (M == M_DN) {
        set_dreg<1>(op & 7, v);
        prefetch(h);
        if (t) idle(h, 2);
    } else {
        uint32_t a = ea_addr<M, 1>(h, op & 7);
        // The value is dropped, but the read is a real bus access that precedes the write.
        rd8(h, a);
        prefetch(h);
        wr8(h, a, v);
    }
}

// Target of JMP/JSR: the last extension word is taken from the queue without a refill.
template <int M> CPU_INLINE uint32_t jump_target(Hot &h, unsigned reg) {
    // Each mode with extension words leaves h.pc just past them, which op_jsr relies on for its
    // return address.
    if constexpr (M == M_AI) {
        return cpu.r[8 + reg];
    } else if constexpr (M == M_D16) {
        idle(h, 2);
        uint32_t a = cpu.r[8 + reg] + (uint32_t)(int32_t)(int16_t)queued16(h);
        h.pc += 2;
        return a;
    } else if constexpr (M == M_IDX || M == M_PCIDX) {
        idle(h, 6);
        uint32_t ext = queued16(h);
        // The PC-relative base is the address of the extension word, so it must be taken before
        // h.pc advances.
        uint32_t base = M == M_IDX ? cpu.r[8 + reg] : h.pc;
        h.pc += 2;
        // The top four bits index data and address registers alike, and bit 11 selects the full
        // long. 0x10FE means the sign-extended low word of D1 with displacement -2.
        uint32_t x = cpu.r[ext >> 12];
        if (!(ext & 0x800)) x = (uint32_t)(int32_t)(int16_t)x;
        return base + (uint32_t)(int32_t)(int8_t)ext + x;
    } else if constexpr (M == M_AW) {
        idle(h, 2);
        uint32_t a = (uint32_t)(int32_t)(int16_t)queued16(h);
        h.pc += 2;
        return a;
    } else if constexpr (M == M_AL) {
        uint32_t hi = fetch16(h);
        uint32_t a = (hi << 16) | queued16(h);
        h.pc += 2;
        return a;
    } else {
        idle(h, 2);
        uint32_t a = h.pc + (uint32_t)(int32_t)(int16_t)queued16(h);
        h.pc += 2;
        return a;
    }
}

template <int M> CPU_INLINE void op_jmp(Hot &h, uint32_t op) { jump(h, jump_target<M>(h, op & 7)); }

template <int M> CPU_INLINE void op_jsr(Hot &h, uint32_t op) {
    uint32_t t = jump_target<M>(h, op & 7);
    // An odd target is caught before the push, so the fault leaves no return address on the stack.
    if (t & 1) jump_fault(h, t);
    push32(h, h.pc);
    jump(h, t);
}

CPU_INLINE void op_rts(Hot &h, uint32_t) { jump(h, pop32(h)); }

CPU_INLINE void op_rtr(Hot &h, uint32_t) {
    uint32_t ccr = pop16(h);
    uint32_t pc = pop32(h);
    set_ccr(ccr);
    jump(h, pc);
}

CPU_INLINE void op_rte(Hot &h, uint32_t) {
    if (!cpu.s) return privilege_violation(h);
    uint32_t sr = pop16(h);
    uint32_t pc = pop32(h);
    // Both words are popped before SR is set, since clearing S switches A7 to the user stack and
    // the PC would then be read from the wrong place.
    set_sr(sr);
    jump(h, pc);
}

// Vectors 32 to 47 serve the sixteen traps; the stacked h.pc is the next instruction, where RTE
// resumes.
CPU_INLINE void op_trap(Hot &h, uint32_t op) { exception(h, 32 + (op & 15), h.pc, 4); }

CPU_INLINE void op_trapv(Hot &h, uint32_t) {
    if (cpu.fv) exception(h, 7, h.pc, 4);
    else prefetch(h);
}

CPU_INLINE void op_stop(Hot &h, uint32_t) {
    if (!cpu.s) return privilege_violation(h);
    uint32_t v = fetch16(h);
    set_sr(v);
    cpu.stopped = true;
    // Ends the run of chained instructions so that the stopped state is noticed; check_interrupts
    // clears it when an interrupt is accepted.
    attention();
}

CPU_INLINE void op_reset(Hot &h, uint32_t) {
    if (!cpu.s) return privilege_violation(h);
    prefetch(h);
    idle(h, 128);
}

CPU_INLINE void op_nop(Hot &h, uint32_t) { prefetch(h); }

template <int M> CPU_INLINE void op_tas(Hot &h, uint32_t op) {
    if constexpr (M == M_DN) {
        unsigned n = op & 7;
        uint32_t v = cpu.r[n] & 0xFF;
        logic_flags<1>(v);
        set_dreg<1>(n, v | 0x80);
        prefetch(h);
    } else {
        uint32_t a = ea_addr<M, 1>(h, op & 7);
        uint32_t v = rd8(h, a);
        // The flags describe the byte before bit 7 is set.
        logic_flags<1>(v);
        idle(h, 2);
        // Unlike the other read-modify-write handlers, the store comes before the prefetch, so no
        // fetch falls between the read and the write.
        wr8(h, a, v | 0x80);
        prefetch(h);
    }
}

template <int CC> void install_cc() {
    for (uint32_t low = 0; low < 0x100; ++low) {
        uint32_t op = 0x6000 | (CC << 8) | low;
        bool wide = low == 0;
        // In the branch line, conditions 0 and 1 encode BRA and BSR; for Scc and DBcc below they
        // are the real conditions true and false.
        if constexpr (CC == 0) handlers[op] = wide ? &chained<&op_bra<true>> : &chained<&op_bra<false>>;
        else if constexpr (CC == 1) handlers[op] = wide ? &chained<&op_bsr<true>> : &chained<&op_bsr<false>>;
        else handlers[op] = wide ? &chained<&op_bcc<CC, true>> : &chained<&op_bcc<CC, false>>;
    }
    for (uint32_t low = 0xC0; low < 0x100; ++low) {
        uint32_t op = 0x5000 | (CC << 8) | low;
        int m = src_mode(op);
        // Scc cannot write an address register, and that mode encodes DBcc: 0x51C8 is DBF D0.
        if (m == M_AN) handlers[op] = &chained<&op_dbcc<CC>>;
        else if (ea_ok(m, EA_DATA_ALT))
            handlers[op] = pick(m, []<int M>() -> Handler { return &chained<&op_scc<CC, M>>; });
    }
}

template <int... CCs> void install_conditional(std::integer_sequence<int, CCs...>) {
    (install_cc<CCs>(), ...);
}

// DBT (condition 0) ends before it reads its register, so it keeps the shared handler.
template <int CC> void install_dbcc_fixed_one() {
    if constexpr (CC != 0) install_fixed<&op_dbcc<CC>, 0x50C8 | CC << 8, false>();
}
template <int... CCs> void install_dbcc_fixed(std::integer_sequence<int, CCs...>) {
    (install_dbcc_fixed_one<CCs>(), ...);
}

} // namespace

void install_flow() {
    install_conditional(std::make_integer_sequence<int, 16>{});
    for (uint32_t op = 0x4E80; op < 0x4F00; ++op) {
        int m = src_mode(op);
        if (!ea_ok(m, EA_CONTROL)) continue;
        // Bit 6 separates the two: 0x4E80 and up is JSR, 0x4EC0 and up is JMP.
        handlers[op] = (op & 0x40) ? pick(m, []<int M>() -> Handler { return &chained<&op_jmp<M>>; })
                                : pick(m, []<int M>() -> Handler { return &chained<&op_jsr<M>>; });
    }
    // TAS occupies size 3 of the TST opcodes, which install_unary leaves free.
    for (uint32_t op = 0x4AC0; op < 0x4B00; ++op) {
        int m = src_mode(op);
        if (ea_ok(m, EA_DATA_ALT)) handlers[op] = pick(m, []<int M>() -> Handler { return &chained<&op_tas<M>>; });
    }
    for (unsigned v = 0; v < 16; ++v) handlers[0x4E40 | v] = &chained<&op_trap>;
    handlers[0x4E70] = &chained<&op_reset>;
    handlers[0x4E71] = &chained<&op_nop>;
    handlers[0x4E72] = &chained<&op_stop>;
    handlers[0x4E73] = &chained<&op_rte>;
    handlers[0x4E75] = &chained<&op_rts>;
    handlers[0x4E76] = &chained<&op_trapv>;
    handlers[0x4E77] = &chained<&op_rtr>;
}

void install_flow_fixed() { install_dbcc_fixed(std::make_integer_sequence<int, 16>{}); }

} // namespace cpu68k
