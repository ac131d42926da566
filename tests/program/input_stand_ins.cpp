// Stand-in for host input: no events taken, no controllers.
#include "host/platform/sdl_input.h"

namespace platform {

void set_input_window(SDL_Window *) {}
bool handle_input_event(const SDL_Event &, bool) { return false; }
void poll_pads() {}
void set_pad_mode_callback(void (*)(int)) {}

} // namespace platform
