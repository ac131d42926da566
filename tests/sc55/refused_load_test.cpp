// A folder with a refused file, through the host's own load path as module-probe and the program
// take it: the load says which file and why (never "ready"), the file report lists it as refused,
// the folder is left as it was, and once the file is put right the same module loads and plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/synth/synth_host.h"
#include "tests/host/temp_dir.h"
#include "tools/probe-support/probe.h"

namespace {

std::vector<uint8_t> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

std::string verdictOf(const std::string &name)
{
    for (const SynthFileLine &line : synth_file_report(1))
        if (line.name == name)
            return line.verdict;
    return {};
}

struct RefusedCase {
    const char *name;
    const char *file;
    std::vector<uint8_t> (*bytes)();
    const char *message;
    const char *verdict;
};

void PrintTo(const RefusedCase &c, std::ostream *os) { *os << c.name; }

// The kit's file with its bytes from 'from' on replaced by 'fill', or by the bytes before 'from'.
std::vector<uint8_t> kitFileCut(const char *file, size_t from, int fill)
{
    TempDir dir;
    std::string message;
    probe::sc55_adapter.mkroms(dir.path(), {}, message);
    std::vector<uint8_t> bytes = readFile(dir.path(file));
    for (size_t i = from; i < bytes.size(); ++i)
        bytes[i] = fill >= 0 ? uint8_t(fill) : bytes[i - from];
    return bytes;
}

// One byte value but for a header of four bytes.
std::vector<uint8_t> headedBlank(uint8_t value)
{
    std::vector<uint8_t> bytes(1048576, value);
    const uint8_t header[4] = {0x12, 0x34, 0x56, 0x78};
    std::copy(header, header + 4, bytes.begin());
    return bytes;
}

const char *const kSilentNote = "sc55_program.bin, sc55_control.bin, sc55_wave1.bin: a note on every part's power-on "
                                "program stays silent with these files";
const char *const kSilentVerdict = "refused as the program ROM: a note on every part's power-on program stays silent "
                                   "with these files (sc55_program.bin, sc55_control.bin, sc55_wave1.bin)";

const RefusedCase kRefused[] = {
    {"BlankProgram", "sc55_program.bin", [] { return std::vector<uint8_t>(32768, 0); },
     "sc55_program.bin: holds only 00h bytes", "refused as the program ROM: holds only 00h bytes"},
    {"BlankWave2", "sc55_wave2.bin", [] { return std::vector<uint8_t>(1048576, 0xFF); },
     "sc55_wave2.bin: holds only FFh bytes", "refused as wave ROM 2: holds only FFh bytes"},
    // Larger than any SC-55 file: the host does not read it, the module still names it.
    {"LongWave3", "sc55_wave3.bin", [] { return std::vector<uint8_t>(2 * 1048576, 1); },
     "sc55_wave3.bin: 2,097,152 bytes; it must have 1,048,576",
     "refused as wave ROM 3: 2,097,152 bytes; it must have 1,048,576"},
    {"EmptyControl", "sc55_control.bin", [] { return std::vector<uint8_t>(); },
     "sc55_control.bin: 0 bytes; it must have 262,144",
     "refused as the control ROM: 0 bytes; it must have 262,144"},
    // Reads that failed part of the way: the power-on notes stay silent, or no region the
    // instruments play holds a wave.
    {"HalfReadProgram", "sc55_program.bin", [] { return kitFileCut("sc55_program.bin", 16384, 0xFF); }, kSilentNote,
     kSilentVerdict},
    {"MirroredProgram", "sc55_program.bin", [] { return kitFileCut("sc55_program.bin", 16384, -1); }, kSilentNote,
     kSilentVerdict},
    {"HeadedBlankWave1", "sc55_wave1.bin", [] { return headedBlank(0x00); },
     "sc55_wave1.bin: the instruments play 4 regions of it, each one byte value throughout",
     "refused as wave ROM 1: the instruments play 4 regions of it, each one byte value throughout"},
    // Not read by the power-on programs, still checked.
    {"HeadedBlankWave3", "sc55_wave3.bin", [] { return headedBlank(0xFF); },
     "sc55_wave3.bin: the instruments play 1 region of it, one byte value throughout",
     "refused as wave ROM 3: the instruments play 1 region of it, one byte value throughout"},
};

class Sc55RefusedLoad : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(Sc55RefusedLoad, SaysWhyKeepsTheFolderAndLoadsOnceCorrected)
{
    const RefusedCase &c = GetParam();
    TempDir dir;
    std::string message;
    ASSERT_TRUE(probe::sc55_adapter.mkroms(dir.path(), {}, message)) << message;
    const std::string path = dir.path(c.file);
    const std::vector<uint8_t> good = readFile(path), bad = c.bytes();
    writeFile(path, bad);

    probe::Player player(probe::sc55_adapter);
    probe::LoadOptions options;
    options.folder = dir.path();
    EXPECT_FALSE(player.load(options, message));
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(verdictOf(c.file), c.verdict);
    ASSERT_NE(player.module(), nullptr);
    EXPECT_EQ(player.module()->status().find("ready"), std::string::npos) << player.module()->status();
    EXPECT_EQ(readFile(path), bad);

    // Put right, the same module loads and plays a note.
    writeFile(path, good);
    ASSERT_TRUE(player.load(options, message)) << message;
    EXPECT_EQ(message, "SC-55 ready: dumps not verified (taken by file name)");
    EXPECT_TRUE(verdictOf(c.file).rfind("not used", 0) && verdictOf(c.file).rfind("refused", 0)) << verdictOf(c.file);
    std::vector<int16_t> out;
    player.play({{100, {0x90, 0x3C, 0x64}}, {800, {0x80, 0x3C, 0x00}}}, 0, 48000, &out);
    EXPECT_GT(probe::measure(out).peak, 1000);
}

INSTANTIATE_TEST_SUITE_P(Files, Sc55RefusedLoad, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<RefusedCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
