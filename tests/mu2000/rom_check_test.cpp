// The MU2000 loaded from the kit's files as a user's folder: the load's message for each file
// set, and for each spoilt file either a refusal that names it or a model that plays it and
// falls silent again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/mu2000/data/flash_map.h"
#include "modules/mu2000/mu2000.h"
#include "tests/mu2000/fixture.h"
#include "tests/support/module_files.h"

namespace kit = zez2000::kit;
namespace M = zez2000::flash_map;
using module_files::Range;
using module_files::Spoil;

namespace {

using mu2000_test::kitFile;

// The kit's six files under their names, 'skip' (a slot bit mask) left out, slot 'changed'
// replaced by 'bytes' (under 'name' when given).
std::vector<module_files::File> kitFiles(unsigned skip = 0, int changed = -1, std::vector<uint8_t> bytes = {},
                                         const char *name = nullptr)
{
    std::vector<module_files::File> files;
    for (int k = 0; k < 6; ++k) {
        if ((skip >> k) & 1)
            continue;
        files.push_back({k == changed && name ? name : kit::kFileNames[k], k == changed ? bytes : kitFile(k)});
    }
    return files;
}

const char *const kUnverified = "MU2000 ready: dumps not verified (flash revision unknown, read as the modelled one)";

struct MessageCase {
    const char *name;
    unsigned skip;
    std::string file_name;   // the flash's; empty: the kit's
    std::vector<Range> keep; // the flash zero but these ranges; none: the kit's flash
    std::string message;
};

void PrintTo(const MessageCase &c, std::ostream *os) { *os << c.name; }

// The bytes the effect-type catalogue's check reads.
const std::vector<Range> kCatalogueBytes = {{M::kReverbTypeNames, 10},
                                            {M::kChorusTypeNames, 10},
                                            {M::kVariationTypeNames, 10},
                                            {M::kReverbTypeCodes, 2},
                                            {M::kCatalogueMarker, 1}};

const MessageCase kMessageCases[] = {
    {"All", 0, "", {}, kUnverified},
    {"None", 63, "", {}, "no mu2000 program rom (zi2000_vuzud.bin)"},
    {"NoIc50", 1u << 3, "", {}, "mu2000 wave roms missing (ic50)"},
    {"NoIc49NoIc54", 1u << 2 | 1u << 5, "", {}, "mu2000 wave roms missing (ic49, ic54)"},
    {"NoWaves", 15u << 2, "", {}, "mu2000 wave roms missing (ic49, ic50, ic53, ic54)"},
    {"NoFont", 1u << 1, "", {}, "no mu2000 lcd font rom (hd44780u_b04.bin)"},
    {"FlashUnderAnotherName", 0, "MY_FLASH.BIN", kCatalogueBytes,
     "no mu2000 program rom (zi2000_vuzud.bin): MU2000 program flash \"MY_FLASH.BIN\" refused: XG bank 0 program 1: "
     "its voice at 200EE0h has no element"},
};

class Mu2000Messages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(Mu2000Messages, NameTheFiles)
{
    const MessageCase &c = GetParam();
    auto m = zez2000::make_module();
    std::vector<uint8_t> flash = c.keep.empty() ? kitFile(0) : module_files::spoilt(kitFile(0), Spoil::ZeroBut, c.keep);
    module_files::Load r =
        module_files::load(*m, kitFiles(c.skip, 0, flash, c.file_name.empty() ? nullptr : c.file_name.c_str()));
    EXPECT_EQ(r.ok, c.message == kUnverified);
    EXPECT_EQ(r.message, c.message);
}

INSTANTIATE_TEST_SUITE_P(FileSets, Mu2000Messages, ::testing::ValuesIn(kMessageCases), module_files::RowName());

using module_files::SpoiltCase;

// The messages: what the refusal says of the flash (a blank one is refused before it is read:
// rom_files_test.cpp).
const SpoiltCase kSpoiltCases[] = {
    {"FlashRandom",
     0,
     Spoil::Random,
     {},
     "the first reverb, chorus and variation type names (2AEB6Fh, 2AEC2Dh, 2AECFFh) differ"},
    // Nearly blank, so read: what the catalogue's check finds.
    {"FlashZeroButVoices", 0, Spoil::ZeroBut, {{M::kVoiceRecords, 16}}, "byte 2AEB6Dh is not 40h"},
    {"FlashOnesButLastByte",
     0,
     Spoil::OnesOver,
     {{0, zez2000::kFlashSize - 1}},
     "the first reverb type code (2AEA33h) is not 00 00"},
    {"FlashZeroButCatalogue", 0, Spoil::ZeroBut, kCatalogueBytes,
     "XG bank 0 program 1: its voice at 200EE0h has no element"},
    {"FlashVoicePagesChanged",
     0,
     Spoil::Window,
     {{M::kVoicePages + 512, 512}},
     "XG bank 0 program 1 has no voice record"},
    {"FlashElementChanged",
     0,
     Spoil::Window,
     {{M::kVoiceRecords + M::kVoiceHeaderBytes, 4}},
     "XG bank 0 program 1: its voice at 200EE0h plays wave 17992 (0-503)"},
    {"FlashKeySplitOffsetsChanged",
     0,
     Spoil::OnesOver,
     {{M::kKeySplitListOffsets, 2}},
     "XG bank 0 program 1: the key splits of its wave 0 start at 20559Fh, past their table"},
    {"FlashRateTablesChanged", 0, Spoil::Window, {{M::kAttackRates, 0x180}}, ""},
    {"FlashLevelTablesChanged", 0, Spoil::Window, {{M::kVelocityLevels, 0x100}}, ""},
    {"FontRandom", 1, Spoil::Random, {}, ""},
    {"WaveRandom", 2, Spoil::Random, {}, ""},
};

class Mu2000SpoiltFile : public ::testing::TestWithParam<SpoiltCase> {};

TEST_P(Mu2000SpoiltFile, IsRefusedByNameOrPlaysAndFallsSilent)
{
    const SpoiltCase &c = GetParam();
    auto m = zez2000::make_module();
    module_files::Load r =
        module_files::load(*m, kitFiles(0, c.slot, module_files::spoilt(kitFile(c.slot), c.how, c.ranges)));
    if (!c.message.empty()) {
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message,
                  "no mu2000 program rom (zi2000_vuzud.bin): MU2000 program flash \"zi2000_vuzud.bin\" refused: " +
                      c.message);
        EXPECT_EQ(r.verdict("zi2000_vuzud.bin"), "refused as the program flash: " + c.message);
        return;
    }
    ASSERT_TRUE(r.ok) << r.message;
    // Both kit programs on two parts, and the drum part.
    const std::vector<std::vector<uint8_t>> notes = {
        {0x90, 0x45, 0x64}, {0xC1, 0x01}, {0x91, 0x40, 0x64}, {0x99, 0x24, 0x64}};
    const std::vector<std::vector<uint8_t>> releases = {{0x80, 0x45, 0x00}, {0x81, 0x40, 0x00}, {0x89, 0x24, 0x00}};
    int32_t peak = 0;
    EXPECT_TRUE(module_files::returns_to_silence(*m, notes, releases, 1000, 60000, peak));
}

INSTANTIATE_TEST_SUITE_P(Files, Mu2000SpoiltFile, ::testing::ValuesIn(kSpoiltCases), module_files::RowName());

} // namespace
