// Runs of samples through the effect processor: the plain one-call-at-a-time run and the run
// that takes four or eight samples at a time, the reverb network of the run in lanes.
#include <cstring>

#include "modules/sc88pro/effects/effect_math.h"
#include "modules/sc88pro/effects/effect_processor.h"
#include "modules/sc88pro/effects/effect_lanes.h"
#include "modules/sc88pro/effects/part_sends.h"

namespace gs88 {

namespace {

constexpr int32_t kLaneGainLimit = 1 << 20;

inline bool laneGain(int32_t g) { return g > -kLaneGainLimit && g < kLaneGainLimit; }
inline uint32_t tapDistance(uint32_t delay) { return delay & 0xFFFF; }
// A tap the lanes read ahead over a run of n: at least n words back, on a reverb line.
inline bool laneTap(const ReverbTap &t, uint32_t n) { return t.line <= 12 && tapDistance(t.delay) >= n; }
inline bool t0IsInput(const ReverbTap &t) { return t.line == 0 && tapDistance(t.delay) == 0; }
// A run of n words from (position - delay) that does not cross the end of the line.
inline bool runFits(uint32_t position, uint32_t delay, uint32_t n)
{
    return ((position - delay) & 0xFFFF) <= 0x10000 - n;
}
inline bool laneRamp(int32_t value, int16_t target)
{
    return value > -kLaneGainLimit && value < kLaneGainLimit && int32_t(target) * 64 > -kLaneGainLimit &&
           int32_t(target) * 64 < kLaneGainLimit;
}

struct TrackedSample {
    bool zero;
    int32_t a, b, residueA, residueB;
};

} // namespace

template <class Sample> void EffectProcessor::trackRun(QuietTracker &q, int n, Sample sample)
{
    // A sample with input restarts both counts at its own values: a run with input in every
    // sample leaves what its last one gives.
    bool anyZero = false;
    for (int j = 0; j < n; ++j)
        anyZero = anyZero || sample(j).zero;
    if (!anyZero) {
        const TrackedSample s = sample(n - 1);
        q.count = q.longCount = 0;
        q.min1 = q.max1 = s.a;
        q.min2 = q.max2 = s.b;
        q.residueCount = 0;
        q.low1 = q.high1 = s.residueA;
        q.low2 = q.high2 = s.residueB;
        return;
    }
    for (int j = 0; j < n; ++j) {
        const TrackedSample s = sample(j);
        track(q, s.zero, s.a, s.b);
        trackResidue(q, s.zero, s.residueA, s.residueB);
    }
}

void EffectProcessor::processRunPlain(const EffectCoefficients &c, const MixCell *cells, int n,
                                      uint64_t &insertionReturn, EffectOutput *out)
{
    for (int k = 0; k < n; ++k) {
        out[k] = process(c, cells[k], insertionReturn);
        insertionReturn = host_.processSample(out[k].insertionSend);
    }
}

int EffectProcessor::laneRun(const EffectCoefficients &c) const
{
    if (c.mode || !lanes_)
        return 0;
    const ReverbCoefficients &rc = c.reverb[0];
    for (const ReverbBranch &k : rc.branch)
        for (int32_t g : {k.k0, k.k4, k.k16, k.k20, k.k40, k.k44, k.k56})
            if (!laneGain(g))
                return 0;
    for (int i = 0; i < 8; ++i)
        if (!laneGain(rc.s[i]) || !laneGain(rc.g[i]))
            return 0;
    for (uint32_t n : {8u, 4u}) {
        bool taps = t0IsInput(rc.t0) || laneTap(rc.t0, n);
        for (const ReverbTap &t : rc.taps)
            taps = taps && laneTap(t, n);
        // The delay reads before the reverb writes of its sample only through its own lines.
        for (const ReverbTap *t : {&c.delay.tapC, &c.delay.tapD, &c.delay.tapE})
            taps = taps && (t->line >= 13 || tapDistance(t->delay) >= n);
        if (taps)
            return int(n);
    }
    return 0;
}

bool EffectProcessor::eqLanesUsable(const EffectCoefficients &c) const
{
    for (const EqCoefficients &k : c.eq)
        for (int32_t g : {k.insertionGain, k.dryGain, k.bypassGain, k.reverbGain, k.insertionBypassGain})
            if (!laneGain(g))
                return false;
    return laneGain(c.secondGainL) && laneGain(c.secondGainR);
}

bool EffectProcessor::runReady(const EffectCoefficients &c, int n) const
{
    // No clearing of the reverb can fall within the run, nor a clearing's hand-over.
    const QuietTracker &q = quiet_[kQuietReverb0];
    if (q.clearsWithin(uint32_t(n)) || reverbFade_[0].running())
        return false;
    for (int r : {kRampMaster, kRampPreDelay, kRampReverbFeedback, kRampReverbOutput})
        if (!laneRamp(rampValue_[0][r], c.ramp[0][r]))
            return false;
    const ReverbCoefficients &rc = c.reverb[0];
    const uint32_t p = mem_[0].position, w = uint32_t(n);
    if (!runFits(p, 0, w) || (!t0IsInput(rc.t0) && !runFits(p, rc.t0.delay, w)))
        return false;
    for (const ReverbTap &t : rc.taps)
        if (!runFits(p, t.delay, w))
            return false;
    return true;
}

bool EffectProcessor::delayLanesReady(const EffectCoefficients &c, int n) const
{
    const DelayCoefficients &dc = c.delay;
    if (dc.clear == 1)
        return false;
    const QuietTracker &q = quiet_[kQuietDelay];
    if (q.clearsWithin(uint32_t(n)) || delayFade_.running())
        return false;
    for (int32_t g : {dc.feedback, dc.gainCL, dc.gainDL, dc.gainDR, dc.gainER})
        if (!laneGain(g))
            return false;
    for (int r : {kRampDelayInput, kRampDelayOutput, kRampDelayToReverb})
        if (!laneRamp(rampValue_[0][r], c.ramp[0][r]))
            return false;
    for (const ReverbTap *t : {&dc.tapC, &dc.tapD, &dc.tapE})
        if (t->line != 14 || tapDistance(t->delay) < uint32_t(n) || !runFits(mem_[0].position, t->delay, uint32_t(n)))
            return false;
    return true;
}

bool EffectProcessor::chorusLanesReady(const EffectCoefficients &c, int n, int32_t *phase,
                                       int32_t (*position)[8]) const
{
    const ChorusCoefficients &cc = c.chorus[0];
    const QuietTracker &q = quiet_[kQuietChorus0];
    if (q.clearsWithin(uint32_t(n)) || chorusFade_.running() || !laneGain(cc.feedback))
        return false;
    for (int r : {kRampChorusInput, kRampChorusToReverb, kRampChorusToDelay, kRampChorusOutput})
        if (!laneRamp(rampValue_[0][r], c.ramp[0][r]))
            return false;
    int32_t p = chorus_[0].phase;
    for (int j = 0; j < n; ++j) {
        p = wrap24(int64_t(p) + cc.rate);
        phase[j] = p;
        position[0][j] = int32_t(wrap29(cc.centre[0] + mulg(triangle(p), cc.depth[0])));
        position[1][j] = int32_t(wrap29(cc.centre[1] + mulg(triangle(wrap24(int64_t(p) + cc.phaseOffset)), cc.depth[1])));
        // Both words of each tap lie before the run and after its end a line earlier.
        for (int k = 0; k < 2; ++k) {
            const int32_t i = position[k][j] >> 12;
            if (i < n || i > 65535 - n)
                return false;
        }
    }
    return true;
}

#if VONTA_X86

void EffectProcessor::eqFilterFour(const EffectCoefficients &c, const int32_t *xl, const int32_t *xr, int32_t *zl,
                                   int32_t *zr)
{
    // With no quiet clearing possible within the four, the filters run in lanes and the
    // trackers follow.
    bool clearing = false;
    for (int t : {kQuietEqL, kQuietEqR})
        clearing = clearing || quiet_[t].clearsWithin(4);
    if (!clearing) {
        EqFilterLanes e;
        for (int ch = 0; ch < 2; ++ch) {
            const EqCoefficients &k = c.eq[ch];
            for (int t = 0; t < 3; ++t) {
                e.low[t][ch] = k.low[t];
                e.high[t][ch] = k.high[t];
            }
            e.x1[ch] = eq_[ch].x1;
            e.y1[ch] = eq_[ch].y1;
            e.z1[ch] = eq_[ch].z1;
        }
        for (int i = 0; i < 4; ++i) {
            e.x[i][0] = xl[i];
            e.x[i][1] = xr[i];
        }
        eqFilterLanes(e);
        for (int i = 0; i < 4; ++i) {
            zl[i] = e.z[i][0];
            zr[i] = e.z[i][1];
        }
        for (int ch = 0; ch < 2; ++ch)
            trackRun(quiet_[ch ? kQuietEqR : kQuietEqL], 4, [&](int i) {
                const int32_t y = e.y[i][ch], z = sat24(e.z[i][ch]);
                return TrackedSample{e.x[i][ch] == 0, y, z, y, z};
            });
        for (int ch = 0; ch < 2; ++ch)
            eq_[ch] = EqState{e.x1[ch], e.y1[ch], e.z1[ch]};
        return;
    }
    // Otherwise sample by sample; the two channels are independent.
    for (int i = 0; i < 4; ++i) {
        zl[i] = int32_t(eqFilter(c.eq[0], 0, xl[i]));
        zr[i] = int32_t(eqFilter(c.eq[1], 1, xr[i]));
    }
}

#endif

void EffectProcessor::processRun(const EffectCoefficients &c, const MixCell *cells, int n, uint64_t &insertionReturn,
                                 EffectOutput *out)
{
    int k = 0;
#if VONTA_X86
    const int run = n >= 4 ? laneRun(c) : 0;
    if (run) {
        const bool eqLanes = eqLanesUsable(c);
        PartSendWeights weights;
        const bool sendLanes = preparePartSendWeights(c.chorus[0].partWeight, c.delay.partWeight, weights);
        const PartSendWeights *w = sendLanes ? &weights : nullptr;
        for (; k + run <= n; k += run) {
            if (runReady(c, run))
                processLanes(c, cells + k, run, insertionReturn, out + k, eqLanes, w);
            else
                processRunPlain(c, cells + k, run, insertionReturn, out + k);
        }
        // Taps that allow eight allow four: a tail of four or more takes a run of four.
        if (run == 8 && k + 4 <= n && runReady(c, 4)) {
            processLanes(c, cells + k, 4, insertionReturn, out + k, eqLanes, w);
            k += 4;
        }
    }
#endif
    processRunPlain(c, cells + k, n - k, insertionReturn, out + k);
}

#if VONTA_X86

void EffectProcessor::processLanes(const EffectCoefficients &c, const MixCell *cells, int n, uint64_t &insertionReturn,
                                   EffectOutput *out, bool eqLanes, const PartSendWeights *sends)
{
    // Call j works on the cell and the return given to call j - 1.
    MixCell first;
    std::memcpy(first, cell_, sizeof first);
    const int32_t *given[8];
    given[0] = first;
    for (int j = 1; j < n; ++j)
        given[j] = cells[j - 1];
    uint64_t returns[10] = {heldReturn_, insertionReturn};
    // Call j's record goes out of call j + 1; the last one is held.
    EffectOutput *result[8];
    for (int j = 0; j + 1 < n; ++j)
        result[j] = out + j + 1;
    result[n - 1] = &held_;
    const uint64_t firstSend = held_.insertionSend;
    ReverbLanes io;
    DelayLanes dl;
    const bool delayLanes = delayLanesReady(c, n);
    ChorusLanes cl;
    int32_t chorusPhase[8], chorusPosition[2][8], chorusIn[8];
    const bool chorusLanes = delayLanes && chorusLanesReady(c, n, chorusPhase, chorusPosition);
    int32_t toDelay[8], delayIn[8], effectsIn[8], chorusToReverb[8], delayToReverb[8];
    const int32_t chorusToReverbBefore = chorus_[0].toReverb, delayToReverbBefore = delay_.toReverb;
    bool reverbInputZero[8], delayInputZero[8];
    int32_t master[8], chorusLeft[8], chorusRight[8], delayLeft[8], delayRight[8], insL[8], insR[8];
    const uint32_t base = mem_[0].position;
    const ChorusCoefficients &cc = c.chorus[0];
    const DelayCoefficients &dc = c.delay;
    const ReverbCoefficients &rc = c.reverb[0];
    ReverbState &rs = reverb_[0];
    ChorusState &ch = chorus_[0];
    out[0] = held_;
    // The insertion sends depend on the cells alone, and the insertion effect runs on the
    // record call j returns: the host's run comes first.
    for (int j = 0; j < n; ++j) {
        const int32_t *b = given[j];
        const int32_t sendL = sw(c.sendOffset + mulg(sat24(mulg(b[50], c.sendGainL)), c.sendOutputGainL));
        const int32_t sendR = sw(c.sendOffset + mulg(sat24(mulg(b[51], c.sendGainR)), c.sendOutputGainR));
        result[j]->insertionSend = packStereo(sendL, sendR);
    }
    uint64_t hostIn[8];
    hostIn[0] = firstSend;
    for (int j = 1; j < n; ++j)
        hostIn[j] = result[j - 1]->insertionSend;
    host_.processRun(hostIn, returns + 2, n);
    // Ramps at their targets need no steps.
    const bool rampsHeld = idleSkipping_ && std::memcmp(shadow_, c.ramp[0], sizeof shadow_) == 0;
    for (int j = 0; j < n; ++j) {
        skippedStages_ = 0;
        if ((counter_ & 1) && !rampsHeld)
            stepRamps(c);
        const int32_t *ramp = rampValue_[0];
        io.preDelay[j] = ramp[kRampPreDelay];
        io.feedback[j] = ramp[kRampReverbFeedback];
        io.output[j] = ramp[kRampReverbOutput];
        master[j] = ramp[kRampMaster];
        const int32_t *b = given[j];
        int32_t a, d;
        lineSends(c, b, a, d, sends);
        // A silent return (no insertion effect routed) gives zeros throughout.
        const uint64_t heldReturn = returns[j];
        int32_t l = 0, r = 0, E = 0;
        if (heldReturn != 0) {
            l = sat24(mulg(stereoLeft(heldReturn), c.returnGainL));
            r = sat24(mulg(stereoRight(heldReturn), c.returnGainR));
            E = sw(mulg(l, c.returnToEffectsL) + mulg(r, c.returnToEffectsR));
        }
        insL[j] = l;
        insR[j] = r;
        effectsIn[j] = E;
        io.w[j] = ramp[kRampReverbInput];

        chorusIn[j] = sw(mulg(a, cc.sendGain) + mulg(E, cc.efxGain));
        if (chorusLanes) {
            // The chorus runs for the whole run below.
            cl.input[j] = ramp[kRampChorusInput];
            cl.toReverb[j] = ramp[kRampChorusToReverb];
            cl.toDelay[j] = ramp[kRampChorusToDelay];
            cl.output[j] = ramp[kRampChorusOutput];
        } else {
            chorusTaps(c, 0, chorusIn[j], false, chorusIn[j] == 0);
            chorusOutputs(ramp);
            chorusLeft[j] = ch.left;
            chorusRight[j] = ch.right;
            chorusToReverb[j] = ch.toReverb;
        }

        if (delayLanes) {
            // The delay's input filter and line run for the whole run below.
            toDelay[j] = ch.toDelay;
            delayIn[j] = d;
            dl.input[j] = ramp[kRampDelayInput];
            dl.output[j] = ramp[kRampDelayOutput];
            dl.toReverb[j] = ramp[kRampDelayToReverb];
        } else {
            delay(c, d, E);
            delayLeft[j] = delay_.left;
            delayRight[j] = delay_.right;
            delayToReverb[j] = delay_.toReverb;
        }

        ++counter_;
        ++mem_[0].position;
        ++mem_[1].position;
    }

    // The chorus and delay taps read words written before the run: their outputs come first,
    // so that the three input filters below step side by side.
    if (chorusLanes) {
        const int32_t *line = mem_[0].lineWords(13);
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < 2; ++k) {
                const int32_t p = chorusPosition[k][j], i = p >> 12;
                const uint32_t at = base + uint32_t(j) - uint32_t(i);
                cl.tapWords[k][0][j] = line[at & 0xFFFF];
                cl.tapWords[k][1][j] = line[(at - 1) & 0xFFFF];
                cl.tapWeight[k][j] = (p & 0xFFF) * 8;
            }
        chorusTapLanes(cl, n);
        for (int j = 0; j < n; ++j) {
            chorusLeft[j] = cl.left[j];
            chorusRight[j] = cl.right[j];
            chorusToReverb[j] = cl.sendReverb[j];
            toDelay[j] = cl.sendDelay[j];
        }
    }
    if (delayLanes) {
        delayTapLanes(dc, mem_[0], base, dl, n);
        for (int j = 0; j < n; ++j) {
            delayLeft[j] = dl.left[j];
            delayRight[j] = dl.right[j];
            delayToReverb[j] = dl.reverb[j];
        }
    }

    // The input filters, side by side in lanes; the reverb's hears the chorus and delay of the
    // sample before.
    DelayState &ds = delay_;
    InputFilters f;
    auto lanes = [](int32_t *to, int32_t reverb, int32_t chorus, int32_t delay) {
        to[kFilterReverb] = reverb;
        to[kFilterChorus] = chorus;
        to[kFilterDelay] = delay;
        to[3] = 0;
    };
    lanes(f.feed, rc.dcFeed, cc.dcFeed, dc.dcFeed);
    lanes(f.leak, rc.dcLeak, cc.dcLeak, dc.dcLeak);
    lanes(f.lpfFeed, rc.lpfFeed, cc.lpfFeed, dc.lpfFeed);
    lanes(f.lpfPass, rc.lpfPass, cc.lpfPass, dc.lpfPass);
    lanes(f.dc, rs.dc, ch.dc, ds.dc);
    lanes(f.lpf, rs.lpf, ch.lpf, ds.lpf);
    for (int j = 0; j < n; ++j) {
        const int32_t chorusBefore = j ? chorusToReverb[j - 1] : chorusToReverbBefore;
        const int32_t delayBefore = j ? delayToReverb[j - 1] : delayToReverbBefore;
        const int32_t rx = sw(mulg(given[j][10], rc.sendGain) + mulg(chorusBefore, rc.chorusGain) +
                              mulg(effectsIn[j], rc.efxGain) + mulg(delayBefore, rc.delayGain));
        reverbInputZero[j] = rx == 0;
        f.x[j][kFilterReverb] = rx;
        f.x[j][kFilterChorus] = chorusLanes ? chorusIn[j] : 0;
        int32_t x = 0;
        if (delayLanes) {
            x = sw(toDelay[j] + mulg(delayIn[j], dc.sendGain) + mulg(effectsIn[j], dc.efxGain));
            delayInputZero[j] = x == 0;
        }
        f.x[j][kFilterDelay] = x;
        f.x[j][3] = 0;
    }
    // The blockers' quiet-input counts of the stages in lanes; where none can reach the quiet
    // length within the run, only what it leaves.
    f.anyQuiet = false;
    for (int k : {kFilterReverb, kFilterChorus, kFilterDelay}) {
        if ((k == kFilterChorus && !chorusLanes) || (k == kFilterDelay && !delayLanes))
            continue;
        QuietTracker &q = quiet_[k == kFilterReverb ? kQuietReverb0 : k == kFilterChorus ? kQuietChorus0 : kQuietDelay];
        if (q.zeroInput + n < kQuietInput) {
            int zeros = 0;
            while (zeros < n && f.x[n - 1 - zeros][k] == 0)
                ++zeros;
            q.zeroInput = zeros == n ? q.zeroInput + n : zeros;
            continue;
        }
        if (!f.anyQuiet)
            std::memset(f.quiet, 0, sizeof f.quiet);
        f.anyQuiet = true;
        for (int j = 0; j < n; ++j)
            f.quiet[j][k] = q.blockerQuiet(int32_t(f.x[j][k])) ? -1 : 0;
    }
    inputFilterLanes(f, n);
    for (int j = 0; j < n; ++j) {
        // io.w holds the input ramp value until here.
        io.w[j] = sat24(mulr(int32_t(f.z[j][kFilterReverb]), io.w[j]));
        cl.z[j] = int32_t(f.z[j][kFilterChorus]);
        dl.z[j] = int32_t(f.z[j][kFilterDelay]);
    }
    rs.dc = f.dc[kFilterReverb];
    rs.lpf = f.lpf[kFilterReverb];
    if (chorusLanes) {
        ch.dc = f.dc[kFilterChorus];
        ch.lpf = f.lpf[kFilterChorus];
    }
    if (delayLanes) {
        ds.dc = f.dc[kFilterDelay];
        ds.lpf = f.lpf[kFilterDelay];
    }

    if (chorusLanes) {
        chorusWriteLanes(cc, mem_[0], base, ch.feedbackTap, cl, n);
        trackRun(quiet_[kQuietChorus0], n, [&](int j) {
            return TrackedSample{chorusIn[j] == 0, cl.tap1[j], cl.feedbackTap[j], cl.tap1[j], cl.feedbackTap[j]};
        });
        const int last = n - 1;
        ch.phase = chorusPhase[last];
        ch.position[0] = chorusPosition[0][last];
        ch.position[1] = chorusPosition[1][last];
        ch.tap1 = cl.tap1[last];
        ch.feedbackTap = cl.feedbackTap[last];
        ch.toReverb = cl.sendReverb[last];
        ch.toDelay = cl.sendDelay[last];
        ch.left = cl.left[last];
        ch.right = cl.right[last];
    }
    if (delayLanes) {
        delayWriteLanes(dc, mem_[0], base, dl, n);
        trackRun(quiet_[kQuietDelay], n, [&](int j) {
            return TrackedSample{delayInputZero[j], dl.left[j], dl.right[j], dl.sumL[j], dl.sumR[j]};
        });
        ds.left = dl.left[n - 1];
        ds.right = dl.right[n - 1];
        ds.toReverb = dl.reverb[n - 1];
    }

    reverbNetworkLanes(rc, mem_[0], base, t0IsInput(rc.t0), rs.m, io, n);

    trackRun(quiet_[kQuietReverb0], n, [&](int j) {
        return TrackedSample{reverbInputZero[j], io.left[j], io.right[j], io.sumL[j], io.sumR[j]};
    });
    rs.outL = io.left[n - 1];
    rs.outR = io.right[n - 1];
    // The output stage takes lanes where the cells it reads are 24-bit words.
    bool narrow = eqLanes;
    for (int j = 0; j < n && narrow; ++j)
        for (int i : {8, 9, 48, 49, 52, 53})
            narrow = narrow && given[j][i] >= -0x800000 && given[j][i] <= 0x7FFFFF;
    for (int q4 = 0; q4 < n && narrow; q4 += 4) {
        EqFour e[2];
        int32_t secondIn[2][4], second[2][4];
        for (int i = 0; i < 4; ++i) {
            const int j = q4 + i;
            const int32_t *b = given[j];
            for (int side = 0; side < 2; ++side) {
                EqFour &f = e[side];
                f.insertion[i] = side ? insR[j] : insL[j];
                f.dry[i] = b[8 + side];
                f.bypass[i] = b[52 + side];
                f.chorus[i] = side ? chorusRight[j] : chorusLeft[j];
                f.delay[i] = side ? delayRight[j] : delayLeft[j];
                f.reverb[i] = side ? io.right[j] : io.left[j];
                f.master[i] = master[j];
                secondIn[side][i] = b[48 + side];
            }
        }
        eqInputFour(c.eq[0], e[0]);
        eqInputFour(c.eq[1], e[1]);
        eqFilterFour(c, e[0].x, e[1].x, e[0].z, e[1].z);
        eqOutputFour(c.eq[0], e[0]);
        eqOutputFour(c.eq[1], e[1]);
        secondFour(c, secondIn[0], secondIn[1], master + q4, second[0], second[1]);
        for (int i = 0; i < 4; ++i) {
            EffectOutput &o = *result[q4 + i];
            o.left = e[0].out[i];
            o.right = e[1].out[i];
            o.secondLeft = second[0][i];
            o.secondRight = second[1][i];
        }
    }
    for (int j = 0; j < n && !narrow; ++j) {
        const int32_t *b = given[j];
        EffectOutput &o = *result[j];
        o.left = eq(c, 0, b[8], b[52], insL[j], chorusLeft[j], delayLeft[j], io.left[j], master[j]);
        o.right = eq(c, 1, b[9], b[53], insR[j], chorusRight[j], delayRight[j], io.right[j], master[j]);
        o.secondLeft = sw(c.secondOffsetL + sat24(mulg(sw(mulg(b[48], c.secondGainL)), master[j])));
        o.secondRight = sw(c.secondOffsetR + mulg(sw(mulg(b[49], c.secondGainR)), master[j]));
    }
    std::memcpy(cell_, cells[n - 1], sizeof cell_);
    heldReturn_ = returns[n];
    insertionReturn = returns[n + 1];
}

#endif

} // namespace gs88
