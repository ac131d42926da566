#include <gtest/gtest.h>

#include "modules/sc55/data/recognition.h"
#include "modules/sc55/data/rom_set.h"
#include "modules/sc55/testkit/kit.h"

using namespace sc55;
namespace kit = sc55::testkit;

TEST(RomSet, RecognisesByContentInAnyOrder)
{
    kit::use_kit_profile();
    rom_set set;
    std::vector<uint8_t> empty, huge(WAVE_ROM_SIZE + 1, 0);
    EXPECT_FALSE(identify_rom(set, empty));
    EXPECT_FALSE(identify_rom(set, huge));
    EXPECT_EQ(huge.size(), WAVE_ROM_SIZE + 1); // left as it was
    for (int k : {4, 0, 2, 1, 3}) {
        std::vector<uint8_t> bytes = kit::kit_rom(k);
        EXPECT_TRUE(identify_rom(set, bytes)) << k;
        EXPECT_TRUE(bytes.empty());
    }
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(set.roms[k], kit::kit_rom(k)) << k;
    std::vector<uint8_t> again = kit::kit_rom(1);
    EXPECT_TRUE(identify_rom(set, again)); // the later copy replaces the earlier one
    EXPECT_TRUE(again.empty());

    use_recognition_profile(nullptr); // the built-in table knows no dump
    std::vector<uint8_t> program = kit::kit_rom(0);
    rom_set other;
    EXPECT_FALSE(identify_rom(other, program));
    EXPECT_FALSE(verify_rom_pair(kit::kit_rom(0), kit::kit_rom(1)));
    kit::use_kit_profile();
    EXPECT_TRUE(verify_rom_pair(kit::kit_rom(0), kit::kit_rom(1)));
    std::vector<uint8_t> shorter = kit::kit_rom(0);
    shorter.pop_back();
    EXPECT_FALSE(verify_rom_pair(shorter, kit::kit_rom(1)));
    use_recognition_profile(nullptr);
}

TEST(RomSet, DescramblerWiring)
{
    std::vector<uint8_t> in(WAVE_ROM_SIZE, 0);
    in[4] = 0x01; // address bit 0 of the output comes from source bit 2
    in[1] = 0x04;
    std::vector<uint8_t> out = descramble_wave_rom(in.data(), in.size());
    EXPECT_EQ(out[1], 0x02); // data bit 1 comes from source bit 0
    EXPECT_EQ(out[2], 0x01); // data bit 0 comes from source bit 2
    EXPECT_EQ(out[0], 0x00);

    // A second, short block reads past the end of the input as 0.
    std::vector<uint8_t> longer(WAVE_ROM_SIZE + 1024, 0x5A);
    std::vector<uint8_t> tail = descramble_wave_rom(longer.data(), longer.size());
    EXPECT_EQ(tail[WAVE_ROM_SIZE + 512], 0);
    EXPECT_NE(tail[WAVE_ROM_SIZE + 3], 0);

    // The kit scrambles with the inverse wiring.
    std::vector<uint8_t> plain = descramble_wave_rom(kit::kit_rom(2).data(), WAVE_ROM_SIZE);
    EXPECT_EQ(plain, kit::kit_wave_image(0));
}
