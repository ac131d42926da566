#include "host/platform/sdl_video.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include <SDL.h>

namespace platform {

bool video_start()
{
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
