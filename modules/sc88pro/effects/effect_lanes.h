// Effect stages over runs of successive samples, a sample per lane. The reverb network: every tap
// reads words written before the run, so the taps load as runs of words and only the two
// branch filters step from sample to sample. The equaliser's input and output sums around its
// filter, which steps sample by sample. Exact where every word is 24-bit and every gain and
// ramp value lies within +-2^20.
#pragma once

#include <cstdint>

#include "common/cpu_level.h"

#include "modules/sc88pro/effects/effect_coefficients.h"
#include "modules/sc88pro/effects/effect_memory.h"

namespace gs88 {

// Up to eight samples of the reverb network.
struct ReverbLanes {
    // In: the network input and the pre-delay, feedback and output ramp values of each sample.
    int32_t w[8], preDelay[8], feedback[8], output[8];
    // Out: the pair after and before the output ramp.
    int32_t left[8], right[8], sumL[8], sumR[8];
};

// Up to eight samples of the delay line: its taps, then its writes after the input filter.
struct DelayLanes {
    // In: the output and to-reverb ramp values; for the writes, the filter's 29-bit output and
    // the input ramp values.
    int32_t output[8], toReverb[8], z[8], input[8];
    // Out of the taps: the centre tap, the pair and the send to the reverb, and the pair before
    // the output ramp saturated.
    int32_t td[8], left[8], right[8], reverb[8], sumL[8], sumR[8];
};

// Up to eight samples of the chorus line: the words its two taps read (gathered by the caller)
// with their weights, the ramps and what the stage gives; for the writes, the filter's output.
struct ChorusLanes {
    int32_t z[8], input[8];
    int32_t tapWords[2][2][8], tapWeight[2][8]; // [tap][word i, i + 1][sample], the fraction x 8
    int32_t toReverb[8], toDelay[8], output[8];
    // Out: the two taps, the sends to the reverb and the delay, and the pair.
    int32_t tap1[8], feedbackTap[8], sendReverb[8], sendDelay[8], left[8], right[8];
};

struct EqFour {
    // In: one channel's terms of each sample.
    int32_t insertion[4], dry[4], bypass[4], chorus[4], delay[4], reverb[4], master[4];
    // The filter's input (out of eqInputFour) and its 29-bit output (into eqOutputFour).
    int32_t x[4], z[4];
    int32_t out[4];
};

// The input filters (DC blocker, then low-pass) of the reverb, the chorus and the delay line
// side by side, one filter per lane, for n samples: x the inputs, [sample][filter] (lane 3
// unused), and quiet -1 where the input is quiet (the DC blocker's quiet leak) and else 0,
// anyQuiet whether any is.
// Out: the reverb's saturated output and the chorus's and delay's 29-bit sums.
// Inputs and states are 24-bit words; any 32-bit gain is exact (64-bit products, of which
// only the low 29 bits go on).
struct InputFilters {
    int64_t x[8][4];
    int32_t quiet[8][4];
    bool anyQuiet;
    int32_t dc[4], lpf[4];
    int32_t feed[4], leak[4], lpfFeed[4], lpfPass[4];
    int64_t z[8][4];
};
constexpr int kFilterReverb = 0, kFilterChorus = 1, kFilterDelay = 2;
void inputFilterLanes(InputFilters &f, int n);

// The equaliser's filter on both channels side by side for four samples, with no quiet
// clearing among them: x the inputs, x1/y1/z1 the states in and out, y and z (29 bits) of
// each sample out. Any 32-bit gain is exact.
struct EqFilterLanes {
    int32_t x[4][2];
    int32_t x1[2], y1[2], z1[2];
    int32_t low[3][2], high[3][2];
    int32_t y[4][2], z[4][2];
};
void eqFilterLanes(EqFilterLanes &e);

// The network over lines 0-12 of 'memory' for the n (4 or 8) samples at position onward,
// single-module mode: every tap at least n words back, none and no write crossing the end of
// its line. 't0IsInput': the pre-delay tap reads line 0 at the current position (the input
// just written). Steps the branch filters 'm'; writes the lines with their records as n
// writes each would leave them.
void reverbNetworkLanes(const ReverbCoefficients &rc, EffectMemory &memory, uint32_t position, bool t0IsInput,
                        int32_t m[2], ReverbLanes &io, int n);

// The delay line (line 14 of 'memory') for the n (4 or 8) samples at position onward: taps on
// line 14 at least n words back, none and no write crossing the end of the line, no clearing.
// The taps need nothing of the run's writes; the writes take the centre tap the taps left.
void delayTapLanes(const DelayCoefficients &dc, const EffectMemory &memory, uint32_t position, DelayLanes &io, int n);
void delayWriteLanes(const DelayCoefficients &dc, EffectMemory &memory, uint32_t position, DelayLanes &io, int n);

// The chorus line (line 13 of 'memory') for the n (4 or 8) samples at position onward: its
// taps read words written before the run; 'feedbackBefore' the feedback tap of the sample
// before the run. No write crosses the end of the line. The writes follow the taps.
void chorusTapLanes(ChorusLanes &io, int n);
void chorusWriteLanes(const ChorusCoefficients &cc, EffectMemory &memory, uint32_t position, int32_t feedbackBefore,
                      const ChorusLanes &io, int n);

void eqInputFour(const EqCoefficients &k, EqFour &io);
void eqOutputFour(const EqCoefficients &k, EqFour &io);
// The second output pair: gain, level (ramp 'master') and offset; the left pair saturates the
// level product, as the plain path does.
void secondFour(const EffectCoefficients &c, const int32_t *left, const int32_t *right, const int32_t *master,
                int32_t *outLeft, int32_t *outRight);

} // namespace gs88
