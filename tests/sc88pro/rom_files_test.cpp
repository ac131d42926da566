// The module's ROM folder through the host's load, as module-probe and the program read it: each
// documented file spoilt in each way is refused by its name, with the size it must have or why,
// in the load's message and in the file's report line; a refused file never holds its slot, so
// a good file beside it is taken; names and marks match in any case; a dump that may be real
// loads, and one whose power-on programs cannot sound is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "host/synth/synth_host.h"
#include "modules/api/kind.h"
#include "modules/sc88pro/testkit/kit.h"
#include "tests/host/temp_dir.h"
#include "tools/probe-support/probe.h"

namespace {

using Bytes = std::vector<uint8_t>;

enum class Spoil {
    Copy,
    Half,
    OneMore,
    OneByte,
    Small, // 300,000 random bytes (an archive of the dump)
    Zero,
    Ones,
    Random,
    ZeroButOne,
    ZerosButAHeader, // four bytes, then 00h
    OnesButAHeader,  // four bytes, then FFh
    SecondHalfOnes,
    SecondHalfZeros,
    FirstHalfTwice,
    Empty,
    Missing, // the file is removed
};

// A file of the folder: 'name' with the bytes of the kit's file 'from' (the same name when null)
// spoilt.
struct Edit {
    const char *name;
    Spoil how;
    const char *from = nullptr;
};

struct FileCase {
    const char *name;
    std::vector<Edit> edits;
    const char *message; // null: the load succeeds
    std::vector<std::pair<const char *, const char *>> verdicts;
};

void PrintTo(const FileCase &c, std::ostream *os) { *os << c.name; }

constexpr const char *kControl = "sc88pro_valid.bin";
constexpr const char *kWaveA = "Sample_ROM_A.bin";
constexpr const char *kWaveB = "Sample_ROM_B.bin";
constexpr const char *kWaveC = "Sample_ROM_C.bin";
// The kit's control ROM with its tone, drum set, split and wave records in the second half, where
// a real ROM's lie: what a read that failed half-way spoils.
constexpr const char *kControlHigh = "control ROM with its records in the second half";

const FileCase kCases[] = {
    {"ControlHalf",
     {{kControl, Spoil::Half}},
     "control ROM \"sc88pro_valid.bin\" refused: 524,288 bytes; it must have 1,048,576",
     {{kControl, "refused as the control ROM: 524,288 bytes; it must have 1,048,576"}}},
    {"ControlOneMore",
     {{kControl, Spoil::OneMore}},
     "control ROM \"sc88pro_valid.bin\" refused: 1,048,577 bytes; it must have 1,048,576",
     {{kControl, "refused as the control ROM: 1,048,577 bytes; it must have 1,048,576"}}},
    {"ControlOneByte",
     {{kControl, Spoil::OneByte}},
     "control ROM \"sc88pro_valid.bin\" refused: 1 byte; it must have 1,048,576",
     {{kControl, "refused as the control ROM: 1 byte; it must have 1,048,576"}}},
    {"ControlEmpty",
     {{kControl, Spoil::Empty}},
     "control ROM \"sc88pro_valid.bin\" refused: 0 bytes; it must have 1,048,576",
     {{kControl, "refused as the control ROM: 0 bytes; it must have 1,048,576"}}},
    {"ControlZero",
     {{kControl, Spoil::Zero}},
     "control ROM \"sc88pro_valid.bin\" refused: holds only 00h bytes",
     {{kControl, "refused as the control ROM: holds only 00h bytes"}}},
    {"ControlOnes",
     {{kControl, Spoil::Ones}},
     "control ROM \"sc88pro_valid.bin\" refused: holds only FFh bytes",
     {{kControl, "refused as the control ROM: holds only FFh bytes"}}},
    {"ControlRandom",
     {{kControl, Spoil::Random}},
     "control ROM \"sc88pro_valid.bin\" refused: control ROM is not the supported SC-88Pro image (table descriptors "
     "differ)",
     {{kControl,
       "refused as the control ROM: control ROM is not the supported SC-88Pro image (table descriptors differ)"}}},
    {"ControlMissing", {{kControl, Spoil::Missing}}, "sc88pro_valid.bin is missing or has the wrong size", {}},
    // Reads that failed half-way: the power-on tone's records are gone.
    {"ControlSecondHalfOnes",
     {{kControl, Spoil::SecondHalfOnes, kControlHigh}},
     "control ROM \"sc88pro_valid.bin\" refused: its power-on tone \"????????????\": control ROM read outside the "
     "image",
     {{kControl, "refused as the control ROM: its power-on tone \"????????????\": control ROM read outside the image"}}},
    {"ControlSecondHalfZeros",
     {{kControl, Spoil::SecondHalfZeros, kControlHigh}},
     "control ROM \"sc88pro_valid.bin\" refused: its power-on tone (SC-88Pro map, program 1) plays no wave",
     {{kControl, "refused as the control ROM: its power-on tone (SC-88Pro map, program 1) plays no wave"}}},
    {"ControlFirstHalfTwice",
     {{kControl, Spoil::FirstHalfTwice, kControlHigh}},
     "control ROM \"sc88pro_valid.bin\" refused: its power-on tone (SC-88Pro map, program 1) plays no wave",
     {{kControl, "refused as the control ROM: its power-on tone (SC-88Pro map, program 1) plays no wave"}}},
    {"WaveAHalf",
     {{kWaveA, Spoil::Half}},
     "wave ROM A \"Sample_ROM_A.bin\" refused: 4,194,304 bytes; it must have 8,388,608",
     {{kWaveA, "refused as the wave ROM A: 4,194,304 bytes; it must have 8,388,608"}}},
    // Larger than any file of the folder: the host does not read it.
    {"WaveAOneMore",
     {{kWaveA, Spoil::OneMore}},
     "wave ROM A \"Sample_ROM_A.bin\" refused: 8,388,609 bytes; it must have 8,388,608",
     {{kWaveA, "refused as the wave ROM A: 8,388,609 bytes; it must have 8,388,608"}}},
    {"WaveAZero",
     {{kWaveA, Spoil::Zero}},
     "wave ROM A \"Sample_ROM_A.bin\" refused: holds only 00h bytes",
     {{kWaveA, "refused as the wave ROM A: holds only 00h bytes"}}},
    // No blank dump, but silent (00h) or a full-scale ramp (FFh) where the power-on programs play.
    {"WaveAZerosButAHeader",
     {{kWaveA, Spoil::ZerosButAHeader}},
     "wave ROM A \"Sample_ROM_A.bin\" refused: its waves of the power-on tone \"Sine Wave\" hold one byte value (no "
     "sound)",
     {{kWaveA, "refused as the wave ROM A: its waves of the power-on tone \"Sine Wave\" hold one byte value (no "
               "sound)"}}},
    {"WaveAOnesButAHeader",
     {{kWaveA, Spoil::OnesButAHeader}},
     "wave ROM A \"Sample_ROM_A.bin\" refused: its waves of the power-on tone \"Sine Wave\" hold one byte value (no "
     "sound)",
     {{kWaveA, "refused as the wave ROM A: its waves of the power-on tone \"Sine Wave\" hold one byte value (no "
               "sound)"}}},
    {"WaveBOnes",
     {{kWaveB, Spoil::Ones}},
     "wave ROM B \"Sample_ROM_B.bin\" refused: holds only FFh bytes",
     {{kWaveB, "refused as the wave ROM B: holds only FFh bytes"}}},
    {"WaveBMissing", {{kWaveB, Spoil::Missing}}, "wave ROM B (Sample_ROM_B) is missing or has the wrong size", {}},
    {"WaveCHalf",
     {{kWaveC, Spoil::Half}},
     "wave ROM C \"Sample_ROM_C.bin\" refused: 2,097,152 bytes; it must have 4,194,304",
     {{kWaveC, "refused as the wave ROM C: 2,097,152 bytes; it must have 4,194,304"}}},
    {"WaveCOneMore",
     {{kWaveC, Spoil::OneMore}},
     "wave ROM C \"Sample_ROM_C.bin\" refused: 4,194,305 bytes; it must have 4,194,304",
     {{kWaveC, "refused as the wave ROM C: 4,194,305 bytes; it must have 4,194,304"}}},
    {"WaveCZero",
     {{kWaveC, Spoil::Zero}},
     "wave ROM C \"Sample_ROM_C.bin\" refused: holds only 00h bytes",
     {{kWaveC, "refused as the wave ROM C: holds only 00h bytes"}}},
    // The message names the first refused file in the set's order; each file's line says why.
    {"WaveBOnesAndControlHalf",
     {{kWaveB, Spoil::Ones}, {kControl, Spoil::Half}},
     "control ROM \"sc88pro_valid.bin\" refused: 524,288 bytes; it must have 1,048,576",
     {{kControl, "refused as the control ROM: 524,288 bytes; it must have 1,048,576"},
      {kWaveB, "refused as the wave ROM B: holds only FFh bytes"}}},
    // Every candidate of a slot refused: each is named with why.
    {"TwoBadWaveA",
     {{"Sample_ROM_A (2).bin", Spoil::Half, kWaveA}, {kWaveA, Spoil::ZerosButAHeader}},
     "wave ROM A \"Sample_ROM_A (2).bin\" refused: 4,194,304 bytes; it must have 8,388,608; \"Sample_ROM_A.bin\" "
     "refused: its waves of the power-on tone \"Sine Wave\" hold one byte value (no sound)",
     {{"Sample_ROM_A (2).bin", "refused as the wave ROM A: 4,194,304 bytes; it must have 8,388,608"},
      {kWaveA, "refused as the wave ROM A: its waves of the power-on tone \"Sine Wave\" hold one byte value (no "
               "sound)"}}},
    {"TwoBadControls",
     {{"SC88PRO_VALID.BIN", Spoil::Ones, kControl}, {kControl, Spoil::SecondHalfZeros, kControlHigh}},
     "control ROM \"SC88PRO_VALID.BIN\" refused: holds only FFh bytes; \"sc88pro_valid.bin\" refused: its power-on "
     "tone (SC-88Pro map, program 1) plays no wave",
     {{"SC88PRO_VALID.BIN", "refused as the control ROM: holds only FFh bytes"},
      {kControl, "refused as the control ROM: its power-on tone (SC-88Pro map, program 1) plays no wave"}}},
    // What a real dump may hold loads.
    {"Kit", {}, nullptr, {}},
    {"WaveARandom", {{kWaveA, Spoil::Random}}, nullptr, {{kWaveA, "wave ROM A (by name)"}}},
    // Nothing reads wave ROM C or the kit's control ROM's second half.
    {"WaveCZeroButOneByte", {{kWaveC, Spoil::ZeroButOne}}, nullptr, {{kWaveC, "wave ROM C (by name)"}}},
    {"KitControlSecondHalfOnes", {{kControl, Spoil::SecondHalfOnes}}, nullptr, {{kControl, "control ROM (by name)"}}},
    {"ControlRecordsInSecondHalf", {{kControl, Spoil::Copy, kControlHigh}}, nullptr, {{kControl, "control ROM (by name)"}}},
    // A refused file never holds its slot: the good one beside it is taken, before or after it.
    {"BadFilesBesideWaveA",
     {{"Sample_ROM_A.7z", Spoil::Small, kWaveA},
      {"Sample_ROM_A (2).bin", Spoil::Half, kWaveA},
      {"Sample_ROM_A - old.bin", Spoil::Ones, kWaveA},
      {"Sample_ROM_A (silent).bin", Spoil::ZerosButAHeader, kWaveA}},
     nullptr,
     {{"Sample_ROM_A.7z", "refused as the wave ROM A: 300,000 bytes; it must have 8,388,608"},
      {"Sample_ROM_A (2).bin", "refused as the wave ROM A: 4,194,304 bytes; it must have 8,388,608"},
      {"Sample_ROM_A - old.bin", "refused as the wave ROM A: holds only FFh bytes"},
      {"Sample_ROM_A (silent).bin", "refused as the wave ROM A: its waves of the power-on tone \"Sine Wave\" hold "
                                    "one byte value (no sound)"},
      {kWaveA, "wave ROM A (by name)"}}},
    {"BadFilesBeforeWavesBAndC",
     {{"Sample_ROM_B (2).bin", Spoil::Zero, kWaveB}, {"Sample_ROM_C (2).bin", Spoil::OneMore, kWaveC}},
     nullptr,
     {{"Sample_ROM_B (2).bin", "refused as the wave ROM B: holds only 00h bytes"},
      {"Sample_ROM_C (2).bin", "refused as the wave ROM C: 4,194,305 bytes; it must have 4,194,304"},
      {kWaveB, "wave ROM B (by name)"},
      {kWaveC, "wave ROM C (by name)"}}},
    // A good file sorted first is taken; what follows it is not judged beyond its size and bytes.
    {"SpoiltWaveAAfterGoodOne",
     {{"Sample_ROM_A - old.bin", Spoil::Copy, kWaveA}, {kWaveA, Spoil::OnesButAHeader}},
     nullptr,
     {{"Sample_ROM_A - old.bin", "wave ROM A (by name)"}, {kWaveA, "not used: Sample_ROM_A - old.bin is wave ROM A"}}},
    {"SecondGoodWaveAIsNotUsed",
     {{"Sample_ROM_A_copy.bin", Spoil::Copy, kWaveA}},
     nullptr,
     {{kWaveA, "wave ROM A (by name)"}, {"Sample_ROM_A_copy.bin", "not used: Sample_ROM_A.bin is wave ROM A"}}},
    // The control ROM sorted first: each wave ROM is decided as it comes.
    {"ControlFirst",
     {{"SC88PRO_VALID.BIN", Spoil::Copy, kControl},
      {kControl, Spoil::Missing},
      {"Sample_ROM_A (silent).bin", Spoil::OnesButAHeader, kWaveA},
      {"Sample_ROM_A_copy.bin", Spoil::Copy, kWaveA}},
     nullptr,
     {{"SC88PRO_VALID.BIN", "control ROM (by name)"},
      {"Sample_ROM_A (silent).bin", "refused as the wave ROM A: its waves of the power-on tone \"Sine Wave\" hold "
                                    "one byte value (no sound)"},
      {kWaveA, "wave ROM A (by name)"},
      {"Sample_ROM_A_copy.bin", "not used: Sample_ROM_A.bin is wave ROM A"}}},
    {"BlankControlAfterGoodOne",
     {{"SC88PRO_VALID.BIN", Spoil::Copy, kControl}, {kControl, Spoil::Ones}},
     nullptr,
     {{"SC88PRO_VALID.BIN", "control ROM (by name)"}, {kControl, "refused as the control ROM: holds only FFh bytes"}}},
    {"GoodControlAfterSpoiltOne",
     {{"SC88PRO_VALID.BIN", Spoil::SecondHalfOnes, kControlHigh}},
     nullptr,
     {{"SC88PRO_VALID.BIN", "refused as the control ROM: its power-on tone \"????????????\": control ROM read "
                            "outside the image"},
      {kControl, "control ROM (by name)"}}},
    {"SecondGoodControlIsNotUsed",
     {{"SC88PRO_VALID.BIN", Spoil::Copy, kControl}},
     nullptr,
     {{"SC88PRO_VALID.BIN", "control ROM (by name)"}, {kControl, "not used: SC88PRO_VALID.BIN is the control ROM"}}},
    // Names and marks in any case.
    {"NamesInUpperCase",
     {{"SC88PRO_VALID.BIN", Spoil::Copy, kControl},
      {"SAMPLE_ROM_A.BIN", Spoil::Copy, kWaveA},
      {"SAMPLE_ROM_B.BIN", Spoil::Copy, kWaveB},
      {"SAMPLE_ROM_C.BIN", Spoil::Copy, kWaveC},
      {kControl, Spoil::Missing},
      {kWaveA, Spoil::Missing},
      {kWaveB, Spoil::Missing},
      {kWaveC, Spoil::Missing}},
     nullptr,
     {{"SC88PRO_VALID.BIN", "control ROM (by name)"},
      {"SAMPLE_ROM_A.BIN", "wave ROM A (by name)"},
      {"SAMPLE_ROM_B.BIN", "wave ROM B (by name)"},
      {"SAMPLE_ROM_C.BIN", "wave ROM C (by name)"}}},
    {"MarkInLowerCase",
     {{"sample_rom_b.rom", Spoil::Copy, kWaveB}, {kWaveB, Spoil::Missing}},
     nullptr,
     {{"sample_rom_b.rom", "wave ROM B (by name)"}}},
};

// The kit's files, read once.
const std::map<std::string, Bytes> &kitFiles()
{
    static const std::map<std::string, Bytes> files = [] {
        TempDir dir;
        std::string message;
        std::map<std::string, Bytes> out;
        if (!probe::sc88pro_adapter.mkroms(dir.path(), {}, message))
            return out;
        for (const char *name : {kControl, kWaveA, kWaveB, kWaveC}) {
            std::ifstream in(dir.path(name), std::ios::binary);
            out[name] = Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        out[kControlHigh] = sc88kit::audibleSet(0x0B).control;
        return out;
    }();
    return files;
}

Bytes spoilt(const Bytes &bytes, Spoil how)
{
    std::mt19937 random(7);
    auto randomBytes = [&](size_t n) {
        Bytes out(n);
        for (uint8_t &b : out)
            b = uint8_t(random());
        return out;
    };
    const size_t half = bytes.size() / 2;
    Bytes out = bytes;
    switch (how) {
    case Spoil::Copy: break;
    case Spoil::Half: out.resize(half); break;
    case Spoil::OneMore: out.push_back(0x12); break;
    case Spoil::OneByte: out = {0x12}; break;
    case Spoil::Small: out = randomBytes(300000); break;
    case Spoil::Zero: out.assign(bytes.size(), 0); break;
    case Spoil::Ones: out.assign(bytes.size(), 0xFF); break;
    case Spoil::Random: out = randomBytes(bytes.size()); break;
    case Spoil::ZeroButOne:
        out.assign(bytes.size(), 0);
        out[out.size() / 3] = 1;
        break;
    case Spoil::ZerosButAHeader:
    case Spoil::OnesButAHeader:
        out.assign(bytes.size(), how == Spoil::ZerosButAHeader ? 0x00 : 0xFF);
        std::copy_n(Bytes{0x12, 0x34, 0x56, 0x78}.begin(), 4, out.begin());
        break;
    case Spoil::SecondHalfOnes: std::fill(out.begin() + long(half), out.end(), 0xFF); break;
    case Spoil::SecondHalfZeros: std::fill(out.begin() + long(half), out.end(), 0x00); break;
    case Spoil::FirstHalfTwice: std::copy_n(bytes.begin(), half, out.begin() + long(half)); break;
    case Spoil::Empty:
    case Spoil::Missing: out.clear(); break;
    }
    return out;
}

class Sc88proRomFiles : public ::testing::TestWithParam<FileCase> {};

TEST_P(Sc88proRomFiles, ASpoiltFileIsRefusedByItsName)
{
    const FileCase &c = GetParam();
    const std::map<std::string, Bytes> &kit = kitFiles();
    ASSERT_EQ(kit.size(), 5u);
    std::map<std::string, Bytes> folder;
    for (const char *name : {kControl, kWaveA, kWaveB, kWaveC})
        folder[name] = kit.at(name);
    for (const Edit &e : c.edits) {
        if (e.how == Spoil::Missing)
            folder.erase(e.name);
        else
            folder[e.name] = spoilt(kit.at(e.from ? e.from : e.name), e.how);
    }
    TempDir dir;
    for (const auto &[name, bytes] : folder)
        std::ofstream(dir.path(name), std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));

    probe::Player player(probe::sc88pro_adapter);
    probe::LoadOptions options;
    options.folder = dir.path();
    std::string message;
    const bool ok = player.load(options, message);
    EXPECT_EQ(ok, c.message == nullptr) << message;
    if (c.message) {
        EXPECT_EQ(message, c.message);
    }
    if (ok) {
        // What loads sounds: a note on the first part.
        std::vector<int16_t> out;
        player.play({{0, {0x90, 0x45, 0x64}}}, 0, 9600, &out);
        EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](int16_t v) { return v != 0; }));
    }
    std::map<std::string, std::string> verdict;
    for (const SynthFileLine &line : synth_file_report(modules::number_of(modules::ModuleKind::Sc88pro)))
        verdict[line.name] = line.verdict;
    for (const auto &[file, expected] : c.verdicts)
        EXPECT_EQ(verdict[file], expected) << file;
}

INSTANTIATE_TEST_SUITE_P(Cases, Sc88proRomFiles, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FileCase> &info) { return std::string(info.param.name); });

} // namespace
