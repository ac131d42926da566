// The front panel's lettering, scale marks and column numbers as coverage images sampled at
// three samples per design unit.
#pragma once

#include <cstdint>

namespace synth {

struct PanelArt {
    int32_t x3, y3;          // top left corner, in thirds of a design unit
    int32_t width, height;   // samples
    const uint8_t *coverage; // width x height, row by row
};

constexpr int kPanelArtCount = 33; // six labels, eleven marks, sixteen numerals

// The images, made on first use.
const PanelArt *panel_art();

} // namespace synth
