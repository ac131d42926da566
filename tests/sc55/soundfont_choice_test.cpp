// The SoundFont chosen for the SC-55's waves through the host's load, as the program and
// module-probe make it: one that is missing, cannot be read or is no SoundFont leaves the ROM
// waves and is named with why in the status, the module's counters and the settings' waves
// note; the log says which waves play at every load.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/synth/synth_host.h"
#include "tests/host/temp_dir.h"
#include "tests/sc55/soundfont/sf2_builder.h"
#include "tools/probe-support/probe.h"

namespace {

constexpr const char *kUnverified = "SC-55 ready: dumps not verified (taken by file name)";

// A SoundFont of one looping square wave as preset 0 of bank 0.
sc55_test::bytes squareSoundFont()
{
    sc55_test::sf2_builder b;
    sc55_test::sf_sample_def s;
    for (int i = 0; i < 400; ++i)
        s.data.push_back(int16_t((i / 20) % 2 ? 9000 : -9000));
    s.loop_start = 0;
    s.loop_end = 400;
    b.samples.push_back(s);
    b.add_preset(0, 0, {{sc55_test::key_range(0, 127), 0}}, {{sc55_test::GEN_SAMPLE_MODES, 1}});
    return b.build();
}

struct ChoiceCase {
    const char *name;
    const char *file;                 // under the scratch folder; null: none chosen
    void (*make)(const std::string &); // makes the file (null: left missing)
    const char *problem;               // the SoundFont's message; null when its waves play
    const char *waves;                 // the log's waves when they are the SoundFont's
};

void PrintTo(const ChoiceCase &c, std::ostream *os) { *os << c.name; }

const ChoiceCase kChoices[] = {
    {"None", nullptr, nullptr, nullptr, "the ROM waves (no SoundFont chosen)"},
    {"Missing", "no/such.sf2", nullptr, "such.sf2: no such file", nullptr},
    {"Folder", "folder.sf2", [](const std::string &p) { std::filesystem::create_directories(p); },
     "folder.sf2: a folder, not a file", nullptr},
    {"Fifo", "pipe.sf2", [](const std::string &p) { ::mkfifo(p.c_str(), 0600); }, "pipe.sf2: not a regular file",
     nullptr},
    {"Text", "notes.sf2", [](const std::string &p) { std::ofstream(p) << "not a SoundFont\n"; },
     "notes.sf2: not a SoundFont 2 file", nullptr},
    {"Empty", "empty.sf2", [](const std::string &p) { std::ofstream{p}; }, "empty.sf2: not a SoundFont 2 file",
     nullptr},
    {"Square", "square.sf2",
     [](const std::string &p) {
         const sc55_test::bytes b = squareSoundFont();
         std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
     },
     nullptr, "square.sf2: 4 instruments imported with 1 sample placed, 289 left on the ROM waves, 0 not fitting"},
};

std::string counter(const std::string &line, const std::string &name)
{
    const size_t at = (" " + line).find(" " + name + "=");
    if (at == std::string::npos)
        return {};
    const size_t from = at + name.size() + 1;
    if (line[from] == '"')
        return line.substr(from, line.find('"', from + 1) + 1 - from);
    return line.substr(from, line.find(' ', from) - from);
}

class Sc55SoundFontChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(Sc55SoundFontChoice, SaysWhichWavesPlayAndWhy)
{
    const ChoiceCase &c = GetParam();
    TempDir dir;
    std::string message;
    ASSERT_TRUE(probe::sc55_adapter.mkroms(dir.path("kit"), {}, message)) << message;
    probe::LoadOptions options;
    options.folder = dir.path("kit");
    if (c.file) {
        options.soundfont = dir.path(c.file);
        if (c.make)
            c.make(options.soundfont);
    }

    probe::Player player(probe::sc55_adapter);
    ::testing::internal::CaptureStderr();
    const bool loaded = player.load(options, message);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(loaded) << message;
    const std::string waves = c.problem ? std::string(c.problem) + "; the ROM waves play" : c.waves;
    EXPECT_NE(log.find("[sc55] waves: " + waves + "\n"), std::string::npos) << log;
    EXPECT_EQ(synth_waves().text, waves);
    EXPECT_EQ(synth_waves().problem, c.problem != nullptr);
    EXPECT_EQ(message, c.problem ? std::string(kUnverified) + "; " + waves : kUnverified);
    EXPECT_EQ(player.module()->status(), message);
    const std::string counters = player.counters();
    EXPECT_EQ(counter(counters, "soundfont_error"), c.problem ? "\"" + std::string(c.problem) + "\"" : "");
    EXPECT_EQ(counter(counters, "soundfont_used"), c.file && !c.problem ? "1" : "0");

    // Either way the module plays: middle C sounds.
    std::vector<int16_t> out;
    player.play({{0, {0x90, 0x3C, 0x64}}}, 0, 24000, &out);
    EXPECT_GT(probe::measure(out).peak, 1000);
}

INSTANTIATE_TEST_SUITE_P(SoundFonts, Sc55SoundFontChoice, ::testing::ValuesIn(kChoices),
                         [](const ::testing::TestParamInfo<ChoiceCase> &info) { return std::string(info.param.name); });

// A file the user cannot read (not testable as root, who reads every file).
TEST(Sc55SoundFontChoice, AFileThatCannotBeReadIsNamedWithTheReason)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    TempDir dir;
    std::string message;
    ASSERT_TRUE(probe::sc55_adapter.mkroms(dir.path("kit"), {}, message)) << message;
    probe::LoadOptions options;
    options.folder = dir.path("kit");
    options.soundfont = dir.file("locked.sf2", "RIFF");
    std::filesystem::permissions(options.soundfont, std::filesystem::perms::none);
    probe::Player player(probe::sc55_adapter);
    ASSERT_TRUE(player.load(options, message)) << message;
    EXPECT_EQ(synth_waves().text, "locked.sf2: cannot be read (Permission denied); the ROM waves play");
    EXPECT_EQ(counter(player.counters(), "soundfont_error"), "\"locked.sf2: cannot be read (Permission denied)\"");
}

// module-probe in a process of its own prints the SoundFont's message naming the file.
TEST(Sc55SoundFontChoice, ModuleProbeNamesTheMissingFile)
{
    TempDir dir;
    std::string message;
    ASSERT_TRUE(probe::sc55_adapter.mkroms(dir.path("kit"), {}, message)) << message;
    const std::string command = std::string(VONTA_MODULE_PROBE) + " sc55 play " + dir.path("kit") + " --sf2 " +
                                dir.path("no/such.sf2") + " --stats --seconds 0.1 2>/dev/null";
    std::FILE *p = ::popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
        out.append(buffer, n);
    const int status = ::pclose(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_NE(out.find("\nstatus: " + std::string(kUnverified) + "; such.sf2: no such file; the ROM waves play\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(" soundfont_error=\"such.sf2: no such file\""), std::string::npos) << out;
}

} // namespace
