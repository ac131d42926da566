/*
 * Turns key, mouse and controller events into calls on MacPort. Mouse reports flow only while the
 * pointer is captured; mouse mode is the wish for capture and can stay on while there is none, for
 * example after focus is lost. Controllers are polled: pollPads compares each fresh state with the
 * stored slot and sends just the differences, so clearing a slot makes inputs that are still held
 * count as new presses. Releasing the machine's pad inputs and clearing the slots therefore go
 * together.
 */
#include "host/input/host_input.h"

#include <algorithm>
#include <array>

#include "host/input/pad_mapping.h"

namespace input {

namespace {

constexpr int kUsageF4 = 0x3D;

struct ScanRange {
    uint8_t first;
    std::initializer_list<uint8_t> usages; // for first, first + 1, ...
};

struct ScanTables {
    std::array<uint8_t, 128> plain{};
    std::array<uint8_t, 128> extended{};
    std::array<bool, 256> known{};
};

// Each plain row fills consecutive scan codes from its first, so in the row starting at 0x02 the
// code 0x03 gets 0x1F. Codes in no row keep 0, meaning no usage.
ScanTables makeScanTables()
{
    ScanTables t;
    const ScanRange plain[] = {
        {0x01, {0x29}},
        {0x02, {0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27}},
        {0x0C, {0x2D, 0x2E, 0x2A, 0x2B}},
        {0x10, {0x14, 0x1A, 0x08, 0x15, 0x17, 0x1C, 0x18, 0x0C, 0x12, 0x13}},
        {0x1A, {0x2F, 0x30, 0x28, 0xE0}},
        {0x1E, {0x04, 0x16, 0x07, 0x09, 0x0A, 0x0B, 0x0D, 0x0E, 0x0F}},
        {0x27, {0x33, 0x34, 0x35, 0xE1, 0x31}},
        {0x2C, {0x1D, 0x1B, 0x06, 0x19, 0x05, 0x11, 0x10}},
        {0x33, {0x36, 0x37, 0x38, 0xE5, 0x55, 0xE2, 0x2C, 0x39}},
        {0x3B, {0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43}},
        {0x45, {0x48, 0x47}},
        {0x47, {0x5F, 0x60, 0x61, 0x56, 0x5C, 0x5D, 0x5E, 0x57, 0x59, 0x5A, 0x5B, 0x62, 0x63}},
        {0x56, {0x64, 0x44, 0x45, 0x67}},
        {0x64, {0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x72}},
        {0x70, {0x88}}, {0x73, {0x87}}, {0x76, {0x73}}, {0x79, {0x8A}}, {0x7B, {0x8B}},
        {0x7D, {0x89}}, {0x7E, {0x85}},
    };
    for (const ScanRange &r : plain) {
        int scan = r.first;
        for (uint8_t usage : r.usages)
            t.plain[scan++] = usage;
    }
    const uint8_t extended[][2] = {
        {0x1C, 0x58}, {0x1D, 0xE4}, {0x35, 0x54}, {0x37, 0x46}, {0x38, 0xE6}, {0x45, 0x53},
        {0x47, 0x4A}, {0x48, 0x52}, {0x49, 0x4B}, {0x4B, 0x50}, {0x4D, 0x4F}, {0x4F, 0x4D},
        {0x50, 0x51}, {0x51, 0x4E}, {0x52, 0x49}, {0x53, 0x4C}, {0x5D, 0x65},
    };
    for (const auto &pair : extended)
        t.extended[pair[0]] = pair[1];
    for (int i = 0; i < 128; ++i) {
        t.known[t.plain[i]] = true;
        t.known[t.extended[i]] = true;
    }
    // The unfilled entries have just marked usage 0 as known; it is cleared again because 0 stands
    // for no key.
    t.known[0] = false;
    return t;
}

const ScanTables &scanTables()
{
    static const ScanTables tables = makeScanTables();
    return tables;
}

struct ButtonInput {
    uint16_t bit;
    int input;
};

constexpr ButtonInput kButtonInputs[] = {
    {kButtonDpadUp, kPadUp}, {kButtonDpadDown, kPadDown}, {kButtonDpadLeft, kPadLeft},
    {kButtonDpadRight, kPadRight}, {kButtonA, kPadA}, {kButtonB, kPadB}, {kButtonX, kPadX},
    {kButtonY, kPadY}, {kButtonLeftShoulder, kPadL1}, {kButtonRightShoulder, kPadR1},
    {kButtonLeftThumb, kPadL3}, {kButtonRightThumb, kPadR3}, {kButtonBack, kPadSelect},
    {kButtonStart, kPadStart},
};

// Each sign has its own divisor so that both ends reach full scale: -32768 gives -1.0 and 32767
// gives 1.0.
float stickValue(int16_t v) { return v < 0 ? float(v) / 32768.0f : float(v) / 32767.0f; }

// The connection flag survives, or the next poll would take the controller for a newly attached
// one.
void clearInputs(PadState &s)
{
    bool connected = s.connected;
    s = PadState{};
    s.connected = connected;
}

} // namespace

std::vector<int> pad_buttons_to_inputs(uint16_t buttons)
{
    std::vector<int> inputs;
    for (const ButtonInput &b : kButtonInputs)
        if (buttons & b.bit)
            inputs.push_back(b.input);
    return inputs;
}

int scan_code_to_hid(int scan_code, bool extended)
{
    if (scan_code < 0 || scan_code > 127)
        return 0;
    return extended ? scanTables().extended[scan_code] : scanTables().plain[scan_code];
}

// The range test has to come first because it guards the table index.
bool hid_usage_known(int usage) { return usage > 0 && usage < 256 && scanTables().known[usage]; }

const char *pad_display_name() { return "XINPUT CONTROLLER"; }

HostInput::HostInput(HostPlatform &platform, MacPort &mac) : platform_(platform), mac_(mac) {}

// When capture fails, mouse mode stays as it is, and a later left click tries again through
// mouseButton.
void HostInput::captureMouse()
{
    if (captured_ || !platform_.windowActive())
        return;
    if (!platform_.setMouseCapture(true))
        return;
    captured_ = true;
    left_ = right_ = false;
}

void HostInput::releaseCapture()
{
    captured_ = false;
    left_ = right_ = false;
    // Reports both buttons up, because their real release is not forwarded once captured_ is
    // false.
    mac_.mouse(0, 0, 0, 0);
    platform_.setMouseCapture(false);
}

void HostInput::setMouseMode(bool on)
{
    mouseMode_ = on;
    if (on)
        captureMouse();
    else if (captured_)
        releaseCapture();
}

void HostInput::clearSlotInputs()
{
    for (PadState &s : slots_)
        clearInputs(s);
}

// Leaves mouseMode_ alone, so that a left click can capture the mouse again once the window is
// active.
void HostInput::releaseInput()
{
    mac_.releaseAllKeys();
    mac_.padReleaseAll();
    clearSlotInputs();
    if (captured_)
        releaseCapture();
}

bool HostInput::keyDown(const KeyPress &key, bool keyboardAllowed)
{
    if (key.letterM && key.ctrl && key.shift) {
        setMouseMode(!mouseMode_);
        return true;
    }
    if (key.alt && key.usage == kUsageF4)
        return false; // left to the system, which closes the window
    bool consumed = key.alt;
    // Auto-repeat is dropped here, so a held key reaches the machine as a single press.
    if (!keyboardAllowed || key.repeat)
        return consumed;
    if (hid_usage_known(key.usage))
        mac_.hidKey(key.usage, 1);
    return consumed;
}

// There is no keyboardAllowed test: a key pressed while the keyboard was allowed must still be
// released later, or it would stay down in the machine.
bool HostInput::keyUp(int usage, bool alt)
{
    if (hid_usage_known(usage))
        mac_.hidKey(usage, 0);
    return alt;
}

bool HostInput::mouseButton(MouseButton button, bool down)
{
    if (button == MouseButton::Middle) {
        if (!down)
            return captured_;
        if (captured_) {
            mouseMode_ = false;
            releaseCapture();
            return true;
        }
        mouseMode_ = !mouseMode_;
        if (mouseMode_)
            captureMouse();
        return true;
    }
    if (!captured_) {
        // This click only takes the capture. The machine does not see it, since captureMouse
        // leaves left_ false.
        if (button == MouseButton::Left && down && mouseMode_) {
            captureMouse();
            return true;
        }
        return button == MouseButton::Left && mouseMode_;
    }
    if (button == MouseButton::Left)
        left_ = down;
    else if (button == MouseButton::Right)
        right_ = down;
    else
        return true;
    mac_.mouse(0, 0, left_ ? 1 : 0, right_ ? 1 : 0);
    return true;
}

void HostInput::mouseMotion(int dx, int dy)
{
    if (captured_)
        mac_.mouse(dx, dy, left_ ? 1 : 0, right_ ? 1 : 0);
}

void HostInput::windowChanged()
{
    if (!captured_)
        return;
    // Releasing first is necessary because captureMouse does nothing while captured_ is set. Held
    // buttons are reported up on the way.
    releaseCapture();
    captureMouse();
}

int HostInput::connectedPadCount() const
{
    int n = 0;
    for (const PadState &s : slots_)
        n += s.connected ? 1 : 0;
    return n;
}

void HostInput::pollPads()
{
    uint32_t now = platform_.tickMs();
    // Empty slots are probed only about once a second, connected ones on each call. The deadline
    // starts at 0, so the first call probes all four.
    bool full = now >= nextFullPoll_;
    if (full)
        nextFullPoll_ = now + 1000;
    bool connectionChanged = false;
    int pad = 0;
    for (int slot = 0; slot < kPadSlotCount; ++slot) {
        PadState &record = slots_[slot];
        if (!full && !record.connected)
            continue;
        PadState state;
        bool connected = platform_.readPad(slot, state);
        if (connected != record.connected) {
            record = PadState{};
            record.connected = connected;
            connectionChanged = true;
        }
        if (!connected)
            continue;
        // Numbers count connected controllers, not slots: with slots 0 and 2 in use they are 0 and
        // 1.
        int number = pad++;
        // The record is not updated while the window is inactive, so the differences are sent once
        // it is active again.
        if (!platform_.windowActive())
            continue;
        if (state.buttons != record.buttons) {
            // Only flipped bits are sent: going from 0x1000 to 0x3000 leaves 0x2000, one press of
            // B.
            uint16_t changed = uint16_t(state.buttons ^ record.buttons);
            std::vector<int> held = pad_buttons_to_inputs(state.buttons);
            for (int input : pad_buttons_to_inputs(changed)) {
                bool pressed = std::find(held.begin(), held.end(), input) != held.end();
                // SELECT or START may switch the pad mode, so the mode is noted before the press
                // is sent and compared 50 ms later. A second press inside that time keeps the
                // first noted mode.
                if (pressed && (input == kPadSelect || input == kPadStart) && modeCheckDeadline_ == 0) {
                    rememberedMode_ = mac_.padGetMode();
                    modeCheckDeadline_ = now + 50;
                }
                mac_.padButton(number, input, pressed ? 1 : 0);
            }
        }
        // The sign of y is turned because slots count upward as positive and the pad mapper
        // downward.
        if (state.leftX != record.leftX || state.leftY != record.leftY)
            mac_.padStick(number, 0, stickValue(state.leftX), -stickValue(state.leftY));
        if (state.rightX != record.rightX || state.rightY != record.rightY)
            mac_.padStick(number, 1, stickValue(state.rightX), -stickValue(state.rightY));
        if (state.leftTrigger != record.leftTrigger)
            mac_.padTrigger(number, 0, float(state.leftTrigger) / 255.0f);
        if (state.rightTrigger != record.rightTrigger)
            mac_.padTrigger(number, 1, float(state.rightTrigger) / 255.0f);
        record = state;
        record.connected = true;
    }
    // A change of connection can renumber the later controllers, so everything sent under the old
    // numbers is released. Inputs still held are sent again by the next poll under the new ones.
    if (connectionChanged) {
        mac_.padReleaseAll();
        clearSlotInputs();
    }
    if (modeCheckDeadline_ != 0 && now >= modeCheckDeadline_) {
        modeCheckDeadline_ = 0;
        int mode = mac_.padGetMode();
        if (mode != rememberedMode_ && modeCallback_)
            modeCallback_(mode);
    }
}

} // namespace input
