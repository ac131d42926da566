/*
 * Checks how ROM dumps are sorted into five slots, by digest where the recognition table knows the
 * slot and by file name where it does not, and how the wave ROMs are descrambled. The sorting
 * tests pass bytes to identify_rom and then look at the slots, the by_name flags and the verdict,
 * while verify_rom_pair tells whether a program and control pair is accepted. An accepted dump is
 * moved out of the caller's vector, so each call gets its own copy. The state behind rs() outlives
 * a test, so the sorting tests first install the table they need.
 */
#include <gtest/gtest.h>

#include "modules/sc55/data/recognition.h"
#include "modules/sc55/data/rom_set.h"
#include "modules/sc55/testkit/kit.h"

using namespace sc55;
namespace kit = sc55::testkit;

namespace {

// The recognition state these tests load with, as a module instance holds one.
sc55::recognition_state &rs()
{
    static sc55::recognition_state state;
    return state;
}

// For calls where the verdict text does not matter. The default name is none of the documented
// ones, so a dump accepted under it was known by its content.
bool identify(rom_set &set, std::vector<uint8_t> &bytes, const char *name = "dump.bin")
{
    std::string verdict;
    return identify_rom(rs(), set, name, bytes, verdict);
}

} // namespace

TEST(RomSet, RecognisesByContentInAnyOrder)
{
    kit::use_kit_profile(rs());
    rom_set set;
    std::vector<uint8_t> empty, huge(WAVE_ROM_SIZE + 1, 0);
    EXPECT_FALSE(identify(set, empty));
    EXPECT_FALSE(identify(set, huge, "sc55_wave1.bin"));
    EXPECT_EQ(huge.size(), WAVE_ROM_SIZE + 1); // left as it was
    // The shuffled order and the meaningless name leave the digest alone to choose the slot.
    for (int k : {4, 0, 2, 1, 3}) {
        std::vector<uint8_t> bytes = kit::kit_rom(k);
        std::string verdict;
        EXPECT_TRUE(identify_rom(rs(), set, "any name", bytes, verdict)) << k;
        EXPECT_NE(verdict.find("(by digest)"), std::string::npos) << verdict;
        EXPECT_TRUE(bytes.empty());
        EXPECT_FALSE(set.by_name[k]);
    }
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(set.roms[k], kit::kit_rom(k)) << k;
    std::vector<uint8_t> again = kit::kit_rom(1);
    EXPECT_TRUE(identify(set, again)); // the later copy replaces the earlier one
    EXPECT_TRUE(again.empty());
    // A slot the table knows is never filled by name.
    std::vector<uint8_t> other_program(PROGRAM_ROM_SIZE, 1);
    rom_set fresh;
    EXPECT_FALSE(identify(fresh, other_program, "sc55_program.bin"));

    use_recognition_profile(rs(), nullptr); // the built-in table knows no dump
    std::vector<uint8_t> program = kit::kit_rom(0);
    rom_set other;
    // The bytes are a whole program ROM, but without a digest in the table and without a
    // documented name nothing ties them to a slot.
    EXPECT_FALSE(identify(other, program));
    EXPECT_FALSE(verify_rom_pair(rs(), kit::kit_rom(0), kit::kit_rom(1)));
    kit::use_kit_profile(rs());
    EXPECT_TRUE(verify_rom_pair(rs(), kit::kit_rom(0), kit::kit_rom(1)));
    std::vector<uint8_t> shorter = kit::kit_rom(0);
    shorter.pop_back();
    EXPECT_FALSE(verify_rom_pair(rs(), shorter, kit::kit_rom(1)));
    use_recognition_profile(rs(), nullptr);
}

TEST(RomSet, FillsSlotsTheTableDoesNotKnowByDocumentedName)
{
    use_recognition_profile(rs(), nullptr);
    // Upper and lower case are alike, and one extension or none is accepted. An empty extension, a
    // second dot, a prefix, a longer stem or a hyphen for the underscore makes the name unknown.
    struct Case {
        const char *name;
        int slot; // -1: not taken
    } cases[] = {
        {"sc55_program.bin", 0}, {"SC55_CONTROL.ROM", 1}, {"sc55_wave1", 2},         {"Sc55_Wave2.dat", 3},
        {"sc55_wave3.bin", 4},   {"sc55_wave3.", -1},     {"sc55_wave1.tar.gz", -1}, {"my_sc55_wave2.bin", -1},
        {"sc55_programs.bin", -1}, {"sc55_wave4.bin", -1}, {"sc55-program.bin", -1},
    };
    for (const Case &c : cases) {
        rom_set set;
        std::vector<uint8_t> bytes = kit::kit_rom(c.slot >= 0 ? c.slot : 0);
        // Taken before the call, because an accepted dump leaves the vector.
        const size_t size = bytes.size();
        std::string verdict;
        EXPECT_EQ(identify_rom(rs(), set, c.name, bytes, verdict), c.slot >= 0) << c.name;
        for (int k = 0; k < 5; ++k) {
            // For slot -1 no k matches, so the same two checks then demand that all five slots
            // stay empty.
            EXPECT_EQ(set.by_name[k], k == c.slot) << c.name;
            EXPECT_EQ(set.roms[k].size(), k == c.slot ? size : 0u) << c.name;
        }
        EXPECT_EQ(verdict.find("(by name, not verified)") != std::string::npos, c.slot >= 0) << verdict;
    }
    // The first file of a name keeps its slot.
    rom_set set;
    std::vector<uint8_t> first = kit::kit_rom(1), second = kit::kit_rom(1);
    // One flipped bit tells the two files apart, so the last check shows which one stayed. By name
    // the first file wins, whereas by digest a later copy replaces the earlier one.
    second[0] ^= 1;
    EXPECT_TRUE(identify(set, first, "sc55_control.bin"));
    std::string verdict;
    EXPECT_FALSE(identify_rom(rs(), set, "SC55_CONTROL.rom", second, verdict));
    EXPECT_EQ(verdict, "not used: another file is the control ROM");
    EXPECT_EQ(set.roms[1], kit::kit_rom(1));
}

TEST(RomSet, ProfileCompletedByNamePassesExactlyThoseFiles)
{
    use_recognition_profile(rs(), nullptr);
    rom_set set;
    for (int k = 0; k < 5; ++k) {
        std::vector<uint8_t> bytes = kit::kit_rom(k);
        ASSERT_TRUE(identify(set, bytes, ROM_FILE_NAMES[k]));
    }
    EXPECT_FALSE(verify_rom_pair(rs(), set.roms[0], set.roms[1]));
    // Filling the slots by name does not yet admit the pair. This call does, and only for these
    // bytes: one flipped bit in the control ROM is refused below.
    complete_profile(rs(), set.by_name, set.roms);
    EXPECT_TRUE(pair_taken_by_name(rs()));
    EXPECT_TRUE(verify_rom_pair(rs(), kit::kit_rom(0), kit::kit_rom(1)));
    std::vector<uint8_t> changed = kit::kit_rom(1);
    changed[0x100] ^= 1;
    EXPECT_FALSE(verify_rom_pair(rs(), kit::kit_rom(0), changed));
    // Installing a table drops the completion.
    use_recognition_profile(rs(), nullptr);
    EXPECT_FALSE(pair_taken_by_name(rs()));
    EXPECT_FALSE(verify_rom_pair(rs(), kit::kit_rom(0), kit::kit_rom(1)));
}

TEST(RomSet, DescramblerWiring)
{
    std::vector<uint8_t> in(WAVE_ROM_SIZE, 0);
    // Source address 4 has only bit 2 set, which becomes output address bit 0, so the byte lands
    // at 1; its data bit 0 moves to bit 1 and gives 0x02. The byte at source address 1 lands at 2,
    // and its data bit 2 moves to bit 0.
    in[4] = 0x01; // address bit 0 of the output comes from source bit 2
    in[1] = 0x04;
    std::vector<uint8_t> out = descramble_wave_rom(in.data(), in.size());
    EXPECT_EQ(out[1], 0x02); // data bit 1 comes from source bit 0
    EXPECT_EQ(out[2], 0x01); // data bit 0 comes from source bit 2
    EXPECT_EQ(out[0], 0x00);

    // A second, short block reads past the end of the input as 0.
    std::vector<uint8_t> longer(WAVE_ROM_SIZE + 1024, 0x5A);
    std::vector<uint8_t> tail = descramble_wave_rom(longer.data(), longer.size());
    // The second block has only 1024 source bytes. Output offset 512 is wired to an address beyond
    // them, whereas offset 3 reads source address 5 (bits 0 and 2), which is present.
    EXPECT_EQ(tail[WAVE_ROM_SIZE + 512], 0);
    EXPECT_NE(tail[WAVE_ROM_SIZE + 3], 0);

    // The kit scrambles with the inverse wiring.
    std::vector<uint8_t> plain = descramble_wave_rom(kit::kit_rom(2).data(), WAVE_ROM_SIZE);
    // Slots 0 and 1 hold the program and control ROMs, so ROM 2 is the first wave ROM and belongs
    // to image 0.
    EXPECT_EQ(plain, kit::kit_wave_image(0));
}
