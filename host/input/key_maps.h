// Host key vocabulary (USB HID usages, ASCII) to X68000 key codes, and the key names.
#pragma once

#include <cstdint>

// X68000 key code for a HID usage (page 7) under the JIS or US layout; FFh for F12, 0 for none.
uint8_t hid_to_x68k_key(int usage, bool us_layout);

// Key code and shift state that type an ASCII character; false when no key types it.
bool ascii_to_x68k_key(int character, uint8_t *code, bool *shift);

namespace input {

struct KeyName {
    const char *name; // UTF-8
    uint8_t code;
};

constexpr int kKeyNameCount = 112;

// The named X68000 keys, in menu order.
const KeyName *key_names();

} // namespace input
