// SDL events and game controllers for host input. The caller runs SDL with the
// game-controller subsystem and hands every event to translate_input_event.
#pragma once

#include <SDL.h>

#include "host/input/host_input.h"

namespace input {

// Game controllers in four slots, each taking the lowest free slot when it connects, read in
// the form of an XInput state.
class SdlControllers {
public:
    SdlControllers() = default;
    SdlControllers(const SdlControllers &) = delete;
    SdlControllers &operator=(const SdlControllers &) = delete;
    ~SdlControllers();

    // Opens or closes controllers on their device events; true for such an event.
    bool handleEvent(const SDL_Event &event);
    bool read(int slot, PadState &state) const;
    void closeAll();

private:
    SDL_GameController *slots_[kPadSlotCount]{};
};

// The XInput-form state of an open controller.
PadState read_controller(SDL_GameController *controller);

// Host input's view of the window: focus, relative mouse mode, SDL ticks, the controllers.
class SdlInputPlatform : public HostPlatform {
public:
    explicit SdlInputPlatform(SdlControllers &controllers) : controllers_(controllers) {}
    void setWindow(SDL_Window *window) { window_ = window; }

    bool windowActive() override;
    bool setMouseCapture(bool on) override;
    uint32_t tickMs() override;
    bool readPad(int slot, PadState &state) override;

private:
    SdlControllers &controllers_;
    SDL_Window *window_ = nullptr;
};

// Hands one SDL event to host input; true when it is consumed. keyboard_allowed is false
// while the GUI wants the keyboard (ImGui's io.WantCaptureKeyboard, not the return value of
// the SDL back end's event function, which is true for every key event). Key releases are
// passed on either way, so no key stays down in the machine.
bool translate_input_event(const SDL_Event &event, bool keyboard_allowed, HostInput &host,
                           SdlControllers &controllers);

} // namespace input
