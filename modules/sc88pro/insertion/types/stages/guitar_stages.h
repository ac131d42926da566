// Stages the guitar, clean guitar, bass and keyboard multi-effects share: the compressor
// front, the three-band equaliser, the two-output modulation LFO, the interpolating tap with
// one whole-sample offset byte and the damped feedback delay.
#pragma once

#include "modules/sc88pro/insertion/framework/blocks.h"
#include "modules/sc88pro/insertion/types/stages/drive_stage.h"

namespace gs88::fx {

// Phase (unity, rate, rateLow); the first output mixes the triangle |phase * gain| >> 7 and
// its square (gain2, gain3); the second starts from phase * gain4 plus the level of
// value/valueLow times gain5, wrapped, its triangle with gain6 mixed as gain7, gain8.
struct ModLfoOut {
    int32_t first, second;
};
template <class K> ModLfoOut modLfo(const K &k, const Area &a, const ModLfoIdx &i, int32_t &phase) {
    phase = phaseStep(phase, k[i.unity], k[i.rate], k[i.rateLow]);
    const int32_t t1 = magnitude(phase, k[i.gain]);
    const int32_t y1 = sat24(k(i.gain2, t1) + k(i.gain3, squared(t1)));
    const int64_t offset = int64_t(k[i.value]) * (1 << 17) + int64_t(lowByte(a, i.valueLow)) * (1 << 9);
    const int32_t p2 = wrap24(k(i.gain4, phase) + k(i.gain5, offset));
    const int32_t t2 = magnitude(p2, k[i.gain6]);
    const int32_t y2 = sat24(k(i.gain7, t2) + k(i.gain8, squared(t2)));
    return {y1, y2};
}
inline void modLfoIdle(const Area &a, const ModLfoIdx &i, int32_t &phase) {
    phase = phaseStep(phase, a.coef[i.unity], a.coef[i.rate], a.coef[i.rateLow]);
}

// An interpolating tap at offset whole samples plus the control times (gain, gainLow) fine.
inline int32_t byteTap(const Area &a, const InsertionDelayMemory &m, const ByteTapIdx &i, int32_t control) {
    const int64_t t = int64_t(a.coef[i.offset]) * 1024 + fine(control, a.coef[i.gain]) + low(control, a.coef[i.gainLow], 7);
    return interpolate(m, t, a.delayPosition[i.base], a.delayPosition[i.base2], a.coef[i.gain2]);
}

// The input mix with the stored left input, a gain and a DC blocker; the compressor over a
// look-ahead line (read before the write) with its gain pair, a two-tap smoothing and a
// gain chain; the selector between the uncompressed input (gain) and the compressor (gain2).
struct CompressorFrontIdx {
    Mix2Idx input;
    int gainIn;
    DcIdx dc;
    int write, tap, writePosition; // the write gain and the two delay-position numbers
    CompressorIdx compressor;
    int gain, gainLow, fir, fir2, chain, chain2;
    Mix2Idx select;
};
// By block name: input mix, input gain, DC blocker, look-ahead write and tap, envelope,
// smoother, gain pair, two-tap smoothing, gain chain, selector.
#define VONTA_COMPRESSOR_FRONT(mixIn, gIn, dc, write, tap, env, smooth, g, f, chain, sel)                          \
    ::gs88::fx::CompressorFrontIdx {                                                                               \
        mixIn, gIn##_gain, dc, write##_gain, at_##tap##_tapPosition,                                               \
            at_##write##_writePosition, VONTA_COMPRESSOR(env, smooth), g##_gain, g##_gainLow, f##_gain, f##_gain2, \
            chain##_gain, chain##_gain2, sel                                                                       \
    }
// The front as the guitar, clean guitar and bass layouts name its blocks.
#define VONTA_MULTI_COMPRESSOR_FRONT                                                                                \
    VONTA_COMPRESSOR_FRONT(mix_1, gain_1, dcBlocker_1, delayWrite_1, delayTap_1, envelope_1, iir1_1, gain_2, fir_1, \
                           gainChain_1, mix_2)
struct CompressorFrontState {
    int32_t dc = 0, y1 = 0;
    CompressorState compressor; // control words, kept across a reset
    bool zero() const { return (dc | y1) == 0; }
    void reset() { dc = y1 = 0; }
};
struct CompressorFrontOut {
    int32_t in;       // the input mix
    int32_t selected; // the selector's output
};
template <class K>
CompressorFrontOut compressorFront(const K &k, const CompressorFrontIdx &i, CompressorFrontState &s,
                                   InsertionDelayMemory &m, int32_t leftIn, int32_t rightIn) {
    const Area &a = k.a;
    const int32_t in = mix2(k, i.input, leftIn, rightIn);
    const int32_t x = dcBlocker(k, i.dc, s.dc, sat24(k(i.gainIn, in)));
    const int32_t tap = delayTap(m, a.delayPosition[i.tap]);
    delayWrite(m, a.delayPosition[i.writePosition], sat24(k(i.write, x)));
    const int32_t G = compressorGain(k, i.compressor, s.compressor, x);
    int32_t y = sat24(control(G, tap, 5));
    y = sat24(k(i.gain, y) + k(i.gainLow, y));
    int32_t c = sat24(k(i.fir2, y) + k(i.fir, s.y1));
    s.y1 = y;
    c = sat24(k(i.chain2, sat24(k(i.chain, c))));
    return {in, mix2(k, i.select, in, c)};
}
template <class K> void compressorFrontIdle(const K &k, const CompressorFrontIdx &i, CompressorFrontState &s) {
    compressorGain(k, i.compressor, s.compressor, 0);
}

// Low and high shelves, a band filter on their output, and the mix of the shelves (gain) with
// the band (gain2).
struct ThreeBandIdx {
    ShelfPairIdx shelf;
    Svf2AIdx band;
    Mix2Idx mix;
};
struct ThreeBandState {
    ShelfState shelf;
    SvfState band;
    bool zero() const { return shelf.zero() && band.zero(); }
};
template <class K> int32_t threeBand(const K &k, const ThreeBandIdx &i, ThreeBandState &s, int32_t x) {
    const int32_t shelf = shelfPair(k, i.shelf, s.shelf, x);
    return mix2(k, i.mix, shelf, svf2A(k, i.band, s.band, shelf));
}

// A feedback delay read before its write: the line takes gain2 times the left signal, gain
// times the delay signal and gain3 times the right through a DC blocker; the tap through a
// one-pole damping filter (b0 and a1 pairs over its own previous output) and a post gain
// (-1: none) is the delay signal and the next feedback.
struct DelayTailIdx {
    int tap;
    int gain, gain2, gain3;
    DcIdx dc;
    int write, writePosition;
    int b0, b0Low, a1, a1Low, post;
};
// By block name: the tap, the line mix, the DC blocker, the write and the damping iir1.
#define VONTA_DELAY_TAIL(tap, line, dc, write, damp)                                               \
    ::gs88::fx::DelayTailIdx {                                                                     \
        at_##tap##_tapPosition, line##_gain, line##_gain2, line##_gain3, dc, write##_gain,         \
            at_##write##_writePosition, damp##_b0, damp##_b0Low, damp##_a1, damp##_a1Low, -1       \
    }
struct DelayTailState {
    int32_t dc = 0;
    int32_t delay = 0; // the delay signal
    bool zero() const { return (dc | delay) == 0; }
};
template <class K>
int32_t delayTail(const K &k, const DelayTailIdx &i, DelayTailState &s, InsertionDelayMemory &m, int32_t left,
                  int32_t right) {
    const Area &a = k.a;
    const int32_t echo = delayTap(m, a.delayPosition[i.tap]);
    const int32_t line = sat24(k(i.gain2, left) + k(i.gain, s.delay) + k(i.gain3, right));
    delayWrite(m, a.delayPosition[i.writePosition], sat24(k(i.write, dcBlocker(k, i.dc, s.dc, line))));
    const int32_t damped = sat24(k(i.b0, echo) + k(i.b0Low, echo) + k(i.a1, s.delay) + k(i.a1Low, s.delay));
    s.delay = i.post < 0 ? damped : sat24(k(i.post, damped));
    return s.delay;
}

} // namespace gs88::fx
