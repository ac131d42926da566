/*
 * Keeps the main window and the machine's running flag in one global and wraps the machine and
 * platform calls around them. The global has no lock, so these calls belong to one thread.
 * start_machine and stop_machine do nothing when the flag already has the state they would bring
 * about.
 */
#include "host/app/program.h"

#include <cstdio>

#include "host/emu/emulation.h"
#include "host/emu/machine_setup.h"
#include "host/platform/data_folder.h"
#include "host/platform/sdl_window.h"

namespace app {

namespace {

struct ProgramState {
    platform::Window *window = nullptr;
    bool started = false;
};

ProgramState g_state;

} // namespace

platform::Window *main_window() { return g_state.window; }

void set_main_window(platform::Window *window) { g_state.window = window; }

bool machine_started() { return g_state.started; }

const char *start_machine(void (*apply_settings)())
{
    if (g_state.started)
        return nullptr;
    const std::string folder = data_folder();
    const char *missing = nullptr;
    // A failed set-up leaves 'started' false, so restart_machine can go through the same steps
    // again. The fallback name keeps the result non-null, as null means success.
    if (mac::setup_machine(folder.c_str(), &missing) != 0)
        return missing ? missing : "iplrom.dat";
    if (apply_settings)
        apply_settings();
    mac::start();
    g_state.started = true;
    return nullptr;
}

const char *restart_machine(void (*apply_settings)()) { return start_machine(apply_settings); }

void stop_machine()
{
    if (!g_state.started)
        return;
    mac::stop();
    g_state.started = false;
}

void request_window_close() { platform::post_quit(); }

void toggle_full_screen()
{
    if (g_state.window)
        platform::toggle_full_screen(g_state.window);
}

bool full_screen_enabled() { return g_state.window && platform::full_screen(g_state.window); }

void console_write(const char *text)
{
    if (!text)
        return;
    std::fputs(text, stdout);
    // Standard output may be buffered in full when it is a pipe or a file; the flush makes the
    // text appear at once.
    std::fflush(stdout);
}

std::string data_folder()
{
    static std::string cache;
    // An empty answer is not kept: the next call asks again.
    if (cache.empty())
        cache = platform::dataFolder();
    return cache;
}

} // namespace app
