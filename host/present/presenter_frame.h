// The presenter's copy of the newest picture (filled by the frame exchange).
#pragma once

#include <cstdint>

struct PresenterFrame {
    uint16_t *pixels = nullptr; // room for 800 x 600 pixels, rows packed at 'width'
    int32_t width = 0;
    int32_t height = 0;
    int32_t aspect_x1000 = 0;
    uint32_t sequence = 0;
};
