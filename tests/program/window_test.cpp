// The program's window under a virtual X server: the picture lies in the middle of the
// 1280 x 800 client area at its aspect ratio, and a later instance hands its file over to
// the running one and ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "tests/host/temp_dir.h"
#include "tests/program/child_process.h"
#include "tests/program/x_screen.h"

namespace fs = std::filesystem;

namespace {

using xtest::Shot;

class VirtualScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        if (xtest::findProgram("Xvfb").empty())
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(server_.start("1920x1080x24", error)) << error;
        display_ = server_.display();
        x_ = server_.x();
        fs::create_directories(data_.path("Vonta"));
        for (const char *name : {"iplrom.dat", "cgrom.dat"})
            fs::copy_file(fs::path(VONTA_ROMS) / "video_text" / name, fs::path(data_.path("Vonta")) / name);
    }
    std::map<std::string, std::string> env() const
    {
        return {{"DISPLAY", display_},
                {"XDG_DATA_HOME", data_.path()},
                {"XDG_RUNTIME_DIR", runtime_.path()},
                {"SDL_VIDEODRIVER", ""},
                {"SDL_AUDIODRIVER", "dummy"}}; // a sound device, so that no notice lights the bars
    }

    xtest::Server server_;
    std::string display_;
    Display *x_ = nullptr;
    TempDir data_, runtime_;
};

} // namespace

TEST_F(VirtualScreen, PictureFillsItsAreaAndALaterInstanceHandsOver)
{
    Child first({VONTA_PROGRAM}, env());
    Window window = 0;
    for (int i = 0; i < 200 && !window && first.running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        window = xtest::findNamed(x_, DefaultRootWindow(x_), "Vonta");
    }
    ASSERT_NE(window, 0u) << "no window \"Vonta\"";

    // fit_display (1280, 800, 1333): x 107, width 1066, the full height. The stand-in lights
    // the first 16 of its 512 lines across the text screen's width.
    Shot shot;
    int litArea = 0;
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(xtest::grab(x_, window, shot));
        litArea = shot.width == 1280 && shot.height == 800 ? shot.litIn(107, 0, 107 + 1066, 800) : 0;
        if (litArea > 10000)
            break;
    }
    shot.savePpm(std::string(VONTA_TEST_OUTPUT) + "/window.ppm");
    EXPECT_EQ(shot.width, 1280);
    EXPECT_EQ(shot.height, 800);
    EXPECT_GT(litArea, 10000);
    EXPECT_EQ(shot.litIn(0, 0, 100, 800), 0);       // left bar
    EXPECT_EQ(shot.litIn(1180, 0, 1280, 800), 0);   // right bar
    EXPECT_EQ(shot.litIn(107, 400, 1173, 800), 0);  // lines the stand-in leaves black
    EXPECT_TRUE(shot.lit(640, 5));

    TempDir files;
    std::string image = files.file("game.dim", "not a disk");
    ChildResult second = Child({VONTA_PROGRAM, image}, env()).wait(10);
    std::printf("hand-over: exit %d after %.3f s\n", second.code, second.seconds);
    EXPECT_TRUE(second.exited);
    EXPECT_EQ(second.code, 0);

    ChildResult knock = Child({VONTA_PROGRAM}, env()).wait(10);
    EXPECT_EQ(knock.code, 0);
    EXPECT_TRUE(first.running());

    ChildResult end = first.stop(20);
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.code, 0);
    // With no instance left, a later one would wait 50 x 100 ms; the lock is free again, so
    // the next start is a first instance of its own.
    EXPECT_FALSE(fs::exists(runtime_.path("Vonta.mirelle.socket")));
}
