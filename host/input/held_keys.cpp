/*
 * Turns host key events into single key-down and key-up calls for the machine. Both ways in,
 * hidKey and x68kKey, filter repeats and then share one holder count per code.
 */
#include "host/input/held_keys.h"

#include "host/input/key_maps.h"

namespace input {

namespace {

constexpr uint8_t kNoKey = 0xFF; // F12: for the host, never for the machine

} // namespace

// The output must not be null, as it is called unchecked.
HeldKeys::HeldKeys(KeyOutput output) : output_(output) {}

// Only the first holder sends key down. The code must be below 128, the size of holders_.
void HeldKeys::press(uint8_t code)
{
    if (holders_[code]++ == 0)
        output_(code, 1);
}

void HeldKeys::unpress(uint8_t code)
{
    if (holders_[code] != 0 && --holders_[code] == 0)
        output_(code, 0);
}

void HeldKeys::hidKey(int usage, bool down)
{
    uint8_t &held = usageCodes_[usage & 0xFF];
    if (down) {
        if (held)
            return;
        uint8_t code = hid_to_x68k_key(usage & 0xFF, usLayout_);
        if (code == 0 || code == kNoKey)
            return;
        held = code;
        press(code);
    } else {
        if (!held)
            return;
        uint8_t code = held;
        // The stored code is released, not a new lookup, which could differ by now.
        held = 0;
        unpress(code);
    }
}

void HeldKeys::x68kKey(int code, bool down)
{
    if (code < 1 || code > 127)
        return;
    uint8_t &held = direct_[code];
    if (held == (down ? 1 : 0))
        return;
    held = down ? 1 : 0;
    if (down)
        press(uint8_t(code));
    else
        unpress(uint8_t(code));
}

void HeldKeys::clear()
{
    for (uint8_t &c : usageCodes_)
        c = 0;
    for (uint8_t &d : direct_)
        d = 0;
    for (uint8_t &h : holders_)
        h = 0;
}

// Each holder is released through unpress, so a code with two holders goes 2, 1, 0 and is sent up
// once.
void HeldKeys::releaseAll()
{
    for (int usage = 0; usage < 256; ++usage) {
        if (usageCodes_[usage]) {
            uint8_t code = usageCodes_[usage];
            usageCodes_[usage] = 0;
            unpress(code);
        }
    }
    for (int code = 1; code < 128; ++code) {
        if (direct_[code]) {
            direct_[code] = 0;
            unpress(uint8_t(code));
        }
    }
}

} // namespace input
