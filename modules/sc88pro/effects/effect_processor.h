// The GS system effects at 32 kHz in 24-bit fixed point: per sample, one mix cell and the
// previous insertion return in; reverb, chorus and delay over delay lines, the equaliser and
// the insertion send; the main output pair, a second pair and the send out. Double-module
// mode runs two reverb-and-chorus sets. Tests on the stages' states let the engine skip whole
// runs while everything is silent.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "modules/sc88pro/effects/effect_coefficients.h"
#include "modules/sc88pro/effects/effect_math.h"
#include "modules/sc88pro/effects/effect_memory.h"
#include "modules/sc88pro/effects/part_sends.h"
#include "modules/sc88pro/insertion/insertion_host.h"
#include "modules/sc88pro/kernels.h"
#include "modules/sc88pro/quiet_tail.h"
#include "modules/sc88pro/voice/partial_generator.h"

namespace gs88 {

class RomSet;

struct EffectOutput {
    int32_t left = 0;
    int32_t right = 0;
    int32_t secondLeft = 0;
    int32_t secondRight = 0;
    uint64_t insertionSend = 0; // left in the low 32 bits, right in the high 32 bits
};

inline uint64_t packStereo(int32_t left, int32_t right)
{
    return uint64_t(uint32_t(left)) | uint64_t(uint32_t(right)) << 32;
}
inline int32_t stereoLeft(uint64_t v) { return int32_t(uint32_t(v)); }
inline int32_t stereoRight(uint64_t v) { return int32_t(uint32_t(v >> 32)); }

// One level-ramp step toward 64 x target at sample counter 'counter'.
int32_t stepLevelRamp(int32_t value, int16_t target, uint32_t counter);

class EffectProcessor {
public:
    explicit EffectProcessor(const RomSet &rom);

    // The record computed on the previous call; the cell and return given now are used next.
    EffectOutput process(const EffectCoefficients &c, const MixCell &cell, uint64_t insertionReturn);
    // n calls of process() with the insertion host run on each record's send in between, as the
    // engine runs them while the host has no switch or conversion under way: out[k] the k-th
    // record, 'insertionReturn' the return given to the first call and the last one's return.
    // Runs of eight or four samples take the reverb network in lanes where its taps allow.
    void processRun(const EffectCoefficients &c, const MixCell *cells, int n, uint64_t &insertionReturn,
                    EffectOutput *out);
    // The same, one call at a time.
    void processRunPlain(const EffectCoefficients &c, const MixCell *cells, int n, uint64_t &insertionReturn,
                         EffectOutput *out);
    void reset();
    void clearReverb(int module);
    void setChorusPhase(int module, int32_t phase) { chorus_[module & 1].phase = phase; }
    void setIdleSkipping(bool on);
    bool isIdle(const EffectCoefficients &c, uint64_t insertionReturn) const;
    EffectOutput advanceIdle(const EffectCoefficients &c, int n);
    // The record of the last sample computed: the output of every idle sample after it.
    const EffectOutput &heldOutput() const { return held_; }
    // Why the idle test fails, reasons separated by "; " (empty when idle); for diagnosis.
    std::string idleReasons(const EffectCoefficients &c, uint64_t insertionReturn) const;

    InsertionHost &insertionHost() { return host_; }
    const InsertionHost &insertionHost() const { return host_; }
    const EffectMemory &memory(int index) const { return mem_[index & 1]; }
    int32_t rampValue(int module, int ramp) const { return rampValue_[module & 1][ramp]; }
    uint32_t sampleCounter() const { return counter_; }

    struct ReverbState {
        int32_t dc = 0, lpf = 0, m[2] = {0, 0}, outL = 0, outR = 0;
    };
    struct ChorusState {
        int32_t dc = 0, lpf = 0, phase = 0, tap1 = 0, feedbackTap = 0, feedbackTerm = 0;
        int32_t toReverb = 0, toDelay = 0, left = 0, right = 0, position[2] = {0, 0};
    };
    struct DelayState {
        int32_t dc = 0, lpf = 0, toReverb = 0, left = 0, right = 0;
    };
    struct EqState {
        int32_t x1 = 0, y1 = 0, z1 = 0;
    };
    struct QuietTracker {
        uint32_t count = 0;
        int32_t min1 = 0, min2 = 0, max1 = 0, max2 = 0;
        // Quiet samples beyond the count's 4096, up to 131,072: longer than any line, so a
        // stage quiet that long holds only a residue (its DC blocker's, for one).
        uint32_t longCount = 0;
        bool longQuiet() const { return longCount >= kLongQuiet; }
        // Successive samples of silent input in which the stage's two outputs before their
        // levels stayed inside a band no wider than kResidueBand, up to 131,072: longer than
        // any line, so what is left is a residue (a DC blocker's held value through the
        // stage's feedback, a limit cycle wandering near zero).
        uint32_t residueCount = 0;
        int32_t low1 = 0, low2 = 0, high1 = 0, high2 = 0;
        bool residueOnly() const { return residueCount >= kLongQuiet; }
        // Whether a quiet clearing can fall within the next n samples.
        bool clearsWithin(uint32_t n) const { return count + n >= 4096 || residueCount + n >= kLongQuiet; }
        // Successive samples of zero input to the stage's DC blocker, up to kQuietInput.
        int32_t zeroInput = 0;
        // Counts the blocker's input x; whether it is quiet.
        bool blockerQuiet(int32_t x)
        {
            zeroInput = countQuietInput(zeroInput, x == 0);
            return quietInput(zeroInput);
        }
    };
    static constexpr uint32_t kLongQuiet = 131072;
    // A few units of the 16-bit output.
    static constexpr int32_t kResidueBand = 2048;
    enum Tracker : int { kQuietReverb0, kQuietReverb1, kQuietChorus0, kQuietChorus1, kQuietDelay, kQuietEqL, kQuietEqR };

    const ReverbState &reverbState(int module) const { return reverb_[module & 1]; }
    const ChorusState &chorusState(int module) const { return chorus_[module & 1]; }
    const DelayState &delayState() const { return delay_; }
    const EqState &eqState(int channel) const { return eq_[channel & 1]; }
    const QuietTracker &quietTracker(Tracker t) const { return quiet_[t]; }

private:
    void stepRamps(const EffectCoefficients &c);
    // The chorus and delay line sends of cell b, saturated; the part sums in lanes with the
    // weights 'lanes' where given.
    void lineSends(const EffectCoefficients &c, const int32_t *b, int32_t &a, int32_t &d,
                   const PartSendWeights *lanes) const;
    EffectOutput single(const EffectCoefficients &c);
    EffectOutput dual(const EffectCoefficients &c);
    // The reverb of module m over memory 'mem': returns the pair before the output ramp.
    void reverb(const EffectCoefficients &c, int m, int32_t x, bool dual, int32_t &left, int32_t &right);
    void chorusTaps(const EffectCoefficients &c, int m, int32_t x, bool dual, bool externalZero);
    // The single-module chorus's four outputs from its taps (ramp values 'ramp').
    void chorusOutputs(const int32_t *ramp);
    void delay(const EffectCoefficients &c, int32_t d, int32_t e);
    int32_t eq(const EffectCoefficients &c, int ch, int32_t dry, int32_t bypass, int32_t insertion, int32_t chorus,
               int32_t delay, int32_t reverb, int32_t master);
    // The equaliser's filter and its quiet rule: the 29-bit output for input x.
    int64_t eqFilter(const EqCoefficients &k, int ch, int32_t x);
    // Four samples of eqFilter on each channel.
    void eqFilterFour(const EffectCoefficients &c, const int32_t *xl, const int32_t *xr, int32_t *zl, int32_t *zr);
    // The run the lanes take (8 or 4; 0: none) and whether the one at hand can take them.
    int laneRun(const EffectCoefficients &c) const;
    bool runReady(const EffectCoefficients &c, int n) const;
    bool eqLanesUsable(const EffectCoefficients &c) const;
    bool delayLanesReady(const EffectCoefficients &c, int n) const;
    // Whether the chorus of the run can take lanes (its taps read before the run); the phase
    // and the two tap positions of each sample.
    bool chorusLanesReady(const EffectCoefficients &c, int n, int32_t *phase, int32_t (*position)[8]) const;
    void processLanes(const EffectCoefficients &c, const MixCell *cells, int n, uint64_t &insertionReturn,
                      EffectOutput *out, bool eqLanes, const PartSendWeights *sends);
    bool reverbSettled(const EffectCoefficients &c, int m, bool loud) const;
    bool reverbSilent(int m) const;
    bool chorusSettled(const EffectCoefficients &c, int m) const;
    bool chorusClear(const ChorusState &s) const;
    bool rampsReached(const EffectCoefficients &c, int m) const;
    void track(QuietTracker &q, bool inputZero, int32_t a, int32_t b);
    void trackResidue(QuietTracker &q, bool inputZero, int32_t a, int32_t b);
    // track and trackResidue over n samples, sample(j) giving {input zero, a, b, residue a, b}.
    template <class Sample> void trackRun(QuietTracker &q, int n, Sample sample);
    void zeroReverbState(int m);

    EffectMemory mem_[2];
    ReverbState reverb_[2];
    ChorusState chorus_[2];
    DelayState delay_;
    EqState eq_[2];
    int32_t rampValue_[2][kRampCount] = {};
    int32_t ramp13_ = 0;
    int32_t cell_[kMixBuses] = {};
    uint64_t heldReturn_ = 0;
    EffectOutput held_;
    uint32_t counter_ = 0;
    uint8_t idleSkipping_ = 1;
    uint32_t skippedStages_ = 0;
    QuietTracker quiet_[7];
    // The hand-overs of the stages cleared of a residue: each reverb's pair; the single-module
    // chorus's sends to the reverb and the delay and its pair; the delay's pair and send to the
    // reverb.
    ClearFade<2> reverbFade_[2];
    ClearFade<4> chorusFade_;
    ClearFade<3> delayFade_;
    bool fading() const
    {
        return reverbFade_[0].running() || reverbFade_[1].running() || chorusFade_.running() || delayFade_.running();
    }
    int16_t shadow_[kRampCount];
    InsertionHost host_;
    // The kernels' runs in lanes and part send sums, the process's.
    bool lanes_ = gs88::kernels().effectLanes;
    decltype(&partSendSums_plain) partSendSums_ = gs88::kernels().partSendSums;
};

inline void EffectProcessor::lineSends(const EffectCoefficients &c, const int32_t *b, int32_t &a, int32_t &d,
                                       const PartSendWeights *lanes) const
{
    const ChorusCoefficients &cc = c.chorus[0];
    const DelayCoefficients &dc = c.delay;
    int64_t A = mulg(b[11], cc.busGain);
    int64_t D = mulg(b[12], dc.busGain);
#if VONTA_X86
    if (lanes)
        partSendSums_avx2(b + 16, *lanes, A, D);
    else
#else
    (void)lanes;
#endif
    if (idleSkipping_)
        partSendSums_(b + 16, cc.partWeight, dc.partWeight, A, D);
    else
        partSendSumsAll(b + 16, cc.partWeight, dc.partWeight, A, D);
    a = sat24(A);
    d = sat24(D);
}

inline void EffectProcessor::chorusOutputs(const int32_t *ramp)
{
    ChorusState &ch = chorus_[0];
    const int32_t sum = sw(int64_t(ch.tap1) + ch.feedbackTap);
    int32_t out[4] = {sat24(mulr(sum, ramp[kRampChorusToReverb])), sat24(mulr(sum, ramp[kRampChorusToDelay])),
                      sat24(mulr(ch.feedbackTap, ramp[kRampChorusOutput])), sat24(mulr(ch.tap1, ramp[kRampChorusOutput]))};
    chorusFade_.apply(out);
    ch.toReverb = out[0];
    ch.toDelay = out[1];
    ch.left = out[2];
    ch.right = out[3];
}

inline int64_t EffectProcessor::eqFilter(const EqCoefficients &k, int ch, int32_t x)
{
    EqState &s = eq_[ch];
    const int32_t y = sw(mulg(x, k.low[0]) + mulg(s.x1, k.low[1]) + mulg(s.y1, k.low[2]));
    const int64_t z = wrap29(mulg(y, k.high[0]) + mulg(s.y1, k.high[1]) + mulg(s.z1, k.high[2]));
    s.x1 = x;
    s.y1 = y;
    s.z1 = sat24(z);
    QuietTracker &q = quiet_[ch ? kQuietEqR : kQuietEqL];
    track(q, x == 0, s.y1, s.z1);
    trackResidue(q, x == 0, s.y1, s.z1);
    if ((q.count >= 4096 || q.residueOnly()) && (s.x1 | s.y1 | s.z1) != 0) {
        s = EqState{};
        ++skippedStages_;
    }
    return z;
}

inline void EffectProcessor::track(QuietTracker &q, bool inputZero, int32_t a, int32_t b)
{
    if (inputZero && q.count >= 1) {
        int32_t min1 = std::min(q.min1, a), max1 = std::max(q.max1, a);
        int32_t min2 = std::min(q.min2, b), max2 = std::max(q.max2, b);
        if (max1 - min1 <= 63 && max2 - min2 <= 63) {
            q.min1 = min1;
            q.max1 = max1;
            q.min2 = min2;
            q.max2 = max2;
            q.count = std::min<uint32_t>(q.count + 1, 4096);
            q.longCount = std::min<uint32_t>(q.longCount + 1, kLongQuiet);
            return;
        }
    }
    q.count = q.longCount = inputZero ? 1 : 0;
    q.min1 = q.max1 = a;
    q.min2 = q.max2 = b;
}

inline void EffectProcessor::trackResidue(QuietTracker &q, bool inputZero, int32_t a, int32_t b)
{
    if (inputZero && q.residueCount >= 1) {
        const int32_t low1 = std::min(q.low1, a), high1 = std::max(q.high1, a);
        const int32_t low2 = std::min(q.low2, b), high2 = std::max(q.high2, b);
        if (high1 - low1 <= kResidueBand && high2 - low2 <= kResidueBand) {
            q.low1 = low1;
            q.high1 = high1;
            q.low2 = low2;
            q.high2 = high2;
            q.residueCount = std::min(q.residueCount + 1, kLongQuiet);
            return;
        }
    }
    q.residueCount = inputZero ? 1 : 0;
    q.low1 = q.high1 = a;
    q.low2 = q.high2 = b;
}

} // namespace gs88
