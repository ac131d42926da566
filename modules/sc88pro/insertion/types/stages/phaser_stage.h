// The phaser shared by the phaser, keyboard and parallel pair types: an LFO forming two
// control words and a chain of four modulated allpass stages with resonance feedback.
#pragma once

#include <algorithm>

#include "modules/sc88pro/insertion/framework/blocks.h"

namespace gs88::fx {


// c1 (used coarse) and c2 (fine) of the allpass stages.
struct PhaserControls {
    int32_t c1, c2;
};

// The phase steps; its triangle scaled by the gain2 pair, gain3 over the offset pair and the
// gain4 pair gives s; c1 = s * gain5 (clipped), c2 = s squared.
template <class K> PhaserControls phaserLfo(const K &k, const PhaserLfoIdx &i, int32_t &phase) {
    phase = phaseStep(phase, k[i.unity], k[i.rate], k[i.rateLow]);
    const int32_t tri = magnitude(phase, k[i.gain]);
    const int32_t t2 = sat24(k(i.gain2, tri) + k(i.gain2Low, tri));
    const int32_t t3 = sat24(k(i.gain3, t2) + int64_t(pair16(k[i.offset], k[i.offsetLow])) * (1 << 9));
    const int32_t s = sat24(k(i.gain4, t3) + k(i.gain4Low, t3));
    return {int32_t(std::min<int64_t>(fine(s, k[i.gain5]), kMax24)), squared(s)};
}
inline void phaserLfoIdle(const Area &a, const PhaserLfoIdx &i, int32_t &phase) {
    phase = phaseStep(phase, a.coef[i.unity], a.coef[i.rate], a.coef[i.rateLow]);
}

struct PhaserIdx {
    Mix2Idx feed; // gain: the fed-back last stage, gain2: the input
    DcIdx dc;
    int pre;
    int stages[4];
    int post;
};
#define VONTA_PHASER(feed, dc, pre, ap1, ap2, ap3, ap4, post)                                      \
    ::gs88::fx::PhaserIdx {                                                                        \
        feed, dc, pre##_gain, {ap1##_gain, ap2##_gain, ap3##_gain, ap4##_gain},                    \
            post##_gain                                                                            \
    }

struct PhaserState {
    int32_t dc = 0;
    int32_t h[5][2] = {}; // [0]: the chain input's x[n-1], x[n-2]; [k]: stage k's y[n-1], y[n-2]
    bool zero() const {
        for (const auto &w : h)
            if ((w[0] | w[1]) != 0)
                return false;
        return dc == 0;
    }
};

// The allpass (c2 - c1 z^-1 + z^-2) / (1 - c1 z^-1 + c2 z^-2), c1 used coarse, c2 fine.
// x and y hold the stage's previous inputs and outputs (newest first).
inline int32_t allpassStage(int8_t gain, int32_t c1, int32_t c2, const int32_t x[2], const int32_t y[2], int32_t in) {
    return sat24(coarse(x[1], gain) + control(c2, in, 7) - control(c1, x[0], 5) + control(c1, y[0], 5) -
                 control(c2, y[1], 7));
}

// The input mix with resonance, the DC blocker, the gain, the four stages and the output
// gain: the phased signal.
template <class K> int32_t phaser(const K &k, const PhaserIdx &i, PhaserState &s, PhaserControls c, int32_t in) {
    const int32_t fed = mix2(k, i.feed, s.h[4][0], in);
    int32_t x = sat24(k(i.pre, dcBlocker(k, i.dc, s.dc, fed)));
    // Stage i reads h[i] as its input history and h[i + 1] as its output history, all from
    // the previous sample; then every history moves on by one.
    int32_t now[5];
    now[0] = x;
    for (int n = 0; n < 4; ++n)
        now[n + 1] = x = allpassStage(k[i.stages[n]], c.c1, c.c2, s.h[n], s.h[n + 1], x);
    for (int n = 0; n < 5; ++n) {
        s.h[n][1] = s.h[n][0];
        s.h[n][0] = now[n];
    }
    return sat24(k(i.post, x));
}

} // namespace gs88::fx
