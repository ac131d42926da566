// The program: start-up, the main loop with its render step and self-test check, shut-down,
// and the shell services other parts of the program call (UI thread).
#pragma once

#include <string>
#include <vector>

namespace platform {
struct Window;
}

namespace app {

// The whole program; the process's exit code.
int run_program(const std::vector<std::string> &arguments);

platform::Window *main_window();
bool machine_started();
// After a ROM import: sets the machine up again and starts it. Null on success, else the
// missing ROM file's name.
const char *restart_machine();
void request_window_close();
void toggle_full_screen();
bool full_screen_enabled();
// Writes text to standard output at once.
void console_write(const char *text);
// The data folder (created on first use), without a trailing separator.
std::string data_folder();

} // namespace app
