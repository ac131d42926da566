// The MU2000's ROM files as a user's folder through the host's load: each file of the test kit
// spoilt in turn (short, long, blank, under another name), and what the load's message, the
// file's report line and its log line on standard error say of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/synth/synth_host.h"
#include "modules/mu2000/testkit/kit.h"
#include "tests/host/temp_dir.h"
#include "tests/mu2000/fixture.h"
#include "tests/mu2000/folder_load.h"
#include "tests/support/module_files.h"
#include "tools/probe-support/probe.h"

namespace kit = zez2000::kit;

namespace {

// Short: its first half; Long: one byte more; Zero, Ones: 00h or FFh throughout; Renamed: the
// same bytes as "renamed.bin"; RenamedZero, RenamedOnes: blank as "renamed.bin"; CopyBeside,
// ZeroBeside: the file kept, and a copy of it or a blank file of its size as "renamed.bin".
enum class Spoilage { Short, Long, Zero, Ones, Renamed, RenamedZero, RenamedOnes, CopyBeside, ZeroBeside };

struct FileCase {
    std::string name;
    int slot; // the kit file spoilt (program flash, LCD font, wave ROMs ic49, ic50, ic53, ic54)
    Spoilage how;
    bool loads;
    std::string message; // the load's message; its status when it loads
    std::string verdict; // the spoilt file's line in the report
};

void PrintTo(const FileCase &c, std::ostream *os) { *os << c.name; }

const char *const kUnverified = "MU2000 ready: dumps not verified (flash revision unknown, read as the modelled one)";

// clang-format off
const FileCase kCases[] = {
    {"ProgramShort", 0, Spoilage::Short, false,
     "no mu2000 program rom (zi2000_vuzud.bin): MU2000 program flash \"zi2000_vuzud.bin\" refused: 2,097,152 bytes; "
     "it must have 4,194,304",
     "refused as the program flash: 2,097,152 bytes; it must have 4,194,304"},
    {"ProgramLong", 0, Spoilage::Long, false,
     "no mu2000 program rom (zi2000_vuzud.bin): MU2000 program flash \"zi2000_vuzud.bin\" refused: 4,194,305 bytes; "
     "it must have 4,194,304",
     "refused as the program flash: 4,194,305 bytes; it must have 4,194,304"},
    {"ProgramZero", 0, Spoilage::Zero, false,
     "no mu2000 program rom (zi2000_vuzud.bin): MU2000 program flash \"zi2000_vuzud.bin\" refused: holds only 00h bytes",
     "refused as the program flash: holds only 00h bytes"},
    {"ProgramOnes", 0, Spoilage::Ones, false,
     "no mu2000 program rom (zi2000_vuzud.bin): MU2000 program flash \"zi2000_vuzud.bin\" refused: holds only FFh bytes",
     "refused as the program flash: holds only FFh bytes"},
    {"ProgramRenamed", 0, Spoilage::Renamed, true, kUnverified, "program flash (by size)"},
    {"ProgramRenamedOnes", 0, Spoilage::RenamedOnes, false,
     "no mu2000 program rom (zi2000_vuzud.bin): MU2000 program flash \"renamed.bin\" refused: holds only FFh bytes",
     "refused as the program flash (by size): holds only FFh bytes"},
    // The flash's name comes after: the file of the documented name displaces the one taken by size.
    {"ProgramCopyBeside", 0, Spoilage::CopyBeside, true, kUnverified,
     "not used: \"zi2000_vuzud.bin\" is the program flash by its name"},
    {"ProgramZeroBeside", 0, Spoilage::ZeroBeside, true,
     "MU2000 ready: MU2000 program flash \"renamed.bin\" refused: holds only 00h bytes; dumps not verified (flash "
     "revision unknown, read as the modelled one)",
     "refused as the program flash (by size): holds only 00h bytes"},

    {"FontShort", 1, Spoilage::Short, false,
     "no mu2000 lcd font rom (hd44780u_b04.bin): MU2000 LCD font \"hd44780u_b04.bin\" refused: 2,048 bytes; it must "
     "have 4,096",
     "refused as the LCD font: 2,048 bytes; it must have 4,096"},
    {"FontLong", 1, Spoilage::Long, false,
     "no mu2000 lcd font rom (hd44780u_b04.bin): MU2000 LCD font \"hd44780u_b04.bin\" refused: 4,097 bytes; it must "
     "have 4,096",
     "refused as the LCD font: 4,097 bytes; it must have 4,096"},
    {"FontZero", 1, Spoilage::Zero, false,
     "no mu2000 lcd font rom (hd44780u_b04.bin): MU2000 LCD font \"hd44780u_b04.bin\" refused: holds only 00h bytes",
     "refused as the LCD font: holds only 00h bytes"},
    {"FontOnes", 1, Spoilage::Ones, false,
     "no mu2000 lcd font rom (hd44780u_b04.bin): MU2000 LCD font \"hd44780u_b04.bin\" refused: holds only FFh bytes",
     "refused as the LCD font: holds only FFh bytes"},
    {"FontRenamed", 1, Spoilage::Renamed, true, kUnverified, "LCD font (by size)"},
    {"FontRenamedZero", 1, Spoilage::RenamedZero, false,
     "no mu2000 lcd font rom (hd44780u_b04.bin): MU2000 LCD font \"renamed.bin\" refused: holds only 00h bytes",
     "refused as the LCD font (by size): holds only 00h bytes"},
    // The font's name comes first: the file of the documented name is taken, the copy is not.
    {"FontCopyBeside", 1, Spoilage::CopyBeside, true, kUnverified, "not used: another file is the LCD font"},
    {"FontZeroBeside", 1, Spoilage::ZeroBeside, true,
     "MU2000 ready: MU2000 LCD font \"renamed.bin\" refused: holds only 00h bytes; dumps not verified (flash "
     "revision unknown, read as the modelled one)",
     "refused as the LCD font (by size): holds only 00h bytes"},

    // A wave ROM cut to 4 MiB is judged by its name, never taken as the program flash by its size.
    {"Ic49Short", 2, Spoilage::Short, false,
     "mu2000 wave roms missing (ic49): MU2000 wave ROM ic49 \"mu2000_ic49.bin\" refused: 4,194,304 bytes; it must "
     "have 8,388,608",
     "refused as the wave ROM ic49: 4,194,304 bytes; it must have 8,388,608"},
    // Larger than any MU2000 file: the host does not read it, the module names it.
    {"Ic49Long", 2, Spoilage::Long, false,
     "mu2000 wave roms missing (ic49): MU2000 wave ROM ic49 \"mu2000_ic49.bin\" refused: 8,388,609 bytes; it must "
     "have 8,388,608",
     "refused as the wave ROM ic49: 8,388,609 bytes; it must have 8,388,608"},
    {"Ic49Zero", 2, Spoilage::Zero, false,
     "mu2000 wave roms missing (ic49): MU2000 wave ROM ic49 \"mu2000_ic49.bin\" refused: holds only 00h bytes",
     "refused as the wave ROM ic49: holds only 00h bytes"},
    {"Ic49Ones", 2, Spoilage::Ones, false,
     "mu2000 wave roms missing (ic49): MU2000 wave ROM ic49 \"mu2000_ic49.bin\" refused: holds only FFh bytes",
     "refused as the wave ROM ic49: holds only FFh bytes"},
    {"Ic49Renamed", 2, Spoilage::Renamed, false,
     "mu2000 wave roms missing (ic49)",
     "not used: 8 MiB, but no wave ROM marker (ic49, ic50, ic53, ic54) in its name"},

};
// clang-format on

// The rows above, and those of wave ROM ic49 for each other wave ROM under its own marker.
std::vector<FileCase> allCases()
{
    std::vector<FileCase> cases(std::begin(kCases), std::end(kCases));
    for (int slot : {3, 4, 5})
        for (const FileCase &row : kCases) {
            if (row.slot != 2)
                continue;
            const std::string marker = "ic" + std::string(kit::kFileNames[slot]).substr(9, 2);
            auto mark = [&marker](std::string text) {
                for (const char *at : {"missing (ic49)", "wave ROM ic49", "mu2000_ic49"})
                    for (size_t i = text.find(at); i != std::string::npos; i = text.find(at, i + 1))
                        text.replace(text.find("ic49", i), 4, marker);
                return text;
            };
            cases.push_back({"Ic" + marker.substr(2) + row.name.substr(4), slot, row.how, row.loads, mark(row.message),
                             mark(row.verdict)});
        }
    return cases;
}

std::vector<uint8_t> spoilt(std::vector<uint8_t> bytes, Spoilage how)
{
    switch (how) {
    case Spoilage::Short: bytes.resize(bytes.size() / 2); break;
    case Spoilage::Long: bytes.push_back(0); break;
    case Spoilage::Zero:
    case Spoilage::RenamedZero:
    case Spoilage::ZeroBeside: std::fill(bytes.begin(), bytes.end(), uint8_t(0)); break;
    case Spoilage::Ones:
    case Spoilage::RenamedOnes: std::fill(bytes.begin(), bytes.end(), uint8_t(0xFF)); break;
    case Spoilage::Renamed:
    case Spoilage::CopyBeside: break;
    }
    return bytes;
}

class Mu2000RomFiles : public ::testing::TestWithParam<FileCase> {};

TEST_P(Mu2000RomFiles, TheLoadNamesTheFileAndWhatIsWrong)
{
    const FileCase &c = GetParam();
    TempDir dir;
    std::string message;
    ASSERT_TRUE(kit::write_kit(dir.path(), message)) << message;
    const bool beside = c.how == Spoilage::CopyBeside || c.how == Spoilage::ZeroBeside;
    const bool renamed =
        beside || c.how == Spoilage::Renamed || c.how == Spoilage::RenamedZero || c.how == Spoilage::RenamedOnes;
    const std::string name = renamed ? "renamed.bin" : kit::kFileNames[c.slot];
    if (!beside)
        std::filesystem::remove(dir.path(kit::kFileNames[c.slot]));
    const std::vector<uint8_t> bytes = spoilt(mu2000_test::kitFile(c.slot), c.how);
    mu2000_test::write_file(dir.path(name), bytes);

    probe::Player player(probe::mu2000_adapter);
    const mu2000_test::FolderLoad r = mu2000_test::load_folder(player, dir.path());
    EXPECT_EQ(r.loaded, c.loads);
    EXPECT_EQ(r.message, c.message);

    // The settings window's file list and the log line say the same of the file.
    EXPECT_EQ(mu2000_test::report_line(name), c.verdict);
    const std::string &log = r.log;
    const std::string logged = "[mu2000] " + name + ": " + std::to_string(bytes.size()) + " bytes";
    const size_t at = log.find(logged);
    ASSERT_NE(at, std::string::npos) << log;
    const std::string line = log.substr(at, log.find('\n', at) - at);
    EXPECT_TRUE(line.ends_with(std::string(": ") + c.verdict)) << line;
}

INSTANTIATE_TEST_SUITE_P(Spoilt, Mu2000RomFiles, ::testing::ValuesIn(allCases()), module_files::RowName());

} // namespace
