// What the main window hands on to host input: its SDL window and the events the GUI has seen.
// The layer above connects the two; the window knows nothing of input.
#pragma once

#include <SDL.h>

namespace platform {

struct Window;

class WindowInput {
public:
    // The window's SDL window; null once the window is destroyed.
    virtual void setWindow(SDL_Window *window) = 0;
    // An event after the GUI saw it; keyboard_allowed is false while the GUI wants the
    // keyboard. True when the event is consumed.
    virtual bool handleEvent(const SDL_Event &event, bool keyboard_allowed) = 0;
    virtual ~WindowInput() = default;
};

// The input the window's events go to (null: none, as for a new window).
void set_window_input(Window *window, WindowInput *input);

} // namespace platform
