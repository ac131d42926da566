// What a module's display hands to the host's panel drawing: the front-panel model of the
// SC-55, SC-88Pro and CM-64 family, and the MU2000's LCD glyph record.
#pragma once

#include <cstdint>

namespace modules {

// The front-panel model of the SC-55, SC-88Pro and CM-64 family displays.
struct FrontPanel {
    uint8_t active;
    char part[3];
    char text[16];
    char values[6][3]; // LEVEL, PAN, REVERB, CHORUS, K SHIFT, MIDI CH
    uint8_t custom[8][8]; // 5 x 8 characters, bit 4 the leftmost column
    uint8_t levels[16];   // 0-16
    uint8_t dot_mode;     // 1: the dot area shows the custom characters
    uint8_t spare;
    uint32_t lit;         // 0x00RRGGBB backlight
    uint32_t dim;         // 0x00RRGGBB off-dots
};

// The MU2000 display: two rows of 24 cells as 8 glyph rows each, then the contrast (1-8).
struct LcdGlyphs {
    uint8_t cells[48][8];
    uint8_t contrast;
};

enum class Display : uint8_t { FrontPanel, Lcd };

// A display's state as a panel function fills it: the model of the module's kind of display.
struct PanelState {
    FrontPanel front;
    LcdGlyphs lcd;
};

} // namespace modules
