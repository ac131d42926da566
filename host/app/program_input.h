// The program's host input: the main window's keys and mouse and the game controllers into the
// machine-control calls (UI thread).
#pragma once

namespace platform {
struct Window;
}

namespace app {

// Hands the main window's events to host input; null forgets the window.
void set_input_window(platform::Window *window);
bool mouse_mode_enabled();
void set_mouse_mode(bool on);
void capture_mouse();
// Focus lost: releases keys, pads and the mouse capture.
void release_input();
// Polls the controllers; once per render step.
void poll_pads();
int connected_pad_count();
// Called with the new pad mode (0 joystick, 1 keyboard) when a controller switches it.
void set_pad_mode_callback(void (*callback)(int mode));

} // namespace app
