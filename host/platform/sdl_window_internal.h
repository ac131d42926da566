// The SDL window behind platform::Window, for the platform layer's own files.
#pragma once

#include <SDL.h>

namespace platform {

struct Window {
    SDL_Window *sdl = nullptr;
    bool fullScreen = false;
    bool dropTaken = false;
    bool quit = false;
};

} // namespace platform
