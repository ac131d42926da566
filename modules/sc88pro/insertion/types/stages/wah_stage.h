// The auto wah shared by the auto wah, clean guitar and parallel pair types: a level detector,
// its envelope and two-segment map, an LFO and pedal offsets through a second map and a
// smoother give the control word; a damping path and the control drive a resonant
// two-integrator filter.
#pragma once

#include <algorithm>

#include "modules/sc88pro/insertion/framework/blocks.h"

namespace gs88::fx {

struct WahIdx {
    struct Lfo {
        int unity, rate, rateLow, gain, gain2, gain2Low;
    } lfo;
    struct Detector {
        Iir1Idx first, second;
        int chain, chain2, rectifier;
    } detector;
    struct Envelope {
        int gain, gainLow, gain2, gain2Low, gain3, offset, gain4, gain4Low;
    } envelope;
    struct Map1 {
        int gain, offset, offsetLow, gain2, gain3, gain4, gain4Low, offset2, offset2Low;
    } map1;
    struct Map2 {
        int offset, offset2, gain, offset3, offset3Low, gain2, offset4, gain3, offset5, gain4, gain5, offset6, gain6,
            gain6Low, offset7, offset7Low, gain7, gain7Low, offset8, offset8Low;
    } map2;
    struct Smoother {
        int b0, b0Low, a1, a1Low;
    } smoother;
    struct Damping {
        int in, gain, gainLow, offset, offsetLow, gain2, offset2, offset2Low, out, outLow;
    } damping;
    struct Filter {
        int gain, gain2, gain3, gain3Low, gain4, gain5, gain6;
    } filter;
};

// lfo, detector filters and gain chain, rectifier, envelope, the two maps, the smoother, the
// damping path (a gain, two offset stages, a gain pair) and the filter, by block name.
#define VONTA_WAH(lfo, det1, det2, chain, rect, env, map1, map2, smooth, dampIn, off1, off2, dampOut, svf)   \
    ::gs88::fx::WahIdx {                                                                                     \
        {lfo##_unity, lfo##_rate, lfo##_rateLow, lfo##_gain, lfo##_gain2, lfo##_gain2Low},                   \
            {det1, det2, chain##_gain, chain##_gain2, rect##_gain},                                          \
            {env##_gain, env##_gainLow, env##_gain2, env##_gain2Low, env##_gain3, env##_offset, env##_gain4, \
             env##_gain4Low},                                                                                \
            {map1##_gain, map1##_offset, map1##_offsetLow, map1##_gain2, map1##_gain3, map1##_gain4,         \
             map1##_gain4Low, map1##_offset2, map1##_offset2Low},                                            \
            {map2##_offset,     map2##_offset2, map2##_gain,    map2##_offset3,    map2##_offset3Low,        \
             map2##_gain2,      map2##_offset4, map2##_gain3,   map2##_offset5,    map2##_gain4,             \
             map2##_gain5,      map2##_offset6, map2##_gain6,   map2##_gain6Low,   map2##_offset7,           \
             map2##_offset7Low, map2##_gain7,   map2##_gain7Low, map2##_offset8,   map2##_offset8Low},       \
            {smooth##_b0, smooth##_b0Low, smooth##_a1, smooth##_a1Low},                                      \
            {dampIn##_gain,  off1##_gain,      off1##_gainLow, off1##_offset,   off1##_offsetLow,            \
             off2##_gain,    off2##_offset,    off2##_offsetLow, dampOut##_gain, dampOut##_gainLow},         \
        {                                                                                                    \
            svf##_gain, svf##_gain2, svf##_gain3, svf##_gain3Low, svf##_gain4, svf##_gain5, svf##_gain6      \
        }                                                                                                    \
    }

struct WahState {
    // Audio words.
    int32_t detectorX1 = 0, y1 = 0, y2 = 0; // the detector input's x[n-1] and its two filters
    int32_t x1 = 0, i1 = 0, i2 = 0;         // the filter input's x[n-1] and its integrators
    // Control words, kept across a reset.
    int32_t phase = 0, envelope = 0, control = 0;

    bool zero() const { return (detectorX1 | y1 | y2 | x1 | i1 | i2) == 0; }
    void reset() { detectorX1 = y1 = y2 = x1 = i1 = i2 = 0; }
};

// The level follower: release below a fraction of the envelope, else attack.
template <class K> int32_t wahEnvelope(const K &k, const WahIdx::Envelope &i, int32_t r, int32_t rectified) {
    const int64_t d = int64_t(rectified) + k(i.gain, r) + k(i.gainLow, r);
    if (d < 0)
        return sat24(k(i.gain2, r) + k(i.gain2Low, r));
    const int32_t m = magnitude(r, k[i.gain3]);
    return sat24(int64_t(k[i.offset]) + k(i.gain4, m) + k(i.gain4Low, m));
}

// Envelope, its map, the LFO, the second map and the smoother: the control word.
template <class K> int32_t wahControl(const K &k, const WahIdx &i, WahState &s, int32_t rectified) {
    s.envelope = wahEnvelope(k, i.envelope, s.envelope, rectified);
    const int32_t e = s.envelope;
    const WahIdx::Map1 &p = i.map1;
    const int64_t test1 = int64_t(pair16(k[p.offset], k[p.offsetLow])) * (1 << 7) + magnitudeRaw(e, k[p.gain]);
    const int32_t p1 = test1 < 0 ? sat24(k(p.gain3, sat24(k(p.gain2, e))))
                                 : sat24(int64_t(pair16(k[p.offset2], k[p.offset2Low])) * (1 << 7) + k(p.gain4, e) +
                                         k(p.gain4Low, e));
    s.phase = phaseStep(s.phase, k[i.lfo.unity], k[i.lfo.rate], k[i.lfo.rateLow]);
    const int32_t tri = magnitude(s.phase, k[i.lfo.gain]);
    const int32_t d = sat24(k(i.lfo.gain2, tri) + k(i.lfo.gain2Low, tri));
    const WahIdx::Map2 &q = i.map2;
    const int64_t offsets = int64_t(k[q.offset]) + k[q.offset2] + k[q.offset3];
    int32_t v = sat24(k(q.gain, d) + offsets * (1 << 15) + int64_t(uint8_t(k[q.offset3Low])) * (1 << 7) + k(q.gain2, p1));
    // These two stages multiply with shift 5 (unity 32).
    v = sat24(coarse(v, k[q.gain3]) + int64_t(k[q.offset4]) * (1 << 17));
    v = sat24(coarse(v, k[q.gain4]) + int64_t(k[q.offset5]) * (1 << 17));
    const int64_t test2 = int64_t(magnitudeRaw(v, k[q.gain5])) + int64_t(k[q.offset6]) * (1 << 15);
    const int32_t w = test2 < 0 ? sat24(int64_t(pair16(k[q.offset7], k[q.offset7Low])) * (1 << 9) + k(q.gain6, v) +
                                        k(q.gain6Low, v))
                                : sat24(int64_t(pair16(k[q.offset8], k[q.offset8Low])) * (1 << 9) + k(q.gain7, v) +
                                        k(q.gain7Low, v));
    const WahIdx::Smoother &m = i.smoother;
    s.control = sat24(k(m.b0, w) + k(m.b0Low, w) + k(m.a1, s.control) + k(m.a1Low, s.control));
    return s.control;
}

// One sample: the detector on detectorIn, the control word, and the filter on x; the
// integrators are left in s.i1 and s.i2.
template <class K> void wah(const K &k, const WahIdx &i, WahState &s, int32_t detectorIn, int32_t x) {
    const WahIdx::Detector &dt = i.detector;
    const int32_t d1 = sat24(k(dt.first.b0, detectorIn) + k(dt.first.b1, s.detectorX1) + k(dt.first.a1, s.y1));
    int32_t det = sat24(k(dt.second.b0, d1) + k(dt.second.b1, s.y1) + k(dt.second.a1, s.y2));
    s.y1 = d1;
    s.y2 = det;
    s.detectorX1 = detectorIn;
    det = sat24(k(dt.chain2, sat24(k(dt.chain, det))));
    const int32_t c = wahControl(k, i, s, magnitudeRaw(det, k[dt.rectifier]));
    // Frequency and damping from the smoothed control.
    const WahIdx::Damping &dm = i.damping;
    const int32_t g = int32_t(std::min<int64_t>(k(dm.in, c), kMax24));
    const int32_t o1 =
        sat24(int64_t(pair16(k[dm.offset], k[dm.offsetLow])) * (1 << 9) + k(dm.gain, g) + k(dm.gainLow, g));
    const int32_t o2 = sat24(int64_t(pair16(k[dm.offset2], k[dm.offset2Low])) * (1 << 9) + k(dm.gain2, o1));
    const int32_t f = sat24(k(dm.out, o2) + k(dm.outLow, o2));
    const WahIdx::Filter &fl = i.filter;
    const int32_t h = sat24(k(fl.gain, x) + k(fl.gain2, s.x1) + k(fl.gain3, s.i1) + k(fl.gain3Low, s.i1));
    const int32_t u = sat24(control(f, h, 7) + k(fl.gain4, s.i2));
    s.i1 = sat24(control(c, u, 7) + k(fl.gain5, s.i1));
    s.i2 = sat24(control(c, s.i1, 7) + k(fl.gain6, s.i2));
    s.x1 = x;
}

// The control path of an idle sample.
template <class K> void wahIdle(const K &k, const WahIdx &i, WahState &s) { wahControl(k, i, s, 0); }

} // namespace gs88::fx
