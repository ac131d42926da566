/*
 * Turns SDL events and controller readings into the forms that host input works with. Events enter
 * through translate_input_event, which passes keys, mouse and window changes to the HostInput and
 * device events to SdlControllers. Controller state takes the other direction: it is polled
 * through SdlInputPlatform::readPad, which reads a slot and converts the values to XInput ranges.
 * A slot can be read only after a device-added event has opened a controller into it, so events
 * must be pumped before pads show up.
 */
#include "host/input/sdl_input.h"

namespace input {

namespace {

struct ButtonBit {
    SDL_GameControllerButton button;
    uint16_t bit;
};

// A button missing from this table is not reported, so supporting another one means adding a row
// with its bit.
constexpr ButtonBit kButtonBits[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, kButtonDpadUp},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kButtonDpadDown},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, kButtonDpadLeft},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kButtonDpadRight},
    {SDL_CONTROLLER_BUTTON_START, kButtonStart},
    {SDL_CONTROLLER_BUTTON_BACK, kButtonBack},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, kButtonLeftThumb},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, kButtonRightThumb},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, kButtonLeftShoulder},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kButtonRightShoulder},
    {SDL_CONTROLLER_BUTTON_A, kButtonA},
    {SDL_CONTROLLER_BUTTON_B, kButtonB},
    {SDL_CONTROLLER_BUTTON_X, kButtonX},
    {SDL_CONTROLLER_BUTTON_Y, kButtonY},
};

// SDL's y axes grow downward, XInput's upward.
int16_t upward(Sint16 v) { return v == -32768 ? int16_t(32767) : int16_t(-v); }

// SDL's triggers span 0-32767, XInput's 0-255.
uint8_t triggerByte(Sint16 v)
{
    if (v <= 0)
        return 0;
    // Adding 16383, half the divisor, rounds to the nearest step: 64 still gives 0, 65 gives 1,
    // 16384 gives 128 and 32767 gives 255. The product is formed in int, since it would overflow
    // 16 bits.
    return uint8_t((int(v) * 255 + 16383) / 32767);
}

// Instance IDs stay with a controller for as long as it is connected, unlike device indexes, which
// shift as devices come and go.
SDL_JoystickID instanceOf(SDL_GameController *c)
{
    return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
}

} // namespace

PadState read_controller(SDL_GameController *c)
{
    PadState s;
    s.connected = true;
    // Buttons held together are ORed into one mask; the cast undoes the promotion to int.
    for (const ButtonBit &b : kButtonBits)
        if (SDL_GameControllerGetButton(c, b.button))
            s.buttons = uint16_t(s.buttons | b.bit);
    s.leftTrigger = triggerByte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    s.rightTrigger = triggerByte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    s.leftX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    // Only the y axes are flipped; x grows to the right in both conventions.
    s.leftY = upward(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
    s.rightX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    s.rightY = upward(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
    return s;
}

SdlControllers::~SdlControllers()
{
    // After SDL_Quit the controllers are closed and gone already.
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER))
        closeAll();
}

// Each slot is nulled after closing, so a second call does nothing and the slots can be filled
// again.
void SdlControllers::closeAll()
{
    for (SDL_GameController *&c : slots_) {
        if (c)
            SDL_GameControllerClose(c);
        c = nullptr;
    }
}

bool SdlControllers::handleEvent(const SDL_Event &event)
{
    if (event.type == SDL_CONTROLLERDEVICEADDED) {
        // For an added event, which is a device index, while for a removed event it is an instance
        // ID. The index is turned into an ID here so that it can be compared with the open
        // controllers.
        int index = event.cdevice.which;
        SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
        int free = -1;
        // The loop runs through all slots even after finding a free one, because the same
        // controller may be open in a later slot. Opening it twice would make one pad appear as
        // two.
        for (int i = 0; i < kPadSlotCount; ++i) {
            if (slots_[i] && instanceOf(slots_[i]) == id)
                return true; // already open
            if (!slots_[i] && free < 0)
                free = i;
        }
        if (free < 0)
            return true; // four are connected already
        // If opening fails, SDL returns null and the slot simply stays free.
        slots_[free] = SDL_GameControllerOpen(index);
        return true;
    }
    if (event.type == SDL_CONTROLLERDEVICEREMOVED) {
        // The freed slot becomes null and the others keep their positions, so the remaining
        // players do not change pad numbers.
        for (SDL_GameController *&c : slots_) {
            if (c && instanceOf(c) == event.cdevice.which) {
                SDL_GameControllerClose(c);
                c = nullptr;
            }
        }
        return true;
    }
    return false;
}

bool SdlControllers::read(int slot, PadState &state) const
{
    if (slot < 0 || slot >= kPadSlotCount)
        return false;
    // A controller may be unplugged before its removed event is handled; the attached check
    // reports it as absent in the meantime. On false, state is left as the caller had it.
    SDL_GameController *c = slots_[slot];
    if (!c || !SDL_GameControllerGetAttached(c))
        return false;
    state = read_controller(c);
    return true;
}

// Without a window set, this counts as inactive.
bool SdlInputPlatform::windowActive()
{
    return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

bool SdlInputPlatform::setMouseCapture(bool on)
{
    // SDL returns 0 on success, so false means that the relative mode could not be changed.
    return SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE) == 0;
}

uint32_t SdlInputPlatform::tickMs() { return SDL_GetTicks(); }

bool SdlInputPlatform::readPad(int slot, PadState &state) { return controllers_.read(slot, state); }

// The return value matters for keys and buttons, where host input decides. Motion, window and
// controller events return false even though they are acted on, so the caller can still process
// them.
bool translate_input_event(const SDL_Event &event, bool keyboard_allowed, HostInput &host,
                           SdlControllers &controllers)
{
    switch (event.type) {
    case SDL_KEYDOWN: {
        const SDL_Keysym &k = event.key.keysym;
        KeyPress press;
        // SDL scancodes for ordinary keys have the numbers of the USB HID keyboard usages, so no
        // table is needed. The scancode names the key's position, whatever the layout.
        press.usage = int(k.scancode);
        press.repeat = event.key.repeat != 0;
        press.ctrl = (k.mod & KMOD_CTRL) != 0;
        press.shift = (k.mod & KMOD_SHIFT) != 0;
        press.alt = (k.mod & KMOD_ALT) != 0;
        // This one goes by the keysym, so it follows the letter M to wherever the user's layout
        // puts it.
        press.letterM = k.sym == SDLK_m;
        return host.keyDown(press, keyboard_allowed);
    }
    case SDL_KEYUP:
        return host.keyUp(int(event.key.keysym.scancode), (event.key.keysym.mod & KMOD_ALT) != 0);
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        // Extra buttons, such as the side buttons, are still passed on, as Other.
        MouseButton b = MouseButton::Other;
        if (event.button.button == SDL_BUTTON_LEFT)
            b = MouseButton::Left;
        else if (event.button.button == SDL_BUTTON_MIDDLE)
            b = MouseButton::Middle;
        else if (event.button.button == SDL_BUTTON_RIGHT)
            b = MouseButton::Right;
        return host.mouseButton(b, event.type == SDL_MOUSEBUTTONDOWN);
    }
    case SDL_MOUSEMOTION:
        host.mouseMotion(event.motion.xrel, event.motion.yrel);
        return false;
    case SDL_WINDOWEVENT:
        // Releases for keys let go while another window has the focus do not arrive here, so held
        // input is dropped when the focus is lost.
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            host.releaseInput();
        else if (event.window.event == SDL_WINDOWEVENT_MOVED ||
                 event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            host.windowChanged();
        return false;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
        controllers.handleEvent(event);
        return false;
    default:
        return false;
    }
}

} // namespace input
