// Stand-ins for the program entry and host input (left out where the real window and
// presenter are linked, except for host input, which a handheld host does not use).
#include "tests/handheld/stubs.h"

#include "host/app/program.h"
#include "host/app/program_input.h"
#include "host/input/host_input.h"
#include "host/platform/sdl_presenter.h"
#include "host/platform/shell.h"
#include "host/synth/synth_host.h"
#include "ui/handheld_nav.h"
#include "ui/osk.h"
#include "ui/rom_import.h"
#include "ui/rom_manager.h"
#include "ui/services/form_services.h"

namespace {

void record(const std::string &text) { stub::world().calls.push_back(text); }

} // namespace

namespace app {
bool machine_started() { return true; }
const char *restart_machine(void (*)()) { return nullptr; }
void toggle_full_screen() {}
bool full_screen_enabled() { return false; }
void request_window_close() { record("request_window_close"); }
bool mouse_mode_enabled() { return false; }
void set_mouse_mode(bool) {}
int connected_pad_count() { return 0; }
} // namespace app

namespace input {
const char *pad_display_name() { return "GAME CONTROLLER"; }
} // namespace input
