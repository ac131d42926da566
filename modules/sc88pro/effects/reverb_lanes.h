// The reverb network of four successive samples in lanes: every tap then reads words written
// before the four, so the taps load as runs of four words and the feed-forward stages run a
// sample per lane; only the two branch filters step from sample to sample.
#pragma once

#include <cstdint>

#include "modules/sc88pro/effects/effect_coefficients.h"
#include "modules/sc88pro/effects/effect_memory.h"

namespace gs88 {

struct ReverbFour {
    // In: the network input and the pre-delay, feedback and output ramp values of each sample.
    int32_t w[4], preDelay[4], feedback[4], output[4];
    // Out: the pair after and before the output ramp.
    int32_t left[4], right[4], sumL[4], sumR[4];
};

// Whether the processor can run reverbNetworkFour.
bool reverbLanesAvailable();

// The network over lines 0-12 of 'memory' for the samples at position .. position + 3,
// single-module mode: every tap at least four words back, none and no write crossing the end
// of its line. 't0IsInput': the pre-delay tap reads line 0 at the current position (the input
// just written). Steps the branch filters 'm'; writes the lines with their records as four
// writes each would leave them.
void reverbNetworkFour(const ReverbCoefficients &rc, EffectMemory &memory, uint32_t position, bool t0IsInput,
                       int32_t m[2], ReverbFour &io);

} // namespace gs88
