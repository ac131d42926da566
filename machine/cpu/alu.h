// Flag arithmetic shared by the arithmetic groups.
#pragma once

#include "machine/cpu/state.h"

namespace cpu68k {

template <int SZ> CPU_INLINE uint32_t do_add(uint32_t s, uint32_t d, uint32_t x = 0) {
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

template <int SZ> CPU_INLINE uint32_t do_sub(uint32_t s, uint32_t d, uint32_t x = 0) {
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

template <int SZ> CPU_INLINE void do_cmp(uint32_t s, uint32_t d) {
    uint32_t x = cpu.fx;
    do_sub<SZ>(s, d);
    cpu.fx = x;
}

} // namespace cpu68k
