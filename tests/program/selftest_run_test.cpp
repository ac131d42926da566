// The program's self-test run as a whole, with SDL's dummy video driver and stand-in ROMs in
// a data folder of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "tests/host/temp_dir.h"
#include "tests/program/child_process.h"
#include "tools/probe-support/probe.h"

namespace fs = std::filesystem;

namespace {

// XDG_DATA_HOME with "Vonta" holding the ROM files of one stand-in (none for an empty name).
struct DataHome {
    TempDir dir;
    explicit DataHome(const char *rom)
    {
        fs::create_directories(folder());
        if (rom) {
            for (const char *name : {"iplrom.dat", "cgrom.dat"})
                fs::copy_file(fs::path(VONTA_ROMS) / rom / name, fs::path(folder()) / name);
        }
    }
    std::string folder() const { return dir.path("Vonta"); }
    std::vector<std::string> names() const { return folderNames(folder()); }
};

// No display and no sound card: the dummy video driver, and an audio driver that does not
// exist, so that no device opens and the run is paced by the clock (as on a machine without
// sound), whatever else loads the machine.
std::unique_ptr<Child> startSelftest(const DataHome &home)
{
    return std::make_unique<Child>(std::vector<std::string>{VONTA_PROGRAM, "--selftest"},
                                   std::map<std::string, std::string>{{"SDL_VIDEODRIVER", "dummy"},
                                                                      {"SDL_AUDIODRIVER", "none"},
                                                                      {"XDG_DATA_HOME", home.dir.path()},
                                                                      {"DISPLAY", ""}});
}

ChildResult selftest(const DataHome &home) { return startSelftest(home)->wait(60); }

} // namespace

TEST(Selftest, LitPictureWithoutUnderrunsIsOk)
{
    DataHome home("video_text");
    ChildResult r = selftest(home);
    ASSERT_TRUE(r.exited) << r.out;
    EXPECT_EQ(r.code, 0) << r.out;
    // frames 600 or a few more (the check runs every 100 ms); lit = the text rows drawn.
    EXPECT_TRUE(r.out.rfind("selftest: frames 60", 0) == 0) << r.out;
    EXPECT_NE(r.out.find(", lit 12288, underruns 0 -> ok\n"), std::string::npos) << r.out;
}

// The verdict line keeps its form; the check that failed follows it on a line of its own.
TEST(Selftest, BlackPictureFailsWithItsReason)
{
    DataHome home("idle");
    ChildResult r = selftest(home);
    ASSERT_TRUE(r.exited) << r.out;
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find(", lit 0, underruns 0 -> FAIL\n"
                         "selftest: failed: the picture stayed dark (at most 0 lit pixels, 100 needed)\n"),
              std::string::npos)
        << r.out;
}

// Every missing ROM file gets its line, though the machine stops at the first.
TEST(Selftest, MissingRomsAreNamedWithTheFolder)
{
    DataHome home(nullptr);
    ChildResult r = selftest(home);
    ASSERT_TRUE(r.exited) << r.out;
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "selftest: iplrom.dat missing in " + home.folder() + "\nselftest: cgrom.dat missing in " +
                         home.folder() + "\n");
}

// The module the settings choose gets a line of its own after the machine's; a module that
// does not load fails the run. (No sound device: nothing is rendered.)
TEST(Selftest, ChosenModuleIsReported)
{
    DataHome ready("video_text"), failing("video_text");
    std::ofstream(ready.folder() + "/settings.ini") << "midi=1\n";
    std::ofstream(failing.folder() + "/settings.ini") << "midi=2\n";
    const probe::Adapter *kit = probe::find_adapter("sc55");
    ASSERT_NE(kit, nullptr);
    std::string message;
    ASSERT_TRUE(kit->mkroms(ready.folder() + "/sc55", {}, message)) << message;
    auto first = startSelftest(ready), second = startSelftest(failing); // side by side

    ChildResult r = first->wait(120);
    ASSERT_TRUE(r.exited) << r.out;
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("underruns 0 -> ok\nselftest: module SC-55 ready, frames 0, peak 0 -> ok\n"), std::string::npos)
        << r.out;
    r = second->wait(120);
    ASSERT_TRUE(r.exited) << r.out;
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("underruns 0 -> ok\nselftest: module SC-88PRO not ready (no sc88pro folder), frames 0, peak 0 "
                         "-> FAIL\n"),
              std::string::npos)
        << r.out;
}

// The self-test leaves the data folder as it found it, though the "pattern" program changes
// SRAM (a normal run writes "sram.dat": ProgramScreen.NormalRunWritesWhatTheSelftestDoesNot).
TEST(Selftest, WritesNothingOfTheUsers)
{
    DataHome home("pattern");
    ChildResult r = selftest(home);
    ASSERT_TRUE(r.exited) << r.out;
    EXPECT_NE(r.out.find("-> FAIL\n"), std::string::npos) << r.out; // its picture is black
    EXPECT_EQ(home.names(), (std::vector<std::string>{"cgrom.dat", "iplrom.dat"}));
}

// Without a display SDL falls back to a driver whose windows nobody sees: outside the
// self-test the program says so on standard error and ends at once, with or without ROMs.
TEST(Startup, NoDisplayEndsAtOnceWithOneLine)
{
    for (const char *rom : {"video_text", static_cast<const char *>(nullptr)}) {
        for (const char *driver : {"", "dummy", "offscreen"}) {
            SCOPED_TRACE(std::string(rom ? rom : "no ROM") + ", driver \"" + driver + "\"");
            DataHome home(rom);
            TempDir runtime;
            Child child({VONTA_PROGRAM}, {{"SDL_VIDEODRIVER", driver},
                                          {"SDL_AUDIODRIVER", "none"},
                                          {"XDG_DATA_HOME", home.dir.path()},
                                          {"XDG_RUNTIME_DIR", runtime.path()},
                                          {"DISPLAY", ""},
                                          {"WAYLAND_DISPLAY", ""}},
                        true, true);
            ChildResult r = child.wait(10);
            ASSERT_TRUE(r.exited) << "still running after 10 s";
            EXPECT_EQ(r.code, 1);
            EXPECT_EQ(r.out, "");
            const size_t line = r.err.find("Vonta: no display to show the window on (video driver \"");
            ASSERT_NE(line, std::string::npos) << r.err;
            EXPECT_EQ(r.err.find('\n', line), r.err.size() - 1) << r.err;
        }
    }
}

TEST(Startup, NoVideoDeviceNamesTheRenderer)
{
    DataHome home("video_text");
    Child child({VONTA_PROGRAM, "--selftest"}, {{"SDL_VIDEODRIVER", "x11"},
                                               {"XDG_DATA_HOME", home.dir.path()},
                                               {"DISPLAY", ":987654"},
                                               {"WAYLAND_DISPLAY", ""}},
                true, true);
    ChildResult r = child.wait(30);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Vonta: cannot start the renderer\n"), std::string::npos) << r.err;
}

// The usage needs no display, takes no instance lock and writes nothing.
TEST(Startup, HelpPrintsTheUsageAndEnds)
{
    DataHome home(nullptr);
    TempDir runtime;
    Child child({VONTA_PROGRAM, "--help"}, {{"SDL_VIDEODRIVER", ""},
                                           {"XDG_DATA_HOME", home.dir.path()},
                                           {"XDG_RUNTIME_DIR", runtime.path()},
                                           {"DISPLAY", ""},
                                           {"WAYLAND_DISPLAY", ""}});
    ChildResult r = child.wait(10);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind("usage: vonta [FILE] [--selftest]\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("  --selftest  "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("it needs the machine ROM files"), std::string::npos) << r.out;
    EXPECT_TRUE(home.names().empty());
    EXPECT_TRUE(folderNames(runtime.path()).empty());
}

// An unknown option ends the program before anything starts, as with the tools: the option
// named and the usage on standard error, exit code 2; not even the self-test runs.
TEST(Startup, UnknownOptionIsAUsageError)
{
    for (const std::vector<std::string> &arguments : {std::vector<std::string>{"--fullscreen"},
                                                      std::vector<std::string>{"--selftest", "--bogus"}}) {
        const std::string option = arguments.back();
        SCOPED_TRACE(option);
        DataHome home("video_text");
        TempDir runtime;
        std::vector<std::string> argv{VONTA_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        Child child(argv,
                    {{"SDL_VIDEODRIVER", "dummy"},
                     {"SDL_AUDIODRIVER", "none"},
                     {"XDG_DATA_HOME", home.dir.path()},
                     {"XDG_RUNTIME_DIR", runtime.path()},
                     {"DISPLAY", ""},
                     {"WAYLAND_DISPLAY", ""}},
                    true, true);
        ChildResult r = child.wait(10);
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("vonta: unknown option " + option + "\nusage: vonta [FILE] [--selftest]\n", 0), 0u)
            << r.err;
        EXPECT_EQ(home.names(), (std::vector<std::string>{"cgrom.dat", "iplrom.dat"}));
        EXPECT_TRUE(folderNames(runtime.path()).empty());
    }
}
