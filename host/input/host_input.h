// Host keyboard, mouse and game controllers to the machine-control interface: keys as HID
// usages, mouse reports while the mouse is captured, up to four controllers polled once per
// render step for the pad mapper. UI thread only; platform-free (the platform's part comes
// through HostPlatform).
#pragma once

#include <cstdint>
#include <vector>

#include "host/input/mac_port.h"

namespace input {

// One controller slot, in the form of an XInput state: the button word, triggers 0-255 and
// sticks -32768..32767 with y positive upward.
struct PadState {
    bool connected = false;
    uint16_t buttons = 0;
    uint8_t leftTrigger = 0;
    uint8_t rightTrigger = 0;
    int16_t leftX = 0, leftY = 0, rightX = 0, rightY = 0;
};

constexpr int kPadSlotCount = 4;

// Bits of the button word.
enum : uint16_t {
    kButtonDpadUp = 0x0001, kButtonDpadDown = 0x0002, kButtonDpadLeft = 0x0004,
    kButtonDpadRight = 0x0008, kButtonStart = 0x0010, kButtonBack = 0x0020,
    kButtonLeftThumb = 0x0040, kButtonRightThumb = 0x0080, kButtonLeftShoulder = 0x0100,
    kButtonRightShoulder = 0x0200, kButtonA = 0x1000, kButtonB = 0x2000, kButtonX = 0x4000,
    kButtonY = 0x8000,
};

class HostPlatform {
public:
    // Whether the program's window is the active one (has the input focus).
    virtual bool windowActive() = 0;
    // Hides and confines the cursor and switches to relative motion, or undoes it; false when
    // capturing is not possible.
    virtual bool setMouseCapture(bool on) = 0;
    virtual uint32_t tickMs() = 0;
    // The state of a controller slot; false when no controller is there.
    virtual bool readPad(int slot, PadState &state) = 0;
    virtual ~HostPlatform() = default;
};

// A key press as the platform reports it.
struct KeyPress {
    int usage = 0;        // USB HID usage (page 7)
    bool repeat = false;  // auto-repeat
    bool ctrl = false, shift = false, alt = false;
    bool letterM = false; // the key that types 'm' on the host layout
};

enum class MouseButton { Left, Middle, Right, Other };

class HostInput {
public:
    HostInput(HostPlatform &platform, MacPort &mac);

    bool mouseModeEnabled() const { return mouseMode_; }
    void setMouseMode(bool on);
    void captureMouse();
    bool captured() const { return captured_; }
    // Focus lost.
    void releaseInput();

    // Each returns true when the event is consumed (the caller handles it no further).
    bool keyDown(const KeyPress &key, bool keyboardAllowed);
    bool keyUp(int usage, bool alt);
    bool mouseButton(MouseButton button, bool down);
    void mouseMotion(int dx, int dy);
    // Moved or resized: the capture follows the window.
    void windowChanged();

    void pollPads();
    int connectedPadCount() const;
    void setModeCallback(void (*callback)(int mode)) { modeCallback_ = callback; }

private:
    void releaseCapture();
    void clearSlotInputs();

    HostPlatform &platform_;
    MacPort &mac_;
    bool mouseMode_ = false;
    bool captured_ = false;
    bool left_ = false;
    bool right_ = false;
    uint32_t nextFullPoll_ = 0;
    uint32_t modeCheckDeadline_ = 0; // 0: none
    int32_t rememberedMode_ = -1;
    void (*modeCallback_)(int mode) = nullptr;
    PadState slots_[kPadSlotCount];
};

// The pad inputs of the set bits of a button word, in a fixed order.
std::vector<int> pad_buttons_to_inputs(uint16_t buttons);
// HID usage of a PC scan code (set 1), 0 when it has none.
int scan_code_to_hid(int scan_code, bool extended);
// Whether a HID usage is one of those the scan-code tables give: the keys host input passes on.
bool hid_usage_known(int usage);
const char *pad_display_name();

} // namespace input
