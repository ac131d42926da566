// The SDL window behind platform::Window, for the platform layer's own files.
#pragma once

#include <SDL.h>

namespace platform {

class WindowInput;

struct Window {
    SDL_Window *sdl = nullptr;
    WindowInput *input = nullptr;
    bool fullScreen = false;
    bool dropTaken = false;
    bool quit = false;
};

} // namespace platform
