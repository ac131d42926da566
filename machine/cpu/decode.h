// The opcode table: one handler per 16-bit opcode, and the helpers the groups install with.
#pragma once

#include <utility>

#include "machine/cpu/ea.h"

namespace cpu68k {

void build_table();

// Calls f.template operator()<M>() for the runtime mode index m (0-11).
template <typename F, int... Ms>
inline Handler pick_impl(int m, F f, std::integer_sequence<int, Ms...>) {
    Handler h = nullptr;
    ((m == Ms ? (h = f.template operator()<Ms>(), 0) : 0), ...);
    return h;
}
template <typename F> inline Handler pick(int m, F f) {
    return pick_impl(m, f, std::make_integer_sequence<int, 12>{});
}

// Calls f.template operator()<SZ>() for the size field sz: 0 bytes, 1 words, else longs.
template <typename F> inline Handler pick_size(unsigned sz, F f) {
    if (sz == 0) return f.template operator()<1>();
    if (sz == 1) return f.template operator()<2>();
    return f.template operator()<4>();
}

// Mode index of the low six bits of op.
inline int src_mode(uint32_t op) { return ea_index((op >> 3) & 7, op & 7); }

} // namespace cpu68k
