// Stand-ins for the program entry and host input (left out where the real window and
// presenter are linked, except for host input, which a handheld host does not use).
#include "tests/handheld/stubs.h"

#include "ui/desktop_seams.h"

namespace {

void record(const std::string &text) { stub::world().calls.push_back(text); }

} // namespace

namespace app {
bool machine_started() { return true; }
const char *restart_machine(void (*)()) { return nullptr; }
void toggle_full_screen() {}
bool full_screen_enabled() { return false; }
void request_window_close() { record("request_window_close"); }
} // namespace app

namespace platform {
bool mouse_mode_enabled() { return false; }
void set_mouse_mode(bool) {}
int connected_pad_count() { return 0; }
} // namespace platform

namespace input {
const char *pad_display_name() { return "GAME CONTROLLER"; }
} // namespace input
