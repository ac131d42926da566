/*
 * Joins the window's events to the machine's control calls. An event enters through
 * ProgramInput::handleEvent, is translated for HostInput, and leaves through the MacCalls port.
 * The free functions at the end work on the same single ProgramInput, so mouse mode, pads and
 * events share one state.
 */
#include "host/app/program_input.h"

#include "host/input/sdl_input.h"
#include "host/mac/mac.h"
#include "host/platform/window_input.h"

namespace app {

namespace {

// Forwards to the mac_ functions with the arguments unchanged, so that the input code depends on
// the MacPort interface and not on the machine.
class MacCalls final : public input::MacPort {
public:
    void hidKey(int usage, int down) override { mac_hid_key(usage, down); }
    void releaseAllKeys() override { mac_release_all_keys(); }
    void mouse(int dx, int dy, int left, int right) override { mac_mouse(dx, dy, left, right); }
    void padButton(int pad, int input, int down) override { mac_pad_button(pad, input, down); }
    void padStick(int pad, int stick, float x, float y) override { mac_pad_stick(pad, stick, x, y); }
    void padTrigger(int pad, int trigger, float value) override { mac_pad_trigger(pad, trigger, value); }
    void padReleaseAll() override { mac_pad_release_all(); }
    int padGetMode() override { return mac_pad_get_mode(); }
};

// The order of the members matters: they are built from top to bottom and destroyed in reverse.
// 'controllers' must stand above 'platform', and 'platform' and 'mac' above 'host', because each
// is handed to the constructor of a later one.
struct ProgramInput final : platform::WindowInput {
    input::SdlControllers controllers;
    input::SdlInputPlatform platform{controllers};
    MacCalls mac;
    input::HostInput host{platform, mac};

    void setWindow(SDL_Window *window) override { platform.setWindow(window); }
    bool handleEvent(const SDL_Event &event, bool keyboard_allowed) override
    {
        return input::translate_input_event(event, keyboard_allowed, host, controllers);
    }
};

// Built on the first call and kept until the program exits, so the address given to the window in
// set_input_window does not go stale while the program runs.
ProgramInput &program()
{
    static ProgramInput state;
    return state;
}

} // namespace

void set_input_window(platform::Window *window)
{
    if (window)
        platform::set_window_input(window, &program());
    else
        program().setWindow(nullptr);
}

bool mouse_mode_enabled() { return program().host.mouseModeEnabled(); }
void set_mouse_mode(bool on) { program().host.setMouseMode(on); }
void capture_mouse() { program().host.captureMouse(); }
void release_input() { program().host.releaseInput(); }
void poll_pads() { program().host.pollPads(); }
int connected_pad_count() { return program().host.connectedPadCount(); }
void set_pad_mode_callback(void (*callback)(int mode)) { program().host.setModeCallback(callback); }

} // namespace app
