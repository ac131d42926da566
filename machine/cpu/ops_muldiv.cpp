// Multiply, divide, CHK and the decimal instructions ABCD, SBCD, NBCD.
#include "machine/cpu/decode.h"

namespace cpu68k {

namespace {

// Set bits of a 16-bit value, in registers (the baseline instruction set has no popcnt, and
// __builtin_popcount becomes a library call).
CPU_INLINE uint32_t bits16(uint32_t x) {
    x -= (x >> 1) & 0x5555;
    x = (x & 0x3333) + ((x >> 2) & 0x3333);
    x = (x + (x >> 4)) & 0x0F0F;
    return (x + (x >> 8)) & 0x1F;
}

template <bool SIGNED, int M> CPU_INLINE void op_mul(Hot &h, uint32_t op) {
    uint32_t s = ea_read<M, 2>(h, op & 7);
    unsigned n = (op >> 9) & 7;
    uint32_t r;
    int bits;
    if constexpr (SIGNED) {
        r = (uint32_t)((int32_t)(int16_t)s * (int32_t)(int16_t)cpu.r[n]);
        bits = int(bits16((s ^ (s << 1)) & 0xFFFF));
    } else {
        r = (s & 0xFFFF) * (cpu.r[n] & 0xFFFF);
        bits = int(bits16(s));
    }
    cpu.r[n] = r;
    logic_flags<4>(r);
    prefetch(h);
    idle(h, 34 + 2 * bits);
}

// The chip's division in steps, counted in pairs of cycles: each of the first 15 costs two,
// one where it subtracts, none where the partial remainder had its top bit set before the
// shift. Before step i the partial remainder is (dividend >> (16 - i)) mod divisor and the step
// subtracts where its quotient bit is set, so the count follows from the quotient, without
// running the steps one after another.
CPU_INLINE int divu_cycles(uint32_t dividend, uint32_t divisor, uint32_t quotient) {
    uint32_t tops = 0;
    for (int k = 2; k <= 16; ++k) tops += ((dividend >> k) - divisor * (quotient >> k)) >> 15;
    return int(68 - bits16(quotient >> 1) - tops) * 2;
}

CPU_INLINE int divs_cycles(int32_t dividend, int16_t divisor, uint32_t aquot) {
    int mc = 6;
    if (dividend < 0) mc++;
    mc += 55;
    if (divisor >= 0) {
        if (dividend >= 0) mc--;
        else mc++;
    }
    mc += 15 - int(bits16(aquot & 0xFFFE)); // one for each clear bit of 15-1
    return mc * 2;
}

// A zero divisor: the four flags cleared, then the divide-by-zero trap.
CPU_INLINE void divide_by_zero(Hot &h) {
    cpu.fc = 0;
    cpu.fv = 0;
    set_flags_nz(0, 0);
    exception(h, 5, h.pc, 8);
}

template <int M> CPU_INLINE void op_divu(Hot &h, uint32_t op) {
    uint32_t s = ea_read<M, 2>(h, op & 7) & 0xFFFF;
    unsigned n = (op >> 9) & 7;
    uint32_t d = cpu.r[n];
    if (s == 0) {
        divide_by_zero(h);
        return;
    }
    if ((d >> 16) >= s) {
        cpu.fv = 1;
        cpu.fc = 0;
        prefetch(h);
        idle(h, 6);
        return;
    }
    uint32_t q = d / s, rem = d % s;
    cpu.r[n] = (rem << 16) | q;
    set_nz<2>(q);
    cpu.fv = 0;
    cpu.fc = 0;
    prefetch(h);
    idle(h, divu_cycles(d, s, q) - 4);
}

template <int M> CPU_INLINE void op_divs(Hot &h, uint32_t op) {
    uint32_t s = ea_read<M, 2>(h, op & 7) & 0xFFFF;
    unsigned n = (op >> 9) & 7;
    int32_t d = (int32_t)cpu.r[n];
    int16_t sv = (int16_t)s;
    if (sv == 0) {
        divide_by_zero(h);
        return;
    }
    uint32_t ad = d < 0 ? (uint32_t)-(int64_t)d : (uint32_t)d;
    uint32_t as = sv < 0 ? (uint32_t)-(int32_t)sv : (uint32_t)sv;
    if ((ad >> 15) >= as) {
        cpu.fv = 1;
        cpu.fc = 0;
        prefetch(h);
        idle(h, (d < 0 ? 18 : 16) - 4);
        return;
    }
    uint32_t aq = ad / as;
    int cyc = divs_cycles(d, sv, aq);
    int64_t q = (int64_t)d / sv;
    int64_t rem = (int64_t)d % sv;
    if (q > 32767 || q < -32768) {
        cpu.fv = 1;
        cpu.fc = 0;
    } else {
        cpu.r[n] = ((uint32_t)(rem & 0xFFFF) << 16) | ((uint32_t)q & 0xFFFF);
        set_nz<2>((uint32_t)q);
        cpu.fv = 0;
        cpu.fc = 0;
    }
    prefetch(h);
    idle(h, cyc - 4);
}

template <int M> CPU_INLINE void op_chk(Hot &h, uint32_t op) {
    int16_t bound = (int16_t)ea_read<M, 2>(h, op & 7);
    int16_t v = (int16_t)cpu.r[(op >> 9) & 7];
    uint32_t z = v == 0;
    cpu.fv = 0;
    cpu.fc = 0;
    if (v > bound) {
        set_flags_nz(v < 0, z);
        exception(h, 6, h.pc, 8);
        return;
    }
    if (v < 0) {
        set_flags_nz(1, z);
        exception(h, 6, h.pc, 10);
        return;
    }
    set_flag_z(z);
    prefetch(h);
    idle(h, 6);
}

// Decimal add of s and d with X; sets X, C, V, N, and clears Z on a non-zero result.
// V and N follow the chip for operands that are not valid BCD.
CPU_INLINE uint32_t bcd_add(uint32_t s, uint32_t d) {
    int bin = (int)(s + d + cpu.fx);
    int res = bin + ((int)((s & 0x0F) + (d & 0x0F) + cpu.fx) > 9 ? 6 : 0);
    uint32_t c = 0;
    if (res > 0x9F || bin > 0x99) {
        res += 0x60;
        c = 1;
    }
    cpu.fx = cpu.fc = c;
    cpu.fv = ((~bin & res) & 0x80) ? 1 : 0;
    uint32_t r = (uint32_t)res & 0xFF;
    if (r) set_nz<1>(r);
    else set_flag_n(0);
    return r;
}

CPU_INLINE uint32_t bcd_sub(uint32_t s, uint32_t d) {
    int bin = (int)d - (int)s - (int)cpu.fx;
    int lo = (int)(d & 0x0F) - (int)(s & 0x0F) - (int)cpu.fx;
    int res = bin - (lo < 0 ? 6 : 0);
    uint32_t c = 0;
    if (bin < 0) {
        res -= 0x60;
        c = 1;
    }
    if (res < 0) c = 1;
    cpu.fx = cpu.fc = c;
    cpu.fv = ((bin & ~res) & 0x80) ? 1 : 0;
    uint32_t r = (uint32_t)res & 0xFF;
    if (r) set_nz<1>(r);
    else set_flag_n(0);
    return r;
}

template <bool ADD, bool MEM> CPU_INLINE void op_bcd(Hot &h, uint32_t op) {
    unsigned ry = op & 7, rx = (op >> 9) & 7;
    if constexpr (!MEM) {
        uint32_t r = ADD ? bcd_add(cpu.r[ry] & 0xFF, cpu.r[rx] & 0xFF) : bcd_sub(cpu.r[ry] & 0xFF, cpu.r[rx] & 0xFF);
        set_dreg<1>(rx, r);
        prefetch(h);
        idle(h, 2);
    } else {
        uint32_t sa = ea_addr<M_PD, 1>(h, ry);
        uint32_t s = rd8(h, sa);
        uint32_t da = ea_addr<M_PD, 1, false>(h, rx);
        uint32_t d = rd8(h, da);
        uint32_t r = ADD ? bcd_add(s, d) : bcd_sub(s, d);
        prefetch(h);
        wr8(h, da, r);
    }
}

template <int M> CPU_INLINE void op_nbcd(Hot &h, uint32_t op) {
    if constexpr (M == M_DN) {
        unsigned n = op & 7;
        set_dreg<1>(n, bcd_sub(cpu.r[n] & 0xFF, 0));
        prefetch(h);
        idle(h, 2);
    } else {
        uint32_t a = ea_addr<M, 1>(h, op & 7);
        uint32_t r = bcd_sub(rd8(h, a), 0);
        prefetch(h);
        wr8(h, a, r);
    }
}

} // namespace

void install_muldiv() {
    for (uint32_t op = 0x8000; op < 0xD000; ++op) {
        unsigned top = op >> 12;
        if (top != 0x8 && top != 0xC) continue;
        int m = src_mode(op);
        unsigned opm = (op >> 6) & 7;
        if (opm == 3 && ea_ok(m, EA_DATA))
            handlers[op] = top == 0xC ? pick(m, []<int M>() -> Handler { return &chained<&op_mul<false, M>>; })
                                   : pick(m, []<int M>() -> Handler { return &chained<&op_divu<M>>; });
        if (opm == 7 && ea_ok(m, EA_DATA))
            handlers[op] = top == 0xC ? pick(m, []<int M>() -> Handler { return &chained<&op_mul<true, M>>; })
                                   : pick(m, []<int M>() -> Handler { return &chained<&op_divs<M>>; });
        if ((op & 0x01F0) == 0x0100) {
            bool mem = (op & 8) != 0;
            if (top == 0xC) handlers[op] = mem ? &chained<&op_bcd<true, true>> : &chained<&op_bcd<true, false>>;
            else handlers[op] = mem ? &chained<&op_bcd<false, true>> : &chained<&op_bcd<false, false>>;
        }
    }
    for (uint32_t op = 0x4000; op < 0x5000; ++op) {
        int m = src_mode(op);
        if ((op & 0x01C0) == 0x0180 && ea_ok(m, EA_DATA))
            handlers[op] = pick(m, []<int M>() -> Handler { return &chained<&op_chk<M>>; });
    }
    for (uint32_t op = 0x4800; op < 0x4840; ++op) {
        int m = src_mode(op);
        if (ea_ok(m, EA_DATA_ALT)) handlers[op] = pick(m, []<int M>() -> Handler { return &chained<&op_nbcd<M>>; });
    }
}

} // namespace cpu68k
