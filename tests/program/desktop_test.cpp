// The whole program under a virtual X server: the settings window with the missing-ROM notice
// on a first start, F12 over the running picture, the Japanese update notice through the pop-up
// menu, a disk image handed over by a later instance landing in drive 0, and a missing one said
// where the user looks. The screenshots stay in the build folder.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <X11/keysym.h>

#include "tests/program/program_screen.h"

using namespace program_screen;

namespace {

// Runs of rows with lit pixels in the rectangle: the lines of text drawn there.
int textLines(const Shot &shot, int x0, int y0, int x1, int y1)
{
    int lines = 0;
    bool inLine = false;
    for (int y = y0; y < y1; ++y) {
        int bright = 0;
        for (int x = x0; x < x1; ++x)
            bright += (shot.at(x, y) & 0xFF) > 0x80;
        if (bright > 0 && !inLine)
            ++lines;
        inLine = bright > 0;
    }
    return lines;
}

} // namespace

// A first start with an empty data folder (the user's data home as the program makes it, for
// the English and the Japanese user interface): the settings window opens by itself with the
// missing-ROM notice over a black picture, and standard error names both missing files.
TEST_F(ProgramScreen, MissingRomNoticeOnFirstStart)
{
    const struct {
        const char *lang;
        const char *shot;
    } cases[] = {{"C.UTF-8", "missing_rom.ppm"}, {"ja_JP.UTF-8", "missing_rom_ja.ppm"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lang);
        fs::remove_all(folder());
        window_ = 0;
        auto program = start(env({{"LANG", c.lang}}));
        ASSERT_NE(window_, 0u) << "no window \"Vonta\"";
        Shot shot = waitFor([](const Shot &s) { return settingsShown(s) && orangePixels(s) > 0; });
        save(shot, c.shot);
        ASSERT_EQ(shot.width, 1280);
        EXPECT_TRUE(settingsShown(shot)) << windowPixels(shot) << " of " << kSettingsInside.area();
        EXPECT_GT(orangePixels(shot), 100) << "no notice";
        EXPECT_FALSE(pictureLit(shot));
        // Right of the window the picture stays black.
        EXPECT_EQ(shot.litIn(700, 100, 1173, 800), 0);
        ChildResult end = stop(*program);
        EXPECT_NE(end.err.find("Vonta: iplrom.dat and cgrom.dat are missing in " + folder() +
                               ": the machine waits for its ROM files"),
                  std::string::npos)
            << end.err;
        EXPECT_TRUE(fs::is_directory(folder()));
    }
}

// F12 opens the settings window over the running picture and closes it again.
TEST_F(ProgramScreen, F12OpensAndClosesTheSettingsWindow)
{
    if (!xtest::canSendKeys(server_.x()))
        GTEST_SKIP() << "no X test extension to send keys";
    addRoms();
    auto program = start(env());
    ASSERT_NE(window_, 0u) << "no window \"Vonta\"";
    Shot before = waitFor([](const Shot &s) { return pictureLit(s); });
    save(before, "f12_before.ppm");
    ASSERT_TRUE(pictureLit(before));
    EXPECT_TRUE(settingsHidden(before));

    ASSERT_TRUE(xtest::pressKey(server_.x(), window_, XK_F12));
    Shot open = waitFor(settingsShown);
    save(open, "f12_open.ppm");
    EXPECT_TRUE(settingsShown(open)) << windowPixels(open) << " of " << kSettingsInside.area();
    // The whole window lies inside the client area, its bottom edge included.
    EXPECT_EQ(open.near(kSettingsInside.x0, 770, kSettingsInside.x1, 800, kWindowBackground, 3), 0);
    EXPECT_EQ(orangePixels(open), 0);  // no ROM is missing
    EXPECT_TRUE(pictureLit(open));     // the picture runs on beside the window
    EXPECT_GT(open.litIn(700, 0, 1173, 40), 5000);

    ASSERT_TRUE(xtest::pressKey(server_.x(), window_, XK_F12));
    Shot closed = waitFor(settingsHidden);
    save(closed, "f12_closed.ppm");
    EXPECT_TRUE(settingsHidden(closed));
    EXPECT_TRUE(pictureLit(closed));
    stop(*program);
}

// A later `vonta FILE` hands a 2HD image to the running instance, which puts it into drive 0:
// the "config" written when the first instance ends names it under FDD0. Each later instance
// says what it did; one whose file cannot be used says why and hands nothing over.
TEST_F(ProgramScreen, HandedOverImageGoesIntoDriveZero)
{
    addRoms();
    TempDir files;
    std::string image = files.file("GAME.XDF", std::string(1261568, '\0'));
    auto program = start(env());
    ASSERT_NE(window_, 0u) << "no window \"Vonta\"";
    ASSERT_TRUE(pictureLit(waitFor(pictureLit)));

    const std::string missing = files.path("missing2.xdf");
    const struct {
        std::vector<std::string> arguments;
        int code;
        std::string err;
    } later[] = {
        {{missing}, 1, "Vonta: cannot use " + missing + ": there is no such file\n"},
        {{}, 0, "Vonta is already running: its window comes to the front\n"},
        {{image}, 0, "Vonta: handed " + image + " to the running Vonta\n"},
    };
    for (const auto &l : later) {
        std::vector<std::string> argv{VONTA_PROGRAM};
        argv.insert(argv.end(), l.arguments.begin(), l.arguments.end());
        ChildResult second = Child(argv, env(), true, true).wait(10);
        EXPECT_TRUE(second.exited);
        EXPECT_EQ(second.code, l.code);
        EXPECT_EQ(second.out, "");
        EXPECT_EQ(second.err, l.err);
    }
    ASSERT_TRUE(program->running());
    // The first instance takes hand-overs once a frame and the machine takes the launch at its
    // next command; give both a moment before it ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ChildResult first = stop(*program);
    EXPECT_EQ(first.err.find("cannot use"), std::string::npos) << first.err;

    std::string config = readAll(folder() + "/config");
    EXPECT_NE(config.find("FDD0=" + image + "\n"), std::string::npos) << config;
    EXPECT_NE(config.find("FDD1=\n"), std::string::npos) << config;
}

// `vonta FILE` with a file that is not there, or that the machine does not take as a disk: the
// window opens with drive 0 empty, a notice near its bottom, and the reason on standard error.
// Without a sound device the notice has a second line that says so: both are there.
TEST_F(ProgramScreen, UnusableImageIsSaidOnStandardErrorAndInTheWindow)
{
    addRoms();
    TempDir files;
    const std::string missing = files.path("missing.xdf");
    const std::string shortImage = files.file("short.xdf", std::string(1000, '\x55'));
    const struct {
        std::string path;
        std::string err;
    } cases[] = {
        {missing, "Vonta: cannot use " + missing + ": there is no such file\n"},
        {shortImage, "fd0: cannot insert " + shortImage + ": a raw 2HD image needs 1,261,568 bytes\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        window_ = 0;
        auto program = start(env(), {c.path});
        ASSERT_NE(window_, 0u) << "no window \"Vonta\"";
        // The notice lasts 2.5 s from the moment it is given, over the black lower part of the
        // picture.
        auto lines = [](const Shot &s) { return textLines(s, 200, 600, 1080, 790); };
        Shot shot = waitFor([&](const Shot &s) { return pictureLit(s) && lines(s) == 2; }, 5);
        save(shot, "unusable_image.ppm");
        EXPECT_EQ(lines(shot), 2) << "not the notice's two lines";
        ChildResult end = stop(*program);
        EXPECT_NE(end.err.find(c.err), std::string::npos) << end.err;
        EXPECT_EQ(readAll(folder() + "/config").find("FDD0=" + c.path), std::string::npos);
    }
}

// The "pattern" program changes SRAM: a normal run saves its settings and writes back SRAM and
// the configuration when it ends (the self-test writes none of them: Selftest.WritesNothing...).
TEST_F(ProgramScreen, NormalRunWritesWhatTheSelftestDoesNot)
{
    addRoms("pattern");
    auto program = start(env());
    ASSERT_NE(window_, 0u) << "no window \"Vonta\"";
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    ASSERT_TRUE(program->running());
    stop(*program);
    EXPECT_EQ(names(), (std::vector<std::string>{"cgrom.dat", "config", "iplrom.dat", "settings.ini", "sram.dat"}));
}

// Guests that hold one machine frame for minutes (the longest CRTC frame; a DMA start that
// takes the bus for 134 s) leave the program free to quit, at the slowest and the fastest CPU
// setting: asked once, it stops its threads after the machine call under way (one call covers
// at most 80 ms of machine time, which the machine's own long-guest test checks) and ends with
// exit code 0. How long that takes depends on the load of the test machine, so the wait is bound
// only against a hang.
TEST_F(ProgramScreen, LongGuestFramesLetTheProgramQuit)
{
    for (const char *rom : {"crtc_long_frame", "dma_long_chain"}) {
        for (int mhz : {10, 300}) {
            SCOPED_TRACE(std::string(rom) + " at " + std::to_string(mhz) + " MHz");
            fs::remove_all(folder());
            fs::create_directories(folder());
            addRoms(rom);
            std::ofstream(folder() + "/settings.ini") << "cpu=" << mhz << "\n";
            window_ = 0;
            auto program = start(env());
            ASSERT_NE(window_, 0u) << "no window \"Vonta\"";
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            ASSERT_TRUE(program->running());
            // One request: a second one could meet the default handler SDL leaves at its end.
            program->terminate();
            ChildResult end = program->wait(program->age() + kHangSeconds);
            EXPECT_TRUE(end.exited) << "still running " << kHangSeconds << " s after the request" << end.out;
            EXPECT_EQ(end.code, 0) << end.out;
        }
    }
}

namespace {

// The widest run of window background across the middle rows (the update notice sits at the
// centre of the client area, sized to its text); 0 when there is none.
int centreWindowWidth(const Shot &shot)
{
    int widest = 0;
    for (int y = 340; y < 460; ++y) {
        int left = -1, right = -1;
        for (int x = 200; x < 1080; ++x)
            if (shot.near(x, y, x + 1, y + 1, kWindowBackground, 3)) {
                if (left < 0)
                    left = x;
                right = x;
            }
        if (left >= 0 && right - left + 1 > widest)
            widest = right - left + 1;
    }
    return widest;
}

} // namespace

// With the Japanese user interface, CHECK FOR UPDATES… of the pop-up menu ends in the notice
// "確認できませんでした。" (the update server's host does not resolve), ten full-width glyphs
// and the button "閉じる". Were the glyphs missing from the font, each would be a narrow "?"
// and the notice half as wide.
TEST_F(ProgramScreen, JapaneseUpdateNoticeHasItsGlyphs)
{
    if (!xtest::canSendKeys(server_.x()))
        GTEST_SKIP() << "no X test extension to send the mouse";
    addRoms();
    auto program = start(env({{"LANG", "ja_JP.UTF-8"}}));
    ASSERT_NE(window_, 0u) << "no window \"Vonta\"";
    Shot before = waitFor(pictureLit);
    ASSERT_TRUE(pictureLit(before));
    EXPECT_EQ(centreWindowWidth(before), 0);

    // The menu opens at the pointer; its second entry is CHECK FOR UPDATES….
    XSetInputFocus(server_.x(), window_, RevertToParent, CurrentTime);
    click(700, 300, 3);
    click(760, 338, 1);

    Shot shot = waitFor([](const Shot &s) { return centreWindowWidth(s) > 0; });
    save(shot, "update_ja.ppm");
    // Ten full-width glyphs of the 17-pixel font are about 128 pixels; ten "?" about 80.
    int width = centreWindowWidth(shot);
    EXPECT_GT(width, 120) << "the notice is too narrow for its glyphs";
    EXPECT_LT(width, 200);
    stop(*program);
}
