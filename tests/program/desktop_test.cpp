// The whole program under a virtual X server: the settings window with the missing-ROM notice
// on a first start, F12 over the running picture, the Japanese update notice through the pop-up
// menu, and a disk image handed over by a later instance landing in drive 0. The screenshots
// stay in the build folder.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <X11/keysym.h>

#include "tests/host/temp_dir.h"
#include "tests/program/child_process.h"
#include "tests/program/x_screen.h"

namespace fs = std::filesystem;
using xtest::Shot;

namespace {

// How long a program that was asked to quit may take before it counts as hung.
constexpr double kHangSeconds = 60;

// The settings window opens at (40, 40) font units of 1/16 of the font size, 560 wide; this
// part of it lies inside at any font the program may load (13 to 17 pixels).
struct Rect {
    int x0, y0, x1, y1;
    int area() const { return (x1 - x0) * (y1 - y0); }
};
constexpr Rect kSettingsInside{60, 100, 420, 600};
// Its top, where the missing-ROM notice is drawn.
constexpr Rect kSettingsTop{40, 40, 560, 140};
// The GUI's window background over a black picture, and the notice's orange.
constexpr uint32_t kWindowBackground = 0x0F0F0F;
constexpr uint32_t kOrange = 0xFF9933;

int windowPixels(const Shot &shot)
{
    const Rect &r = kSettingsInside;
    return shot.near(r.x0, r.y0, r.x1, r.y1, kWindowBackground, 3);
}
bool settingsShown(const Shot &shot) { return windowPixels(shot) > kSettingsInside.area() / 2; }
bool settingsHidden(const Shot &shot) { return windowPixels(shot) == 0; }
int orangePixels(const Shot &shot)
{
    const Rect &r = kSettingsTop;
    return shot.near(r.x0, r.y0, r.x1, r.y1, kOrange, 40);
}
// The stand-in ROM lights the top lines of the picture (x 107 to 1173).
bool pictureLit(const Shot &shot) { return shot.litIn(107, 0, 1173, 40) > 10000; }

class ProgramScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (xtest::findProgram("Xvfb").empty())
            GTEST_SKIP() << "Xvfb is not installed";
        std::string error;
        ASSERT_TRUE(server_.start("1600x1000x24", error)) << error;
        fs::create_directories(folder());
    }
    std::string folder() const { return data_.path("Vonta"); }
    void addRoms(const char *rom = "video_text")
    {
        for (const char *name : {"iplrom.dat", "cgrom.dat"})
            fs::copy_file(fs::path(VONTA_ROMS) / rom / name, fs::path(folder()) / name);
    }
    std::vector<std::string> names() const { return folderNames(folder()); }
    // No sound device, no locale of the caller's; 'extra' on top.
    std::map<std::string, std::string> env(std::map<std::string, std::string> extra = {}) const
    {
        std::map<std::string, std::string> e{{"DISPLAY", server_.display()},
                                             {"XDG_DATA_HOME", data_.path()},
                                             {"XDG_RUNTIME_DIR", runtime_.path()},
                                             {"SDL_VIDEODRIVER", ""},
                                             {"SDL_AUDIODRIVER", "none"},
                                             {"LC_ALL", ""},
                                             {"LC_MESSAGES", ""},
                                             {"LANG", "C.UTF-8"}};
        for (const auto &[key, value] : extra)
            e[key] = value;
        return e;
    }
    // Starts the first instance and waits for its window.
    std::unique_ptr<Child> start(const std::map<std::string, std::string> &environment)
    {
        auto child = std::make_unique<Child>(std::vector<std::string>{VONTA_PROGRAM}, environment);
        for (int i = 0; i < 200 && !window_ && child->running(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            window_ = xtest::findNamed(server_.x(), DefaultRootWindow(server_.x()), "Vonta");
        }
        return child;
    }
    // Screenshots until 'done' holds (at most 'seconds'), then one more a few frames later
    // (the GUI lays a new window out over two frames); the last one.
    Shot waitFor(const std::function<bool(const Shot &)> &done, double seconds = 8)
    {
        Shot shot;
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        bool held = false;
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(held ? 250 : 50));
            if (!xtest::grab(server_.x(), window_, shot))
                shot = Shot{};
            bool now = shot.width == 1280 && shot.height == 800 && done(shot);
            if (now && held)
                break;
            held = now;
        } while (std::chrono::steady_clock::now() < end);
        return shot;
    }
    static void save(const Shot &shot, const char *name)
    {
        if (shot.width > 0)
            shot.savePpm(std::string(VONTA_TEST_OUTPUT) + "/" + name);
    }
    static void stop(Child &child)
    {
        ChildResult end = child.stop(20);
        EXPECT_TRUE(end.exited);
        EXPECT_EQ(end.code, 0);
    }

    xtest::Server server_;
    TempDir data_, runtime_;
    Window window_ = 0;
};

} // namespace

// A first start with an empty data folder (the user's data home as the program makes it, for
// the English and the Japanese user interface): the settings window opens by itself with the
// missing-ROM notice over a black picture.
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
        stop(*program);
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
// the "config" written when the first instance ends names it under FDD0.
TEST_F(ProgramScreen, HandedOverImageGoesIntoDriveZero)
{
    addRoms();
    TempDir files;
    std::string image = files.file("GAME.XDF", std::string(1261568, '\0'));
    auto program = start(env());
    ASSERT_NE(window_, 0u) << "no window \"Vonta\"";
    ASSERT_TRUE(pictureLit(waitFor(pictureLit)));

    ChildResult second = Child({VONTA_PROGRAM, image}, env()).wait(10);
    EXPECT_TRUE(second.exited);
    EXPECT_EQ(second.code, 0);
    ASSERT_TRUE(program->running());
    // The first instance takes hand-overs once a frame and the machine takes the launch at its
    // next command; give both a moment before it ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    stop(*program);

    std::string config = readAll(folder() + "/config");
    EXPECT_NE(config.find("FDD0=" + image + "\n"), std::string::npos) << config;
    EXPECT_NE(config.find("FDD1=\n"), std::string::npos) << config;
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

    // The menu opens at the pointer; its second entry is CHECK FOR UPDATES…. Each step waits
    // a few frames, since the GUI takes the pointer's place and buttons once a frame.
    auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); };
    XSetInputFocus(server_.x(), window_, RevertToParent, CurrentTime);
    ASSERT_TRUE(xtest::pointerAt(server_.x(), window_, 700, 300));
    pause();
    ASSERT_TRUE(xtest::pointerAt(server_.x(), window_, 700, 300, 3));
    pause();
    ASSERT_TRUE(xtest::pointerAt(server_.x(), window_, 760, 338));
    pause();
    ASSERT_TRUE(xtest::pointerAt(server_.x(), window_, 760, 338, 1));
    pause();

    Shot shot = waitFor([](const Shot &s) { return centreWindowWidth(s) > 0; });
    save(shot, "update_ja.ppm");
    // Ten full-width glyphs of the 17-pixel font are about 128 pixels; ten "?" about 80.
    int width = centreWindowWidth(shot);
    EXPECT_GT(width, 120) << "the notice is too narrow for its glyphs";
    EXPECT_LT(width, 200);
    stop(*program);
}
