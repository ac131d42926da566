/*
 * Maps a frequency to a rate code from 0 to 255 on a piecewise-linear curve, where each segment
 * after the first has half the slope of the one before.
 */
#include "modules/mu2000/effects/framework/decode_util.h"

#include "modules/mu2000/effects/framework/dsp.h"

namespace zez2000::native_fx {

uint8_t tempo_rate_code(float e)
{
    static constexpr double thresholds[7] = {0.6729126,  1.3458252,  2.6916504, 5.3833008,
                                             10.7666016, 21.5332031, 42.3934937};
    static constexpr float slopes[7] = {95.10893f, 47.554466f, 23.777233f, 11.888617f, 5.944308f, 2.972154f, 1.486077f};
    int32_t R;
    if (e >= 0 && e < thresholds[0]) {
        R = sat_i32(e * slopes[0]);
    } else if (!(e < thresholds[6])) {
        // NaN also lands here, since it fails each comparison.
        R = 255;
    } else {
        int h = 1;
        if (e >= 0)
            while (h < 6 && !(thresholds[h] > e))
                ++h;
        // For 1.0, h is 1 and 47.55 + 32 = 79.55 truncates to 79.
        R = sat_i32(static_cast<float>(double(e * slopes[h]) + 32.0 * h));
    }
    return static_cast<uint8_t>(R);
}

} // namespace zez2000::native_fx
