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

#include "host/emu/emulation.h"
#include "host/platform/sdl_presenter.h"
#include "host/platform/sdl_window.h"
#include "host/platform/sdl_window_internal.h"
#include "tests/handheld/stubs.h"
#include "tests/host/temp_dir.h"
#include "tests/program/x_screen.h"
#include "ui/desktop_ui.h"
#include "ui/handheld_nav.h"

namespace fs = std::filesystem;

namespace {

using xtest::Shot;

// First and last row (at column x) of the given colour, or -1.
std::pair<int, int> band(const Shot &shot, int x, uint32_t colour)
{
    // Scans the column from top to bottom and keeps the first and the latest match, so rows of
    // another colour in between do not end the band. Matches on rows 100 to 163 give {100, 163}, a
    // height of last - first + 1 = 64. Without a match both stay -1, so callers check first before
    // they use the height.
    int first = -1, last = -1;
    for (int y = 0; y < shot.height; ++y)
        if (shot.at(x, y) == colour) {
            if (first < 0)
                first = y;
            last = y;
        }
    return {first, last};
}

// Controller buttons as the handheld form numbers them (the pad mapper's slots, 26 for the
// dedicated menu button).
struct ButtonSlot {
    SDL_GameControllerButton button;
    int slot;
};
// step() walks this table and uses the slot as an index into held_. Slots 10 and 11 have no entry,
// so step() never reports them.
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

// Fixture that builds the chain in the order its parts depend on each other: X server,
// environment, SDL video, window, presenter, fonts, then the virtual pad. A test then drives it
// through set() and press(), each change passing through step(), and reads the result from grab().
class HandheldScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping or a failed ASSERT leaves SetUp() early, yet TearDown() still runs. Members not
        // reached keep their null values, which TearDown() tests for.
        if (xtest::findProgram("Xvfb").empty())
            GTEST_SKIP() << "Xvfb is not installed";
        std::string error;
        ASSERT_TRUE(server_.start("1600x1000x24", error)) << error;
        // The variables must be set before video_start(), because SDL picks its video driver and
        // display when the video subsystem starts.
        display_ = server_.display();
        ::setenv("DISPLAY", display_.c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        ::setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
        fs::create_directories(data_.path("Vonta"));
        for (const char *name : {"iplrom.dat", "cgrom.dat"})
            std::ofstream(data_.path("Vonta/") + name) << "x";
        // The recorded calls live in a process-wide object, so those of an earlier test are
        // cleared here.
        stub::reset();
        missing_rom_text.clear();

        ASSERT_TRUE(platform::video_start()) << SDL_GetError();
        SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
        window_ = platform::create_main_window(1280, 800);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        platform::show_window(window_);
        ASSERT_TRUE(presenter_init(window_));
        ui_setup_fonts(1.0f);
        x_ = server_.x();

        // The returned device index is opened twice, as a joystick and as a game controller. Both
        // handles stand for the same device: values are written through joystick_ and read back
        // through controller_.
        int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                              SDL_CONTROLLER_BUTTON_MAX, 0);
        ASSERT_GE(index, 0) << SDL_GetError();
        joystick_ = SDL_JoystickOpen(index);
        ASSERT_NE(joystick_, nullptr) << SDL_GetError();
        // A trigger axis rests at its minimum; 0 would stand for a trigger pulled halfway.
        SDL_JoystickSetVirtualAxis(joystick_, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
        SDL_JoystickSetVirtualAxis(joystick_, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
        controller_ = SDL_GameControllerOpen(index);
        ASSERT_NE(controller_, nullptr) << SDL_GetError();
        ui_set_handheld_mode(true);
    }
    void TearDown() override
    {
        // Handheld mode and the nav() state outlive the fixture, so both are put back before the
        // window goes.
        ui_set_handheld_mode(false);
        nav().set_open(false);
        if (controller_)
            SDL_GameControllerClose(controller_);
        if (joystick_)
            SDL_JoystickClose(joystick_);
        // The presenter was initialised on this window and is shut down before the window is
        // destroyed.
        if (window_) {
            presenter_shutdown();
            platform::destroy_main_window(window_);
        }
        // SDL_WasInit(0) returns the mask of running subsystems, which is 0 when SetUp() ended
        // before SDL started.
        if (SDL_WasInit(0))
            platform::video_stop();
        ::unsetenv("XDG_DATA_HOME");
    }

    // One render step of a handheld host: SDL's events, the controller's button changes to
    // the handheld form, one presented frame.
    void step()
    {
        // The events themselves are ignored; the loop keeps the queue empty and lets SDL do its
        // pumping.
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
        }
        // Values set on the virtual joystick reach SDL_GameControllerGetButton() only with an
        // update.
        SDL_GameControllerUpdate();
        for (const ButtonSlot &b : kButtons) {
            bool down = SDL_GameControllerGetButton(controller_, b.button) != 0;
            // Only changes are passed on, so a button held over many steps gives one down event
            // and later one up event.
            if (down != held_[b.slot]) {
                held_[b.slot] = down;
                handheld_pad_event(b.slot, down);
            }
        }
        // A failed ASSERT here returns from step() alone; the calling test goes on with the
        // failure recorded.
        ASSERT_TRUE(presenter_begin_frame());
        PresenterFrame &frame = presenter_frame_buffer();
        presenter_show_picture(frame, mac::take_frame(frame) == 1);
        ui_frame();
        presenter_end_frame();
    }
    // Takes a step after every single change. Down and up set within one step would leave the
    // state equal to held_ and the press would go unnoticed.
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
        // Returns once the server has handled every request sent on the test's own connection.
        XSync(x_, False);
        SDL_SysWMinfo info;
        // SDL_GetWindowWMInfo() reads the version the caller filled in and fails without it.
        SDL_VERSION(&info.version);
        Shot shot;
        if (!SDL_GetWindowWMInfo(window_->sdl, &info) || info.subsystem != SDL_SYSWM_X11)
            return shot;
        // A failed grab may have filled part of the shot, so a fresh one is returned instead.
        if (!xtest::grab(x_, info.info.x11.window, shot))
            shot = Shot{};
        return shot;
    }

    // Members are destroyed in reverse order after TearDown(), so the server, declared first, goes
    // last.
    xtest::Server server_;
    std::string display_;
    Display *x_ = nullptr;
    TempDir data_;
    platform::Window *window_ = nullptr;
    SDL_Joystick *joystick_ = nullptr;
    SDL_GameController *controller_ = nullptr;
    // Last state sent for each slot; 27 entries because the highest slot is 26.
    bool held_[27] = {};
};

// Both colours are compared for exact equality, so a blended or antialiased pixel does not count
// as part of a row.
constexpr uint32_t kSelected = 0x285AC8;  // RGB (40, 90, 200)
constexpr uint32_t kRow = 0x2C2C2E;       // RGB (44, 44, 46)

TEST_F(HandheldScreen, RootMenuOpensAndMovesWithTheController)
{
    Shot before = grab();
    // The size is asserted first because the checks below rely on it: column 640 is the middle of
    // 1280, and the row height is derived from 800.
    ASSERT_EQ(before.width, 1280);
    ASSERT_EQ(before.height, 800);
    EXPECT_EQ(band(before, 640, kSelected).first, -1);  // the menu is closed

    // SELECT+START opens it.
    set(SDL_CONTROLLER_BUTTON_BACK, true);
    set(SDL_CONTROLLER_BUTTON_START, true);
    set(SDL_CONTROLLER_BUTTON_START, false);
    set(SDL_CONTROLLER_BUTTON_BACK, false);
    ASSERT_TRUE(handheld_menu_open());
    Shot open = grab();
    // E is 800 / 20 = 40 pixels and H is 1.6 * 40 = 64, so the selected band may be 62 to 66 rows
    // high.
    const float E = 800 / 20.0f, H = 1.6f * E;
    auto first = band(open, 640, kSelected);
    ASSERT_GE(first.first, 0) << "no selected row";
    EXPECT_NEAR(first.second - first.first + 1, H, 2);
    EXPECT_GE(band(open, 640, kRow).first, 0) << "no other rows";

    press(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    press(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    EXPECT_EQ(nav().cursor, 2);
    Shot moved = grab();
    // Saved before the checks on it, so the picture is there to look at when they fail.
    moved.savePpm(std::string(VONTA_TEST_OUTPUT) + "/handheld_root.ppm");
    auto third = band(moved, 640, kSelected);
    EXPECT_NEAR(third.second - third.first + 1, H, 2);
    // With H = 64 the third row has to start more than 128 pixels below the first, so rows packed
    // without any gap would not pass.
    EXPECT_GT(third.first, first.first + int(2 * H));  // two rows further down
    // The row that was selected is an ordinary row now.
    EXPECT_EQ(moved.at(640, first.first + int(H / 2)), kRow);

    press(SDL_CONTROLLER_BUTTON_B);  // B at the root closes
    EXPECT_FALSE(handheld_menu_open());
}

} // namespace
