// What the window layer calls in host input: the window, its events and the controllers.
// Stand-ins in input_events_seam.cpp until host input is built.
#pragma once

#include <SDL.h>

namespace platform {

void set_input_window(SDL_Window *window);
// Hands one event to host input; true when consumed. keyboard_allowed is false while the GUI
// wants the keyboard.
bool handle_input_event(const SDL_Event &event, bool keyboard_allowed);
void poll_pads();
void set_pad_mode_callback(void (*callback)(int mode));

} // namespace platform
