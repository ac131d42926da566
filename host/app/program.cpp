#include "host/app/program.h"

#include <cstdio>
#include <ctime>

#include "host/app/command_line.h"
#include "host/app/selftest.h"
#include "host/launcher/launcher.h"
#include "ui/desktop_ui.h"
#include "ui/services/program_services.h"
#include "ui/rom_import.h"
#include "ui/settings.h"
#include "host/app/write_guard.h"
#include "host/emu/emulation.h"
#include "host/mac/command_queue.h"
#include "host/mac/mac.h"
#include "host/platform/data_folder.h"
#include "host/platform/platform_time.h"
#include "host/platform/sdl_presenter.h"
#include "host/platform/sdl_window.h"
#include "host/platform/single_instance.h"

namespace app {

namespace {

constexpr int kClientWidth = 1280;
constexpr int kClientHeight = 800;
constexpr int kMinimisedWaitMs = 50;
constexpr int kHandOversPerPass = 8;

struct ProgramState {
    platform::Window *window = nullptr;
    bool started = false;
    bool busy = false;
    bool selftest = false;
};

ProgramState g_state;

class MainWindowHandler final : public platform::WindowHandler {
public:
    void openFile(const std::string &path) override { open_launch_file(path); }
    void toggleSettings() override
    {
        ui_toggle_settings_window();
        mac_release_all_keys();
    }
    void resized(int width, int height) override { presenter_resize(width, height); }
};

void renderStep()
{
    if (g_state.busy)
        return;
    g_state.busy = true;
    platform::poll_controllers();
    if (presenter_begin_frame()) {
        PresenterFrame &frame = presenter_frame_buffer();
        presenter_show_picture(frame, mac::take_frame(frame) == 1);
        ui_frame();
        presenter_end_frame();
    }
    g_state.busy = false;
}

// Files handed over by later instances.
void takeHandOvers(platform::InstanceServer &server)
{
    for (int i = 0; i < kHandOversPerPass; ++i) {
        std::string text;
        platform::InstanceServer::Result result = server.poll(text);
        if (result == platform::InstanceServer::Result::None)
            return;
        if (result != platform::InstanceServer::Result::Message)
            continue;
        if (!text.empty())
            open_launch_file(text);
        platform::raise_window(g_state.window);
    }
}

// -1 to go on, else the self-test's exit code.
int selftestCheck(SelfTest &test)
{
    if (!test.observe(platform::steadyNowUs() / 1000, presenter_frame_buffer()))
        return -1;
    mac_stats stats{};
    mac_get_stats(&stats);
    if (!SelfTest::finished(stats))
        return -1;
    mac::stop();
    std::string line;
    int code = test.report(stats, line);
    console_write(line.c_str());
    presenter_shutdown();
    return code;
}

// The console line when the video driver shows no window (no display was found).
std::string no_display_line(const char *driver)
{
    return std::string("Vonta: no display to show the window on (video driver \"") + driver +
           "\"); set DISPLAY or WAYLAND_DISPLAY, or run --selftest\n";
}

// A later instance: hands the file (or only a knock) to the first one.
int handOver(const std::string &folder, const std::string &file)
{
    return platform::sendToInstance(folder, platform::absolutePath(file)) ? 0 : 1;
}

} // namespace

int run_program(const std::vector<std::string> &arguments)
{
    const CommandLine line = parse_command_line(arguments);
    g_state.selftest = line.selftest;

    // The self-test runs beside any instance: it neither takes the lock nor listens.
    platform::InstanceLock lock;
    platform::InstanceServer server;
    if (!line.selftest) {
        std::string folder = platform::instanceFolder();
        platform::InstanceLock::Result owned = lock.acquire(folder);
        if (owned == platform::InstanceLock::Result::Held)
            return handOver(folder, line.file);
        if (owned == platform::InstanceLock::Result::Acquired)
            server.listen(folder);
    }

    if (!platform::video_start()) {
        console_write("Vonta: cannot start the renderer\n");
        return 1;
    }
    // Only the self-test runs without a screen.
    if (!line.selftest && !platform::video_shows_windows()) {
        console_write(no_display_line(platform::video_driver_name()).c_str());
        platform::video_stop();
        return 1;
    }
    g_state.window = platform::create_main_window(kClientWidth, kClientHeight);
    if (!g_state.window || !presenter_init(g_state.window)) {
        console_write("Vonta: cannot start the renderer\n");
        return 1;
    }
    // Switching the controller mode saves the settings: not in the self-test.
    if (!line.selftest)
        platform::set_controller_mode_callback(&ui_controller_mode_notice);

    ui_connect_services();
    ui_setup_fonts(platform::display_scale());
    settings_load_startup();
    if (!line.selftest)
        update_check_start("linux", int64_t(std::time(nullptr)));
    platform::show_window(g_state.window);

    const std::string folder = data_folder();
    const char *missing = nullptr;
    if (mac::setup_machine(folder.c_str(), &missing) != 0) {
        const char *name = missing ? missing : "iplrom.dat";
        ui_show_missing_rom(name);
        if (line.selftest) {
            console_write(selftest_missing_line(name, folder).c_str());
            return 1;
        }
    } else {
        if (line.selftest) {
            discard_writes(mac::host_table());
            settings_apply_without_save();
        } else {
            settings_apply_and_save();
        }
        mac::start();
        g_state.started = true;
    }
    if (!line.file.empty() && !line.selftest)
        open_launch_file(line.file);

    MainWindowHandler handler;
    SelfTest test;
    for (;;) {
        takeHandOvers(server);
        if (!platform::pump_events(g_state.window, handler))
            break;
        if (!line.selftest && platform::window_minimized(g_state.window)) {
            platform::wait_for_event(kMinimisedWaitMs);
            continue;
        }
        renderStep();
        if (line.selftest) {
            int code = selftestCheck(test);
            if (code >= 0) {
                platform::destroy_main_window(g_state.window);
                g_state.window = nullptr;
                platform::video_stop();
                return code;
            }
        }
    }

    if (g_state.started) {
        mac::stop();
        g_state.started = false;
    }
    presenter_shutdown();
    update_check_wait();
    ui::rom_import_shutdown();
    server.close();
    platform::destroy_main_window(g_state.window);
    g_state.window = nullptr;
    platform::video_stop();
    return 0;
}

platform::Window *main_window() { return g_state.window; }

bool machine_started() { return g_state.started; }

const char *restart_machine()
{
    if (g_state.started)
        return nullptr;
    const std::string folder = data_folder();
    const char *missing = nullptr;
    if (mac::setup_machine(folder.c_str(), &missing) != 0)
        return missing ? missing : "iplrom.dat";
    settings_apply_and_save();
    mac::start();
    g_state.started = true;
    return nullptr;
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
    std::fflush(stdout);
}

std::string data_folder()
{
    static std::string cache;
    if (cache.empty())
        cache = platform::dataFolder();
    return cache;
}

} // namespace app
