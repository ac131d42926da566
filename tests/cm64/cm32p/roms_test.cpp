/*
 * Checks how chip dumps become the memory the sound code reads: the address and data line
 * permutation is undone, the chips are laid out in one wave space, and a card is admitted by its
 * SHA-256 digest and repeated to fill its region. The load tests start from dumps of accepted
 * sizes and change one thing at a time. They reuse one ROM set across loads, so they also cover
 * what a later load does to earlier contents.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "modules/cm64/cm32p/data/rom_set.h"
#include "modules/cm64/cm32p/testkit/kit.h"

using namespace cm64;

namespace {

Bytes depermute(const Bytes &dump) { return cm32p_depermute_rom(dump.data(), dump.size(), kCm32pAddressMap); }

TEST(Cm32pRoms, DepermutationFollowsTheWiring)
{
    // Equal bytes stay equal wherever the address lines send them, and 0x00 and 0xFF read the same
    // in any bit order, so both fills must pass through unchanged.
    EXPECT_EQ(depermute(Bytes(kCm32pChipSize, 0x00)), Bytes(kCm32pChipSize, 0x00));
    EXPECT_EQ(depermute(Bytes(kCm32pChipSize, 0xFF)), Bytes(kCm32pChipSize, 0xFF));
    struct {
        uint32_t linear, dump;
    } lines[] = {{1, 1}, {2, 0x20}, {4, 0x10}, {0x400, 0x200}, {0x40000, 0x40000}};
    // One marked byte per dump shows where an address line goes: dump address 0x20 must come out
    // at 2. Clearing that byte and comparing the rest with zeros proves that nothing else was set.
    for (auto l : lines) {
        Bytes dump(kCm32pChipSize, 0);
        dump[l.dump] = 0x40; // data bit 6 is linear bit 0
        Bytes out = depermute(dump);
        EXPECT_EQ(out[l.linear], 0x01) << l.linear;
        out[l.linear] = 0;
        EXPECT_EQ(out, Bytes(kCm32pChipSize, 0)) << l.linear;
    }
    struct {
        uint8_t dump, linear;
    } bits[] = {{0x01, 0x04}, {0x02, 0x80}, {0x40, 0x01}};
    for (auto b : bits)
        EXPECT_EQ(depermute(Bytes(kCm32pChipSize, b.dump))[12345], b.linear);
    // A short dump reads FFh past its end; the kit's permuter is the exact inverse.
    EXPECT_EQ(depermute(Bytes(16, 0))[0x40000], 0xFF);
    Bytes linear(kCm32pChipSize);
    // The term i >> 11 brings in the high address lines, since i * 31 alone repeats every 256
    // bytes.
    for (size_t i = 0; i < linear.size(); ++i)
        linear[i] = uint8_t(i * 31 + (i >> 11));
    EXPECT_EQ(depermute(cm32p_kit::permute_dump(linear)), linear);
}

// Dumps of the accepted sizes. The wave chips hold 0x40, 0x80 and 0xC0, so each can still be told
// apart after its data bits are reordered.
struct Images {
    Cm64RomImages images;
    Images()
    {
        images.slot[kSlotCm32pProgram] = Bytes(kCm32pProgramSize, 0x11);
        for (int s = kSlotCm32pIc18; s <= kSlotCm32pIc20; ++s)
            images.slot[s] = Bytes(kCm32pChipSize, uint8_t(0x40 * (s - kSlotCm32pIc18 + 1)));
    }
};

TEST(Cm32pRoms, LoadLaysOutTheWaveSpace)
{
    Images im;
    Cm32pRomSet set;
    ASSERT_TRUE(cm32p_load_roms(set, im.images, nullptr, 0, kBuiltInCardProfile));
    EXPECT_EQ(set.program_rom, im.images.slot[kSlotCm32pProgram]);
    ASSERT_EQ(set.waveSpace.size(), kCm32pWaveSpaceSize);
    EXPECT_EQ(set.card_present, 0);
    // The chips land at 0x000000, 0x100000 and 0x200000 with their bits reordered: 0x40 gives
    // 0x01, 0x80 gives 0x20, and 0xC0 gives both, 0x21. The card region at 0x080000 reads 0xFF
    // without a card.
    struct {
        uint32_t at;
        uint8_t byte;
    } regions[] = {{0x000000, 0x01}, {0x080000, 0xFF}, {0x100000, 0x20}, {0x180000, 0xFF},
                   {0x200000, 0x21}, {0x280000, 0xFF}, {0x3FFFFF - 0x7FFFF, 0xFF}};
    for (auto r : regions)
        for (uint32_t i = 0; i < kCm32pChipSize; i += 4099)
            ASSERT_EQ(set.waveSpace[r.at + i], r.byte) << std::hex << r.at + i;

    // Each wrong size fails and leaves the set empty.
    for (int s = kSlotCm32pProgram; s <= kSlotCm32pIc20; ++s) {
        // One extra byte is enough for refusal. The first pass meets the set loaded above, so a
        // failed load must also clear old contents.
        Images bad;
        bad.images.slot[s].push_back(0);
        EXPECT_FALSE(cm32p_load_roms(set, bad.images, nullptr, 0, kBuiltInCardProfile)) << s;
        EXPECT_TRUE(set.program_rom.empty() && set.waveSpace.empty());
    }
}

TEST(Cm32pRoms, CardsAreKnownByDigestAndRepeated)
{
    Images im;
    Cm32pRomSet set;
    Cm32pCardProfile profile{};
    Bytes quarter(131072), half(262144), whole(kCm32pChipSize, 0x5A), over(kCm32pChipSize + 1, 0x5A);
    for (size_t i = 0; i < quarter.size(); ++i)
        quarter[i] = uint8_t(i ^ (i >> 8));
    for (size_t i = 0; i < half.size(); ++i)
        half[i] = uint8_t(i * 13);
    profile.digests[0] = sha256_digest(quarter.data(), quarter.size());
    profile.digests[1] = sha256_digest(half.data(), half.size());
    profile.digests[2] = sha256_digest(whole.data(), whole.size());
    // This digest is listed too, so the refusal below comes from the size, one byte above a chip.
    profile.digests[3] = sha256_digest(over.data(), over.size());

    // The built-in list knows no card.
    EXPECT_TRUE(cm32p_read_card(whole.data(), whole.size(), kBuiltInCardProfile).empty());
    EXPECT_FALSE(cm32p_read_card(whole.data(), whole.size(), profile).empty());
    EXPECT_TRUE(cm32p_read_card(over.data(), over.size(), profile).empty());
    Bytes other = whole;
    other[7] ^= 1;
    EXPECT_TRUE(cm32p_read_card(other.data(), other.size(), profile).empty());

    ASSERT_TRUE(cm32p_load_roms(set, im.images, half.data(), half.size(), profile));
    EXPECT_EQ(set.card_present, 1);
    EXPECT_EQ(0, std::memcmp(&set.waveSpace[0x80000], &set.waveSpace[0xC0000], 0x40000));
    ASSERT_TRUE(cm32p_load_roms(set, im.images, quarter.data(), quarter.size(), profile));
    for (int q = 1; q < 4; ++q)
        EXPECT_EQ(0, std::memcmp(&set.waveSpace[0x80000], &set.waveSpace[0x80000 + 0x20000 * q], 0x20000));
    // An unknown card is dropped; the set still loads.
    ASSERT_TRUE(cm32p_load_roms(set, im.images, other.data(), other.size(), profile));
    EXPECT_EQ(set.card_present, 0);
    EXPECT_EQ(set.waveSpace[0x80000], 0xFF);
}

} // namespace
