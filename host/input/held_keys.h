// The keys the host holds down in the machine, by HID usage and by X68000 key code.
// A usage remembers the code it pressed, so its release lets go of that code even after the
// layout changed; a code stays down until the last usage or direct press holding it is
// released (left and right Shift are both SHIFT). Emulation thread only.
#pragma once

#include <cstdint>

namespace input {

using KeyOutput = void (*)(int code, int down);

class HeldKeys {
public:
    explicit HeldKeys(KeyOutput output);

    void setUsLayout(bool us) { usLayout_ = us; }
    bool usLayout() const { return usLayout_; }

    // A host key by HID usage; repeats, unknown usages and F12 send nothing.
    void hidKey(int usage, bool down);
    // An X68000 key code 1-127 pressed directly (the on-screen keyboard).
    void x68kKey(int code, bool down);
    // Lets go of everything, each held code once.
    void releaseAll();
    // Forgets everything held without sending (a machine that starts afresh).
    void clear();

private:
    void press(uint8_t code);
    void unpress(uint8_t code);

    KeyOutput output_;
    bool usLayout_ = false;
    uint8_t usageCodes_[256]{}; // the code each held usage pressed, 0 when not held
    uint8_t direct_[128]{};     // 1 while held by a direct press
    uint8_t holders_[128]{};    // usages and direct presses holding each code
};

} // namespace input

namespace input {

// The program's held keys, sending to the machine's keyboard; the mac_ key commands use it.
HeldKeys &host_keys();

} // namespace input
