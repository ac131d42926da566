// The main window through SDL2: creation at the display's scale, its events, full screen.
// The header names no SDL type, so the program entry stays free of SDL.
#pragma once

#include <string>

#include "host/platform/sdl_video.h"

namespace platform {

struct Window; // the SDL window

// What the window's events ask of the program (UI thread).
class WindowHandler {
public:
    virtual void openFile(const std::string &path) = 0; // the first file of a drop
    virtual void toggleSettings() = 0;                  // F12
    virtual void resized(int width, int height) = 0;
    virtual ~WindowHandler() = default;
};

// A hidden window "Vonta" with a client area of width x height scaled by display_scale.
Window *create_main_window(int width, int height);
void destroy_main_window(Window *window);
void show_window(Window *window);
// Restores a minimised window and brings it to the front.
void raise_window(Window *window);
bool window_minimized(Window *window);

// Handles every queued event in the order of the window procedure; false once the program
// was asked to quit.
bool pump_events(Window *window, WindowHandler &handler);
// Waits up to 'milliseconds' for an event (the event stays queued).
void wait_for_event(int milliseconds);
// Asks the main loop to end (the event loop sees a quit).
void post_quit();

void toggle_full_screen(Window *window);
bool full_screen(Window *window);

} // namespace platform
