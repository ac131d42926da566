// 16-bit 5:6:5 pixels to bytes red, green, blue, alpha for textures without a 5:6:5 format.
#pragma once

#include <cstdint>

namespace present {

// Channels scaled with floor(c x 255 / max); alpha 255.
void rgb565_to_rgba(const uint16_t *source, uint8_t *destination, int count);

} // namespace present
