// The opcode table: one handler per 16-bit opcode, and the helpers the groups install with.
#pragma once

#include <utility>

#include "machine/cpu/ea.h"

namespace cpu68k {

// With singleEntries, the commonest register forms get an entry per opcode (install_fixed);
// without, every entry is its form's shared handler (the same instructions, the same results).
void build_table(bool singleEntries = true);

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

// Entries for single opcodes of one form (see chained): for every y in 0-7, and every x in 0-7
// where X, the opcode BASE | x << 9 | y. Only entries that hold the form's shared handler are
// replaced.
template <Op H, uint32_t OP> inline void install_fixed_one() {
    if (handlers[OP] == &chained<H>) handlers[OP] = &chained<H, int(OP)>;
}
template <Op H, uint32_t BASE, bool X> inline void install_fixed() {
    constexpr int kCount = X ? 64 : 8;
    [&]<int... I>(std::integer_sequence<int, I...>) {
        (install_fixed_one<H, BASE | (X ? uint32_t(I >> 3) << 9 : 0u) | uint32_t(I & 7)>(), ...);
    }(std::make_integer_sequence<int, kCount>{});
}

// The same with x fixed and y left to the opcode: one entry serves each row of eight.
template <Op H, uint32_t ROW> inline void install_fixed_row() {
    for (uint32_t y = 0; y < 8; ++y)
        if (handlers[ROW | y] == &chained<H>) handlers[ROW | y] = &chained<H, int(ROW), 7>;
}
template <Op H, uint32_t BASE> inline void install_fixed_x() {
    [&]<int... I>(std::integer_sequence<int, I...>) {
        (install_fixed_row<H, BASE | uint32_t(I) << 9>(), ...);
    }(std::make_integer_sequence<int, 8>{});
}

// Mode index of the low six bits of op.
inline int src_mode(uint32_t op) { return ea_index((op >> 3) & 7, op & 7); }

} // namespace cpu68k
