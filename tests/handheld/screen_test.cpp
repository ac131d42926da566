// The handheld root menu on the program's window and presenter under a virtual X server,
// opened and moved by an SDL virtual game controller; the screenshot is kept in the build
// folder as "handheld_root.ppm".
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include "host/platform/sdl_presenter.h"
#include "host/platform/sdl_window.h"
#include "host/platform/sdl_window_internal.h"
#include "tests/handheld/stubs.h"
#include "tests/host/temp_dir.h"
#include "tests/program/child_process.h"
#include "ui/desktop_ui.h"
#include "ui/handheld_nav.h"

namespace fs = std::filesystem;

namespace {

std::string findProgram(const char *name)
{
    const char *path = std::getenv("PATH");
    std::string list = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        std::string dir = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string full = dir + "/" + name;
        if (!dir.empty() && ::access(full.c_str(), X_OK) == 0)
            return full;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return {};
}

struct Shot {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;  // 0x00RRGGBB
    uint32_t at(int x, int y) const { return rgb[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFF; }
    void savePpm(const std::string &path) const
    {
        std::ofstream out(path, std::ios::binary);
        out << "P6\n" << width << " " << height << "\n255\n";
        for (uint32_t p : rgb) {
            char c[3] = {char(p >> 16), char(p >> 8), char(p)};
            out.write(c, 3);
        }
    }
    // First and last row (at column x) of the given colour, or -1.
    std::pair<int, int> band(int x, uint32_t colour) const
    {
        int first = -1, last = -1;
        for (int y = 0; y < height; ++y)
            if (at(x, y) == colour) {
                if (first < 0)
                    first = y;
                last = y;
            }
        return {first, last};
    }
};

// Controller buttons as the handheld form numbers them (the pad mapper's slots, 26 for the
// dedicated menu button).
struct ButtonSlot {
    SDL_GameControllerButton button;
    int slot;
};
const ButtonSlot kButtons[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, 0},      {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 1},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 2},    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 3},
    {SDL_CONTROLLER_BUTTON_A, 4},            {SDL_CONTROLLER_BUTTON_B, 5},
    {SDL_CONTROLLER_BUTTON_X, 6},            {SDL_CONTROLLER_BUTTON_Y, 7},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 8}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 9},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, 12},   {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 13},
    {SDL_CONTROLLER_BUTTON_BACK, 14},        {SDL_CONTROLLER_BUTTON_START, 15},
    {SDL_CONTROLLER_BUTTON_GUIDE, 26},
};

class HandheldScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string xvfb = findProgram("Xvfb");
        if (xvfb.empty())
            GTEST_SKIP() << "Xvfb is not installed";
        server_ = std::make_unique<Child>(
            std::vector<std::string>{xvfb, "-displayfd", "1", "-screen", "0", "1600x1000x24", "-dpi", "96",
                                     "-nolisten", "tcp"},
            std::map<std::string, std::string>{});
        for (int i = 0; i < 500 && display_.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::string out = server_->peek();
            if (out.find('\n') != std::string::npos)
                display_ = std::string(":").append(out, 0, out.find('\n'));
            if (!server_->running())
                break;
        }
        ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
        ::setenv("DISPLAY", display_.c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        ::setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
        fs::create_directories(data_.path("Vonta"));
        for (const char *name : {"iplrom.dat", "cgrom.dat"})
            std::ofstream(data_.path("Vonta/") + name) << "x";
        stub::reset();
        missing_rom_text.clear();

        ASSERT_TRUE(platform::video_start()) << SDL_GetError();
        SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
        window_ = platform::create_main_window(1280, 800);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        platform::show_window(window_);
        ASSERT_TRUE(presenter_init(window_));
        ui_setup_fonts(1.0f);
        x_ = XOpenDisplay(display_.c_str());
        ASSERT_NE(x_, nullptr);

        int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                              SDL_CONTROLLER_BUTTON_MAX, 0);
        ASSERT_GE(index, 0) << SDL_GetError();
        joystick_ = SDL_JoystickOpen(index);
        ASSERT_NE(joystick_, nullptr) << SDL_GetError();
        SDL_JoystickSetVirtualAxis(joystick_, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
        SDL_JoystickSetVirtualAxis(joystick_, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
        controller_ = SDL_GameControllerOpen(index);
        ASSERT_NE(controller_, nullptr) << SDL_GetError();
        ui_set_handheld_mode(true);
    }
    void TearDown() override
    {
        ui_set_handheld_mode(false);
        nav().set_open(false);
        if (controller_)
            SDL_GameControllerClose(controller_);
        if (joystick_)
            SDL_JoystickClose(joystick_);
        if (x_)
            XCloseDisplay(x_);
        if (window_) {
            presenter_shutdown();
            platform::destroy_main_window(window_);
        }
        if (SDL_WasInit(0))
            platform::video_stop();
        if (server_)
            server_->terminate();
        ::unsetenv("XDG_DATA_HOME");
    }

    // One render step of a handheld host: SDL's events, the controller's button changes to
    // the handheld form, one presented frame.
    void step()
    {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
        }
        SDL_GameControllerUpdate();
        for (const ButtonSlot &b : kButtons) {
            bool down = SDL_GameControllerGetButton(controller_, b.button) != 0;
            if (down != held_[b.slot]) {
                held_[b.slot] = down;
                handheld_pad_event(b.slot, down);
            }
        }
        presenter_frame();
    }
    void set(SDL_GameControllerButton button, bool down)
    {
        SDL_JoystickSetVirtualButton(joystick_, button, down ? 1 : 0);
        step();
    }
    void press(SDL_GameControllerButton button)
    {
        set(button, true);
        set(button, false);
    }
    Shot grab()
    {
        for (int i = 0; i < 4; ++i)
            step();  // the list scrolls one frame after the cursor moved
        XSync(x_, False);
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        Shot shot;
        if (!SDL_GetWindowWMInfo(window_->sdl, &info) || info.subsystem != SDL_SYSWM_X11)
            return shot;
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(x_, info.info.x11.window, &attributes))
            return shot;
        XImage *image = XGetImage(x_, info.info.x11.window, 0, 0, unsigned(attributes.width),
                                  unsigned(attributes.height), AllPlanes, ZPixmap);
        if (!image)
            return shot;
        shot.width = attributes.width;
        shot.height = attributes.height;
        shot.rgb.resize(size_t(shot.width) * size_t(shot.height));
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x)
                shot.rgb[size_t(y) * size_t(shot.width) + size_t(x)] = uint32_t(XGetPixel(image, x, y));
        XDestroyImage(image);
        return shot;
    }

    std::unique_ptr<Child> server_;
    std::string display_;
    Display *x_ = nullptr;
    TempDir data_;
    platform::Window *window_ = nullptr;
    SDL_Joystick *joystick_ = nullptr;
    SDL_GameController *controller_ = nullptr;
    bool held_[27] = {};
};

constexpr uint32_t kSelected = 0x285AC8;  // RGB (40, 90, 200)
constexpr uint32_t kRow = 0x2C2C2E;       // RGB (44, 44, 46)

TEST_F(HandheldScreen, RootMenuOpensAndMovesWithTheController)
{
    Shot before = grab();
    ASSERT_EQ(before.width, 1280);
    ASSERT_EQ(before.height, 800);
    EXPECT_EQ(before.band(640, kSelected).first, -1);  // the menu is closed

    // SELECT+START opens it.
    set(SDL_CONTROLLER_BUTTON_BACK, true);
    set(SDL_CONTROLLER_BUTTON_START, true);
    set(SDL_CONTROLLER_BUTTON_START, false);
    set(SDL_CONTROLLER_BUTTON_BACK, false);
    ASSERT_TRUE(handheld_menu_open());
    Shot open = grab();
    const float E = 800 / 20.0f, H = 1.6f * E;
    auto first = open.band(640, kSelected);
    ASSERT_GE(first.first, 0) << "no selected row";
    EXPECT_NEAR(first.second - first.first + 1, H, 2);
    EXPECT_GE(open.band(640, kRow).first, 0) << "no other rows";

    press(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    press(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    EXPECT_EQ(nav().cursor, 2);
    Shot moved = grab();
    moved.savePpm(std::string(VONTA_TEST_OUTPUT) + "/handheld_root.ppm");
    auto third = moved.band(640, kSelected);
    EXPECT_NEAR(third.second - third.first + 1, H, 2);
    EXPECT_GT(third.first, first.first + int(2 * H));  // two rows further down
    // The row that was selected is an ordinary row now.
    EXPECT_EQ(moved.at(640, first.first + int(H / 2)), kRow);

    press(SDL_CONTROLLER_BUTTON_B);  // B at the root closes
    EXPECT_FALSE(handheld_menu_open());
}

} // namespace
