// Shifts and rotates: ASL/ASR, LSL/LSR, ROXL/ROXR, ROL/ROR on registers and memory words.
#include "machine/cpu/decode.h"

namespace cpu68k {

namespace {

enum Type { T_AS, T_LS, T_ROX, T_RO };

// Shifts the operand by n (0-63) and sets the flags.
template <int T, bool LEFT, int SZ> CPU_INLINE uint32_t shift(uint32_t d, unsigned n) {
    constexpr unsigned w = SZ * 8;
    constexpr uint32_t m = mask_of<SZ>(), msb = msb_of<SZ>();
    d &= m;
    uint32_t r;
    cpu.fv = 0;
    if (n == 0) {
        cpu.fc = (T == T_ROX) ? cpu.fx : 0;
        set_nz<SZ>(d);
        return d;
    }
    if constexpr (T == T_AS && LEFT) {
        if (n < w) {
            r = (d << n) & m;
            cpu.fc = (d >> (w - n)) & 1;
            uint32_t top = (uint32_t)((((uint64_t)1 << (n + 1)) - 1) << (w - 1 - n)) & m;
            uint32_t bits = d & top;
            cpu.fv = (bits != 0 && bits != top) ? 1 : 0;
        } else {
            r = 0;
            cpu.fc = (n == w) ? (d & 1) : 0;
            cpu.fv = d != 0;
        }
        cpu.fx = cpu.fc;
    } else if constexpr (T == T_AS) {
        int64_t sd = (int64_t)(int32_t)sext<SZ>(d);
        if (n >= w) {
            r = sd < 0 ? m : 0;
            cpu.fc = (n == w && sd < 0) ? 1 : 0;
        } else {
            r = (uint32_t)(sd >> n) & m;
            cpu.fc = (uint32_t)(sd >> (n - 1)) & 1;
        }
        cpu.fx = cpu.fc;
    } else if constexpr (T == T_LS && LEFT) {
        if (n > w) { r = 0; cpu.fc = 0; }
        else if (n == w) { r = 0; cpu.fc = d & 1; }
        else { r = (d << n) & m; cpu.fc = (d >> (w - n)) & 1; }
        cpu.fx = cpu.fc;
    } else if constexpr (T == T_LS) {
        if (n > w) { r = 0; cpu.fc = 0; }
        else if (n == w) { r = 0; cpu.fc = (d & msb) ? 1 : 0; }
        else { r = d >> n; cpu.fc = (d >> (n - 1)) & 1; }
        cpu.fx = cpu.fc;
    } else if constexpr (T == T_RO) {
        unsigned k = n & (w - 1);
        if (LEFT) {
            r = k ? ((d << k) | (d >> (w - k))) & m : d;
            cpu.fc = r & 1;
        } else {
            r = k ? ((d >> k) | (d << (w - k))) & m : d;
            cpu.fc = (r & msb) ? 1 : 0;
        }
    } else {
        unsigned k = n % (w + 1);
        uint64_t v = ((uint64_t)cpu.fx << w) | d;
        constexpr uint64_t vm = ((uint64_t)1 << (w + 1)) - 1;
        if (k) {
            if (LEFT) v = ((v << k) | (v >> (w + 1 - k))) & vm;
            else v = ((v >> k) | (v << (w + 1 - k))) & vm;
        }
        r = (uint32_t)v & m;
        cpu.fx = cpu.fc = (uint32_t)(v >> w) & 1;
    }
    set_nz<SZ>(r);
    return r;
}

template <int T, bool LEFT, int SZ, bool REG> CPU_INLINE void op_shift_reg(Hot &h, uint32_t op) {
    unsigned c = (op >> 9) & 7;
    unsigned n = REG ? (cpu.r[c] & 63) : (c ? c : 8);
    unsigned dn = op & 7;
    set_dreg<SZ>(dn, shift<T, LEFT, SZ>(cpu.r[dn], n));
    prefetch(h);
    idle(h, (SZ == 4 ? 4 : 2) + 2 * (int)n);
}

template <int T, bool LEFT, int M> CPU_INLINE void op_shift_mem(Hot &h, uint32_t op) {
    uint32_t a = ea_addr<M, 2>(h, op & 7);
    uint32_t r = shift<T, LEFT, 2>(rd16(h, a), 1);
    prefetch(h);
    wr16(h, a, r);
}

template <int T, bool LEFT> void install_type() {
    for (uint32_t op = 0xE000; op < 0xF000; ++op) {
        unsigned sz = (op >> 6) & 3;
        bool left = (op >> 8) & 1;
        if (left != LEFT) continue;
        if (sz == 3) {
            if (((op >> 9) & 7) != (unsigned)T) continue;
            int m = src_mode(op);
            if (!ea_ok(m, EA_MEM_ALT)) continue;
            handlers[op] = pick(m, []<int M>() -> Handler { return &chained<&op_shift_mem<T, LEFT, M>>; });
            continue;
        }
        if (((op >> 3) & 3) != (unsigned)T) continue;
        bool reg = (op >> 5) & 1;
        Handler h;
        if (reg) h = pick_size(sz, []<int SZ>() -> Handler { return &chained<&op_shift_reg<T, LEFT, SZ, true>>; });
        else h = pick_size(sz, []<int SZ>() -> Handler { return &chained<&op_shift_reg<T, LEFT, SZ, false>>; });
        handlers[op] = h;
    }
}

// Entries per count for the shifts of a register by an immediate count.
template <int T, bool LEFT> void install_count_fixed() {
    constexpr uint32_t base = 0xE000 | (LEFT ? 0x100 : 0) | T << 3;
    install_fixed_x<&op_shift_reg<T, LEFT, 1, false>, base>();
    install_fixed_x<&op_shift_reg<T, LEFT, 2, false>, base | 1 << 6>();
    install_fixed_x<&op_shift_reg<T, LEFT, 4, false>, base | 2 << 6>();
}

} // namespace

void install_shift_fixed() {
    // Each type (T_AS to T_RO), right and left.
    [&]<int... I>(std::integer_sequence<int, I...>) {
        (install_count_fixed<I / 2, I % 2 == 1>(), ...);
    }(std::make_integer_sequence<int, 8>{});
}

void install_shift() {
    install_type<T_AS, false>();
    install_type<T_AS, true>();
    install_type<T_LS, false>();
    install_type<T_LS, true>();
    install_type<T_ROX, false>();
    install_type<T_ROX, true>();
    install_type<T_RO, false>();
    install_type<T_RO, true>();
}

} // namespace cpu68k
