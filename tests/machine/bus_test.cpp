#include <gtest/gtest.h>

#include <vector>

#include "machine/cpu/m68k.h"
#include "tests/machine/fixture.h"

namespace {

using testhost::MachineTest;

class Bus : public MachineTest {};

TEST_F(Bus, UnmappedPagesReadOnesAndDropWrites)
{
    x68k::MemoryBus &b = bus();
    for (uint32_t a : {0xEC0000u, 0xFC0000u, 0xEA4000u, 0xED4000u, 0x300000u}) {
        EXPECT_EQ(b.read16(a), 0xFFFF) << std::hex << a;
        EXPECT_EQ(b.read8(a + 1), 0xFF) << std::hex << a;
        b.write16(a, 0x1234);
        EXPECT_EQ(b.read16(a), 0xFFFF) << std::hex << a;
    }
    EXPECT_EQ(b.read16(0x1000001), b.read16(0x000000)); // 24-bit, aligned down
}

TEST_F(Bus, ByteWritesKeepTheOtherHalf)
{
    x68k::MemoryBus &b = bus();
    b.write16(0x2000, 0xABCD);
    b.write8(0x2001, 0x12);
    EXPECT_EQ(b.read16(0x2000), 0xAB12);
    b.write8(0x2000, 0x34);
    EXPECT_EQ(b.read16(0x2000), 0x3412);
    EXPECT_EQ(b.read8(0x2000), 0x34);
    EXPECT_EQ(b.read8(0x2001), 0x12);
    b.write16(0x2000, 0xFFFF, 0x00FF); // masked word write
    EXPECT_EQ(b.read16(0x2000), 0x34FF);
    // The PCG keeps big-endian pairs: byte order seen by the CPU is the same.
    b.write16(0xEB8000, 0x1122);
    b.write8(0xEB8001, 0x33);
    EXPECT_EQ(b.pcg[0], 0x11);
    EXPECT_EQ(b.pcg[1], 0x33);
    EXPECT_EQ(b.read16(0xEB8000), 0x1133);
    // ROM ignores writes.
    uint16_t rom = b.read16(0xFF0000);
    b.write16(0xFF0000, uint16_t(~rom));
    EXPECT_EQ(b.read16(0xFF0000), rom);
}

TEST_F(Bus, LongAccessesAreTwoWordsHighFirst)
{
    x68k::MemoryBus &b = bus();
    b.write32(0x3000, 0x11223344);
    EXPECT_EQ(b.read16(0x3000), 0x1122);
    EXPECT_EQ(b.read16(0x3002), 0x3344);
    EXPECT_EQ(b.read32(0x3000), 0x11223344u);
    // Spanning the end of 2 MiB of RAM and the unmapped page after it.
    b.write16(0x1FFFFE, 0xA55A);
    EXPECT_EQ(b.read32(0x1FFFFE), 0xA55AFFFFu);
    EXPECT_EQ(m68k_read_memory_32(0x1FFFFE), 0xA55AFFFFu);
}

TEST_F(Bus, RamSizeChangesAtTheNextReset)
{
    x68k::MemoryBus &b = bus();
    EXPECT_EQ(x68k_ram_mb(), 2);
    b.write16(0x200000, 0x1234);
    EXPECT_EQ(b.read16(0x200000), 0xFFFF);
    ASSERT_EQ(x68k_set_ram_mb(4), 0);
    EXPECT_EQ(x68k_ram_mb(), 2); // not before the reset
    x68k_power_reset();
    EXPECT_EQ(x68k_ram_mb(), 4);
    b.write16(0x200000, 0x1234);
    EXPECT_EQ(b.read16(0x200000), 0x1234);
    EXPECT_EQ(b.read16(0x400000), 0xFFFF);
    // Reset clears RAM and puts the reset vectors from the IPL's upper half at 0.
    x68k_power_reset();
    EXPECT_EQ(b.read16(0x200000), 0);
    EXPECT_EQ(b.read32(0), 0x2000u);
    EXPECT_EQ(b.read32(4), 0xFF0008u);
}

std::vector<std::pair<const uint8_t *, uint32_t>> drained;
void collect(const void *p, uint32_t n) { drained.emplace_back(static_cast<const uint8_t *>(p), n); }

TEST_F(Bus, DirtyBlocksAreListedOnceInFirstWriteOrder)
{
    x68k::MemoryBus &b = bus();
    drained.clear();
    x68k_drain_vram(collect); // construction leaves everything dirty
    ASSERT_EQ(drained.size(), 3u);
    EXPECT_EQ(drained[0].second, 524288u);
    EXPECT_EQ(drained[2].second, 32768u);

    drained.clear();
    b.write16(0xC00080, 1);   // graphic word 64: block 8192 + 4
    b.write16(0xE00000, 1);   // text block 0
    b.write16(0xE0003E, 2);   // same text block
    b.write16(0xEB8040, 3);   // PCG block 16384 + 1
    EXPECT_EQ(b.dirtyCount(), 3u);
    x68k_drain_vram(collect);
    ASSERT_EQ(drained.size(), 3u);
    EXPECT_EQ(drained[0].first, reinterpret_cast<const uint8_t *>(b.graphicVram) + 128);
    EXPECT_EQ(drained[1].first, reinterpret_cast<const uint8_t *>(b.textVram));
    EXPECT_EQ(drained[2].first, b.pcg + 64);
    for (auto &d : drained)
        EXPECT_EQ(d.second, 64u);

    drained.clear();
    x68k_drain_vram(collect);
    EXPECT_TRUE(drained.empty());
    b.write16(0xE00000, 5); // marked again after a drain
    EXPECT_EQ(b.dirtyCount(), 1u);

    x68k_set_skip_compose(0);
    drained.clear();
    x68k_drain_vram(collect);
    EXPECT_EQ(drained.size(), 3u);
    EXPECT_EQ(b.dirtyCount(), 0u);
}

TEST_F(Bus, VideoWritesStampTheirRows)
{
    x68k::MemoryBus &b = bus();
    b.writeStamp = 77;
    b.write16(0xE00000 + 128 * 5, 1); // text row 5
    b.write16(0xC00000 + 1024 * 9, 1); // graphic row 9
    b.write16(0xEB0000, 1);
    EXPECT_EQ(b.textLineStamp[5], 77u);
    EXPECT_EQ(b.graphicLineStamp[9], 77u);
    EXPECT_EQ(b.spriteStamp, 77u);
}

} // namespace
