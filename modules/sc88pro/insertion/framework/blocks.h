// Building blocks over the coefficient area: the wrapper's stages, filters and mixes that
// many insertion programs share, each reading its coefficients through an index struct.
#pragma once

#include "modules/sc88pro/insertion/framework/block_indices.h"
#include "modules/sc88pro/insertion/framework/fixed_point.h"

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

// The outputs while idled: each side's rounding offset alone.
inline void idleOutputs(int32_t out[2], const Area &a, const WrapperSide &left, const WrapperSide &right) {
    out[0] = left.idle(a);
    out[1] = right.idle(a);
}

// reset() for a program whose named members are control words: every other member goes back to
// its default.
template <class P, class... T> void resetKeeping(P &p, T P::*...keep) {
    P fresh;
    ((fresh.*keep = p.*keep), ...);
    p = fresh;
}

// Coefficient products by number with a type's shift table (5 coarse, 7 fine, 13 and 15
// for Low bytes, which are unsigned; 0: the coefficient's flag byte chooses 5 or 7).
// A negative number names no coefficient and gives 0.
inline int64_t term(const Area &a, const uint8_t *shift, int i, int64_t x) {
    if (i < 0)
        return 0;
    const uint8_t s = shift[i];
    if (s >= 13)
        return (x * int64_t(uint8_t(a.coef[i]))) >> s;
    if (s == 0) {
        // The flag's choice apart from the shift: as the shift's own operand, GCC 12 with
        // -fsanitize=shift,bounds at -O2 reads it from an unset index.
        const int by = a.flag[i] ? 5 : 7;
        return (x * a.coef[i]) >> by;
    }
    return (x * a.coef[i]) >> s;
}

// A type's products: k(i, x) is coefficient i times x with i's shift.
struct Terms {
    const Area &a;
    const uint8_t *shift;
    int64_t operator()(int i, int64_t x) const { return term(a, shift, i, x); }
    int8_t operator[](int i) const { return a.coef[i]; }
};

template <class K> int32_t mix2(const K &k, const Mix2Idx &i, int32_t x, int32_t y) {
    return sat24(k(i.gain, x) + k(i.gain2, y));
}
// y = b0 x + b1 x[n-1] + a1 y[n-1]; x1 and y1 hold the previous input and output.
template <class K> int32_t iir1(const K &k, const Iir1Idx &i, int32_t &x1, int32_t &y1, int32_t x) {
    const int32_t y = sat24(k(i.b0, x) + k(i.b1, x1) + k(i.a1, y1));
    x1 = x;
    y1 = y;
    return y;
}

// Two first-order sections with their Low bytes: y1 = b0 x + b1 x[n-1] + a1 y1[n-1],
// y = b02 y1 + b12 y1[n-1] + a12 y[n-1].
struct ShelfState {
    int32_t x1 = 0; // previous input
    int32_t y1 = 0; // previous first-section output
    int32_t y2 = 0; // previous output
    bool zero() const { return (x1 | y1 | y2) == 0; }
};
template <class K> int32_t shelfPair(const K &k, const ShelfPairIdx &i, ShelfState &s, int32_t x) {
    const int32_t y1 = sat24(k(i.b0, x) + k(i.b0Low, x) + k(i.b1, s.x1) + k(i.b1Low, s.x1) +
                             k(i.a1, s.y1) + k(i.a1Low, s.y1));
    const int32_t y2 = sat24(k(i.b02, y1) + k(i.b02Low, y1) + k(i.b12, s.y1) + k(i.b12Low, s.y1) +
                             k(i.a12, s.y2) + k(i.a12Low, s.y2));
    s.x1 = x;
    s.y1 = y1;
    s.y2 = y2;
    return y2;
}

// DC blocker: y = in x + in' x + st s[n-1]; s = k y + k' y + unity s[n-1]. The usual form
// takes (gain2, gain2Low) on the input and gain on the state.
// The leak rounds toward minus infinity, so after the sound a small negative state would stay
// (and a state of a few units would even grow), an offset that the stages after it carry and
// amplify: once the input is quiet, a zero input takes the state at least one unit toward zero.
template <class K> int32_t dcBlocker(const K &k, const DcIdx &i, int32_t &s, int32_t x) {
    const int32_t y = sat24(k(i.in, x) + k(i.inLow, x) + k(i.state, s));
    const int32_t next = sat24(k(i.k, y) + k(i.kLow, y) + k(i.unity, s));
    if (x == 0 && s != 0 && k.a.quietInput && (next ^ s) >= 0 &&
        (next < 0 ? -next : next) >= (s < 0 ? -s : s))
        s = s < 0 ? s + 1 : s - 1;
    else
        s = next;
    return y;
}

// The output stage most types end with: the left signal through one shelf pair goes out at
// once; the right through the other is heard a sample late.
struct ShelvedOutIdx {
    WrapperSide left, right;
    ShelfPairIdx leftShelf, rightShelf;
};
struct ShelvedOut {
    ShelfState left, right;
    bool zero() const { return left.zero() && right.zero(); }
    template <class K>
    [[gnu::always_inline]] void run(int32_t out[2], const K &k, const ShelvedOutIdx &i, int32_t l, int32_t r) {
        out[0] = i.left.output(k.a, shelfPair(k, i.leftShelf, left, l));
        out[1] = i.right.output(k.a, right.y2);
        shelfPair(k, i.rightShelf, right, r);
    }
};

// State-variable filter, topology A: s1 = unity s1 + k s2; v = gain x + gain2 x[n-1] +
// gain3 s2 + gain4 s2 + gain5 s1; s2 = unity2 s2 + k2 v. Returns the band output s2.
struct SvfState {
    int32_t x1 = 0; // previous input
    int32_t s1 = 0;
    int32_t s2 = 0;
    bool zero() const { return (x1 | s1 | s2) == 0; }
};
template <class K> int32_t svf2A(const K &k, const Svf2AIdx &i, SvfState &s, int32_t x) {
    const int32_t s1 = sat24(k(i.unity, s.s1) + k(i.k, s.s2));
    const int32_t v = sat24(k(i.gain, x) + k(i.gain2, s.x1) + k(i.gain3, s.s2) + k(i.gain4, s.s2) +
                            k(i.gain5, s1));
    s.s2 = sat24(k(i.unity2, s.s2) + k(i.k2, v));
    s.s1 = s1;
    s.x1 = x;
    return s.s2;
}

// First-order section with Low bytes (absent ones -1).
template <class K>
int32_t iir1(const K &k, const Iir1LowIdx &i, int32_t &x1, int32_t &y1, int32_t x) {
    const int32_t y = sat24(k(i.b0, x) + k(i.b0Low, x) + k(i.b1, x1) + k(i.b1Low, x1) +
                            k(i.a1, y1) + k(i.a1Low, y1));
    x1 = x;
    y1 = y;
    return y;
}

// Second-order section: b0 x + b1 x[n-1] + b2 x[n-2] + a1 y[n-1] + a2 y[n-2] (+ side).
struct BiquadState {
    int32_t x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    bool zero() const { return (x1 | x2 | y1 | y2) == 0; }
};
template <class K>
int32_t biquad(const K &k, const BiquadIdx &i, BiquadState &s, int32_t x, int32_t side = 0) {
    const int32_t y = sat24(k(i.b0, x) + k(i.b0Low, x) + k(i.b1, s.x1) + k(i.b1Low, s.x1) +
                            k(i.b2, s.x2) + k(i.b2Low, s.x2) + k(i.a1, s.y1) + k(i.a1Low, s.y1) +
                            k(i.a2, s.y2) + k(i.a2Low, s.y2) + k(i.side, side));
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}

// State-variable filter, topology B: s1 = unity s1 + k s2; h = gain x + gain2 s2;
// v = gain4 h + gain3 s1; s2 = unity2 s2 + k2 v. Outputs v (high), s2 (band), s1 (low).
struct SvfOut {
    int32_t v, s1, s2;
};
template <class K>
SvfOut svf2B(const K &k, const Svf2BIdx &i, int32_t &s1, int32_t &s2, int32_t x) {
    const int32_t n1 = sat24(k(i.unity, s1) + k(i.k, s2) + k(i.kLow, s2));
    const int32_t h = sat24(k(i.gain, x) + k(i.gain2, s2));
    const int32_t v = sat24(k(i.gain4, h) + k(i.gain3, n1));
    const int32_t n2 = sat24(k(i.unity2, s2) + k(i.k2, v) + k(i.k2Low, v));
    s1 = n1;
    s2 = n2;
    return {v, n1, n2};
}

// The unsigned Low byte of coefficient i (0 when absent).
inline int32_t lowByte(const Area &a, int i) { return i < 0 ? 0 : uint8_t(a.coef[i]); }
inline int32_t coef(const Area &a, int i) { return i < 0 ? 0 : a.coef[i]; }

// Interpolating tap: t = (offset pair + offset2 pair) * 2^9 + control * gain (shift s, Low
// s + 8) in 1/1024 samples, read between the words at the two base positions plus t / 1024.
inline int64_t tapOffset(const Area &a, const TapIdx &i) {
    return int64_t(coef(a, i.offset) * 256 + lowByte(a, i.offsetLow)) * 512 +
           int64_t(coef(a, i.offset2) * 256 + lowByte(a, i.offset2Low)) * 512;
}
inline int32_t interpTap(const Area &a, const InsertionDelayMemory &m, const TapIdx &i,
                         int32_t control, int s = 7) {
    const int64_t t = tapOffset(a, i) + ((int64_t(control) * coef(a, i.gain)) >> s) +
                      ((int64_t(control) * lowByte(a, i.gainLow)) >> (s + 8));
    return interpolate(m, t, a.delayPosition[i.base], a.delayPosition[i.base2], a.coef[i.gain2]);
}

// Rotary speed glide: w = target pairs * 2^7 + speed * gain; a = w * (gain2, gain2Low);
// speed = a * k + speed * unity.
inline int32_t glide(const Area &a, const GlideIdx &i, int32_t speed) {
    const int32_t w = sat24(int64_t(pair16(a.coef[i.offset], a.coef[i.offsetLow])) * 128 +
                            fine(speed, a.coef[i.gain]) +
                            int64_t(pair16(a.coef[i.offset2], a.coef[i.offset2Low])) * 128);
    const int32_t acc = sat24(fine(w, a.coef[i.gain2]) + low(w, a.coef[i.gain2Low], 7));
    return sat24(fine(acc, a.coef[i.k]) + coarse(speed, a.coef[i.unity]));
}

// A phase scaled by gain / 32 plus an offset, wrapped to 24 bits.
inline int32_t scaledPhase(int32_t phase, int8_t gain, int64_t offset) {
    return wrap24(coarse(phase, gain) + offset);
}

// One step of an oscillator's phase.
[[gnu::always_inline]] inline int32_t lfoStep(const Area &a, const LfoIdx &i, int32_t phase) {
    return phaseStep(phase, a.coef[i.unity], a.coef[i.rate], a.coef[i.rateLow]);
}

// A further phase of an LFO: phase * gain / 32 + offset * 2^17 + offsetLow * 2^9, wrapped.
[[gnu::always_inline]] inline int32_t lfoPhase(const Area &a, int32_t phase, int gain, int offset, int offsetLow) {
    return scaledPhase(phase, a.coef[gain],
                       int64_t(coef(a, offset)) * (1 << 17) + int64_t(lowByte(a, offsetLow)) * (1 << 9));
}
// Its triangle: |lfoPhase * gain2| >> 7.
[[gnu::always_inline]] inline int32_t lfoOutput(const Area &a, int32_t phase, int gain, int offset, int offsetLow,
                                                int gain2) {
    return magnitude(lfoPhase(a, phase, gain, offset, offsetLow), a.coef[gain2]);
}

// A control word times itself.
[[gnu::always_inline]] inline int32_t squared(int32_t t) { return sat24(control(t, t, 7)); }
// The triangle |phase * gain| >> 7 mixed with its square: linear t + square t^2.
template <class K>
[[gnu::always_inline]] inline int32_t triangleMix(const K &k, int32_t phase, int gain, int linear, int square) {
    const int32_t t = magnitude(phase, k[gain]);
    return sat24(k(square, squared(t)) + k(linear, t));
}

// The two-output LFO of the chorus and flanger stages: the triangle of the phase (gain) mixed
// with its square (gain2 linear, gain3 square), and the same of a second phase (gain4, offset
// pair; gain5, gain6, gain7).
struct LfoPair {
    int32_t first, second;
};
template <class K>
[[gnu::always_inline]] inline LfoPair chorusLfo(const K &k, const ChorusLfoIdx &i, int32_t &phase) {
    phase = lfoStep(k.a, i.lfo, phase);
    return {triangleMix(k, phase, i.gain, i.gain2, i.gain3),
            triangleMix(k, lfoPhase(k.a, phase, i.gain4, i.offset, i.offsetLow), i.gain5, i.gain6, i.gain7)};
}

// A delay return: the tap through (gain, coefficient, gainLow), then gain2.
template <class K> int32_t delayReturn(const K &k, const ReturnIdx &i, int32_t tap) {
    return sat24(k(i.gain2, sat24(k(i.gain, tap) + k(i.coefficient, tap) + k(i.gainLow, tap))));
}

} // namespace gs88::fx
