#include "app/run_program.h"

#include <cstdio>
#include <ctime>

#include "host/app/command_line.h"
#include "host/app/program.h"
#include "host/app/program_input.h"
#include "host/app/rom_problem.h"
#include "host/app/selftest.h"
#include "host/app/write_guard.h"
#include "host/emu/emulation.h"
#include "host/emu/machine_setup.h"
#include "host/mac/mac.h"
#include "host/platform/platform_time.h"
#include "host/platform/sdl_presenter.h"
#include "host/platform/sdl_window.h"
#include "host/platform/single_instance.h"
#include "host/synth/synth_host.h"
#include "ui/desktop_ui.h"
#include "ui/launcher/launcher.h"
#include "ui/rom_import.h"
#include "ui/services/form_services.h"
#include "ui/settings.h"

namespace app {

namespace {

constexpr int kClientWidth = 1280;
constexpr int kClientHeight = 800;
constexpr int kMinimisedWaitMs = 50;
constexpr int kHandOversPerPass = 8;
constexpr const char *kNoRenderer = "Vonta: cannot start the renderer\n";

// The render step is not re-entered (a modal loop may render from a timer).
bool g_busy = false;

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

// Poll the controllers, then one presented frame: the newest picture beneath the GUI.
void renderStep()
{
    if (g_busy)
        return;
    g_busy = true;
    poll_pads();
    if (presenter_begin_frame()) {
        PresenterFrame &frame = presenter_frame_buffer();
        presenter_show_picture(frame, mac::take_frame(frame) == 1);
        ui_frame();
        presenter_end_frame();
    }
    g_busy = false;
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
        platform::raise_window(main_window());
    }
}

// -1 to go on, else the self-test's exit code.
int selftestCheck(SelfTest &test)
{
    const uint64_t now_ms = platform::steadyNowUs() / 1000;
    if (!test.observe(now_ms, presenter_frame_buffer()))
        return -1;
    mac_stats stats{};
    mac_get_stats(&stats);
    if (!SelfTest::finished(stats))
        return -1;
    // The chosen module's load ends first, so that the module line says how it went.
    if (!selftest_module_settled(selftest_module(ui_settings().midi)) && !test.moduleWaitOver(now_ms))
        return -1;
    stop_machine();
    std::string line, module_line;
    int code = test.report(stats, line);
    code |= selftest_module_report(selftest_module(ui_settings().midi), module_line);
    line += module_line;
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

// The self-test's settings: applied, never saved, and the machine writes nothing back.
void selftestSettings()
{
    discard_writes(mac::host_table());
    settings_apply_without_save();
}

// Standard error says why the machine does not start, and what waits for it.
void logMachineWaits(const char *missing)
{
    const std::string folder = data_folder();
    std::string text = "Vonta: " + machine_rom_problems(folder, missing) + " in " + folder +
                       ": the machine waits for its ROM files (F12 opens the settings)";
    if (ui_settings().midi >= 1)
        text += std::string("; MIDI ") + synth_kind_name(ui_settings().midi) + " waits for the machine";
    std::fprintf(stderr, "%s\n", text.c_str());
}

// A later instance: hands the file (or only a knock) to the first one, once it is one that can
// be launched, and says what it did.
int handOver(const std::string &folder, const std::string &file)
{
    const std::string path = platform::absolutePath(file);
    if (!file.empty()) {
        launch_list list;
        if (std::string why = launch_resolve(path, list); !why.empty()) {
            std::fputs(refusal_line(file, why).c_str(), stderr);
            return 1;
        }
    }
    if (!platform::sendToInstance(folder, path)) {
        std::fprintf(stderr, "Vonta: another Vonta holds the lock in %s but does not answer\n", folder.c_str());
        return 1;
    }
    if (file.empty())
        std::fputs("Vonta is already running: its window comes to the front\n", stderr);
    else
        std::fprintf(stderr, "Vonta: handed %s to the running Vonta\n", path.c_str());
    return 0;
}

} // namespace

int run_program(const std::vector<std::string> &arguments)
{
    const CommandLine line = parse_command_line(arguments);
    if (line.help) {
        console_write(usage_text());
        return 0;
    }
    // As the tools do: the option named, then the usage, on standard error.
    if (!line.unknown.empty()) {
        std::fputs(unknown_option_line(line.unknown).c_str(), stderr);
        std::fputs(usage_text(), stderr);
        return 2;
    }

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
        std::fputs(kNoRenderer, stderr);
        return 1;
    }
    // Only the self-test runs without a screen.
    if (!line.selftest && !platform::video_shows_windows()) {
        std::fputs(no_display_line(platform::video_driver_name()).c_str(), stderr);
        platform::video_stop();
        return 1;
    }
    set_main_window(platform::create_main_window(kClientWidth, kClientHeight));
    if (!main_window() || !presenter_init(main_window())) {
        std::fputs(kNoRenderer, stderr);
        return 1;
    }
    set_input_window(main_window());
    // Switching the controller mode saves the settings: not in the self-test.
    if (!line.selftest)
        set_pad_mode_callback(&ui_controller_mode_notice);

    ui::rom_import_set_rescan(&synth_scan_folders);
    ui_setup_fonts(platform::display_scale());
    settings_load_startup();
    if (!line.selftest)
        update_check_start("linux", int64_t(std::time(nullptr)));
    platform::show_window(main_window());

    if (const char *missing = start_machine(line.selftest ? &selftestSettings : &settings_apply_and_save)) {
        ui_show_missing_rom(missing);
        if (line.selftest) {
            console_write(selftest_missing_lines(missing, data_folder()).c_str());
            return 1;
        }
        logMachineWaits(missing);
    }
    if (!line.file.empty() && !line.selftest)
        open_launch_file(line.file);

    MainWindowHandler handler;
    SelfTest test;
    for (;;) {
        takeHandOvers(server);
        if (!platform::pump_events(main_window(), handler))
            break;
        if (!line.selftest && platform::window_minimized(main_window())) {
            platform::wait_for_event(kMinimisedWaitMs);
            continue;
        }
        renderStep();
        if (line.selftest) {
            int code = selftestCheck(test);
            if (code >= 0) {
                platform::destroy_main_window(main_window());
                set_main_window(nullptr);
                platform::video_stop();
                return code;
            }
        }
    }

    stop_machine();
    presenter_shutdown();
    update_check_wait();
    ui::rom_import_shutdown();
    server.close();
    platform::destroy_main_window(main_window());
    set_main_window(nullptr);
    platform::video_stop();
    return 0;
}

} // namespace app
