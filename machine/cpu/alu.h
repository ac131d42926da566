// Flag arithmetic shared by the arithmetic groups.
#pragma once

#include "machine/cpu/state.h"

namespace cpu68k {

// With an extend bit x (ADDX, SUBX, NEGX).
template <int SZ> CPU_INLINE uint32_t do_add(uint32_t s, uint32_t d, uint32_t x) {
    constexpr uint32_t m = mask_of<SZ>();
    constexpr int top = SZ * 8 - 1;
    s &= m;
    d &= m;
    uint64_t sum = uint64_t(d) + s + x;
    uint32_t r = uint32_t(sum) & m;
    cpu.fc = cpu.fx = uint32_t(sum >> (top + 1)) & 1;
    cpu.fv = (((s ^ r) & (d ^ r)) >> top) & 1;
    set_nz<SZ>(r);
    return r;
}

template <int SZ> CPU_INLINE uint32_t do_sub(uint32_t s, uint32_t d, uint32_t x) {
    constexpr uint32_t m = mask_of<SZ>();
    constexpr int top = SZ * 8 - 1;
    s &= m;
    d &= m;
    uint64_t diff = uint64_t(d) - s - x; // negative exactly when the subtraction borrows
    uint32_t r = uint32_t(diff) & m;
    cpu.fc = cpu.fx = uint32_t(diff >> 63);
    cpu.fv = (((s ^ d) & (r ^ d)) >> top) & 1;
    set_nz<SZ>(r);
    return r;
}

// Without: the operands are moved to the top of 32 bits, so that the host's carry and overflow
// are the operation's at its size, and the sign and zero of the moved result are those of the
// result.
template <int SZ> constexpr int top_shift = 32 - 8 * SZ;

template <int SZ> CPU_INLINE uint32_t do_add(uint32_t s, uint32_t d) {
    constexpr int sh = top_shift<SZ>;
    uint32_t hs = s << sh, hd = d << sh, hr;
    int32_t sr;
    cpu.fc = cpu.fx = __builtin_add_overflow(hd, hs, &hr);
    cpu.fv = __builtin_add_overflow(int32_t(hd), int32_t(hs), &sr);
    cpu.nz = uint64_t(int64_t(int32_t(hr)));
    return hr >> sh;
}

// d - s; C is the borrow.
template <int SZ> CPU_INLINE uint32_t sub_flags(uint32_t s, uint32_t d) {
    constexpr int sh = top_shift<SZ>;
    uint32_t hs = s << sh, hd = d << sh, hr;
    int32_t sr;
    cpu.fc = __builtin_sub_overflow(hd, hs, &hr);
    cpu.fv = __builtin_sub_overflow(int32_t(hd), int32_t(hs), &sr);
    cpu.nz = uint64_t(int64_t(int32_t(hr)));
    return hr >> sh;
}

template <int SZ> CPU_INLINE uint32_t do_sub(uint32_t s, uint32_t d) {
    uint32_t r = sub_flags<SZ>(s, d);
    cpu.fx = cpu.fc;
    return r;
}

template <int SZ> CPU_INLINE void do_cmp(uint32_t s, uint32_t d) { sub_flags<SZ>(s, d); }

} // namespace cpu68k
