// The program's host input on the main window over SDL's dummy video driver: the window hands
// its events to host input once the program gives it the window, and host input turns them into
// machine-control calls (recorded here).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <SDL.h>

#include "host/app/program_input.h"
#include "host/mac/mac.h"
#include "host/platform/sdl_video.h"
#include "host/platform/sdl_window.h"
#include "host/platform/sdl_window_internal.h"

namespace {

std::vector<std::string> g_calls;

void record(const std::string &call) { g_calls.push_back(call); }

struct Handler final : platform::WindowHandler {
    int settings = 0;
    void openFile(const std::string &) override {}
    void toggleSettings() override { ++settings; }
    void resized(int, int) override {}
};

void key(platform::Window *window, Uint32 type, SDL_Keycode sym, uint16_t mod = 0)
{
    SDL_Event event{};
    event.type = type;
    event.key.windowID = SDL_GetWindowID(window->sdl);
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = sym;
    event.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    event.key.keysym.mod = mod;
    SDL_PushEvent(&event);
}

} // namespace

extern "C" {
void mac_hid_key(int usage, int down) { record("hid " + std::to_string(usage) + " " + std::to_string(down)); }
void mac_release_all_keys(void) { record("release keys"); }
void mac_mouse(int dx, int dy, int left, int right)
{
    record("mouse " + std::to_string(dx) + " " + std::to_string(dy) + " " + std::to_string(left) + " " +
           std::to_string(right));
}
void mac_pad_button(int, int, int) {}
void mac_pad_stick(int, int, float, float) {}
void mac_pad_trigger(int, int, float) {}
void mac_pad_release_all(void) { record("release pads"); }
int mac_pad_get_mode(void) { return 0; }
}

TEST(ProgramInput, TheWindowHandsItsEventsToHostInputOnceGivenIt)
{
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_TRUE(platform::video_start());
    platform::Window *window = platform::create_main_window(1280, 800);
    ASSERT_NE(window, nullptr);
    Handler handler;
    platform::pump_events(window, handler); // what creating the window queued

    // A new window feeds no input.
    key(window, SDL_KEYDOWN, SDLK_a);
    platform::pump_events(window, handler);
    EXPECT_TRUE(g_calls.empty());

    app::set_input_window(window);
    g_calls.clear();
    key(window, SDL_KEYDOWN, SDLK_a);
    key(window, SDL_KEYUP, SDLK_a);
    // F12 stays the window's; Ctrl+Shift+M is host input's own.
    key(window, SDL_KEYDOWN, SDLK_F12);
    key(window, SDL_KEYDOWN, SDLK_m, KMOD_LCTRL | KMOD_LSHIFT);
    EXPECT_TRUE(platform::pump_events(window, handler));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"hid 4 1", "hid 4 0"}));
    EXPECT_EQ(handler.settings, 1);
    EXPECT_TRUE(app::mouse_mode_enabled());
    app::set_mouse_mode(false);

    platform::destroy_main_window(window);
    platform::video_stop();
}
