// What the power-on programs read: the chain from the tone map to the wave regions, and the
// judgement of a wave ROM dump by the regions that lie in it.
#include <gtest/gtest.h>

#include <string>

#include "modules/sc88pro/data/power_on_sounds.h"
#include "tests/sc88pro/fixtures.h"

namespace {

using namespace gs88;

std::string sounds(const std::vector<uint8_t> &control, std::vector<PowerOnSound> &out)
{
    const RomSet rom{std::vector<uint8_t>(control)};
    return powerOnSounds(ControlRomTables(rom), out);
}

TEST(Sc88proPowerOn, TheKitsProgramsAndTheRegionsTheyPlay)
{
    std::vector<PowerOnSound> out;
    std::vector<uint8_t> control = sc88test::audibleFiles().control;
    ASSERT_EQ(sounds(control, out), "");
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].what, "tone \"Sine Wave\"");
    EXPECT_EQ(out[0].regions, (std::vector<WaveRegion>{{0, sc88kit::kSineWave, sc88kit::kSineWave + 799}}));
    // 47 keys of one tone: one region.
    EXPECT_EQ(out[1].what, "drum set \"STANDARD\"");
    EXPECT_EQ(out[1].regions, (std::vector<WaveRegion>{{0, sc88kit::kOneShotWave, sc88kit::kOneShotWave + 3215}}));

    // Program 1 as the two-tone combination: its base and switched tones, where they resolve
    // (its base, program 1, is now itself).
    const uint32_t program1 = kToneAddressTable.address, program4 = program1 + 3 * sc88kit::kProgramCombination;
    std::copy_n(control.begin() + program4, 3, control.begin() + program1);
    EXPECT_EQ(sounds(control, out), "its power-on tone \"Combination\" has no base tone");
    control[sc88kit::kCombinationRecord + kCombinationData + kCombinationSubTones + 2] = sc88kit::kProgramTwoSines;
    ASSERT_EQ(sounds(control, out), "");
    EXPECT_EQ(out[0].what, "tone \"Combination\"");
    EXPECT_EQ(out[0].regions.size(), 1u); // every partial plays the sine

    // A wave in region 5: beyond wave ROM C.
    control = sc88test::audibleFiles().control;
    control[sc88kit::kSineWaveRecord + kWaveLocation] = 0x50;
    EXPECT_EQ(sounds(control, out), "a wave of its power-on tone \"Sine Wave\" lies outside the wave ROMs");
    // The drum set of program 1 gone.
    control = sc88test::audibleFiles().control;
    control[kDrumSetIndex.address] = kNoIndex;
    EXPECT_EQ(sounds(control, out), "its power-on drum set (SC-88Pro map, program 1) is missing");
}

// A wave ROM image of 'blocks' MiB in logical layout: 'delta' (or an alternation of it and its
// negative) at samples 0x8000-0x80FF of block 1 under 'shift'.
std::vector<uint8_t> waveDump(uint32_t blocks, int delta, bool alternate, uint32_t shift)
{
    std::vector<uint8_t> logical(size_t(blocks) * 1048576, 0xFF); // shift F everywhere: silent
    uint8_t *b = logical.data() + 1048576;
    for (uint32_t a = 0x8000; a < 0x8100; ++a) {
        b[a] = uint8_t(alternate && (a & 1) ? -delta : delta);
        uint8_t &shifts = b[(a >> 6) * 2 + ((a >> 5) & 1)];
        const uint32_t at = ((a >> 4) & 1) * 4;
        shifts = uint8_t((shifts & ~(0xF << at)) | shift << at);
    }
    return sc88kit::scrambleWaveRom(logical);
}

TEST(Sc88proPowerOn, AWaveRomIsJudgedByTheRegionsOfEachProgramInIt)
{
    // Block 9 is the second of wave ROM B, block 17 the second of C.
    const std::vector<PowerOnSound> programs = {{"tone \"T\"", {{9, 0x8000, 0x80FF}}},
                                                {"drum set \"D\"", {{9, 0x8000, 0x80FF}, {17, 0x8000, 0x80FF}}}};
    const std::string silentT = "its waves of the power-on tone \"T\" hold one byte value (no sound)";
    struct Case {
        int letter;
        std::vector<uint8_t> dump;
        std::string problem;
    };
    const Case cases[] = {
        {1, waveDump(8, 12, true, 6), ""},
        {1, waveDump(8, 12, false, 6), silentT},  // a constant step: a ramp
        {1, waveDump(8, 0, false, 6), silentT},   // silence
        {1, waveDump(8, 12, true, 11), silentT},  // shifts above 10 play nothing
        {2, waveDump(4, 12, true, 0), ""},
        {2, waveDump(4, 0, true, 0), "its waves of the power-on drum set \"D\" hold one byte value (no sound)"},
        {0, waveDump(8, 0, false, 0), ""},        // no program reads wave ROM A
        {1, std::vector<uint8_t>(4096), ""},      // a wrong size is judged on its own
    };
    for (const Case &c : cases)
        EXPECT_EQ(waveRomSoundProblem(programs, c.letter, c.dump), c.problem) << c.letter;
}

} // namespace
