// Addition and subtraction without an extend bit against the extend-bit forms with X clear:
// every byte pair, and word and long pairs around the carry and overflow edges.
#include "machine/cpu/alu.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using cpu68k::cpu;

struct Flags {
    uint32_t result, x, n, z, v, c;
    bool operator==(const Flags &) const = default;
};

Flags flags(uint32_t result)
{
    return {result, cpu.fx, cpu68k::flag_n(), cpu68k::flag_z(), cpu.fv, cpu.fc};
}

// Each operation both ways, from X set and from X clear (CMP leaves X).
template <int SZ> void expect_same(uint32_t s, uint32_t d)
{
    for (uint32_t x0 : {0u, 1u}) {
        cpu.fx = x0;
        Flags add = flags(cpu68k::do_add<SZ>(s, d));
        cpu.fx = x0;
        Flags add0 = flags(cpu68k::do_add<SZ>(s, d, 0));
        ASSERT_EQ(add, add0) << "add size " << SZ << " " << s << " " << d;
        cpu.fx = x0;
        Flags sub = flags(cpu68k::do_sub<SZ>(s, d));
        cpu.fx = x0;
        Flags sub0 = flags(cpu68k::do_sub<SZ>(s, d, 0));
        ASSERT_EQ(sub, sub0) << "sub size " << SZ << " " << s << " " << d;
        cpu.fx = x0;
        cpu68k::do_cmp<SZ>(s, d);
        Flags cmp = flags(d);
        cpu.fx = x0;
        cpu68k::do_sub<SZ>(s, d, 0);
        cpu.fx = x0;
        ASSERT_EQ(cmp, flags(d)) << "cmp size " << SZ << " " << s << " " << d;
    }
}

TEST(CpuAlu, AddAndSubtractWithoutExtendMatchTheExtendForms)
{
    // Garbage above the operand size must not count.
    for (uint32_t s = 0; s < 256; s++)
        for (uint32_t d = 0; d < 256; d++)
            expect_same<1>(s | 0xABCD1200u, d | 0x5A5A5A00u);
    const std::vector<uint32_t> edges = {0, 1, 2, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0x8001, 0xFFFF,
                                         0x10000, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFE, 0xFFFFFFFF};
    std::mt19937 rng(7);
    std::vector<uint32_t> values = edges;
    for (int i = 0; i < 200; i++)
        values.push_back(rng());
    for (uint32_t s : values)
        for (uint32_t d : values) {
            expect_same<2>(s, d);
            expect_same<4>(s, d);
        }
}

} // namespace
