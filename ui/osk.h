// The on-screen keyboard of the handheld form: the X68000 keyboard drawn across the bottom of
// the screen, a cursor moved by the directional buttons, A pressing the key under it, and
// SHIFT and CTRL as sticky keys. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// One key of the layout.
struct OskKey {
    const char *label;
    uint8_t code;    // X68000 key code
    float width;     // in key units (1 = a square key)
};

inline constexpr int kOskRows = 6;
inline constexpr float kOskRowUnits = 23.0f;

// Six rows of 23 units each, 113 keys.
const std::vector<std::vector<OskKey>> &osk_layout();

class Osk {
public:
    Osk();

    // One controller button change (pad slot numbers of the pad mapper); always consumed.
    bool padEvent(int slot, bool down);
    void move(int dx, int dy);
    void press();
    void release();
    void releaseHeld();
    void releaseAll();

    std::function<void(uint8_t code, bool down)> key;  // sends a key to the machine
    int row = 0;
    int col = 0;
    int held = -1;                 // code pressed through the keyboard, -1 when none
    std::vector<uint8_t> latched;  // sticky keys held down, in latch order
};

Osk &osk();

bool osk_visible();
void osk_set_visible(bool show);
bool osk_pad_event(int slot, bool down);
void osk_release_all();
void osk_release_held();
void osk_draw();
// Height the keyboard takes at the bottom of an area of that size; 0 while hidden.
float osk_height(float width, float height);

