// The tremolo LFO of the tremolo, auto pan and Rhodes types: five waveforms from one phase,
// mixed and smoothed, scaled into a left and a right amplitude word.
#pragma once

#include "modules/sc88pro/insertion/framework/blocks.h"

namespace gs88::fx {

struct TremoloState {
    int32_t phase = 0, smooth = 0; // control words
};
struct TremoloWords {
    int32_t left, right;
};

// Sawtooth, triangle-based trapezoid, sine-like product, square and the phase itself, mixed,
// smoothed and scaled (gain13 negative turns the right word against the left: auto pan).
template <class K> TremoloWords tremolo(const K &k, const TremoloIdx &i, TremoloState &s) {
    s.phase = phaseStep(s.phase, k[i.unity], k[i.rate], k[i.rateLow]);
    const int32_t p = s.phase;
    const int32_t saw = sat24(k(i.gain6, p));
    const int32_t tri = magnitude(p, k[i.gain2]);
    const int32_t trapezoid = sat24(k(i.gain5, sat24(k(i.gain3, tri) + int64_t(k[i.offset2]) * (1 << 17))));
    const int32_t c = scaledPhase(p, k[i.gain], int64_t(k[i.offset]) * (1 << 17));
    const int32_t sine = sat24(k(i.gain4, sat24(control(c, tri, 7))));
    const int32_t square = level(sine >= 0 ? k[i.value2] : k[i.value]);
    const int32_t w = sat24(k(i.gain9, saw) + k(i.gain8, p) + k(i.gain10, trapezoid) + k(i.gain11, sine) +
                            k(i.gain7, square));
    s.smooth = sat24(k(i.a1, s.smooth) + k(i.a1Low, s.smooth) + k(i.b0, w) + k(i.b0Low, w));
    const int32_t m = s.smooth;
    const int32_t cL =
        sat24(k(i.gain14, sat24(k(i.gain12, m) + int64_t(k[i.offset3]) * (1 << 17))) + int64_t(k[i.offset5]) * (1 << 17));
    const int32_t cR =
        sat24(k(i.gain15, sat24(k(i.gain13, m) + int64_t(k[i.offset4]) * (1 << 17))) + int64_t(k[i.offset6]) * (1 << 17));
    return {cL, cR};
}

} // namespace gs88::fx
