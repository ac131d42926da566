// The whole program under a virtual X server of the test's own: the fixture that starts it in
// a data folder of its own, finds its window and takes screenshots of it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <memory>
#include <thread>

#include "tests/host/temp_dir.h"
#include "tests/program/child_process.h"
#include "tests/program/x_screen.h"

namespace program_screen {

namespace fs = std::filesystem;
using xtest::Shot;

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

inline int windowPixels(const Shot &shot)
{
    const Rect &r = kSettingsInside;
    return shot.near(r.x0, r.y0, r.x1, r.y1, kWindowBackground, 3);
}
inline bool settingsShown(const Shot &shot) { return windowPixels(shot) > kSettingsInside.area() / 2; }
inline bool settingsHidden(const Shot &shot) { return windowPixels(shot) == 0; }
inline int orangePixels(const Shot &shot)
{
    const Rect &r = kSettingsTop;
    return shot.near(r.x0, r.y0, r.x1, r.y1, kOrange, 40);
}
// The stand-in ROM lights the top lines of the picture (x 107 to 1173).
inline bool pictureLit(const Shot &shot) { return shot.litIn(107, 0, 1173, 40) > 10000; }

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
    // Starts the first instance (standard error captured too) and waits for its window.
    std::unique_ptr<Child> start(const std::map<std::string, std::string> &environment,
                                 std::vector<std::string> arguments = {})
    {
        arguments.insert(arguments.begin(), VONTA_PROGRAM);
        auto child = std::make_unique<Child>(arguments, environment, true, true);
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
    // Moves the pointer to (x, y) of the window, then presses the button there; each step waits
    // a few frames, since the GUI takes the pointer's place and buttons once a frame.
    void click(int x, int y, unsigned button = 1)
    {
        auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); };
        ASSERT_TRUE(xtest::pointerAt(server_.x(), window_, x, y));
        pause();
        ASSERT_TRUE(xtest::pointerAt(server_.x(), window_, x, y, button));
        pause();
    }
    // A screenshot now (empty when it cannot be taken).
    Shot screenshot()
    {
        Shot shot;
        if (!xtest::grab(server_.x(), window_, shot))
            shot = Shot{};
        return shot;
    }
    // Asks the program to end; what it printed.
    static ChildResult stop(Child &child)
    {
        ChildResult end = child.stop(20);
        EXPECT_TRUE(end.exited);
        EXPECT_EQ(end.code, 0);
        return end;
    }

    xtest::Server server_;
    TempDir data_, runtime_;
    Window window_ = 0;
};

} // namespace program_screen
