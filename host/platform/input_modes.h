// The program's host input as the user interface sets and shows it: mouse mode and the
// count of connected game controllers (defined with the SDL translation, sdl_input.cpp).
#pragma once

namespace platform {

bool mouse_mode_enabled();
void set_mouse_mode(bool on);
int connected_pad_count();

} // namespace platform
