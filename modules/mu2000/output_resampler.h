// The module's 44,100 -> 48,000 Hz polyphase resampler: 160 phases of 32 taps from a
// Hamming-windowed sinc cut at 19 kHz, each phase normalised to unit gain.
#pragma once

#include <cstdint>

namespace zez2000 {

struct output_resampler {
    float coefficients[160][32];
    float ring_l[32], ring_r[32];
    int32_t index = 0;
    int32_t phase = 0;
    int32_t pending = 1;

    output_resampler();
};

} // namespace zez2000
