// The MU2000's folder as users keep it, through the host's load: stray and spoilt files beside
// the good dumps (each candidate of a slot tried in name order), names and marks in any case,
// dumps spoilt where the power-on voices read them. What the load says, each file's report line
// after the load, and a note that sounds when the module is ready.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "modules/mu2000/testkit/kit.h"
#include "tests/host/temp_dir.h"
#include "tests/mu2000/fixture.h"
#include "tests/mu2000/folder_load.h"
#include "tests/support/module_files.h"
#include "tools/probe-support/probe.h"

namespace kit = zez2000::kit;

namespace {

enum : int { Flash, Font, Ic49, Ic50, Ic53, Ic54 };

// Kit: the kit file as it is; Ones: FFh throughout; Header00, HeaderFF: a 4-byte header, then
// 00h or FFh; Random: pseudo-random bytes; Half: its first half; OneByte: its first byte;
// FirstHalfFF: FFh over the first half; UpperHalfTwice: the second half written twice; TailFF:
// FFh over the last quarter (nothing the kit plays lies there).
enum class Bytes { Kit, Ones, Header00, HeaderFF, Random, Half, OneByte, FirstHalfFF, UpperHalfTwice, TailFF };

struct File {
    std::string name;
    int slot; // the kit file it is made of
    Bytes how;
};

struct FolderCase {
    const char *name;
    std::vector<std::string> removed; // kit files taken out
    std::vector<File> added;          // files written (over a kit file of that name)
    bool loads;
    std::string message; // the load's message; its status when it loads
    std::vector<std::pair<std::string, std::string>> lines; // report lines after the load
};

void PrintTo(const FolderCase &c, std::ostream *os) { *os << c.name; }

const char *const kUnverified = "dumps not verified (flash revision unknown, read as the modelled one)";
const std::string kReady = std::string("MU2000 ready: ") + kUnverified;
const char *const kCatalogue =
    "the first reverb, chorus and variation type names (2AEB6Fh, 2AEC2Dh, 2AECFFh) differ";
const char *const kNoKeys = "XG bank 0 program 1: its voice at 200EE0h plays no key of 36-84 from the wave ROMs";
// Where program 1's sine lies in each wave ROM of the lower pair.
const char *const kSineBlank00 = "holds only 00h bytes at 001FFEh-002065h, where XG bank 0 program 1 plays wave 0";
const char *const kSineBlankFF = "holds only FFh bytes at 001FFEh-002065h, where XG bank 0 program 1 plays wave 0";

std::string ready(const std::string &refusals) { return "MU2000 ready: " + refusals + "; " + kUnverified; }

// clang-format off
const FolderCase kCases[] = {
    // Candidates of one slot: a refused one never holds it.
    {"AStrayFileBeforeTheFlashTakenBySize", {"zi2000_vuzud.bin"},
     {{"mu2000_flash.bin", Flash, Bytes::Kit}, {"backup.img", Flash, Bytes::Random}}, true,
     ready(std::string("MU2000 program flash \"backup.img\" refused: ") + kCatalogue),
     {{"backup.img", std::string("refused as the program flash (by size): ") + kCatalogue},
      {"mu2000_flash.bin", "program flash (by size)"}}},
    {"TwoSpoiltFlashesBeforeTheGoodOne", {"zi2000_vuzud.bin"},
     {{"a.img", Flash, Bytes::UpperHalfTwice}, {"b.img", Flash, Bytes::FirstHalfFF},
      {"c_flash.bin", Flash, Bytes::Kit}}, true,
     ready(std::string("MU2000 program flash \"a.img\" refused: ") + kNoKeys + "; MU2000 program flash \"b.img\" refused: " +
           kNoKeys),
     {{"a.img", std::string("refused as the program flash (by size): ") + kNoKeys},
      {"b.img", std::string("refused as the program flash (by size): ") + kNoKeys},
      {"c_flash.bin", "program flash (by size)"}}},
    {"ABlankFlashOfTheNameBeforeTheGoodOne", {}, {{"ZI2000_VUZUD.BIN", Flash, Bytes::Ones}}, true,
     ready("MU2000 program flash \"ZI2000_VUZUD.BIN\" refused: holds only FFh bytes"),
     {{"ZI2000_VUZUD.BIN", "refused as the program flash: holds only FFh bytes"},
      {"zi2000_vuzud.bin", "program flash (by name)"}}},
    {"ASpoiltFlashOfTheNameBesideACopy", {},
     {{"zi2000_vuzud.bin", Flash, Bytes::UpperHalfTwice}, {"backup.bin", Flash, Bytes::Kit}}, true,
     ready(std::string("MU2000 program flash \"zi2000_vuzud.bin\" refused: ") + kNoKeys),
     {{"zi2000_vuzud.bin", std::string("refused as the program flash: ") + kNoKeys},
      {"backup.bin", "program flash (by size)"}}},
    {"OnlySpoiltFlashes", {},
     {{"zi2000_vuzud.bin", Flash, Bytes::FirstHalfFF}, {"backup.bin", Flash, Bytes::Random}}, false,
     std::string("no mu2000 program rom (zi2000_vuzud.bin): MU2000 program flash \"backup.bin\" refused: ") + kCatalogue +
         "; MU2000 program flash \"zi2000_vuzud.bin\" refused: " + kNoKeys,
     {{"backup.bin", std::string("refused as the program flash (by size): ") + kCatalogue},
      {"zi2000_vuzud.bin", std::string("refused as the program flash: ") + kNoKeys}}},
    {"ABlankFontOfTheNameBeforeTheGoodOne", {}, {{"HD44780U_B04.BIN", Font, Bytes::Ones}}, true,
     ready("MU2000 LCD font \"HD44780U_B04.BIN\" refused: holds only FFh bytes"),
     {{"HD44780U_B04.BIN", "refused as the LCD font: holds only FFh bytes"},
      {"hd44780u_b04.bin", "LCD font (by name)"}}},
    {"ASpoiltWaveRomBeforeTheGoodOne", {}, {{"mu2000_ic49 (old).bin", Ic49, Bytes::Header00}}, true,
     ready(std::string("MU2000 wave ROM ic49 \"mu2000_ic49 (old).bin\" refused: ") + kSineBlank00),
     {{"mu2000_ic49 (old).bin", std::string("refused as the wave ROM ic49: ") + kSineBlank00},
      {"mu2000_ic49.bin", "wave ROM ic49 (by size and name)"}}},
    {"TwoBadWaveRomsBeforeTheGoodOne", {},
     {{"MU2000_IC50 - A.BIN", Ic50, Bytes::HeaderFF}, {"mu2000_ic50 - b.bin", Ic50, Bytes::Ones}}, true,
     ready("MU2000 wave ROM ic50 \"mu2000_ic50 - b.bin\" refused: holds only FFh bytes; MU2000 wave ROM ic50 "
           "\"MU2000_IC50 - A.BIN\" refused: " + std::string(kSineBlankFF)),
     {{"MU2000_IC50 - A.BIN", std::string("refused as the wave ROM ic50: ") + kSineBlankFF},
      {"mu2000_ic50 - b.bin", "refused as the wave ROM ic50: holds only FFh bytes"},
      {"mu2000_ic50.bin", "wave ROM ic50 (by size and name)"}}},
    // Offered after the flash of the name, a wave ROM is judged at once.
    {"WaveRomsAfterTheFlash", {"mu2000_ic49.bin"},
     {{"zz_ic49 (1).bin", Ic49, Bytes::Header00}, {"zz_ic49 (2).bin", Ic49, Bytes::Kit},
      {"zz_ic49 (3).bin", Ic49, Bytes::Kit}}, true,
     ready(std::string("MU2000 wave ROM ic49 \"zz_ic49 (1).bin\" refused: ") + kSineBlank00),
     {{"zz_ic49 (1).bin", std::string("refused as the wave ROM ic49: ") + kSineBlank00},
      {"zz_ic49 (2).bin", "wave ROM ic49 (by size and name)"},
      {"zz_ic49 (3).bin", "not used: another file is the wave ROM ic49"}}},
    {"OnlyBadWaveRoms", {"mu2000_ic50.bin"},
     {{"MU2000_IC50 - A.BIN", Ic50, Bytes::Half}, {"mu2000_ic50 - b.bin", Ic50, Bytes::Header00}}, false,
     "mu2000 wave roms missing (ic50): MU2000 wave ROM ic50 \"MU2000_IC50 - A.BIN\" refused: 4,194,304 bytes; it "
     "must have 8,388,608; MU2000 wave ROM ic50 \"mu2000_ic50 - b.bin\" refused: " + std::string(kSineBlank00),
     {{"MU2000_IC50 - A.BIN", "refused as the wave ROM ic50: 4,194,304 bytes; it must have 8,388,608"},
      {"mu2000_ic50 - b.bin", std::string("refused as the wave ROM ic50: ") + kSineBlank00}}},

    // Names and marks in any case.
    {"NamesAndMarksInUpperCase",
     {"zi2000_vuzud.bin", "hd44780u_b04.bin", "mu2000_ic49.bin", "mu2000_ic50.bin", "mu2000_ic53.bin",
      "mu2000_ic54.bin"},
     {{"ZI2000_VUZUD.BIN", Flash, Bytes::Kit}, {"Hd44780U_B04.Bin", Font, Bytes::Kit},
      {"MU2000_IC49.BIN", Ic49, Bytes::Kit}, {"MU2000_IC50.BIN", Ic50, Bytes::Kit},
      {"Mu2000_Ic53.bin", Ic53, Bytes::Kit}, {"MU2000_iC54.BIN", Ic54, Bytes::Kit}}, true, kReady,
     {{"ZI2000_VUZUD.BIN", "program flash (by name)"}, {"Hd44780U_B04.Bin", "LCD font (by name)"},
      {"MU2000_IC49.BIN", "wave ROM ic49 (by size and name)"}, {"MU2000_iC54.BIN", "wave ROM ic54 (by size and name)"}}},

    // Dumps spoilt where the power-on voices read them: never "ready".
    {"AWaveRomBlankButAHeader", {}, {{"mu2000_ic49.bin", Ic49, Bytes::Header00}}, false,
     std::string("mu2000 wave roms missing (ic49): MU2000 wave ROM ic49 \"mu2000_ic49.bin\" refused: ") + kSineBlank00,
     {{"mu2000_ic49.bin", std::string("refused as the wave ROM ic49: ") + kSineBlank00}}},
    {"AWaveRomFFButAHeader", {}, {{"mu2000_ic50.bin", Ic50, Bytes::HeaderFF}}, false,
     std::string("mu2000 wave roms missing (ic50): MU2000 wave ROM ic50 \"mu2000_ic50.bin\" refused: ") + kSineBlankFF,
     {{"mu2000_ic50.bin", std::string("refused as the wave ROM ic50: ") + kSineBlankFF}}},
    {"AFlashWhoseUpperHalfIsWrittenTwice", {}, {{"zi2000_vuzud.bin", Flash, Bytes::UpperHalfTwice}}, false,
     std::string("no mu2000 program rom (zi2000_vuzud.bin): MU2000 program flash \"zi2000_vuzud.bin\" refused: ") +
         kNoKeys,
     {{"zi2000_vuzud.bin", std::string("refused as the program flash: ") + kNoKeys}}},
    // Long runs of one value where nothing is played, as real dumps end.
    {"DumpsEndingInFF", {},
     {{"zi2000_vuzud.bin", Flash, Bytes::TailFF}, {"mu2000_ic49.bin", Ic49, Bytes::TailFF},
      {"mu2000_ic50.bin", Ic50, Bytes::TailFF}}, true, kReady,
     {{"zi2000_vuzud.bin", "program flash (by name)"}, {"mu2000_ic49.bin", "wave ROM ic49 (by size and name)"}}},
    // Random wave bytes sound (as noise): a dump the check cannot tell from a real one.
    {"AWaveRomOfRandomBytes", {}, {{"mu2000_ic49.bin", Ic49, Bytes::Random}}, true, kReady,
     {{"mu2000_ic49.bin", "wave ROM ic49 (by size and name)"}}},

    // A file of one byte.
    {"OneByteUnderTheFontsName", {}, {{"hd44780u_b04.bin", Font, Bytes::OneByte}}, false,
     "no mu2000 lcd font rom (hd44780u_b04.bin): MU2000 LCD font \"hd44780u_b04.bin\" refused: 1 byte; it must have "
     "4,096",
     {{"hd44780u_b04.bin", "refused as the LCD font: 1 byte; it must have 4,096"}}},
};
// clang-format on

std::vector<uint8_t> made(int slot, Bytes how)
{
    std::vector<uint8_t> b = mu2000_test::kitFile(slot);
    const size_t half = b.size() / 2;
    switch (how) {
    case Bytes::Kit: break;
    case Bytes::Ones: std::fill(b.begin(), b.end(), uint8_t(0xFF)); break;
    case Bytes::Header00:
    case Bytes::HeaderFF:
        std::fill(b.begin(), b.end(), uint8_t(how == Bytes::Header00 ? 0x00 : 0xFF));
        std::copy_n("\x12\x34\x56\x78", 4, b.begin());
        break;
    case Bytes::Random: b = module_files::spoilt(b, module_files::Spoil::Random); break;
    case Bytes::Half: b.resize(half); break;
    case Bytes::OneByte: b.resize(1); break;
    case Bytes::FirstHalfFF: std::fill(b.begin(), b.begin() + long(half), uint8_t(0xFF)); break;
    case Bytes::UpperHalfTwice: std::copy(b.begin() + long(half), b.end(), b.begin()); break;
    case Bytes::TailFF: std::fill(b.end() - long(b.size() / 4), b.end(), uint8_t(0xFF)); break;
    }
    return b;
}

class Mu2000Folder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(Mu2000Folder, EveryCandidateIsTriedAndEachLineIsTrue)
{
    const FolderCase &c = GetParam();
    TempDir dir;
    std::string message;
    ASSERT_TRUE(kit::write_kit(dir.path(), message)) << message;
    for (const std::string &name : c.removed)
        std::filesystem::remove(dir.path(name));
    for (const File &f : c.added)
        mu2000_test::write_file(dir.path(f.name), made(f.slot, f.how));

    probe::Player player(probe::mu2000_adapter);
    const mu2000_test::FolderLoad r = mu2000_test::load_folder(player, dir.path());
    EXPECT_EQ(r.loaded, c.loads);
    EXPECT_EQ(r.message, c.message);
    for (const auto &[name, verdict] : c.lines)
        EXPECT_EQ(mu2000_test::report_line(name), verdict) << name;
    if (!r.loaded)
        return;
    // Ready: the kit's sine sounds.
    player.send({0x90, 0x45, 0x64});
    std::vector<int16_t> out;
    player.render_until(9600, &out);
    int peak = 0;
    for (int16_t s : out)
        peak = std::max(peak, std::abs(int(s)));
    EXPECT_GT(peak, 1000);
}

INSTANTIATE_TEST_SUITE_P(Folders, Mu2000Folder, ::testing::ValuesIn(kCases), module_files::RowName());

} // namespace
