// The stereo delay stage of the wah distortion delay, the distortion delay and the V
// distortion: one line with a filtered feedback tap and a left and a right tap.
#pragma once

#include <cstdint>

#include "modules/mu2000/effects/framework/dsp.h"

namespace zez2000::native_fx {

struct stereo_delay_record {
    int32_t feedback_length, left_length, right_length;
    float feedback_b0, feedback_b1, feedback_a1;
    float feedback_gain;
    float send_l, send_r;
    float tap_level_l, tap_level_r, tap_scale_l, tap_scale_r;
    float direct_l, direct_r;
};

struct stereo_delay_state {
    delay_ring<131072> ring;
    uint32_t write = 0;
    float x1 = 0, y1 = 0; // feedback section
    void clear()
    {
        ring.clear();
        write = 0;
        x1 = y1 = 0;
    }
};

void wah_distortion_delay_kernel(stereo_delay_state &state, const stereo_delay_record &record, const float *in_l,
                                 const float *in_r, float *out_l, float *out_r, int32_t n);

} // namespace zez2000::native_fx
