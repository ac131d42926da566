// Flag arithmetic shared by the arithmetic groups.
#pragma once

#include "machine/cpu/state.h"

namespace cpu68k {

template <int SZ> CPU_INLINE uint32_t do_add(uint32_t s, uint32_t d, uint32_t x = 0) {
    constexpr uint32_t m = mask_of<SZ>(), msb = msb_of<SZ>();
    s &= m;
    d &= m;
    uint32_t r = (d + s + x) & m;
    cpu.fc = cpu.fx = (((s & d) | (~r & (s | d))) & msb) ? 1 : 0;
    cpu.fv = ((s ^ r) & (d ^ r) & msb) ? 1 : 0;
    set_nz<SZ>(r);
    return r;
}

template <int SZ> CPU_INLINE uint32_t do_sub(uint32_t s, uint32_t d, uint32_t x = 0) {
    constexpr uint32_t m = mask_of<SZ>(), msb = msb_of<SZ>();
    s &= m;
    d &= m;
    uint32_t r = (d - s - x) & m;
    cpu.fc = cpu.fx = (((s & ~d) | (r & ~d) | (s & r)) & msb) ? 1 : 0;
    cpu.fv = ((s ^ d) & (r ^ d) & msb) ? 1 : 0;
    set_nz<SZ>(r);
    return r;
}

template <int SZ> CPU_INLINE void do_cmp(uint32_t s, uint32_t d) {
    uint32_t x = cpu.fx;
    do_sub<SZ>(s, d);
    cpu.fx = x;
}

} // namespace cpu68k
