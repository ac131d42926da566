// Single-bit operations: BTST, BCHG, BCLR, BSET with a register or an immediate bit number.
#include "machine/cpu/decode.h"

namespace cpu68k {

namespace {

// The order matches bits 7-6 of the opcode, which install_bit compares with these values directly.
enum Bit { B_TST, B_CHG, B_CLR, B_SET };

template <int B> CPU_INLINE uint32_t apply(uint32_t v, uint32_t bit) {
    // Z reports the bit as it was before the change, so it is set from v and not from the result.
    set_flag_z((v & bit) == 0);
    if constexpr (B == B_CHG) return v ^ bit;
    else if constexpr (B == B_CLR) return v & ~bit;
    else if constexpr (B == B_SET) return v | bit;
    else return v;
}

template <int B, bool IMM, int M> CPU_INLINE void op_bit(Hot &h, uint32_t op) {
    // An immediate bit number precedes the extension words of the address, so it is fetched first.
    uint32_t n = IMM ? fetch16(h) : cpu.r[(op >> 9) & 7];
    if constexpr (M == M_DN) {
        // Bit numbers wrap at 32 in a register and at 8 in memory, where operands are bytes:
        // number 9 means bit 9 of D0 but bit 1 of a byte.
        n &= 31;
        unsigned r = op & 7;
        cpu.r[r] = apply<B>(cpu.r[r], 1u << n);
        prefetch(h);
        if constexpr (B == B_TST) idle(h, 2);
        else if constexpr (B == B_CLR) idle(h, n < 16 ? 4 : 6);
        else idle(h, n < 16 ? 2 : 4);
    } else {
        n &= 7;
        if constexpr (B == B_TST) {
            uint32_t v = ea_read<M, 1>(h, op & 7);
            apply<B>(v, 1u << n);
            prefetch(h);
            if constexpr (M == M_IMM) idle(h, 2);
        } else {
            uint32_t a = ea_addr<M, 1>(h, op & 7);
            uint32_t v = apply<B>(rd8(h, a), 1u << n);
            prefetch(h);
            wr8(h, a, v);
        }
    }
}

template <int B, bool IMM> Handler pick_bit(int m) {
    return pick(m, []<int M>() -> Handler { return &chained<&op_bit<B, IMM, M>>; });
}

} // namespace

void install_bit() {
    for (uint32_t op = 0; op < 0x1000; ++op) {
        int m = src_mode(op);
        unsigned t = (op >> 6) & 3;
        bool dyn = (op & 0x0100) != 0;
        // Without bit 8, only 0x08xx holds bit operations; the other values are the immediate
        // arithmetic forms.
        if (!dyn && (op & 0x0F00) != 0x0800) continue;
        if (t == B_TST) {
            // BTST does not write, so it accepts read-only operands, but an immediate operand only
            // with the bit number in a register.
            if (!ea_ok(m, EA_DATA) || (!dyn && m == M_IMM)) continue;
        } else if (!ea_ok(m, EA_DATA_ALT)) {
            continue;
        }
        switch (t) {
        case B_TST: handlers[op] = dyn ? pick_bit<B_TST, false>(m) : pick_bit<B_TST, true>(m); break;
        case B_CHG: handlers[op] = dyn ? pick_bit<B_CHG, false>(m) : pick_bit<B_CHG, true>(m); break;
        case B_CLR: handlers[op] = dyn ? pick_bit<B_CLR, false>(m) : pick_bit<B_CLR, true>(m); break;
        default: handlers[op] = dyn ? pick_bit<B_SET, false>(m) : pick_bit<B_SET, true>(m); break;
        }
    }
}

} // namespace cpu68k
