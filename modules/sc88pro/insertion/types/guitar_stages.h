// Stages the guitar, clean guitar, bass and keyboard multi-effects share: the two-output
// modulation LFO and the interpolating tap with one whole-sample offset byte.
#pragma once

#include "modules/sc88pro/insertion/blocks.h"

namespace gs88::fx {

// Phase (unity, rate, rateLow); the first output mixes the triangle |phase * gain| >> 7 and
// its square (gain2, gain3); the second starts from phase * gain4 plus the level of
// value/valueLow times gain5, wrapped, its triangle with gain6 mixed as gain7, gain8.
struct ModLfoIdx {
    int unity, rate, rateLow, gain, gain2, gain3, value, valueLow, gain4, gain5, gain6, gain7, gain8;
};
#define VONTA_MOD_LFO(p)                                                                          \
    ::gs88::fx::ModLfoIdx {                                                                       \
        p##_unity, p##_rate, p##_rateLow, p##_gain, p##_gain2, p##_gain3, p##_value, p##_valueLow, \
            p##_gain4, p##_gain5, p##_gain6, p##_gain7, p##_gain8                                 \
    }
struct ModLfoOut {
    int32_t first, second;
};
template <class K> ModLfoOut modLfo(const K &k, const Area &a, const ModLfoIdx &i, int32_t &phase) {
    phase = phaseStep(phase, k[i.unity], k[i.rate], k[i.rateLow]);
    const int32_t t1 = magnitude(phase, k[i.gain]);
    const int32_t y1 = sat24(k(i.gain2, t1) + k(i.gain3, sat24(control(t1, t1, 7))));
    const int64_t offset = int64_t(k[i.value]) * (1 << 17) + int64_t(lowByte(a, i.valueLow)) * (1 << 9);
    const int32_t p2 = wrap24(k(i.gain4, phase) + k(i.gain5, offset));
    const int32_t t2 = magnitude(p2, k[i.gain6]);
    const int32_t y2 = sat24(k(i.gain7, t2) + k(i.gain8, sat24(control(t2, t2, 7))));
    return {y1, y2};
}
inline void modLfoIdle(const Area &a, const ModLfoIdx &i, int32_t &phase) {
    phase = phaseStep(phase, a.coef[i.unity], a.coef[i.rate], a.coef[i.rateLow]);
}

// An interpolating tap at offset whole samples plus the control times (gain, gainLow) fine.
struct ByteTapIdx {
    int offset, gain, gainLow, gain2, base, base2;
};
#define VONTA_BYTE_TAP(p)                                                                         \
    ::gs88::fx::ByteTapIdx {                                                                      \
        p##_offset, p##_gain, p##_gainLow, p##_gain2, at_##p##_secondTapBase, at_##p##_secondTapBase2 \
    }
inline int32_t byteTap(const Area &a, const InsertionDelayMemory &m, const ByteTapIdx &i, int32_t control) {
    const int64_t t = int64_t(a.coef[i.offset]) * 1024 + fine(control, a.coef[i.gain]) + low(control, a.coef[i.gainLow], 7);
    return interpolate(m, t, a.delayPosition[i.base], a.delayPosition[i.base2], a.coef[i.gain2]);
}

} // namespace gs88::fx
