// The program's shell services: its window, whether the machine runs, quitting, full screen,
// the console and the data folder (UI thread). The start-up and the main loop that use them
// are the program's entry (app/).
#pragma once

#include <string>

namespace platform {
struct Window;
}

namespace app {

platform::Window *main_window();
void set_main_window(platform::Window *window);
bool machine_started();
// Sets the machine up and starts its threads, unless it runs: null on success, else the
// missing ROM file's name. apply_settings (may be null) runs between set-up and start.
const char *start_machine(void (*apply_settings)());
// After a ROM import: start_machine again.
const char *restart_machine(void (*apply_settings)());
// Stops the machine's threads (its changes are written back).
void stop_machine();
void request_window_close();
void toggle_full_screen();
bool full_screen_enabled();
// Writes text to standard output at once.
void console_write(const char *text);
// The data folder (created on first use), without a trailing separator.
std::string data_folder();

} // namespace app
