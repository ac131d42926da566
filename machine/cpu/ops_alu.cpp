// Integer arithmetic and logic: ADD, SUB, CMP, AND, OR, EOR with their A/I/Q/X forms,
// NEG, NEGX, NOT, CLR, TST, CMPM and the immediate forms to CCR and SR.
#include "machine/cpu/alu.h"
#include "machine/cpu/decode.h"

namespace cpu68k {

namespace {

// These values are template arguments and are not taken from opcode bits. The installers map each
// opcode line to one of them, so their order carries no meaning.
enum Kind { K_ADD, K_SUB, K_AND, K_OR, K_EOR, K_CMP };

// Combines source s with destination d and sets the flags on the way. For K_CMP it hands d back
// unchanged, so callers test K and skip the write-back, which keeps a compare from costing a bus
// write.
template <int K, int SZ> CPU_INLINE uint32_t apply(uint32_t s, uint32_t d) {
    if constexpr (K == K_ADD) return do_add<SZ>(s, d);
    else if constexpr (K == K_SUB) return do_sub<SZ>(s, d);
    else if constexpr (K == K_CMP) { do_cmp<SZ>(s, d); return d; }
    else {
        uint32_t r;
        if constexpr (K == K_AND) r = s & d;
        else if constexpr (K == K_OR) r = s | d;
        else r = s ^ d;
        // Callers pass whole registers, so the bits above the operand size must go before the
        // result is judged: a byte OR of 0 into 0x12345600 gives 0 here, not 0x12345600.
        r &= mask_of<SZ>();
        logic_flags<SZ>(r);
        return r;
    }
}

// <ea>,Dn
template <int K, int SZ, int M> CPU_INLINE void op_ea_dn(Hot &h, uint32_t op) {
    // The source is read before Dn, and all its extension words are consumed before the prefetch
    // below asks for the next opcode.
    uint32_t s = ea_read<M, SZ>(h, op & 7);
    unsigned n = (op >> 9) & 7;
    uint32_t r = apply<K, SZ>(s, cpu.r[n]);
    if constexpr (K != K_CMP) set_dreg<SZ>(n, r);
    prefetch(h);
    if constexpr (SZ == 4) {
        // Long operations need internal time beyond the bus cycles. A source that took no operand
        // read from memory costs 4 rather than 2: ADD.L D0,D1 spends 4 on the prefetch and 4 here,
        // 8 in all.
        if constexpr (K == K_CMP) idle(h, 2);
        else idle(h, (M == M_DN || M == M_AN || M == M_IMM) ? 4 : 2);
    }
}

// Dn,<ea>
template <int K, int SZ, int M> CPU_INLINE void op_dn_ea(Hot &h, uint32_t op) {
    uint32_t s = cpu.r[(op >> 9) & 7];
    if constexpr (M == M_DN) {
        unsigned n = op & 7;
        set_dreg<SZ>(n, apply<K, SZ>(s, cpu.r[n]));
        prefetch(h);
        if constexpr (SZ == 4) idle(h, 4);
    } else {
        // The address is worked out once and used for both the read and the write, so a
        // postincrement or predecrement mode steps its register a single time.
        uint32_t a = ea_addr<M, SZ>(h, op & 7);
        uint32_t r = apply<K, SZ>(s, rd<SZ>(h, a));
        // The next word is fetched before the result is stored. An instruction that overwrites the
        // word being fetched here therefore still leaves the old word in the queue; swapping the
        // two lines would change that and the bus order.
        prefetch(h);
        wr<SZ>(h, a, r);
    }
}

// ADDA, SUBA, CMPA
template <int K, int SZ, int M> CPU_INLINE void op_addr(Hot &h, uint32_t op) {
    // A word source is sign-extended and the whole address register takes part: ADDA.W with 0xFFFF
    // adds 0xFFFFFFFF, which lowers An by 1. ADDA and SUBA bypass apply because they must leave
    // the flags alone.
    uint32_t s = sext<SZ>(ea_read<M, SZ>(h, op & 7));
    unsigned n = 8 + ((op >> 9) & 7);
    if constexpr (K == K_ADD) cpu.r[n] += s;
    else if constexpr (K == K_SUB) cpu.r[n] -= s;
    else do_cmp<4>(s, cpu.r[n]);
    prefetch(h);
    if constexpr (K == K_CMP) idle(h, 2);
    else if constexpr (SZ == 2) idle(h, 4);
    else idle(h, (M == M_DN || M == M_AN || M == M_IMM) ? 4 : 2);
}

// ADDI, SUBI, ANDI, ORI, EORI, CMPI
template <int K, int SZ, int M> CPU_INLINE void op_imm(Hot &h, uint32_t op) {
    // The immediate stands in the instruction stream ahead of any extension words of the
    // destination, so it must be fetched before ea_addr runs.
    uint32_t s = imm<SZ>(h);
    if constexpr (M == M_DN) {
        unsigned n = op & 7;
        uint32_t r = apply<K, SZ>(s, cpu.r[n]);
        if constexpr (K != K_CMP) set_dreg<SZ>(n, r);
        prefetch(h);
        if constexpr (SZ == 4) idle(h, K == K_CMP ? 2 : 4);
    } else {
        uint32_t a = ea_addr<M, SZ>(h, op & 7);
        uint32_t d = rd<SZ>(h, a);
        uint32_t r = apply<K, SZ>(s, d);
        prefetch(h);
        if constexpr (K != K_CMP) wr<SZ>(h, a, r);
    }
}

// ADDQ, SUBQ
template <int K, int SZ, int M> CPU_INLINE void op_quick(Hot &h, uint32_t op) {
    // A count field of 0 means 8: 0x5240 adds 1 to D0, while 0x5040 adds 8.
    uint32_t s = ((op >> 9) & 7) ? ((op >> 9) & 7) : 8;
    if constexpr (M == M_DN) {
        unsigned n = op & 7;
        set_dreg<SZ>(n, apply<K, SZ>(s, cpu.r[n]));
        prefetch(h);
        if constexpr (SZ == 4) idle(h, 4);
    } else if constexpr (M == M_AN) {
        unsigned n = 8 + (op & 7);
        // An address register is changed in full for both sizes and without touching the flags, so
        // this path does not go through apply.
        if constexpr (K == K_ADD) cpu.r[n] += s;
        else cpu.r[n] -= s;
        prefetch(h);
        idle(h, SZ == 4 ? 2 : 4);
    } else {
        uint32_t a = ea_addr<M, SZ>(h, op & 7);
        uint32_t r = apply<K, SZ>(s, rd<SZ>(h, a));
        prefetch(h);
        wr<SZ>(h, a, r);
    }
}

// ADDX, SUBX
template <int K, int SZ, bool MEM> CPU_INLINE void op_x(Hot &h, uint32_t op) {
    unsigned ry = op & 7, rx = (op >> 9) & 7;
    // Z is saved because a zero result must leave it as it was, while a nonzero one clears it.
    // Over a multi-word chain Z then ends up set only if it was set at the start and every partial
    // result was zero.
    uint32_t z = flag_z();
    if constexpr (!MEM) {
        uint32_t r = (K == K_ADD) ? do_add<SZ>(cpu.r[ry], cpu.r[rx], cpu.fx)
                                  : do_sub<SZ>(cpu.r[ry], cpu.r[rx], cpu.fx);
        set_dreg<SZ>(rx, r);
        if (r == 0) set_flag_z(z);
        prefetch(h);
        if constexpr (SZ == 4) idle(h, 4);
    } else {
        // The source is stepped and read before the destination address is formed. When both
        // fields name the same register, the destination is therefore the operand just below the
        // source; merging or reordering these lines would break that case.
        uint32_t sa = ea_addr<M_PD, SZ, true, true>(h, ry);
        uint32_t s = rd<SZ>(h, sa);
        uint32_t da = ea_addr<M_PD, SZ, false, true>(h, rx);
        uint32_t d = rd<SZ>(h, da);
        uint32_t r = (K == K_ADD) ? do_add<SZ>(s, d, cpu.fx) : do_sub<SZ>(s, d, cpu.fx);
        if (r == 0) set_flag_z(z);
        prefetch(h);
        wr<SZ>(h, da, r);
    }
}

template <int SZ> CPU_INLINE void op_cmpm(Hot &h, uint32_t op) {
    // Two statements fix the order of the reads and of the increments. With A0 = 0x1000, CMPM.B
    // (A0)+,(A0)+ takes its source from 0x1000 and its destination from 0x1001.
    uint32_t s = rd<SZ>(h, ea_addr<M_PI, SZ>(h, op & 7));
    uint32_t d = rd<SZ>(h, ea_addr<M_PI, SZ>(h, (op >> 9) & 7));
    do_cmp<SZ>(s, d);
    prefetch(h);
}

enum Unary { U_NEGX, U_CLR, U_NEG, U_NOT, U_TST };

template <int U, int SZ> CPU_INLINE uint32_t unary(uint32_t d) {
    // Negation is 0 - d, so d goes in as the source and 0 as the destination, and the subtraction
    // supplies the borrow and overflow flags.
    if constexpr (U == U_NEG) return do_sub<SZ>(d, 0);
    else if constexpr (U == U_NEGX) {
        // As in op_x, a zero result keeps the earlier Z so that a multi-word negate can be tested
        // at its end.
        uint32_t z = flag_z();
        uint32_t r = do_sub<SZ>(d, 0, cpu.fx);
        if (r == 0) set_flag_z(z);
        return r;
    } else if constexpr (U == U_CLR) {
        logic_flags<SZ>(0);
        return 0;
    } else if constexpr (U == U_NOT) {
        uint32_t r = ~d & mask_of<SZ>();
        logic_flags<SZ>(r);
        return r;
    } else {
        logic_flags<SZ>(d);
        return d;
    }
}

template <int U, int SZ, int M> CPU_INLINE void op_unary(Hot &h, uint32_t op) {
    if constexpr (M == M_DN) {
        unsigned n = op & 7;
        uint32_t r = unary<U, SZ>(cpu.r[n] & mask_of<SZ>());
        if constexpr (U != U_TST) set_dreg<SZ>(n, r);
        prefetch(h);
        if constexpr (SZ == 4 && U != U_TST) idle(h, 2);
    } else {
        uint32_t a = ea_addr<M, SZ>(h, op & 7);
        // The operand is read for CLR too, although its value is not used: the bus sees a read
        // before the write, which matters when the address is a device register.
        uint32_t r = unary<U, SZ>(rd<SZ>(h, a));
        prefetch(h);
        if constexpr (U != U_TST) wr<SZ>(h, a, r);
    }
}

template <int K> CPU_INLINE void op_imm_ccr(Hot &h, uint32_t) {
    // Only the five flag bits X, N, Z, V and C take part; the upper bits of the extension word are
    // ignored.
    uint32_t s = fetch16(h) & 0x1F;
    uint32_t c = get_ccr();
    if constexpr (K == K_AND) c &= s;
    else if constexpr (K == K_OR) c |= s;
    else c ^= s;
    set_ccr(c);
    idle(h, 8);
    refill(h);
}

template <int K> CPU_INLINE void op_imm_sr(Hot &h, uint32_t) {
    // The privilege test comes before the extension word is fetched, because the stacked PC must
    // point at this instruction and not past its operand.
    if (!cpu.s) return privilege_violation(h);
    uint32_t s = fetch16(h);
    uint32_t v = get_sr();
    if constexpr (K == K_AND) v &= s;
    else if constexpr (K == K_OR) v |= s;
    else v ^= s;
    set_sr(v);
    idle(h, 8);
    refill(h);
}

// Turns the run-time mode number into a template argument, so each handler is built for one
// addressing mode and tests none while running.
template <int K, int SZ> Handler pick_ea_dn(int m) {
    return pick(m, []<int M>() -> Handler { return &chained<&op_ea_dn<K, SZ, M>>; });
}
template <int K, int SZ> Handler pick_dn_ea(int m) {
    return pick(m, []<int M>() -> Handler { return &chained<&op_dn_ea<K, SZ, M>>; });
}

// Walks the 4096 opcodes of one line and fills the valid ones; invalid combinations keep whatever
// entry they had. Opmodes 3 and 7 are skipped for AND and OR, where those slots hold multiply and
// divide.
template <int K> void install_binary(unsigned top, bool has_addr_form) {
    for (uint32_t low = 0; low < 0x1000; ++low) {
        uint32_t op = (top << 12) | low;
        int m = src_mode(op);
        unsigned opmode = (op >> 6) & 7;
        switch (opmode) {
        case 0:
        case 1:
        case 2:
            if (!ea_ok(m, EA_ALL)) break;
            // An address register cannot be a byte source, nor a source of AND or OR at any size.
            if (m == M_AN && (opmode == 0 || K == K_AND || K == K_OR)) break;
            handlers[op] = pick_size(opmode, [m]<int SZ>() { return pick_ea_dn<K, SZ>(m); });
            break;
        case 3:
        case 7:
            if (has_addr_form && ea_ok(m, EA_ALL))
                handlers[op] = opmode == 3
                    ? pick(m, []<int M>() -> Handler { return &chained<&op_addr<K, 2, M>>; })
                    : pick(m, []<int M>() -> Handler { return &chained<&op_addr<K, 4, M>>; });
            break;
        default:
            // The register modes are left out because in the ADD and SUB lines those encodings are
            // ADDX and SUBX, which install_alu fills in separately.
            if (!ea_ok(m, EA_MEM_ALT)) break;
            handlers[op] = pick_size(opmode - 4, [m]<int SZ>() { return pick_dn_ea<K, SZ>(m); });
            break;
        }
    }
}

template <int K> void install_imm(uint32_t base) {
    // Stopping at 0xC0 keeps the size field to 0, 1 or 2; size 3 encodes other instructions and
    // must not be overwritten.
    for (uint32_t low = 0; low < 0xC0; ++low) {
        uint32_t op = base | low;
        int m = src_mode(op);
        if (!ea_ok(m, EA_DATA_ALT)) continue;
        handlers[op] = pick_size((op >> 6) & 3, [m]<int SZ>() {
            return pick(m, []<int M>() -> Handler { return &chained<&op_imm<K, SZ, M>>; });
        });
    }
}

template <int U> void install_unary(uint32_t base) {
    for (uint32_t low = 0; low < 0xC0; ++low) {
        uint32_t op = base | low;
        int m = src_mode(op);
        if (!ea_ok(m, EA_DATA_ALT)) continue;
        handlers[op] = pick_size((op >> 6) & 3, [m]<int SZ>() {
            return pick(m, []<int M>() -> Handler { return &chained<&op_unary<U, SZ, M>>; });
        });
    }
}

// Entries per register pair for the register-to-register forms and the quick forms to a
// register (TOP: the opcode line).
template <int K, uint32_t TOP> void install_ea_dn_fixed() {
    install_fixed<&op_ea_dn<K, 1, M_DN>, TOP << 12, true>();
    // The shifts bind tighter than the OR, so for TOP = 0xD this base is 0xD040, ADD.W D0,D0.
    install_fixed<&op_ea_dn<K, 2, M_DN>, TOP << 12 | 1 << 6, true>();
    install_fixed<&op_ea_dn<K, 4, M_DN>, TOP << 12 | 2 << 6, true>();
}
template <int K, uint32_t BASE> void install_quick_fixed() {
    install_fixed<&op_quick<K, 1, M_DN>, BASE, true>();
    install_fixed<&op_quick<K, 2, M_DN>, BASE | 1 << 6, true>();
    install_fixed<&op_quick<K, 4, M_DN>, BASE | 2 << 6, true>();
    install_fixed<&op_quick<K, 2, M_AN>, BASE | 1 << 6 | M_AN << 3, true>();
    install_fixed<&op_quick<K, 4, M_AN>, BASE | 2 << 6 | M_AN << 3, true>();
}

} // namespace

void install_alu() {
    install_binary<K_OR>(0x8, false);
    install_binary<K_SUB>(0x9, true);
    install_binary<K_AND>(0xC, false);
    install_binary<K_ADD>(0xD, true);
    // CMP, CMPA, EOR
    for (uint32_t op = 0xB000; op < 0xC000; ++op) {
        int m = src_mode(op);
        unsigned opmode = (op >> 6) & 7;
        if (opmode <= 2) {
            if (!ea_ok(m, EA_ALL) || (opmode == 0 && m == M_AN)) continue;
            handlers[op] = pick_size(opmode, [m]<int SZ>() { return pick_ea_dn<K_CMP, SZ>(m); });
        } else if (opmode == 3 || opmode == 7) {
            if (!ea_ok(m, EA_ALL)) continue;
            handlers[op] = opmode == 3
                ? pick(m, []<int M>() -> Handler { return &chained<&op_addr<K_CMP, 2, M>>; })
                : pick(m, []<int M>() -> Handler { return &chained<&op_addr<K_CMP, 4, M>>; });
        } else {
            // EOR has no address-register destination, and that mode encodes CMPM instead: 0xB308
            // is CMPM.B (A0)+,(A1)+.
            if (ea_ok(m, EA_DATA_ALT))
                handlers[op] = pick_size(opmode - 4, [m]<int SZ>() { return pick_dn_ea<K_EOR, SZ>(m); });
            else if (m == M_AN)
                handlers[op] = pick_size(opmode - 4, []<int SZ>() -> Handler { return &chained<&op_cmpm<SZ>>; });
        }
    }
    // ADDX, SUBX
    for (uint32_t op = 0x9000; op < 0xE000; op += 0x4000) {
        bool add = op == 0xD000;
        for (uint32_t low = 0; low < 0x1000; ++low) {
            uint32_t o = op | low;
            // Bit 8 set with bits 5 and 4 clear marks the extended form, and bit 3 then picks
            // memory: 0xD149 is ADDX.W -(A1),-(A0). Size 3 is excluded because it belongs to
            // ADDA.L and SUBA.L.
            if ((o & 0x0130) != 0x0100 || ((o >> 6) & 3) == 3) continue;
            bool mem = (o & 8) != 0;
            unsigned sz = (o >> 6) & 3;
            Handler h;
            if (add) {
                h = mem ? pick_size(sz, []<int SZ>() -> Handler { return &chained<&op_x<K_ADD, SZ, true>>; })
                        : pick_size(sz, []<int SZ>() -> Handler { return &chained<&op_x<K_ADD, SZ, false>>; });
            } else {
                h = mem ? pick_size(sz, []<int SZ>() -> Handler { return &chained<&op_x<K_SUB, SZ, true>>; })
                        : pick_size(sz, []<int SZ>() -> Handler { return &chained<&op_x<K_SUB, SZ, false>>; });
            }
            handlers[o] = h;
        }
    }
    // ADDQ, SUBQ
    for (uint32_t op = 0x5000; op < 0x6000; ++op) {
        unsigned sz = (op >> 6) & 3;
        // Size 3 in this line is Scc and DBcc, which install_cc provides.
        if (sz == 3) continue;
        int m = src_mode(op);
        if (!ea_ok(m, EA_ALT) || (sz == 0 && m == M_AN)) continue;
        bool sub = (op & 0x100) != 0;
        handlers[op] = sub ? pick_size(sz, [m]<int SZ>() {
                                 return pick(m, []<int M>() -> Handler { return &chained<&op_quick<K_SUB, SZ, M>>; });
                             })
                           : pick_size(sz, [m]<int SZ>() {
                                 return pick(m, []<int M>() -> Handler { return &chained<&op_quick<K_ADD, SZ, M>>; });
                             });
    }
    install_imm<K_OR>(0x0000);
    install_imm<K_AND>(0x0200);
    install_imm<K_SUB>(0x0400);
    install_imm<K_ADD>(0x0600);
    install_imm<K_EOR>(0x0A00);
    install_imm<K_CMP>(0x0C00);
    // These opcodes use the immediate mode as a destination, with the byte size standing for CCR
    // and the word size for SR.
    handlers[0x003C] = &chained<&op_imm_ccr<K_OR>>;
    handlers[0x023C] = &chained<&op_imm_ccr<K_AND>>;
    handlers[0x0A3C] = &chained<&op_imm_ccr<K_EOR>>;
    handlers[0x007C] = &chained<&op_imm_sr<K_OR>>;
    handlers[0x027C] = &chained<&op_imm_sr<K_AND>>;
    handlers[0x0A7C] = &chained<&op_imm_sr<K_EOR>>;
    install_unary<U_NEGX>(0x4000);
    install_unary<U_CLR>(0x4200);
    install_unary<U_NEG>(0x4400);
    install_unary<U_NOT>(0x4600);
    install_unary<U_TST>(0x4A00);
}

void install_alu_fixed() {
    install_ea_dn_fixed<K_OR, 0x8>();
    install_ea_dn_fixed<K_SUB, 0x9>();
    install_ea_dn_fixed<K_CMP, 0xB>();
    install_ea_dn_fixed<K_AND, 0xC>();
    install_ea_dn_fixed<K_ADD, 0xD>();
    // EOR has only the form with Dn as source, so its register entries use op_dn_ea and opmodes 4
    // to 6.
    install_fixed<&op_dn_ea<K_EOR, 1, M_DN>, 0xB000 | 4 << 6, true>();
    install_fixed<&op_dn_ea<K_EOR, 2, M_DN>, 0xB000 | 5 << 6, true>();
    install_fixed<&op_dn_ea<K_EOR, 4, M_DN>, 0xB000 | 6 << 6, true>();
    install_quick_fixed<K_ADD, 0x5000>();
    install_quick_fixed<K_SUB, 0x5100>();
}

} // namespace cpu68k
