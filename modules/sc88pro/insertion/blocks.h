// Building blocks over the coefficient area: the wrapper's stages, filters and mixes that
// many insertion programs share. A block is named by the index of its first coefficient.
#pragma once

#include "modules/sc88pro/insertion/fixed_point.h"

namespace gs88::fx {

using Area = InsertionCoefficientArea;

// The wrapper's six coefficients of one channel, from 'base': level, inputFade, outputGain,
// inputGain, roundingOffset, outputFade.
struct WrapperSide {
    int base;
    int32_t input(const Area &a, int32_t x) const {
        const int32_t v = sat24(fine(x, a.coef[base + 1]));
        return sat24(fine(v, a.coef[base + 3]));
    }
    int32_t output(const Area &a, int32_t y) const {
        int32_t v = sat24(fine(y, a.coef[base + 0]));
        v = sat24(coarse(v, a.coef[base + 2]));
        return sat24(fine(v, a.coef[base + 5]) + int32_t(a.coef[base + 4]) * 4);
    }
    int32_t idle(const Area &a) const { return int32_t(a.coef[base + 4]) * 4; }
};

} // namespace gs88::fx
