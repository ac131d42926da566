// The drive stage and the amplifier simulator of the overdrive and distortion types, which
// the series, parallel and multi-effect types use under their own block numbers.
#pragma once

#include <cstring>

#include "modules/sc88pro/insertion/framework/blocks.h"

namespace gs88::fx {

// gainChain (coarse stages, each saturated), piecewise threshold, two offset stages and the
// negated signal-controlled product.
struct DriveIdx {
    int chain;  // first gain of the chain; the stages follow it
    int stages;
    int pwGain, pwOffset, pwValue;
    int o1Gain, o1Offset;
    int o2Gain, o2Offset;
};
#define VONTA_DRIVE(chain, n, pw, o1, o2)                                                          \
    ::gs88::fx::DriveIdx {                                                                         \
        chain##_gain, n, pw##_gain, pw##_offset, pw##_value, o1##_gain, o1##_offset, o2##_gain,    \
            o2##_offset                                                                            \
    }

template <class K> int32_t drive(const K &k, const DriveIdx &d, int32_t x0, int32_t *chainOut = nullptr) {
    int32_t x = x0;
    for (int i = 0; i < d.stages; ++i)
        x = sat24(k(d.chain + i, x));
    if (chainOut != nullptr)
        *chainOut = x;
    const int64_t s = int64_t(magnitudeRaw(x, k[d.pwGain])) + int64_t(k[d.pwOffset]) * (1 << 15);
    const int32_t p = s < 0 ? int32_t(k[d.pwValue]) : int32_t(std::min<int64_t>(s, kMax24));
    const int32_t q = sat24(fine(p, k[d.o1Gain]) + int64_t(k[d.o1Offset]) * (1 << 15));
    const int32_t c = sat24(fine(q, k[d.o2Gain]) + int64_t(k[d.o2Offset]) * (1 << 17));
    return sat24(-control(c, x, 7));
}

// iir1 (with Lows) -> svf2 B (high-pass output) -> biquad with the band as side input ->
// svf2 B, whose low output enters a 27-word history -> fir of the newest value, the oldest
// value and (where the fir has it) the second filter's band state.
struct AmpIdx {
    Iir1LowIdx input;
    Svf2BIdx first;
    BiquadIdx shape;
    Svf2BIdx second;
    int newGain, newGainLow, oldGain, oldGainLow, bandGain;
};
#define VONTA_AMP(iir, svfA, bq, svfB, fir)                                                        \
    ::gs88::fx::AmpIdx {                                                                           \
        iir, svfA, bq, svfB, fir##_gain,                                                           \
            fir##_gainLow, fir##_gain2, fir##_gain2Low, -1                                         \
    }
// The fir form gain (newest), gain2 (band state), gain3 with gain3Low (oldest).
#define VONTA_AMP_BAND(iir, svfA, bq, svfB, fir)                                                   \
    ::gs88::fx::AmpIdx {                                                                           \
        iir, svfA, bq, svfB, fir##_gain,                                                           \
            fir##_gainLow, fir##_gain3, fir##_gain3Low, fir##_gain2                                \
    }

// The band form with an input section of the type's own.
#define VONTA_AMP_BAND_AFTER_INPUT(svfA, bq, svfB, fir)                                            \
    ::gs88::fx::AmpIdx {                                                                           \
        ::gs88::fx::Iir1LowIdx{-1, -1, -1, -1, -1, -1}, svfA, bq,                                  \
            svfB, fir##_gain, fir##_gainLow, fir##_gain3, fir##_gain3Low, fir##_gain2              \
    }

struct AmpState {
    static constexpr int kHistory = 27;
    int32_t x1 = 0, y1 = 0;         // input section
    int32_t firstS1 = 0, firstS2 = 0;
    BiquadState shape;
    int32_t history[kHistory] = {}; // the second filter's low output, newest first (its s1)
    int32_t secondS2 = 0;
    bool zero() const {
        if ((x1 | y1 | firstS1 | firstS2 | secondS2) != 0 || !shape.zero())
            return false;
        for (int32_t h : history)
            if (h != 0)
                return false;
        return true;
    }
};

// The simulator after its input section.
template <class K> int32_t amplifierAfterInput(const K &k, const AmpIdx &i, AmpState &s, int32_t in) {
    const SvfOut first = svf2B(k, i.first, s.firstS1, s.firstS2, in);
    const int32_t shaped = biquad(k, i.shape, s.shape, first.v, first.s2);
    int32_t s1 = s.history[0];
    const SvfOut second = svf2B(k, i.second, s1, s.secondS2, shaped);
    const int32_t oldest = s.history[AmpState::kHistory - 1];
    std::memmove(s.history + 1, s.history, sizeof(int32_t) * (AmpState::kHistory - 1));
    s.history[0] = second.s1;
    return sat24(k(i.newGain, second.s1) + k(i.newGainLow, second.s1) + k(i.oldGain, oldest) +
                 k(i.oldGainLow, oldest) + k(i.bandGain, second.s2));
}
template <class K> int32_t amplifier(const K &k, const AmpIdx &i, AmpState &s, int32_t x) {
    return amplifierAfterInput(k, i, s, iir1(k, i.input, s.x1, s.y1, x));
}

// One overdrive channel: input gain, DC blocker, three tone sections, the drive, the post gain,
// iir1, biquad and gain (the dry drive signal D), then the amplifier simulator and the mix of
// D with it.
struct DriveChannelIdx {
    int gainIn;
    DcIdx dc;
    Iir1Idx pre1, pre2, pre3;
    DriveIdx drive;
    int gainPost;
    Iir1Idx tone;
    BiquadIdx shape;
    int gainOut;
    AmpIdx amp;
    Mix2Idx mix;
};
struct DriveChannelState {
    int32_t dc = 0;
    int32_t x1[4] = {}, y1[4] = {};
    BiquadState shape;
    AmpState amp;
    bool zero() const {
        for (int i = 0; i < 4; ++i)
            if ((x1[i] | y1[i]) != 0)
                return false;
        return dc == 0 && shape.zero() && amp.zero();
    }
};
struct DriveChannelOut {
    int32_t blocked; // the DC blocker's output, the signal before the drive
    int32_t dry;     // the drive before the amplifier
    int32_t mixed;   // the mix of dry and amplifier
    int32_t chain;   // the drive's gain-chain output
};
// The channel up to the dry drive signal (an input gain of -1: none).
template <class K>
DriveChannelOut driveDry(const K &k, const DriveChannelIdx &i, DriveChannelState &s, int32_t x) {
    const int32_t blocked = dcBlocker(k, i.dc, s.dc, i.gainIn < 0 ? x : sat24(k(i.gainIn, x)));
    x = iir1(k, i.pre1, s.x1[0], s.y1[0], blocked);
    x = iir1(k, i.pre2, s.x1[1], s.y1[1], x);
    x = iir1(k, i.pre3, s.x1[2], s.y1[2], x);
    int32_t chain = 0;
    const int32_t r = drive(k, i.drive, x, &chain);
    x = iir1(k, i.tone, s.x1[3], s.y1[3], i.gainPost < 0 ? r : sat24(k(i.gainPost, r)));
    x = biquad(k, i.shape, s.shape, x);
    return {blocked, sat24(k(i.gainOut, x)), 0, chain};
}
template <class K>
DriveChannelOut driveChannel(const K &k, const DriveChannelIdx &i, DriveChannelState &s, int32_t x) {
    DriveChannelOut o = driveDry(k, i, s, x);
    o.mixed = mix2(k, i.mix, o.dry, amplifier(k, i.amp, s.amp, o.dry));
    return o;
}

// The compressor's gain computer: the gain word e falls by the attack factor while the level
// of x after the gain is above the threshold and rises by a fixed step below it; iir1 (b0, a1)
// smooths it.
struct CompressorIdx {
    int gain, gain2, gain3, gain3Low, gain4, offset, offsetLow, offset2, gain5, gain6, offset3, offset3Low;
    int b0, a1;
};
#define VONTA_COMPRESSOR(e, smooth)                                                                  \
    ::gs88::fx::CompressorIdx {                                                                      \
        e##_gain, e##_gain2, e##_gain3, e##_gain3Low, e##_gain4, e##_offset, e##_offsetLow,          \
            e##_offset2, e##_gain5, e##_gain6, e##_offset3, e##_offset3Low, smooth##_b0, smooth##_a1 \
    }
struct CompressorState {
    int32_t e = 0, smoothed = 0; // control words
};
template <class K> int32_t compressorGain(const K &k, const CompressorIdx &i, CompressorState &s, int32_t x) {
    const int32_t t = sat24(k(i.gain, s.e));
    const int32_t p = magnitude(sat24(control(t, x, 7)), k[i.gain2]);
    const int32_t q = sat24(k(i.gain3, p) + k(i.gain3Low, p));
    const int64_t v = int64_t(pair16(k[i.offset], k[i.offsetLow])) * (1 << 7) + k(i.gain4, q);
    if (v < 0) {
        s.e = sat24((int64_t(pair16(k[i.offset3], k[i.offset3Low])) >> 3) + magnitude(s.e, k[i.gain6]));
    } else {
        const int32_t c = sat24(k(i.gain5, sat24(v)) + int64_t(k[i.offset2]) * (1 << 17));
        s.e = sat24(control(c, s.e, 7));
    }
    s.smoothed = sat24(k(i.b0, s.e) + k(i.a1, s.smoothed));
    return s.smoothed;
}

} // namespace gs88::fx
