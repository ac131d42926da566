// The window's events over SDL's dummy video driver: drops, F12, Alt+Enter and quitting.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <SDL.h>

#include "host/platform/sdl_window.h"
#include "host/platform/sdl_window_internal.h"

namespace {

struct Recorder final : platform::WindowHandler {
    std::vector<std::string> opened;
    int settings = 0;
    void openFile(const std::string &path) override { opened.push_back(path); }
    void toggleSettings() override { ++settings; }
    void resized(int, int) override {}
};

class WindowEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_TRUE(platform::video_start());
        window_ = platform::create_main_window(1280, 800);
        ASSERT_NE(window_, nullptr);
        pump(); // what creating the window queued
    }
    void TearDown() override
    {
        platform::destroy_main_window(window_);
        platform::video_stop();
    }
    bool pump() { return platform::pump_events(window_, recorder_); }

    void drop(SDL_EventType type, const char *file = nullptr)
    {
        SDL_Event event{};
        event.type = type;
        event.drop.windowID = SDL_GetWindowID(window_->sdl);
        event.drop.file = file ? SDL_strdup(file) : nullptr;
        SDL_PushEvent(&event);
    }
    void key(SDL_Keycode sym, uint16_t mod, bool repeat)
    {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.windowID = SDL_GetWindowID(window_->sdl);
        event.key.state = SDL_PRESSED;
        event.key.repeat = repeat ? 1 : 0;
        event.key.keysym.sym = sym;
        event.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
        event.key.keysym.mod = mod;
        SDL_PushEvent(&event);
    }

    platform::Window *window_ = nullptr;
    Recorder recorder_;
};

} // namespace

TEST_F(WindowEvents, OnlyTheFirstFileOfADropOpens)
{
    drop(SDL_DROPBEGIN);
    drop(SDL_DROPFILE, "/games/a.dim");
    drop(SDL_DROPFILE, "/games/b.dim");
    drop(SDL_DROPCOMPLETE);
    drop(SDL_DROPBEGIN);
    drop(SDL_DROPFILE, "");
    drop(SDL_DROPFILE, "/games/c.dim"); // not the first: nothing of this drop opens
    drop(SDL_DROPCOMPLETE);
    drop(SDL_DROPFILE, "/games/d.dim"); // a drop that reports no beginning
    EXPECT_TRUE(pump());
    EXPECT_EQ(recorder_.opened, (std::vector<std::string>{"/games/a.dim", "/games/d.dim"}));
}

TEST_F(WindowEvents, F12EvenRepeatedAltEnterOnlyFresh)
{
    key(SDLK_F12, 0, false);
    key(SDLK_F12, 0, true);
    EXPECT_TRUE(pump());
    EXPECT_EQ(recorder_.settings, 2);

    EXPECT_FALSE(platform::full_screen(window_));
    key(SDLK_RETURN, KMOD_LALT, true); // an auto-repeat does not switch
    EXPECT_TRUE(pump());
    EXPECT_FALSE(platform::full_screen(window_));
    key(SDLK_RETURN, KMOD_LALT, false);
    EXPECT_TRUE(pump());
    EXPECT_TRUE(platform::full_screen(window_));
    key(SDLK_RETURN, KMOD_RALT, false);
    EXPECT_TRUE(pump());
    EXPECT_FALSE(platform::full_screen(window_));
    key(SDLK_RETURN, 0, false); // Enter alone is the machine's
    EXPECT_TRUE(pump());
    EXPECT_FALSE(platform::full_screen(window_));
}

TEST_F(WindowEvents, QuitEndsTheLoop)
{
    platform::post_quit();
    EXPECT_FALSE(pump());
    EXPECT_FALSE(pump()); // stays ended
}

TEST_F(WindowEvents, TermSignalsEndTheLoopAndStayHarmlessOnceSdlHasStopped)
{
    std::raise(SIGTERM);
    EXPECT_FALSE(pump());
    // The rest of a shutdown runs after SDL has stopped; a repeated signal must not end the
    // process there (this test would die of it).
    platform::destroy_main_window(window_);
    window_ = nullptr;
    platform::video_stop();
    std::raise(SIGTERM);
    std::raise(SIGINT);
    ASSERT_TRUE(platform::video_start());
    EXPECT_TRUE(platform::take_quit_signal());
    EXPECT_FALSE(platform::take_quit_signal());
}
