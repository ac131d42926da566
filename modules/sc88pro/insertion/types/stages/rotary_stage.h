// The rotary speaker of the rotary multi-effects: a crossover into a horn line and a woofer
// line, two rotors whose rates glide toward their targets, Doppler taps with amplitude
// words, and two output mixes.
#pragma once

#include "modules/sc88pro/insertion/framework/blocks.h"

namespace gs88::fx {

// Both rotors: the rate glides toward its target, the phase advances by rate / 512 plus the
// phase times gain3 / 32.
struct RotorIdx {
    GlideIdx horn, woofer;
    int hornGain3, wooferGain3;
};
#define VONTA_ROTORS(horn, woofer)                                                                 \
    ::gs88::fx::RotorIdx { horn, woofer, horn##_gain3, woofer##_gain3 }
struct Rotors {
    int32_t speed1 = 0, phase1 = 0, speed2 = 0, phase2 = 0;
    void step(const Area &a, const RotorIdx &i) {
        speed1 = glide(a, i.horn, speed1);
        phase1 = scaledPhase(phase1, a.coef[i.hornGain3], speed1 >> 9);
        speed2 = glide(a, i.woofer, speed2);
        phase2 = scaledPhase(phase2, a.coef[i.wooferGain3], speed2 >> 9);
    }
};

// A high-pass biquad into the horn line and a first-order low-pass (sharing the biquad's
// input memory) into the woofer line.
struct CrossoverIdx {
    BiquadIdx horn;
    int hornGain;
    Iir1LowIdx woofer;
    int wooferGain;
    int hornWrite, wooferWrite; // delay-position numbers
};
struct CrossoverState {
    BiquadState horn;
    int32_t wooferY = 0;
    bool zero() const { return horn.zero() && wooferY == 0; }
};
template <class K>
void crossover(const K &k, const CrossoverIdx &i, CrossoverState &s, InsertionDelayMemory &m, int32_t u) {
    int32_t x1 = s.horn.x1;
    delayWrite(m, k.a.delayPosition[i.hornWrite], sat24(k(i.hornGain, biquad(k, i.horn, s.horn, u))));
    delayWrite(m, k.a.delayPosition[i.wooferWrite], sat24(k(i.wooferGain, iir1(k, i.woofer, x1, s.wooferY, u))));
}

struct RotaryIdx {
    CrossoverIdx crossover;
    RotorIdx rotors;
    // Horn: the tap depth gain4; the first amplitude word from gain5, offset3, gain6, offset4;
    // the second signal's phase offset gain7, offset5 and depth gain8, its amplitude word
    // from gain9, offset6, gain10, offset7.
    int gain4, gain5, offset3, gain6, offset4, gain7, offset5, gain8, gain9, offset6, gain10, offset7;
    TapIdx tap1, tap2;
    Mix2Idx horn1, horn2; // gain: the interpolated tap, gain2: the fixed tap
    int hornTap1, hornTap2;
    // Woofer: the tap depth and the two fixed taps with their gains.
    int wooferGain4;
    TapIdx tap3;
    int wooferTap1, wooferTap2, wooferGain1, wooferGain2;
    int left[5], right[5]; // horn 1, horn 2, woofer tap 1, woofer tap 2, woofer interpolated tap
};
#define VONTA_MIX5(p) {p##_gain, p##_gain2, p##_gain3, p##_gain4, p##_gain5}
// By block name: crossover biquad, horn write, crossover iir1, woofer write, horn LFO, horn
// mixes, woofer LFO, woofer fixed-tap gains, left and right output mixes.
#define VONTA_ROTARY(bq, hornW, lp, wooferW, hornLfo, mixA, mixB, wooferLfo, gainD, gainE, mixL, mixR)              \
    ::gs88::fx::RotaryIdx {                                                                                         \
        {bq, hornW##_gain, lp, wooferW##_gain, at_##hornW##_writePosition,                                          \
         at_##wooferW##_writePosition},                                                                             \
            VONTA_ROTORS(hornLfo, wooferLfo), hornLfo##_gain4, hornLfo##_gain5, hornLfo##_offset3, hornLfo##_gain6, \
            hornLfo##_offset4, hornLfo##_gain7, hornLfo##_offset5, hornLfo##_gain8, hornLfo##_gain9,                \
            hornLfo##_offset6, hornLfo##_gain10, hornLfo##_offset7, interpTap_1,                                    \
            interpTap_2, mixA, mixB, at_delayTap_1_tapPosition,                                                     \
            at_delayTap_2_tapPosition, wooferLfo##_gain4, interpTap_3, at_delayTap_3_tapPosition,                   \
            at_delayTap_4_tapPosition, gainD##_gain, gainE##_gain, VONTA_MIX5(mixL), VONTA_MIX5(mixR)               \
    }

struct RotaryState {
    CrossoverState crossover;
    Rotors rotors;
    bool zero() const { return crossover.zero(); }
    void reset() { crossover = CrossoverState(); }
};
struct RotaryOut {
    int32_t left, right;
};

namespace rotary_detail {
// |(phase * gain / 32 + offset at bit 17) wrapped| * gain2 + offset2 at bit 17.
template <class K> int32_t amplitude(const K &k, int32_t phase, int gain, int offset, int gain2, int offset2) {
    return sat24(int64_t(magnitudeRaw(scaledPhase(phase, k[gain], int64_t(k[offset]) * (1 << 17)), k[gain2])) +
                 int64_t(k[offset2]) * (1 << 17));
}
} // namespace rotary_detail

// One sample from the crossover input u.
template <class K>
[[gnu::always_inline]] inline RotaryOut rotary(const K &k, const RotaryIdx &i, RotaryState &s, InsertionDelayMemory &m,
                                               int32_t u) {
    const Area &a = k.a;
    crossover(k, i.crossover, s.crossover, m, u);
    s.rotors.step(a, i.rotors);
    const int32_t p = s.rotors.phase1;
    const int32_t tri = magnitude(p, k[i.gain4]);
    const int32_t tap1 = interpTap(a, m, i.tap1, squared(tri));
    const int32_t horn1 = mix2(k, i.horn1, tap1, delayTap(m, a.delayPosition[i.hornTap1]));
    const int32_t A = sat24(control(rotary_detail::amplitude(k, p, i.gain5, i.offset3, i.gain6, i.offset4), horn1, 7));
    const int32_t tri2 = lfoOutput(a, p, i.gain7, i.offset5, -1, i.gain8);
    const int32_t tap2 = interpTap(a, m, i.tap2, squared(tri2));
    const int32_t horn2 = mix2(k, i.horn2, tap2, delayTap(m, a.delayPosition[i.hornTap2]));
    const int32_t B = sat24(control(rotary_detail::amplitude(k, p, i.gain9, i.offset6, i.gain10, i.offset7), horn2, 7));
    const int32_t C = interpTap(a, m, i.tap3, magnitude(s.rotors.phase2, k[i.wooferGain4]));
    const int32_t D = sat24(k(i.wooferGain1, delayTap(m, a.delayPosition[i.wooferTap1])));
    const int32_t E = sat24(k(i.wooferGain2, delayTap(m, a.delayPosition[i.wooferTap2])));
    const auto mix = [&](const int (&g)[5]) {
        return sat24(k(g[0], A) + k(g[1], B) + k(g[2], D) + k(g[3], E) + k(g[4], C));
    };
    return {mix(i.left), mix(i.right)};
}

inline void rotaryIdle(const Area &a, const RotaryIdx &i, RotaryState &s) { s.rotors.step(a, i.rotors); }

} // namespace gs88::fx
