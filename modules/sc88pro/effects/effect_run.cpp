// Runs of samples through the effect processor: the plain one-call-at-a-time run and the run
// that takes four samples at a time, the reverb network of the four in lanes.
#include <cstring>

#include "modules/sc88pro/effects/effect_math.h"
#include "modules/sc88pro/effects/effect_processor.h"
#include "modules/sc88pro/effects/part_sends.h"
#include "modules/sc88pro/effects/effect_lanes.h"

namespace gs88 {

namespace {

constexpr int32_t kLaneGainLimit = 1 << 20;

inline bool laneGain(int32_t g) { return g > -kLaneGainLimit && g < kLaneGainLimit; }
inline uint32_t tapDistance(uint32_t delay) { return delay & 0xFFFF; }
// A tap the lanes read ahead: at least four words back, on a reverb line.
inline bool laneTap(const ReverbTap &t) { return t.line <= 12 && tapDistance(t.delay) >= 4; }
inline bool t0IsInput(const ReverbTap &t) { return t.line == 0 && tapDistance(t.delay) == 0; }
// A run of four words from (position - delay) that does not cross the end of the line.
inline bool runFits(uint32_t position, uint32_t delay) { return ((position - delay) & 0xFFFF) <= 0xFFFC; }
inline bool laneRamp(int32_t value, int16_t target)
{
    return value > -kLaneGainLimit && value < kLaneGainLimit && int32_t(target) * 64 > -kLaneGainLimit &&
           int32_t(target) * 64 < kLaneGainLimit;
}

} // namespace

void EffectProcessor::processRunPlain(const EffectCoefficients &c, const MixCell *cells, int n,
                                      uint64_t &insertionReturn, EffectOutput *out)
{
    for (int k = 0; k < n; ++k) {
        out[k] = process(c, cells[k], insertionReturn);
        insertionReturn = host_.processSample(out[k].insertionSend);
    }
}

bool EffectProcessor::lanesUsable(const EffectCoefficients &c) const
{
    if (c.mode || !reverbLanesAvailable())
        return false;
    const ReverbCoefficients &rc = c.reverb[0];
    for (const ReverbTap &t : rc.taps)
        if (!laneTap(t))
            return false;
    if (!t0IsInput(rc.t0) && !laneTap(rc.t0))
        return false;
    // The delay reads before the reverb writes of its sample only through its own lines.
    for (const ReverbTap *t : {&c.delay.tapC, &c.delay.tapD, &c.delay.tapE})
        if (t->line < 13 && tapDistance(t->delay) < 4)
            return false;
    for (int i = 0; i < 8; ++i)
        if (!laneGain(rc.s[i]) || !laneGain(rc.g[i]))
            return false;
    for (const ReverbBranch &k : rc.branch)
        for (int32_t g : {k.k0, k.k4, k.k16, k.k20, k.k40, k.k44, k.k56})
            if (!laneGain(g))
                return false;
    return true;
}

bool EffectProcessor::eqLanesUsable(const EffectCoefficients &c) const
{
    for (const EqCoefficients &k : c.eq)
        for (int32_t g : {k.insertionGain, k.dryGain, k.bypassGain, k.reverbGain, k.insertionBypassGain})
            if (!laneGain(g))
                return false;
    return laneGain(c.secondGainL) && laneGain(c.secondGainR);
}

bool EffectProcessor::fourReady(const EffectCoefficients &c) const
{
    // No clearing of the reverb can fall within the four.
    const QuietTracker &q = quiet_[kQuietReverb0];
    if (q.count + 4 >= 4096 || q.residueCount + 4 >= kLongQuiet)
        return false;
    for (int r : {kRampMaster, kRampPreDelay, kRampReverbFeedback, kRampReverbOutput})
        if (!laneRamp(rampValue_[0][r], c.ramp[0][r]))
            return false;
    const ReverbCoefficients &rc = c.reverb[0];
    const uint32_t p = mem_[0].position;
    if (!runFits(p, 0) || (!t0IsInput(rc.t0) && !runFits(p, rc.t0.delay)))
        return false;
    for (const ReverbTap &t : rc.taps)
        if (!runFits(p, t.delay))
            return false;
    return true;
}

void EffectProcessor::processRun(const EffectCoefficients &c, const MixCell *cells, int n, uint64_t &insertionReturn,
                                 EffectOutput *out)
{
    int k = 0;
    if (n >= 4 && lanesUsable(c)) {
        const bool eqLanes = eqLanesUsable(c);
        for (; k + 4 <= n; k += 4) {
            if (fourReady(c)) {
                processFour(c, cells + k, insertionReturn, out + k, eqLanes);
            } else {
                processRunPlain(c, cells + k, 4, insertionReturn, out + k);
            }
        }
    }
    processRunPlain(c, cells + k, n - k, insertionReturn, out + k);
}

void EffectProcessor::processFour(const EffectCoefficients &c, const MixCell *cells, uint64_t &insertionReturn,
                                  EffectOutput *out, bool eqLanes)
{
    // Call j works on the cell and the return given to call j - 1.
    MixCell first;
    std::memcpy(first, cell_, sizeof first);
    const int32_t *given[4] = {first, cells[0], cells[1], cells[2]};
    uint64_t returns[6] = {heldReturn_, insertionReturn};
    // Call j's record goes out of call j + 1; the last one is held.
    EffectOutput *result[4] = {out + 1, out + 2, out + 3, &held_};
    const uint64_t firstSend = held_.insertionSend;
    ReverbFour io;
    bool reverbInputZero[4];
    int32_t master[4], chorusLeft[4], chorusRight[4], delayLeft[4], delayRight[4], insL[4], insR[4];
    const uint32_t base = mem_[0].position;
    const ChorusCoefficients &cc = c.chorus[0];
    const DelayCoefficients &dc = c.delay;
    const ReverbCoefficients &rc = c.reverb[0];
    ReverbState &rs = reverb_[0];
    ChorusState &ch = chorus_[0];
    out[0] = held_;
    for (int j = 0; j < 4; ++j) {
        skippedStages_ = 0;
        if (counter_ & 1)
            stepRamps(c);
        const int32_t *ramp = rampValue_[0];
        io.preDelay[j] = ramp[kRampPreDelay];
        io.feedback[j] = ramp[kRampReverbFeedback];
        io.output[j] = ramp[kRampReverbOutput];
        master[j] = ramp[kRampMaster];
        const int32_t *b = given[j];
        int64_t A = mulg(b[11], cc.busGain);
        int64_t D = mulg(b[12], dc.busGain);
        if (idleSkipping_)
            partSendSums(b + 16, cc.partWeight, dc.partWeight, A, D);
        else
            partSendSumsPlain(b + 16, cc.partWeight, dc.partWeight, A, D);
        const int32_t a = sat24(A), d = sat24(D);
        const uint64_t heldReturn = returns[j];
        const int32_t l = sat24(mulg(stereoLeft(heldReturn), c.returnGainL));
        const int32_t r = sat24(mulg(stereoRight(heldReturn), c.returnGainR));
        insL[j] = l;
        insR[j] = r;
        const int32_t E = sw(mulg(l, c.returnToEffectsL) + mulg(r, c.returnToEffectsR));

        // The reverb's input stage; its network runs for the four below.
        const int32_t rx = sw(mulg(b[10], rc.sendGain) + mulg(ch.toReverb, rc.chorusGain) + mulg(E, rc.efxGain) +
                              mulg(delay_.toReverb, rc.delayGain));
        reverbInputZero[j] = rx == 0;
        const int32_t y = sw(rs.dc + mulg(rx, rc.dcFeed));
        rs.dc = sw(rs.dc + mulg(y, rc.dcLeak));
        const int32_t z = sw(mulg(y, rc.lpfFeed) + mulg(rs.lpf, rc.lpfPass));
        rs.lpf = z;
        io.w[j] = sat24(mulr(z, ramp[kRampReverbInput]));

        const int32_t chorusIn = sw(mulg(a, cc.sendGain) + mulg(E, cc.efxGain));
        chorusTaps(c, 0, chorusIn, false, chorusIn == 0);
        const int32_t sum = sw(int64_t(ch.tap1) + ch.feedbackTap);
        ch.toReverb = sat24(mulr(sum, ramp[kRampChorusToReverb]));
        ch.toDelay = sat24(mulr(sum, ramp[kRampChorusToDelay]));
        ch.left = sat24(mulr(ch.feedbackTap, ramp[kRampChorusOutput]));
        ch.right = sat24(mulr(ch.tap1, ramp[kRampChorusOutput]));
        chorusLeft[j] = ch.left;
        chorusRight[j] = ch.right;

        delay(c, d, E);
        delayLeft[j] = delay_.left;
        delayRight[j] = delay_.right;

        const int32_t sendL = sw(c.sendOffset + mulg(sat24(mulg(b[50], c.sendGainL)), c.sendOutputGainL));
        const int32_t sendR = sw(c.sendOffset + mulg(sat24(mulg(b[51], c.sendGainR)), c.sendOutputGainR));
        const uint64_t send = j ? result[j - 1]->insertionSend : firstSend;
        result[j]->insertionSend = packStereo(sendL, sendR);
        // The insertion effect runs on the record call j returns.
        returns[j + 2] = host_.processSample(send);
        ++counter_;
        ++mem_[0].position;
        ++mem_[1].position;
    }

    reverbNetworkFour(rc, mem_[0], base, t0IsInput(rc.t0), rs.m, io);

    QuietTracker &q = quiet_[kQuietReverb0];
    for (int j = 0; j < 4; ++j) {
        track(q, reverbInputZero[j], io.left[j], io.right[j]);
        trackResidue(q, reverbInputZero[j], io.sumL[j], io.sumR[j]);
    }
    rs.outL = io.left[3];
    rs.outR = io.right[3];
    // The output stage takes lanes where the cells it reads are 24-bit words.
    bool narrow = eqLanes;
    for (int j = 0; j < 4 && narrow; ++j)
        for (int i : {8, 9, 48, 49, 52, 53})
            narrow = narrow && given[j][i] >= -0x800000 && given[j][i] <= 0x7FFFFF;
    if (narrow) {
        EqFour e[2];
        int32_t secondIn[2][4], second[2][4];
        for (int j = 0; j < 4; ++j) {
            const int32_t *b = given[j];
            for (int side = 0; side < 2; ++side) {
                EqFour &f = e[side];
                f.insertion[j] = side ? insR[j] : insL[j];
                f.dry[j] = b[8 + side];
                f.bypass[j] = b[52 + side];
                f.chorus[j] = side ? chorusRight[j] : chorusLeft[j];
                f.delay[j] = side ? delayRight[j] : delayLeft[j];
                f.reverb[j] = side ? io.right[j] : io.left[j];
                f.master[j] = master[j];
                secondIn[side][j] = b[48 + side];
            }
        }
        for (int side = 0; side < 2; ++side) {
            EqFour &f = e[side];
            eqInputFour(c.eq[side], f);
            for (int j = 0; j < 4; ++j)
                f.z[j] = int32_t(eqFilter(c.eq[side], side, f.x[j]));
            eqOutputFour(c.eq[side], f);
        }
        secondFour(c, secondIn[0], secondIn[1], master, second[0], second[1]);
        for (int j = 0; j < 4; ++j) {
            EffectOutput &o = *result[j];
            o.left = e[0].out[j];
            o.right = e[1].out[j];
            o.secondLeft = second[0][j];
            o.secondRight = second[1][j];
        }
    }
    for (int j = 0; j < 4 && !narrow; ++j) {
        const int32_t *b = given[j];
        EffectOutput &o = *result[j];
        o.left = eq(c, 0, b[8], b[52], insL[j], chorusLeft[j], delayLeft[j], io.left[j], master[j]);
        o.right = eq(c, 1, b[9], b[53], insR[j], chorusRight[j], delayRight[j], io.right[j], master[j]);
        o.secondLeft = sw(c.secondOffsetL + sat24(mulg(sw(mulg(b[48], c.secondGainL)), master[j])));
        o.secondRight = sw(c.secondOffsetR + mulg(sw(mulg(b[49], c.secondGainR)), master[j]));
    }
    std::memcpy(cell_, cells[3], sizeof cell_);
    heldReturn_ = returns[4];
    insertionReturn = returns[5];
}

} // namespace gs88
