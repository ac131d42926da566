// Flag arithmetic shared by the arithmetic groups.
#pragma once

#include "machine/cpu/state.h"

namespace cpu68k {

template <int SZ> CPU_INLINE uint32_t do_add(uint32_t s, uint32_t d, uint32_t x = 0) {
    constexpr uint32_t m = mask_of<SZ>(), msb = msb_of<SZ>();
    s &= m;
    d &= m;
    uint32_t r = (d + s + x) & m;
    g.fc = g.fx = (((s & d) | (~r & (s | d))) & msb) ? 1 : 0;
    g.fv = ((s ^ r) & (d ^ r) & msb) ? 1 : 0;
    g.fn = (r & msb) ? 1 : 0;
    g.fz = r == 0;
    return r;
}

template <int SZ> CPU_INLINE uint32_t do_sub(uint32_t s, uint32_t d, uint32_t x = 0) {
    constexpr uint32_t m = mask_of<SZ>(), msb = msb_of<SZ>();
    s &= m;
    d &= m;
    uint32_t r = (d - s - x) & m;
    g.fc = g.fx = (((s & ~d) | (r & ~d) | (s & r)) & msb) ? 1 : 0;
    g.fv = ((s ^ d) & (r ^ d) & msb) ? 1 : 0;
    g.fn = (r & msb) ? 1 : 0;
    g.fz = r == 0;
    return r;
}

template <int SZ> CPU_INLINE void do_cmp(uint32_t s, uint32_t d) {
    uint32_t x = g.fx;
    do_sub<SZ>(s, d);
    g.fx = x;
}

} // namespace cpu68k
