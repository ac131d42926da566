/*
 * Works in 64-bit whole numbers, so the products cannot overflow; the picture fills one dimension
 * and the space left in the other is halved.
 */
#include "host/present/fit_display.h"

#include <cstdint>

namespace mac {

void fit_display(int width, int height, int aspect_x1000, int *x, int *y, int *out_width, int *out_height)
{
    const int64_t a = aspect_x1000 > 0 ? aspect_x1000 : 1333;
    const int64_t w = width, h = height;
    int64_t fitW, fitH;
    // For 1280 x 720 at 1333, 1280000 is not below 959760, so the height fills: width 960, x 160.
    if (w * 1000 < h * a) {
        fitW = w;
        fitH = (w * 1000 + a / 2) / a;
    } else {
        fitH = h;
        fitW = (h * a + 500) / 1000;
    }
    if (out_width)
        *out_width = int(fitW);
    if (out_height)
        *out_height = int(fitH);
    if (x)
        *x = int((w - fitW) / 2);
    if (y)
        *y = int((h - fitH) / 2);
}

} // namespace mac
