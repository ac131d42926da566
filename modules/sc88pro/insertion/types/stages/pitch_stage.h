// The pitch shifter of the pitch shifter and keyboard types: two taps swept by sawtooth
// ramps half a cycle apart, each faded out by a triangle window while its ramp wraps.
#pragma once

#include "modules/sc88pro/insertion/framework/blocks.h"

namespace gs88::fx {

struct ShifterIdx {
    int unity, rate, rateLow, gain2, gain3, gain4, offset, gain6, gain7, gain8, gain9;
    // Each tap: offset, offsetLow, gain, gainLow, offset2, offset2Low, offset3, offset3Low,
    // gain2 in table order from the first; the two delay positions.
    int tap1, tap2;
    int base1, base1b, base2, base2b;
};
#define VONTA_SHIFTER(l, t1, t2)                                                                  \
    ::gs88::fx::ShifterIdx {                                                                                  \
        l##_unity, l##_rate, l##_rateLow, l##_gain2, l##_gain3, l##_gain4, l##_offset, l##_gain6, \
            l##_gain7, l##_gain8, l##_gain9, t1##_offset, t2##_offset, at_##t1##_secondTapBase,   \
            at_##t1##_secondTapBase2, at_##t2##_secondTapBase, at_##t2##_secondTapBase2           \
    }

// A tap at its three offset pairs plus the ramp times its gain pair (coarse).
template <class K>
int32_t rampTap(const K &k, const Area &a, const InsertionDelayMemory &m, int tap, int base, int base2,
                int32_t ramp) {
    const int64_t t = int64_t(pair16(k[tap], k[tap + 1])) * (1 << 9) + int64_t(pair16(k[tap + 4], k[tap + 5])) * (1 << 9) +
                      int64_t(pair16(k[tap + 6], k[tap + 7])) * (1 << 9) + k(tap + 2, ramp) + k(tap + 3, ramp);
    return interpolate(m, t, a.delayPosition[base], a.delayPosition[base2], k[tap + 8]);
}

template <class K>
int32_t shifter(const K &k, const Area &a, const InsertionDelayMemory &m, const ShifterIdx &i, int32_t &phase) {
    phase = phaseStep(phase, k[i.unity], k[i.rate], k[i.rateLow]);
    const int64_t rampA = k(i.gain2, phase);
    const int64_t rampB = k(i.gain6, scaledPhase(phase, k[i.gain4], int64_t(k[i.offset]) * (1 << 17)));
    const int32_t w1 = sat24(k(i.gain9, magnitude(sat24(rampB), k[i.gain7])));
    const int32_t w2 = sat24(k(i.gain8, magnitude(sat24(rampA), k[i.gain3])));
    const int32_t t1 = rampTap(k, a, m, i.tap1, i.base1, i.base1b, wrap24(rampA));
    const int32_t t2 = rampTap(k, a, m, i.tap2, i.base2, i.base2b, wrap24(rampB));
    return sat24(((int64_t(t1) * (w1 >> 16)) >> 7) + ((int64_t(t2) * (w2 >> 16)) >> 7));
}

inline void rampIdle(const Area &a, int unity, int rate, int rateLow, int32_t &phase) {
    phase = phaseStep(phase, a.coef[unity], a.coef[rate], a.coef[rateLow]);
}

} // namespace gs88::fx
