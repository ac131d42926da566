// Data movement: MOVE, MOVEA, MOVEQ, MOVEM, MOVEP, LEA, PEA, EXG, SWAP, EXT, LINK, UNLK,
// MOVE to and from SR, CCR and USP.
#include "machine/cpu/decode.h"

namespace cpu68k {

namespace {

// The flags are set before the destination is written: an address-error frame shows them.
// At an odd destination, (An)+ faults before its increment.
template <int SZ, int SM, int DM> CPU_INLINE void op_move(Hot &h, uint32_t op) {
    uint32_t v = ea_read<SM, SZ>(h, op & 7);
    unsigned dreg = (op >> 9) & 7;
    logic_flags<SZ>(v);
    if constexpr (DM == M_DN) {
        set_dreg<SZ>(dreg, v);
        prefetch(h);
    } else if constexpr (DM == M_PD) {
        // The refill comes first; a long is then written low word first.
        uint32_t a = cpu.r[8 + dreg] - step_of<SZ>(dreg);
        cpu.r[8 + dreg] = a;
        prefetch(h);
        if (SZ > 1 && (a & 1)) {
            uint32_t fa = SZ == 4 ? a + 2 : a;
            cpu.r[8 + dreg] = fa;
            h.pc += 2; // the frame's PC counts the refill already made
            save_ir(op);
            address_error(h, fa, true, false);
        }
        wr<SZ>(h, a, v);
    } else if constexpr (DM == M_PI) {
        uint32_t a = cpu.r[8 + dreg];
        if (SZ > 1 && (a & 1)) address_error(h, a, true, false);
        cpu.r[8 + dreg] = a + step_of<SZ>(dreg);
        wr<SZ>(h, a, v);
        prefetch(h);
    } else if constexpr (DM == M_AL && SM >= M_AI && SM != M_IMM) {
        // The low address word is used from the queue; its refill follows the write.
        uint32_t hi = fetch16(h);
        uint32_t a = (hi << 16) | queued16(h);
        wr<SZ>(h, a, v);
        fetch16(h);
        prefetch(h);
    } else {
        uint32_t a = ea_addr<DM, SZ>(h, dreg);
        wr<SZ>(h, a, v);
        prefetch(h);
    }
}

template <int SZ, int SM> CPU_INLINE void op_movea(Hot &h, uint32_t op) {
    uint32_t v = sext<SZ>(ea_read<SM, SZ>(h, op & 7));
    cpu.r[8 + ((op >> 9) & 7)] = v;
    prefetch(h);
}

CPU_INLINE void op_moveq(Hot &h, uint32_t op) {
    uint32_t v = (uint32_t)(int32_t)(int8_t)op;
    cpu.r[(op >> 9) & 7] = v;
    logic_flags<4>(v);
    prefetch(h);
}

template <int M> CPU_INLINE void op_lea(Hot &h, uint32_t op) {
    uint32_t a = ea_addr<M, 4>(h, op & 7);
    if constexpr (M == M_IDX || M == M_PCIDX) idle(h, 2);
    cpu.r[8 + ((op >> 9) & 7)] = a;
    prefetch(h);
}

template <int M> CPU_INLINE void op_pea(Hot &h, uint32_t op) {
    uint32_t a = ea_addr<M, 4>(h, op & 7);
    if constexpr (M == M_IDX || M == M_PCIDX) idle(h, 2);
    if constexpr (M == M_AI) {
        prefetch(h);
        save_ir(op);
        push32(h, a);
        cpu.irSaved = false;
    } else {
        push32(h, a);
        prefetch(h);
    }
}

CPU_INLINE void op_exg(Hot &h, uint32_t op) {
    unsigned x = (op >> 9) & 7, y = op & 7;
    unsigned rx, ry;
    switch ((op >> 3) & 0x1F) {
    case 0x08: rx = x; ry = y; break;         // data registers
    case 0x09: rx = 8 + x; ry = 8 + y; break; // address registers
    default: rx = x; ry = 8 + y; break;       // data and address register
    }
    uint32_t t = cpu.r[rx];
    cpu.r[rx] = cpu.r[ry];
    cpu.r[ry] = t;
    prefetch(h);
    idle(h, 2);
}

CPU_INLINE void op_swap(Hot &h, uint32_t op) {
    uint32_t v = cpu.r[op & 7];
    v = (v >> 16) | (v << 16);
    cpu.r[op & 7] = v;
    logic_flags<4>(v);
    prefetch(h);
}

CPU_INLINE void op_ext_w(Hot &h, uint32_t op) {
    uint32_t v = (uint32_t)(int32_t)(int8_t)cpu.r[op & 7];
    set_dreg<2>(op & 7, v);
    logic_flags<2>(v);
    prefetch(h);
}

CPU_INLINE void op_ext_l(Hot &h, uint32_t op) {
    uint32_t v = (uint32_t)(int32_t)(int16_t)cpu.r[op & 7];
    cpu.r[op & 7] = v;
    logic_flags<4>(v);
    prefetch(h);
}

CPU_INLINE void op_link(Hot &h, uint32_t op) {
    unsigned n = 8 + (op & 7);
    uint32_t disp = (uint32_t)(int32_t)(int16_t)fetch16(h);
    uint32_t sp = cpu.r[15] - 4;
    uint32_t v = (n == 15) ? sp : cpu.r[n];
    wr32(h, sp, v);
    cpu.r[15] = sp;
    cpu.r[n] = sp;
    cpu.r[15] += disp;
    prefetch(h);
}

CPU_INLINE void op_unlk(Hot &h, uint32_t op) {
    unsigned n = 8 + (op & 7);
    uint32_t sp = cpu.r[n];
    uint32_t v = rd32(h, sp);
    cpu.r[15] = sp + 4;
    cpu.r[n] = v;
    prefetch(h);
}

CPU_INLINE void op_move_to_usp(Hot &h, uint32_t op) {
    if (!cpu.s) return privilege_violation(h);
    cpu.usp = cpu.r[8 + (op & 7)];
    prefetch(h);
}

CPU_INLINE void op_move_from_usp(Hot &h, uint32_t op) {
    if (!cpu.s) return privilege_violation(h);
    cpu.r[8 + (op & 7)] = cpu.usp;
    prefetch(h);
}

template <int M> CPU_INLINE void op_move_from_sr(Hot &h, uint32_t op) {
    uint32_t sr = get_sr();
    if constexpr (M == M_DN) {
        set_dreg<2>(op & 7, sr);
        prefetch(h);
        idle(h, 2);
    } else {
        uint32_t a = ea_addr<M, 2>(h, op & 7);
        rd16(h, a);
        prefetch(h);
        wr16(h, a, sr);
    }
}

template <int M> CPU_INLINE void op_move_to_ccr(Hot &h, uint32_t op) {
    uint32_t v = ea_read<M, 2>(h, op & 7);
    set_ccr(v);
    idle(h, 4);
    refill(h);
}

template <int M> CPU_INLINE void op_move_to_sr(Hot &h, uint32_t op) {
    if (!cpu.s) return privilege_violation(h);
    uint32_t v = ea_read<M, 2>(h, op & 7);
    set_sr(v);
    idle(h, 4);
    refill(h);
}

// MOVEM registers to memory.
template <int SZ, int M> CPU_INLINE void op_movem_store(Hot &h, uint32_t op) {
    uint32_t list = fetch16(h);
    unsigned reg = op & 7;
    if constexpr (M == M_PD) {
        uint32_t a = cpu.r[8 + reg];
        uint32_t orig = a;
        for (uint32_t bits = list; bits; bits &= bits - 1) { // bit 0 is A7, down to D0
            int i = 15 - __builtin_ctz(bits);
            if (SZ == 4 && (a & 1)) address_error(h, a - 2, true, false);
            a -= SZ;
            uint32_t v = (i == (int)(8 + reg)) ? orig : cpu.r[i];
            wr<SZ>(h, a, v);
        }
        cpu.r[8 + reg] = a;
    } else {
        uint32_t a = ea_addr<M, SZ>(h, reg);
        for (uint32_t bits = list; bits; bits &= bits - 1) {
            wr<SZ>(h, a, cpu.r[__builtin_ctz(bits)]);
            a += SZ;
        }
    }
    prefetch(h);
}

// MOVEM memory to registers; the 68000 reads one word past the last register.
template <int SZ, int M> CPU_INLINE void op_movem_load(Hot &h, uint32_t op) {
    uint32_t list = fetch16(h);
    unsigned reg = op & 7;
    uint32_t a;
    if constexpr (M == M_PI) a = cpu.r[8 + reg];
    else a = ea_addr<M, SZ>(h, reg);
    if (M == M_PI && (a & 1) && list) {
        cpu.r[8 + reg] = a + 2;
        address_error(h, a, false, false);
    }
    for (uint32_t bits = list; bits; bits &= bits - 1) {
        cpu.r[__builtin_ctz(bits)] = sext<SZ>(rd<SZ>(h, a));
        a += SZ;
    }
    rd16(h, a);
    if constexpr (M == M_PI) cpu.r[8 + reg] = a;
    prefetch(h);
}

CPU_INLINE void op_movep(Hot &h, uint32_t op) {
    unsigned dx = (op >> 9) & 7;
    uint32_t a = cpu.r[8 + (op & 7)] + (uint32_t)(int32_t)(int16_t)fetch16(h);
    switch ((op >> 6) & 3) {
    case 0: {
        uint32_t v = rd8(h, a) << 8;
        v |= rd8(h, a + 2);
        set_dreg<2>(dx, v);
        break;
    }
    case 1: {
        uint32_t v = rd8(h, a) << 24;
        v |= rd8(h, a + 2) << 16;
        v |= rd8(h, a + 4) << 8;
        v |= rd8(h, a + 6);
        cpu.r[dx] = v;
        break;
    }
    case 2: {
        uint32_t v = cpu.r[dx];
        wr8(h, a, v >> 8);
        wr8(h, a + 2, v);
        break;
    }
    default: {
        uint32_t v = cpu.r[dx];
        wr8(h, a, v >> 24);
        wr8(h, a + 2, v >> 16);
        wr8(h, a + 4, v >> 8);
        wr8(h, a + 6, v);
        break;
    }
    }
    prefetch(h);
}

template <int SZ> void install_move_size(unsigned top) {
    for (uint32_t low = 0; low < 0x1000; ++low) {
        uint32_t op = (top << 12) | low;
        int sm = src_mode(op);
        int dm = ea_index((op >> 6) & 7, (op >> 9) & 7);
        if (!ea_ok(sm, EA_ALL)) continue;
        if (SZ == 1 && sm == M_AN) continue;
        if (dm == M_AN) {
            if (SZ == 1) continue;
            handlers[op] = pick(sm, []<int SM>() -> Handler { return &chained<&op_movea<SZ, SM>>; });
            continue;
        }
        if (!ea_ok(dm, EA_DATA_ALT)) continue;
        handlers[op] = pick(sm, [dm]<int SM>() -> Handler {
            return pick(dm, []<int DM>() -> Handler { return &chained<&op_move<SZ, SM, DM>>; });
        });
    }
}

// Entries per register pair for the moves between data registers and the plain address-register
// modes (TOP: the size field).
template <int SZ, uint32_t TOP> void install_move_size_fixed() {
    constexpr uint32_t base = TOP << 12;
    install_fixed<&op_move<SZ, M_DN, M_DN>, base, true>();
    install_fixed<&op_move<SZ, M_AI, M_DN>, base | M_AI << 3, true>();
    install_fixed<&op_move<SZ, M_PI, M_DN>, base | M_PI << 3, true>();
    install_fixed<&op_move<SZ, M_PD, M_DN>, base | M_PD << 3, true>();
    install_fixed<&op_move<SZ, M_D16, M_DN>, base | M_D16 << 3, true>();
    install_fixed<&op_move<SZ, M_DN, M_AI>, base | M_AI << 6, true>();
    install_fixed<&op_move<SZ, M_DN, M_PI>, base | M_PI << 6, true>();
    install_fixed<&op_move<SZ, M_DN, M_PD>, base | M_PD << 6, true>();
    install_fixed<&op_move<SZ, M_DN, M_D16>, base | M_D16 << 6, true>();
}

} // namespace

void install_move() {
    install_move_size<1>(1);
    install_move_size<4>(2);
    install_move_size<2>(3);
    for (uint32_t op = 0x7000; op < 0x8000; ++op)
        if (!(op & 0x100)) handlers[op] = &chained<&op_moveq>;

    for (uint32_t op = 0x4000; op < 0x5000; ++op) {
        int m = src_mode(op);
        unsigned hi = op & 0xFFC0;
        if ((op & 0x01C0) == 0x01C0 && ea_ok(m, EA_CONTROL))
            handlers[op] = pick(m, []<int M>() -> Handler { return &chained<&op_lea<M>>; });
        if (hi == 0x4840 && ea_ok(m, EA_CONTROL))
            handlers[op] = pick(m, []<int M>() -> Handler { return &chained<&op_pea<M>>; });
        if (hi == 0x40C0 && ea_ok(m, EA_DATA_ALT))
            handlers[op] = pick(m, []<int M>() -> Handler { return &chained<&op_move_from_sr<M>>; });
        if (hi == 0x44C0 && ea_ok(m, EA_DATA))
            handlers[op] = pick(m, []<int M>() -> Handler { return &chained<&op_move_to_ccr<M>>; });
        if (hi == 0x46C0 && ea_ok(m, EA_DATA))
            handlers[op] = pick(m, []<int M>() -> Handler { return &chained<&op_move_to_sr<M>>; });
        if ((hi == 0x4880 || hi == 0x48C0) && (ea_ok(m, EA_CONTROL_ALT) || m == M_PD)) {
            handlers[op] = (hi == 0x4880)
                ? pick(m, []<int M>() -> Handler { return &chained<&op_movem_store<2, M>>; })
                : pick(m, []<int M>() -> Handler { return &chained<&op_movem_store<4, M>>; });
        }
        if ((hi == 0x4C80 || hi == 0x4CC0) && (ea_ok(m, EA_CONTROL) || m == M_PI)) {
            handlers[op] = (hi == 0x4C80)
                ? pick(m, []<int M>() -> Handler { return &chained<&op_movem_load<2, M>>; })
                : pick(m, []<int M>() -> Handler { return &chained<&op_movem_load<4, M>>; });
        }
    }
    for (unsigned r = 0; r < 8; ++r) {
        handlers[0x4840 | r] = &chained<&op_swap>;
        handlers[0x4880 | r] = &chained<&op_ext_w>;
        handlers[0x48C0 | r] = &chained<&op_ext_l>;
        handlers[0x4E50 | r] = &chained<&op_link>;
        handlers[0x4E58 | r] = &chained<&op_unlk>;
        handlers[0x4E60 | r] = &chained<&op_move_to_usp>;
        handlers[0x4E68 | r] = &chained<&op_move_from_usp>;
    }
    for (uint32_t op = 0xC100; op < 0xD000; ++op) {
        if (!(op & 0x100)) continue;
        unsigned mode = (op >> 3) & 0x3F;
        if (mode == 0x28 || mode == 0x29 || mode == 0x31) handlers[op] = &chained<&op_exg>;
    }
    for (uint32_t op = 0; op < 0x1000; ++op)
        if ((op & 0x0138) == 0x0108) handlers[op] = &chained<&op_movep>;
}

void install_move_fixed() {
    install_move_size_fixed<1, 1>();
    install_move_size_fixed<4, 2>();
    install_move_size_fixed<2, 3>();
}

} // namespace cpu68k
