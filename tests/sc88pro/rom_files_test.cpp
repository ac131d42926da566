// The module's ROM folder through the host's load, as module-probe and the program read it: each
// documented file spoilt in each way is refused by its name, with the size it must have or why,
// in the load's message and in the file's report line; a dump that may be real loads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "host/synth/synth_host.h"
#include "modules/api/kind.h"
#include "tests/host/temp_dir.h"
#include "tools/probe-support/probe.h"

namespace {

using Bytes = std::vector<uint8_t>;

enum class Spoil { Half, OneMore, Zero, Ones, Random, ZeroButOne, Empty, Missing };

struct Change {
    const char *file;
    Spoil how;
};

struct FileCase {
    const char *name;
    std::vector<Change> changes;
    const char *message; // null: the load succeeds
    std::vector<std::pair<const char *, const char *>> verdicts;
};

void PrintTo(const FileCase &c, std::ostream *os) { *os << c.name; }

constexpr const char *kControl = "sc88pro_valid.bin";
constexpr const char *kWaveA = "Sample_ROM_A.bin";
constexpr const char *kWaveB = "Sample_ROM_B.bin";
constexpr const char *kWaveC = "Sample_ROM_C.bin";

const FileCase kCases[] = {
    {"ControlHalf",
     {{kControl, Spoil::Half}},
     "control ROM \"sc88pro_valid.bin\" refused: 524,288 bytes; it must have 1,048,576",
     {{kControl, "refused as the control ROM: 524,288 bytes; it must have 1,048,576"}}},
    {"ControlOneMore",
     {{kControl, Spoil::OneMore}},
     "control ROM \"sc88pro_valid.bin\" refused: 1,048,577 bytes; it must have 1,048,576",
     {{kControl, "refused as the control ROM: 1,048,577 bytes; it must have 1,048,576"}}},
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
    // What a real dump may hold loads.
    {"Kit", {}, nullptr, {}},
    {"WaveARandom", {{kWaveA, Spoil::Random}}, nullptr, {{kWaveA, "wave ROM A (by name)"}}},
    {"WaveCZeroButOneByte", {{kWaveC, Spoil::ZeroButOne}}, nullptr, {{kWaveC, "wave ROM C (by name)"}}},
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
        return out;
    }();
    return files;
}

Bytes spoilt(const Bytes &bytes, Spoil how)
{
    std::mt19937 random(7);
    switch (how) {
    case Spoil::Half: return Bytes(bytes.begin(), bytes.begin() + long(bytes.size() / 2));
    case Spoil::OneMore: {
        Bytes out = bytes;
        out.push_back(0x12);
        return out;
    }
    case Spoil::Zero: return Bytes(bytes.size(), 0);
    case Spoil::Ones: return Bytes(bytes.size(), 0xFF);
    case Spoil::Random: {
        Bytes out(bytes.size());
        for (uint8_t &b : out)
            b = uint8_t(random());
        return out;
    }
    case Spoil::ZeroButOne: {
        Bytes out(bytes.size(), 0);
        out[out.size() / 3] = 1;
        return out;
    }
    case Spoil::Empty:
    case Spoil::Missing: return Bytes();
    }
    return bytes;
}

class Sc88proRomFiles : public ::testing::TestWithParam<FileCase> {};

TEST_P(Sc88proRomFiles, ASpoiltFileIsRefusedByItsName)
{
    const FileCase &c = GetParam();
    const std::map<std::string, Bytes> &kit = kitFiles();
    ASSERT_EQ(kit.size(), 4u);
    TempDir dir;
    for (const auto &[name, bytes] : kit) {
        Bytes content = bytes;
        bool present = true;
        for (const Change &change : c.changes)
            if (name == change.file) {
                content = spoilt(bytes, change.how);
                present = change.how != Spoil::Missing;
            }
        if (present)
            std::ofstream(dir.path(name), std::ios::binary)
                .write(reinterpret_cast<const char *>(content.data()), std::streamsize(content.size()));
    }

    probe::Player player(probe::sc88pro_adapter);
    probe::LoadOptions options;
    options.folder = dir.path();
    std::string message;
    const bool ok = player.load(options, message);
    EXPECT_EQ(ok, c.message == nullptr) << message;
    if (c.message) {
        EXPECT_EQ(message, c.message);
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
