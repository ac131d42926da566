// The program entry's pieces that need no window: arguments, the self-test's check and
// verdict, the picture conversion and the self-test's host table.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "host/app/command_line.h"
#include "host/app/rom_problem.h"
#include "host/app/selftest.h"
#include "host/app/write_guard.h"
#include "host/present/frame_pacer.h"
#include "host/present/pixel_convert.h"
#include "host/services/host_table.h"
#include "tests/host/temp_dir.h"

using app::CommandLine;
using app::parse_command_line;

TEST(CommandLine, FileIsTheFirstNonSwitchArgumentAndOtherSwitchesAreUnknown)
{
    struct Case {
        std::vector<std::string> arguments;
        const char *file;
        bool selftest;
        bool help = false;
        const char *unknown = "";
    } cases[] = {
        {{}, "", false},
        {{"game.dim"}, "game.dim", false},
        {{"--x", "game.dim"}, "game.dim", false, false, "--x"},
        {{"a.dim", "b.dim"}, "a.dim", false},
        {{"", "b.dim"}, "b.dim", false}, // an empty argument does not end the search
        {{"--selftest", "game.dim"}, "game.dim", true},
        {{"game.dim", "--selftest"}, "game.dim", true},
        {{"--selftestx"}, "", false, false, "--selftestx"},
        {{"-selftest"}, "-selftest", false}, // one dash is a file name
        {{"--help"}, "", false, true},
        {{"-h", "game.dim"}, "game.dim", false, true}, // "-h" is never taken as the file
        {{"--helpx"}, "", false, false, "--helpx"},
        {{"--fullscreen"}, "", false, false, "--fullscreen"},
        {{"--selftest", "--bogus", "--other"}, "", true, false, "--bogus"}, // the first one is named
        {{"--bogus", "--help"}, "", false, true, "--bogus"}, // the usage request still wins
        {{"--", "game.dim"}, "game.dim", false, false, "--"},
        {{"--selftest=1"}, "", false, false, "--selftest=1"},
    };
    for (const auto &c : cases) {
        CommandLine line = parse_command_line(c.arguments);
        EXPECT_EQ(line.file, c.file) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(line.selftest, c.selftest) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(line.help, c.help) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(line.unknown, c.unknown) << ::testing::PrintToString(c.arguments);
    }
    EXPECT_EQ(app::unknown_option_line("--bogus"), "vonta: unknown option --bogus\n");
}

namespace {

struct Picture {
    std::vector<uint16_t> pixels = std::vector<uint16_t>(800 * 600, 0);
    PresenterFrame frame;
    Picture(int width, int height)
    {
        frame.pixels = pixels.data();
        frame.width = width;
        frame.height = height;
    }
};

} // namespace

TEST(SelfTestCheck, CountsOnlyTheDisplayedPixels)
{
    Picture picture(512, 480);
    picture.pixels[0] = 1;
    picture.pixels[512 * 480 - 1] = 0xFFFF;
    picture.pixels[512 * 480] = 0xFFFF; // past the displayed area
    EXPECT_EQ(app::count_lit(picture.frame), 2);
    picture.frame.width = 0;
    EXPECT_EQ(app::count_lit(picture.frame), 0);
}

TEST(SelfTestCheck, ChecksEvery100MsAndKeepsTheLargestCount)
{
    Picture picture(100, 10);
    app::SelfTest test;
    std::fill(picture.pixels.begin(), picture.pixels.begin() + 150, 0x001F);
    EXPECT_TRUE(test.observe(5000, picture.frame)); // the first check is always due
    EXPECT_EQ(test.largestLit(), 150);

    std::fill(picture.pixels.begin(), picture.pixels.begin() + 400, 0x001F);
    EXPECT_FALSE(test.observe(5099, picture.frame));
    EXPECT_EQ(test.largestLit(), 150);
    EXPECT_TRUE(test.observe(5100, picture.frame));
    EXPECT_EQ(test.largestLit(), 400);

    std::fill(picture.pixels.begin(), picture.pixels.end(), 0);
    EXPECT_TRUE(test.observe(5200, picture.frame));
    EXPECT_EQ(test.largestLit(), 400); // a later black picture does not lower it
}

TEST(SelfTestCheck, VerdictNeedsALitPictureAndNoUnderrun)
{
    struct Case {
        int lit;
        uint32_t frames, underruns;
        bool finished;
        const char *line;
        int code;
    } cases[] = {
        {100, 600, 0, true, "selftest: frames 600, lit 100, underruns 0 -> ok\n", 0},
        {99, 603, 0, true,
         "selftest: frames 603, lit 99, underruns 0 -> FAIL\n"
         "selftest: failed: the picture stayed dark (at most 99 lit pixels, 100 needed)\n",
         1},
        {12288, 601, 1, true,
         "selftest: frames 601, lit 12288, underruns 1 -> FAIL\n"
         "selftest: failed: the sound output ran dry 1 time (underruns must be 0)\n",
         1},
        {0, 599, 7, false,
         "selftest: frames 599, lit 0, underruns 7 -> FAIL\n"
         "selftest: failed: the picture stayed dark (at most 0 lit pixels, 100 needed)\n"
         "selftest: failed: the sound output ran dry 7 times (underruns must be 0)\n",
         1},
    };
    for (const Case &c : cases) {
        Picture picture(800, 600);
        std::fill(picture.pixels.begin(), picture.pixels.begin() + c.lit, 0x8000);
        app::SelfTest test;
        test.observe(0, picture.frame);
        mac_stats stats{};
        stats.frame_count = c.frames;
        stats.underruns = c.underruns;
        EXPECT_EQ(app::SelfTest::finished(stats), c.finished);
        std::string line;
        EXPECT_EQ(test.report(stats, line), c.code);
        EXPECT_EQ(line, c.line);
    }
}

// The machine names the first ROM file it cannot take; the text names every one. A file of
// the right size that the machine refused could not be read.
TEST(MachineRoms, EveryFileTheMachineCannotStartFromIsNamed)
{
    const std::string ipl(131072, 'i'), cg(786432, 'c');
    const struct {
        const char *name;
        const char *ipl, *cg; // contents; null: no file
        const char *named;    // as the machine names it
        const char *problems;
        const char *selftest; // FOLDER stands for the folder
    } cases[] = {
        {"both missing", nullptr, nullptr, "iplrom.dat", "iplrom.dat and cgrom.dat are missing",
         "selftest: iplrom.dat missing in FOLDER\nselftest: cgrom.dat missing in FOLDER\n"},
        {"second wrong", nullptr, "short", "iplrom.dat",
         "iplrom.dat is missing and cgrom.dat has the wrong size (it must be 786,432 bytes)",
         "selftest: iplrom.dat missing in FOLDER\n"
         "selftest: cgrom.dat has the wrong size (it must be 786,432 bytes) in FOLDER\n"},
        {"first wrong", "short", "CG", "iplrom.dat", "iplrom.dat has the wrong size (it must be 131,072 bytes)",
         "selftest: iplrom.dat has the wrong size (it must be 131,072 bytes) in FOLDER\n"},
        {"only the second", "IPL", nullptr, "cgrom.dat", "cgrom.dat is missing",
         "selftest: cgrom.dat missing in FOLDER\n"},
        {"first unreadable", "IPL", nullptr, "iplrom.dat", "iplrom.dat cannot be read and cgrom.dat is missing",
         "selftest: iplrom.dat cannot be read in FOLDER\nselftest: cgrom.dat missing in FOLDER\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        auto put = [&](const char *file, const char *content) {
            if (content)
                folder.file(file, std::strcmp(content, "IPL") == 0 ? ipl : std::strcmp(content, "CG") == 0 ? cg : content);
        };
        put("iplrom.dat", c.ipl);
        put("cgrom.dat", c.cg);
        EXPECT_EQ(app::machine_rom_problems(folder.path(), c.named), c.problems);
        std::string lines = c.selftest;
        for (size_t at; (at = lines.find("FOLDER")) != std::string::npos;)
            lines.replace(at, 6, folder.path());
        EXPECT_EQ(app::selftest_missing_lines(c.named, folder.path()), lines);
    }
}

TEST(SelfTestCheck, ModuleLineSaysReadyOrWhyNot)
{
    struct Case {
        const char *state;
        app::SelftestModule module;
        bool settled;
        const char *line;
        int code;
    } cases[] = {
        {"none chosen", {}, true, "", 0},
        {"ready", {1, "SC-55", true, false, "SC-55 ready: dumps not verified (taken by file name)", 28800, 7782}, true,
         "selftest: module SC-55 ready, frames 28800, peak 7782 -> ok\n", 0},
        {"failed", {2, "SC-88PRO", false, false, "no sc88pro folder", 0, 0}, true,
         "selftest: module SC-88PRO not ready (no sc88pro folder), frames 0, peak 0 -> FAIL\n", 1},
        {"loading", {4, "MU2000", false, true, "", 0, 0}, false,
         "selftest: module MU2000 not ready (still loading), frames 0, peak 0 -> FAIL\n", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        EXPECT_EQ(app::selftest_module_settled(c.module), c.settled);
        std::string line = "old";
        EXPECT_EQ(app::selftest_module_report(c.module, line), c.code);
        EXPECT_EQ(line, c.line);
    }

    // A load that does not end is waited for so long from the first look, then reported.
    app::SelfTest test;
    EXPECT_FALSE(test.moduleWaitOver(1000));
    EXPECT_FALSE(test.moduleWaitOver(1000 + app::kSelftestModuleWaitMs - 1));
    EXPECT_TRUE(test.moduleWaitOver(1000 + app::kSelftestModuleWaitMs));
}

namespace {

// Frames presented in one second by a render step taking 'work_us'; with 'present_waits' the
// present waits for the next refresh (vertical sync on a real display).
int framesPerSecond(present::FramePacer &pacer, uint64_t work_us, bool present_waits)
{
    uint64_t now = 1000000;
    const uint64_t end = now + 1000000;
    int frames = 0;
    while (now < end) {
        now += work_us;
        now += pacer.delayUs(now);
        if (present_waits)
            now += pacer.periodUs() - now % pacer.periodUs(); // to the next refresh
        ++frames;
    }
    return frames;
}

} // namespace

// Whatever the driver does, the loop presents no more often than the display refreshes: a
// present that returns at once (off-screen, software, a vertical sync that does not wait) is
// held to the refresh; a present that waits is not held back further.
TEST(FramePacer, NeverPresentsFasterThanTheRefresh)
{
    const struct {
        int hertz;
        bool vsync, waits;
        uint64_t work_us;
        int low, high;
    } cases[] = {
        {60, false, false, 100, 59, 61},   // no vertical sync: 60 a second
        {60, true, false, 100, 59, 61},    // claimed but not waiting
        {0, false, false, 100, 59, 61},    // no refresh known: 60
        {144, true, false, 100, 143, 145}, // a faster display
        {60, true, true, 100, 59, 61},     // a real vertical sync: every refresh
        {60, true, true, 16000, 59, 61},   // a long step still makes every refresh
        {60, false, false, 25000, 39, 41}, // steps longer than a refresh are not slowed
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.hertz) + " Hz, vsync " + std::to_string(c.vsync) + ", waits " +
                     std::to_string(c.waits) + ", work " + std::to_string(c.work_us) + " us");
        present::FramePacer pacer;
        pacer.setRefresh(c.hertz);
        pacer.setVsync(c.vsync);
        int frames = framesPerSecond(pacer, c.work_us, c.waits);
        EXPECT_GE(frames, c.low);
        EXPECT_LE(frames, c.high);
    }
}

TEST(PixelConvert, ChannelsScaleDownwardAndAlphaIsOpaque)
{
    const uint16_t source[] = {0xFFFF, 0x0000, 0xF800, 0x07E0, 0x001F, 0x0821};
    uint8_t out[6 * 4];
    present::rgb565_to_rgba(source, out, 6);
    const uint8_t expected[6 * 4] = {
        0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF,
        0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0xFF,
        8, 4, 8, 0xFF, // 1 x 255 / 31 = 8.2, 1 x 255 / 63 = 4.04: rounded down
    };
    EXPECT_EQ(std::memcmp(out, expected, sizeof out), 0);
}

TEST(SelftestWriteGuard, NothingIsCreatedReplacedOrWritten)
{
    TempDir dir;
    std::string image = dir.file("disk.hdf", "ORIGINAL");
    std::string target = dir.file("sram.dat", "OLD");
    x68k_host_ops table = host::host_table_defaults();
    app::discard_writes(table);

    // The machine's replacement of a file: a temporary file, written, renamed over the target.
    std::string temp = dir.path("sram.dat.tmp");
    void *created = table.open(temp.c_str(), 1);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(table.seek(created, 0, 0), 0);
    EXPECT_EQ(table.write(created, "NEW!", 4), 4);
    EXPECT_EQ(table.close(created), 0);
    EXPECT_EQ(table.rename(temp.c_str(), target.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(temp));
    EXPECT_EQ(readAll(target), "OLD");

    // A disk image opened for its sectors still reads, and keeps its bytes.
    void *disk = table.open(image.c_str(), 0);
    ASSERT_NE(disk, nullptr);
    char head[4] = {};
    EXPECT_EQ(table.read(disk, head, 4), 4);
    EXPECT_EQ(std::string(head, 4), "ORIG");
    EXPECT_EQ(table.seek(disk, 0, 0), 0);
    EXPECT_EQ(table.write(disk, "XXXX", 4), 4);
    EXPECT_EQ(table.close(disk), 0);
    EXPECT_EQ(readAll(image), "ORIGINAL");
    EXPECT_EQ(table.open(dir.path("missing").c_str(), 0), nullptr);

    // Guarding twice keeps the table's own open for existing files.
    app::discard_writes(table);
    void *again = table.open(image.c_str(), 0);
    ASSERT_NE(again, nullptr);
    table.close(again);
}
