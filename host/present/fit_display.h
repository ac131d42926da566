// The picture's place in the window: the largest rectangle of the display aspect ratio that
// fits, centred.
#pragma once

namespace mac {

// Width x height of the area, aspect ratio x 1000 (1333 when not positive); each output may
// be null.
void fit_display(int width, int height, int aspect_x1000, int *x, int *y, int *out_width, int *out_height);

} // namespace mac
