// The panel character set: 5 x 8 glyphs of the HD44780U character generator (ROM code A00)
// for codes 16-255, 8 rows each from top to bottom, bit 4 the leftmost column.
#pragma once

#include <cstdint>

namespace modules {

// The glyph of a code 16-255; codes below 16 (the custom characters) give a blank glyph.
const uint8_t *panel_glyph(uint8_t code);

} // namespace modules
