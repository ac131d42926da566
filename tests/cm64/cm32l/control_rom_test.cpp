/*
 * Loads the kit's control ROM images into Cm32lTables and checks which images are accepted, where
 * tables are taken from and how timbres are unpacked. The fixture's profile makes the kit's MT-32
 * images count as known versions. The timbre tests patch an offset word and some bytes into an
 * image, load it and read the timbre back as 14 common bytes followed by four partials of 58
 * bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "modules/cm64/cm32l/data/control_rom.h"
#include "tests/cm64/kit_profile_fixture.h"

namespace {

using cm64::Bytes;
using cm64::Cm32lTables;
using namespace cm64::kit;

// Returns null when the loader refuses the image, so tests can use the result as a yes or no.
std::unique_ptr<Cm32lTables> load(const Bytes &rom, bool mt32, const cm64::RomProfile &checked = kit_profile())
{
    auto t = std::make_unique<Cm32lTables>();
    if (!cm64::cm32l_load_control_rom(*t, rom.data(), rom.size(), mt32, checked))
        return nullptr;
    return t;
}

using ControlRomTest = KitProfileTest;

TEST_F(ControlRomTest, RefusesWrongSizesAndUnknownMt32Images)
{
    Bytes rom = cm32l_control_rom();
    EXPECT_TRUE(load(rom, false));
    EXPECT_FALSE(load(rom, true)); // not one of the MT-32 versions
    Bytes shorter(rom.begin(), rom.end() - 1);
    EXPECT_FALSE(load(shorter, false));
    for (int v = 0; v < 5; ++v)
        EXPECT_TRUE(load(mt32_control_rom(v), true)) << v;
    EXPECT_FALSE(load(mt32_control_rom(0), true, cm64::kBuiltInRomProfile)); // the built-in table knows no version
}

TEST_F(ControlRomTest, MapsDecideWhereTablesComeFrom)
{
    auto cm32l = load(cm32l_control_rom(), false);
    ASSERT_TRUE(cm32l);
    EXPECT_EQ(cm32l->reverbRouting[0], 0x98);
    EXPECT_EQ(cm32l->reverbRouting[1], 0x90);
    EXPECT_EQ(cm32l->outputAttenuation[0], 25);
    // An octave is 4096 pitch units, so nine semitones are 9 * 4096 / 12 = 3072.
    EXPECT_EQ(cm32l->semitonePitch[9], 3072);
    EXPECT_EQ(cm32l->pitchKeyFollow[11], 8192);
    // The index is a mask of partials: 15 has four bits set, hence 4.
    EXPECT_EQ(cm32l->partial_count[15], 4);
    EXPECT_EQ(cm32l->defaultReserve[1], 10);

    auto mt32 = load(mt32_control_rom(0), true);
    ASSERT_TRUE(mt32);
    const uint8_t builtIn[8] = {0x98, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90};
    EXPECT_EQ(std::memcmp(mt32->reverbRouting, builtIn, 8), 0);
    for (uint8_t b : mt32->outputAttenuation)
        EXPECT_EQ(b, 0);
    EXPECT_EQ(mt32->map[cm64::kMapRhythmKeys], 0x73FEu);

    // v1.04 reads its master volume attenuation from the level attenuation table.
    auto v104 = load(mt32_control_rom(3), true);
    ASSERT_TRUE(v104);
    EXPECT_EQ(std::memcmp(v104->masterVolumeAttenuation, v104->levelAttenuation, 101), 0);
}

TEST_F(ControlRomTest, RhythmTimbresBeyondTheCountAreZero)
{
    auto mt32 = load(mt32_control_rom(1), true);
    auto cm32l = load(cm32l_control_rom(), false);
    ASSERT_TRUE(mt32 && cm32l);
    uint8_t zero[cm64::kTimbreSize] = {};
    for (int s = 0; s < 64; ++s) {
        // Compares two truths, so it fails both for a filled slot from 30 on and for an empty one
        // below 30.
        EXPECT_EQ(std::memcmp(mt32->rhythmTimbres[s], zero, sizeof zero) == 0, s >= 30) << s;
        EXPECT_NE(std::memcmp(cm32l->rhythmTimbres[s], zero, sizeof zero), 0) << s;
    }
    uint8_t read[cm64::kTimbreSize];
    cm64::cm32l_read_timbre(*mt32, read, 3, 30);
    EXPECT_EQ(std::memcmp(read, zero, sizeof zero), 0);
}

// A control ROM with one compressed timbre at a chosen place.
Bytes withTimbre(uint32_t address, uint8_t mute, uint16_t offsetWord)
{
    Bytes rom = cm32l_control_rom();
    put16(rom, cm64::kCm32lMap[cm64::kMapGroup0Offsets] + 2 * 5, offsetWord);
    // A timbre with one stored partial takes 14 + 58 = 72 bytes. An address outside the image,
    // such as 20000h, leaves the image's timbre data alone and changes just the offset word.
    if (address + 14 + 58 <= rom.size()) {
        // The partial's bytes run from 1 to 58, all different, so a copy shifted by even one byte
        // is noticed.
        for (uint32_t i = 0; i < 14 + 58; ++i)
            rom[address + i] = uint8_t(i < 14 ? 1 : i - 13);
        // Must follow the fill, which has already put 1 into byte 12.
        rom[address + 12] = mute;
    }
    return rom;
}

TEST_F(ControlRomTest, CompressedTimbresRepeatUnstoredPartials)
{
    auto t = load(withTimbre(0xA000, 0x01, 0xA000 - 0x8000), false);
    ASSERT_TRUE(t);
    uint8_t r[cm64::kTimbreSize];
    cm64::cm32l_read_timbre(*t, r, 0, 5);
    for (int k = 1; k < 4; ++k)
        EXPECT_EQ(std::memcmp(r + 14, r + 14 + 58 * k, 58), 0) << k;
}

TEST_F(ControlRomTest, TimbreBytesAreClampedToTheirMaxima)
{
    Bytes rom = withTimbre(0xA000, 0x01, 0xA000 - 0x8000);
    rom[0xA000 + 14 + 0] = 200; // pitch coarse, at most 96
    rom[0xA000 + 10] = 99;      // structure, at most 12
    auto t = load(rom, false);
    ASSERT_TRUE(t);
    uint8_t r[cm64::kTimbreSize];
    cm64::cm32l_read_timbre(*t, r, 0, 5);
    EXPECT_EQ(r[14], 96);
    // The fourth partial is not stored but repeated from the first, and it must carry the clamped
    // value too.
    EXPECT_EQ(r[14 + 58 * 3], 96);
    EXPECT_EQ(r[10], 12);
}

TEST_F(ControlRomTest, TimbreReadPastTheEndOfTheImageGivesZeros)
{
    // Base 8000h + offset FFF0h reaches 17FF0h: beyond the image, nothing is read.
    auto t = load(withTimbre(0x20000, 0x0F, 0xFFF0), false);
    ASSERT_TRUE(t);
    uint8_t r[cm64::kTimbreSize];
    // The filler proves that the read writes the zeros itself and does not leave the buffer
    // untouched.
    std::memset(r, 0xEE, sizeof r);
    cm64::cm32l_read_timbre(*t, r, 0, 5);
    for (uint8_t b : r)
        EXPECT_EQ(b, 0);
    // An address just below the end reads what lies inside and zeros after it.
    Bytes rom = cm32l_control_rom();
    // 8000h + 7FF0h = FFF0h, which leaves 16 bytes before the image ends at 10000h: the 14 common
    // bytes and the first two of partial 1. Byte 16 of the result is the first one past the end.
    put16(rom, cm64::kCm32lMap[cm64::kMapGroup0Offsets] + 2 * 6, 0x7FF0);
    rom[0xFFF0] = 'Z';
    rom[0xFFFC] = 0x0F;
    rom[0xFFFE] = 5;
    rom[0xFFFF] = 7;
    t = load(rom, false);
    cm64::cm32l_read_timbre(*t, r, 0, 6);
    EXPECT_EQ(r[0], 'Z');
    EXPECT_EQ(r[12], 0x0F);
    EXPECT_EQ(r[14], 5);
    EXPECT_EQ(r[15], 7);
    EXPECT_EQ(r[16], 0);
}

} // namespace
