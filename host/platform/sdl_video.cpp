#include "host/platform/sdl_video.h"

#include <csignal>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include <SDL.h>

namespace platform {

namespace {

volatile std::sig_atomic_t quitSignalled = 0;

extern "C" void onQuitSignal(int) { quitSignalled = 1; }

// SIGTERM and SIGINT ask the main loop to end. The handlers are the program's own and stay for
// the whole run: SDL's would be taken away by SDL_Quit, so a signal repeated during the rest of
// the shutdown would end the program by the default action, before it had written its files.
void catchQuitSignals()
{
    struct sigaction action{};
    action.sa_handler = &onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

bool take_quit_signal()
{
    if (!quitSignalled)
        return false;
    quitSignalled = 0;
    return true;
}

bool video_start()
{
    catchQuitSignals();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The program's name where the desktop lists its windows.
    SDL_SetHint(SDL_HINT_APP_NAME, "Vonta");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        return false;
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    return true;
}

void video_stop() { SDL_Quit(); }

const char *video_driver_name()
{
    const char *name = SDL_GetCurrentVideoDriver();
    return name ? name : "";
}

bool video_shows_windows()
{
    const char *name = video_driver_name();
    for (const char *hidden : {"", "offscreen", "dummy", "evdev"}) {
        if (!std::strcmp(name, hidden))
            return false;
    }
    return true;
}

float display_scale()
{
    float dpi = 0.0f;
    if (SDL_GetDisplayDPI(0, nullptr, &dpi, nullptr) != 0 || !(dpi > 0.0f))
        return 1.0f;
    float scale = std::round(dpi / 96.0f * 4.0f) / 4.0f;
    return scale < 1.0f ? 1.0f : scale;
}

} // namespace platform
