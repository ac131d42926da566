/*
 * Scales by proportion instead of shifting, so that a full channel reaches exactly 255: a red of
 * 31 gives 255, and 16 gives 131.
 */
#include "host/present/pixel_convert.h"

namespace present {

void rgb565_to_rgba(const uint16_t *source, uint8_t *destination, int count)
{
    for (int i = 0; i < count; ++i) {
        uint32_t p = source[i];
        destination[0] = uint8_t(((p >> 11) & 31) * 255 / 31);
        destination[1] = uint8_t(((p >> 5) & 63) * 255 / 63);
        destination[2] = uint8_t((p & 31) * 255 / 31);
        destination[3] = 255;
        destination += 4;
    }
}

} // namespace present
