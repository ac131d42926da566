/*
 * Turns one mix cell and one insertion return per call into two stereo outputs and an insertion
 * send. process() hands back the result of the call before, steps the level ramps on odd counts,
 * runs single() or dual() on the inputs stored last time, and stores the new ones afterwards. The
 * stages feed one another through state fields such as toReverb, so their call order decides
 * whether a stage hears this sample or the previous one. Quiet trackers tell when a decayed stage
 * can be emptied, with fades covering the jump in single-module mode. While isIdle() holds,
 * advanceIdle() can replace a run of silent process() calls.
 */
#include "modules/sc88pro/effects/effect_processor.h"

#include <cstdio>
#include <cstring>

#include "modules/sc88pro/data/rom_set.h"
#include "modules/sc88pro/effects/effect_math.h"
#include "modules/sc88pro/effects/part_sends.h"
#include "modules/sc88pro/effects/effect_lanes.h"

namespace gs88 {

namespace {

// Mirrors the low four bits, so the counts 0, 1, 2, 3 become 0, 8, 4, 12. Used as a dither
// threshold, this spreads the extra steps of a ramp evenly instead of bunching them.
inline uint32_t reverse4(uint32_t x) { return (x & 1) << 3 | (x & 2) << 1 | (x & 4) >> 1 | (x & 8) >> 3; }

// Upper bound, in samples, on how far back a modulated chorus read can reach, from the centre
// delay plus the full swing of the depth. The 12 fraction bits are dropped and 2 is added as
// margin: depth 0 with centre 409600 gives 102. The cap keeps the result at or below 65535.
inline uint32_t chorusReach(int32_t depth, int32_t centre)
{
    int64_t r = (int64_t(depth < 0 ? -int64_t(depth) : depth) * 1024 + (centre < 0 ? -int64_t(centre) : centre)) >> 12;
    return uint32_t(std::min<int64_t>(r, 65533) + 2);
}

} // namespace

// Moves a level one step towards t * 64, covering about 1/131 of the remaining distance, so the
// approach is exponential. The part of the step below one unit is dithered over 16 steps by the
// counter. The result does not pass the target.
int32_t stepLevelRamp(int32_t v, int16_t t, uint32_t counter)
{
    // A target of -512 means hold: the level stays wherever it is, and the callers treat such a
    // ramp as finished.
    if (t == -512)
        return v;
    const int32_t d = int32_t(t) * 64;
    if (v == d)
        return v;
    // Targets from 1 to 510 are aimed at one unit too high, which the clamps at the end take back.
    // When the level already stands on that extra unit the distance would be zero, so -2 is put in
    // its place to keep it moving down to d.
    const int32_t e = (t >= 1 && t <= 510) ? d + 1 : d;
    const int32_t f = (e == v && d < v) ? -2 : e - v;
    const int64_t g = int64_t(f < 0 ? -int64_t(f) : f) * 1000;
    // Rounds the fraction of the step to sixteenths. From 0 to 6400 the distance is 6401, g is
    // 6401000, the whole step is 48 and frac is 13, so 13 of 16 steps move 49 units and the others
    // 48.
    int32_t frac = int32_t(((g & 0x1F000) + 0x1000) >> 13);
    int64_t step = g >> 17;
    // Rounding can reach a full 16 sixteenths, which is carried into the whole step, leaving no
    // fraction to dither.
    if (frac == 16) {
        ++step;
        frac = 0;
    }
    // Below the dither's resolution the rule would stall a few units short: land on the end.
    if (step == 0 && frac == 0)
        return d;
    // Ramps are stepped on odd counts, so the lowest counter bit is dropped; otherwise half of the
    // 16 thresholds would not come up.
    const uint32_t o = reverse4((counter >> 1) & 0xF);
    if (f > 0 && int32_t(o) < frac)
        ++step;
    // Falling levels take their extra step at the high thresholds, rising ones at the low
    // thresholds. Both still get it on frac of the 16 steps.
    if (f < 0 && frac != 0 && 16 - frac <= int32_t(o))
        ++step;
    if (v < d)
        return int32_t(std::min<int64_t>(v + step, d));
    return int32_t(std::max<int64_t>(v - step, d));
}

EffectProcessor::EffectProcessor(const RomSet &rom) : host_(rom.control().data(), rom.control().size())
{
    // shadow_ holds the target a module 0 ramp has finished with; 0x8000 marks a ramp that still
    // has to be stepped.
    for (int16_t &s : shadow_)
        s = int16_t(0x8000);
}

// Empties the delay lines, filter states, ramps, held samples and trackers and stops running
// fades, so nothing of the old sound is left. counter_ and the idle skipping setting are kept,
// which leaves the ramp timing and dither running on.
void EffectProcessor::reset()
{
    mem_[0].clear();
    mem_[1].clear();
    reverb_[0] = reverb_[1] = ReverbState{};
    chorus_[0] = chorus_[1] = ChorusState{};
    delay_ = DelayState{};
    eq_[0] = eq_[1] = EqState{};
    std::memset(rampValue_, 0, sizeof rampValue_);
    ramp13_ = 0;
    std::memset(cell_, 0, sizeof cell_);
    heldReturn_ = 0;
    held_ = EffectOutput{};
    for (QuietTracker &q : quiet_)
        q = QuietTracker{};
    for (ClearFade<2> &f : reverbFade_)
        f.stop();
    chorusFade_.stop();
    delayFade_.stop();
    // The levels have just been zeroed, so the remembered targets no longer hold. Left in place,
    // they would let stepRamps() skip these ramps and the levels would stay at zero.
    for (int16_t &s : shadow_)
        s = int16_t(0x8000);
}

void EffectProcessor::clearReverb(int module)
{
    EffectMemory &M = mem_[module & 1];
    for (int line = 0; line <= 12; ++line)
        M.clearLine(line);
    reverb_[module & 1].m[0] = reverb_[module & 1].m[1] = 0;
}

void EffectProcessor::setIdleSkipping(bool on)
{
    idleSkipping_ = on ? 1 : 0;
    // Forgetting the reached targets makes stepRamps() compare each module 0 ramp with its target
    // again after the switch.
    for (int16_t &s : shadow_)
        s = int16_t(0x8000);
}

// Advances the level ramps by one step. Module 0 ramps that have arrived are skipped when idle
// skipping is on; module 1 ramps and ramp13_ move in double-module mode and otherwise keep their
// value.
void EffectProcessor::stepRamps(const EffectCoefficients &c)
{
    for (int i = 0; i < kRampCount; ++i) {
        const int16_t t = c.ramp[0][i];
        if (idleSkipping_ && t == shadow_[i])
            continue;
        rampValue_[0][i] = stepLevelRamp(rampValue_[0][i], t, counter_);
        // A ramp counts as finished when it has arrived or is told to hold. With a target of 100
        // that happens at 6400; a new target differs from the shadow and sets the ramp going
        // again.
        shadow_[i] = (rampValue_[0][i] == int32_t(t) * 64 || t == -512) ? t : int16_t(0x8000);
    }
    if (c.mode) {
        for (int i = 0; i < kRampCount; ++i)
            rampValue_[1][i] = stepLevelRamp(rampValue_[1][i], c.ramp[1][i], counter_);
        ramp13_ = stepLevelRamp(ramp13_, c.ramp13, counter_);
    }
}

// Processes one sample with a fixed latency: a cell passed in call n is stored, computed in call n
// + 1 and returned by call n + 2. The insertion return takes the same path.
EffectOutput EffectProcessor::process(const EffectCoefficients &c, const MixCell &cell, uint64_t insertionReturn)
{
    EffectOutput result = held_;
    skippedStages_ = 0;
    if (counter_ & 1)
        stepRamps(c);
    held_ = c.mode ? dual(c) : single(c);
    std::memcpy(cell_, cell, sizeof cell_);
    heldReturn_ = insertionReturn;
    ++counter_;
    // Both memories advance in either mode, so their write positions move in step even while
    // module 1 is not running.
    ++mem_[0].position;
    ++mem_[1].position;
    return result;
}

void EffectProcessor::zeroReverbState(int m)
{
    reverb_[m] = ReverbState{};
}

// Tells whether the history behind the reverb taps has died away, either to the loud threshold or,
// with loud false, by the stricter test used for idling. The pre-delay tap counts in single-module
// mode alone, as double-module mode does not read it.
bool EffectProcessor::reverbSettled(const EffectCoefficients &c, int m, bool loud) const
{
    const EffectMemory &M = mem_[m];
    const ReverbCoefficients &rc = c.reverb[m];
    auto ok = [&](const ReverbTap &t) { return loud ? M.settledLoud(t.line, t.delay) : M.settled(t.line, t.delay); };
    if (!c.mode && !ok(rc.t0))
        return false;
    for (const ReverbTap &t : rc.taps)
        if (!ok(t))
            return false;
    return true;
}

// Looks at the newest sample of each reverb line and at the filter and output state. Older samples
// can still be on their way to a tap, so isIdle() pairs this with reverbSettled().
bool EffectProcessor::reverbSilent(int m) const
{
    const EffectMemory &M = mem_[m];
    for (int line = 0; line <= 12; ++line)
        if (M.lastValue[line] != 0)
            return false;
    const ReverbState &s = reverb_[m];
    return s.dc == 0 && s.lpf == 0 && s.m[0] == 0 && s.m[1] == 0 && s.outL == 0 && s.outR == 0;
}

// Runs one reverb sample: DC blocker and low-pass, four all-pass stages in series, then two
// branches with filtered feedback, and eight taps mixed to left and right. The order of reads and
// writes is part of the result, since a tap short enough to reach the current position gives a
// different sample before and after the write.
void EffectProcessor::reverb(const EffectCoefficients &c, int m, int32_t x, bool dual, int32_t &left, int32_t &right)
{
    ReverbState &s = reverb_[m];
    const ReverbCoefficients &rc = c.reverb[m];
    EffectMemory &M = mem_[m];
    const int32_t *ramp = rampValue_[m];
    QuietTracker &q = quiet_[m ? kQuietReverb1 : kQuietReverb0];
    const bool inputZero = x == 0;
    const bool quiet = q.blockerQuiet(x);
    // A residue that stays quiet for 4096 samples, with nothing loud left on the taps, is
    // cleared away (also when it circulates as a small limit cycle), and so is one that stays
    // quiet longer than any line, or holds only a residue that long while the input is silent.
    // The pair leaves what the clearing removed along a line.
    ClearFade<2> &fade = reverbFade_[m];
    const bool residue = inputZero && q.residueOnly();
    // A reverb that is already silent with no input is left alone, or the clearing and its fade
    // would be started over and over. A running fade also blocks a new one.
    if ((q.count >= 4096 || residue) && !fade.running() && !(inputZero && reverbSilent(m)) &&
        (residue || q.longQuiet() || reverbSettled(c, m, true))) {
        for (int line = dual ? 1 : 0; line <= 12; ++line)
            M.clearLine(line);
        // The last outputs have to be saved before zeroReverbState() wipes them, because the fade
        // starts from these values.
        const int32_t before[2] = {s.outL, s.outR};
        int32_t out[2] = {0, 0};
        zeroReverbState(m);
        ++skippedStages_;
        track(q, inputZero, 0, 0);
        trackResidue(q, inputZero, 0, 0);
        fade.start(before, out);
        fade.apply(out);
        left = s.outL = out[0];
        right = s.outR = out[1];
        return;
    }
    auto tap = [&](int i) { return M.read(rc.taps[i].line, rc.taps[i].delay); };
    const int32_t y = dcBlocker(s.dc, x, rc.dcFeed, rc.dcLeak, quiet);
    const int32_t z = sw(mulg(y, rc.lpfFeed) + mulg(s.lpf, rc.lpfPass));
    s.lpf = z;
    const int32_t w = sat24(mulr(z, ramp[kRampReverbInput]));
    int32_t o[8];
    const bool late = m == 1 && dual; // module 1 of double-module mode reads O1, O2 and O6 last
    if (late) {
        // These five taps are read before this sample's line writes; the other three follow after
        // the branches.
        for (int i : {2, 3, 4, 6, 7})
            o[i] = tap(kTapOut + i);
    } else {
        o[0] = tap(kTapOut);
    }
    const int32_t t1 = tap(kTapT1);
    // Double-module mode has no line 0 and no pre-delay tap: line 1 takes the input itself.
    int32_t t2, l1;
    if (!dual) {
        M.write(0, w);
        t2 = tap(kTapT1 + 1);
        const int32_t t0 = M.read(rc.t0.line, rc.t0.delay);
        l1 = sw(mulg(t1, rc.s[0]) + mulr(t0, ramp[kRampPreDelay]));
        M.write(1, l1);
    } else {
        l1 = sw(w + mulg(t1, rc.s[0]));
        M.write(1, l1);
        t2 = tap(kTapT1 + 1);
    }
    const int32_t t3 = tap(kTapT1 + 2);
    // Each stage passes on its delayed sample plus a share of its line input, while the next line
    // input adds a share of its own delayed sample. Here t1 + l1 * s[1] leaves stage one and t2 *
    // s[2] is the second stage's own feedback.
    const int32_t l2 = sw(t1 + mulg(t2, rc.s[2]) + mulg(l1, rc.s[1]));
    M.write(2, l2);
    const int32_t t4 = tap(kTapT1 + 3);
    const int32_t l3 = sw(t2 + mulg(t3, rc.s[4]) + mulg(l2, rc.s[3]));
    M.write(3, l3);
    int32_t in = tap(kTapBranchA + kBranchInput);
    const int32_t l4 = sw(t3 + mulg(t4, rc.s[6]) + mulg(l3, rc.s[5]));
    M.write(4, l4);
    const int32_t core = sw(t4 + mulg(l4, rc.s[7]));
    int32_t last = 0;
    for (int b = 0; b < 2; ++b) {
        const int base = b ? kTapBranchB : kTapBranchA;
        if (b == 1)
            in = tap(kTapBranchB + kBranchInput);
        const int32_t F = tap(base + kBranchF), G = tap(base + kBranchG), H = tap(base + kBranchH);
        const ReverbBranch &k = rc.branch[b];
        s.m[b] = sw(mulg(in, k.k0) + mulg(s.m[b], k.k4));
        const int n = 5 + 4 * b;
        const int32_t a0 = sw(core + mulg(H, k.k16) + mulr(s.m[b], ramp[kRampReverbFeedback]));
        M.write(n, a0);
        M.write(n + 1, sw(H + mulg(a0, k.k20)));
        const int32_t a2 = sw(F + mulg(G, k.k40));
        M.write(n + 2, a2);
        const int32_t a3 = sw(mulg(a2, k.k44) + mulg(G, k.k56));
        if (late && b == 1)
            last = a3;
        else
            M.write(n + 3, a3);
    }
    if (late) {
        for (int i : {0, 1, 5})
            o[i] = tap(kTapOut + i);
        M.write(12, last);
    }
    if (!late)
        for (int i = 1; i < 8; ++i)
            o[i] = tap(kTapOut + i);
    const int32_t sumL = sw(mulg(o[0], rc.g[0]) + mulg(o[1], rc.g[1]) + mulg(o[2], rc.g[2]) + mulg(o[3], rc.g[3]));
    const int32_t sumR = sw(mulg(o[4], rc.g[4]) + mulg(o[5], rc.g[5]) + mulg(o[6], rc.g[6]) + mulg(o[7], rc.g[7]));
    // In double-module mode the raw sums are returned, because dual() applies the output ramp
    // itself; applying it here as well would scale the level twice.
    if (dual) {
        left = sumL;
        right = sumR;
    } else {
        left = sat24(mulr(sumL, ramp[kRampReverbOutput]));
        right = sat24(mulr(sumR, ramp[kRampReverbOutput]));
    }
    track(q, inputZero, left, right);
    // The residue test sees the sums before the output ramp, so turning the reverb level down does
    // not by itself make a sounding tail look like a residue.
    trackResidue(q, inputZero, sumL, sumR);
    if (fade.running()) [[unlikely]] {
        int32_t out[2] = {left, right};
        fade.apply(out);
        left = out[0];
        right = out[1];
    }
    // Kept as the starting point of a later clearing fade, and as part of what reverbSilent()
    // checks.
    s.outL = left;
    s.outR = right;
}

// The chorus line is settled when its newest sample is zero and its last change lies further back
// than both read heads can reach. With a reach of 102 that takes at least 103 samples.
bool EffectProcessor::chorusSettled(const EffectCoefficients &c, int m) const
{
    const EffectMemory &M = mem_[m];
    if (M.lastValue[13] != 0)
        return false;
    const uint32_t since = M.position - M.changeTime[13];
    for (int k = 0; k < 2; ++k)
        if (chorusReach(c.chorus[m].depth[k], c.chorus[m].centre[k]) >= since)
            return false;
    return true;
}

// Tests the filter, feedback and output state. Phase and head positions are left out, as they keep
// moving through silence.
bool EffectProcessor::chorusClear(const ChorusState &s) const
{
    return s.dc == 0 && s.lpf == 0 && s.feedbackTap == 0 && s.feedbackTerm == 0 && s.toReverb == 0 &&
           s.toDelay == 0 && s.left == 0 && s.right == 0 && s.tap1 == 0;
}

// Writes one sample to the chorus line and reads it back through two heads moved by a shared
// triangle oscillator, the second one with a phase offset. Results are left in tap1 and
// feedbackTap for the caller to scale. externalZero says that nothing enters from outside, own
// feedback not counted.
void EffectProcessor::chorusTaps(const EffectCoefficients &c, int m, int32_t x, bool dual, bool externalZero)
{
    ChorusState &s = chorus_[m];
    const ChorusCoefficients &cc = c.chorus[m];
    EffectMemory &M = mem_[m];
    QuietTracker &q = quiet_[m ? kQuietChorus1 : kQuietChorus0];
    // In double-module mode the input carries the chorus's own feedback: the tracker looks at
    // what comes from outside.
    const bool inputZero = externalZero;
    const int64_t zsum = lineInput(cc, s.dc, s.lpf, x, q.blockerQuiet(x));
    // In single-module mode the feedback of the previous sample is added here. In double-module
    // mode dual() has already put it into x, so adding it again would double it.
    const int32_t v = dual ? sat24(zsum) : sw(zsum + mulg(s.feedbackTap, cc.feedback));
    s.phase = wrap24(int64_t(s.phase) + cc.rate);
    s.position[0] = int32_t(wrap29(cc.centre[0] + mulg(triangle(s.phase), cc.depth[0])));
    const int32_t phase2 = wrap24(int64_t(s.phase) + cc.phaseOffset);
    s.position[1] = int32_t(wrap29(cc.centre[1] + mulg(triangle(phase2), cc.depth[1])));
    // A chorus holding only a residue is cleared too, its filter states included.
    const bool written = M.position - M.changeTime[13] <= 65536 || M.lastValue[13] != 0;
    const bool residue = inputZero && q.residueOnly();
    if (((q.count >= 4096 && written) || (residue && (written || !chorusClear(s)))) && !chorusFade_.running()) {
        // Clearing must not cut off something loud that a head can still reach. It goes ahead if
        // both reaches are under the 4096 quiet samples, or shorter than the time since the line
        // was last loud, or if the tracker reports a long quiet or a residue.
        uint32_t r0 = chorusReach(cc.depth[0], cc.centre[0]), r1 = chorusReach(cc.depth[1], cc.centre[1]);
        uint32_t quiet = M.position - M.loudTime[13];
        if ((r0 < 4096 && r1 < 4096) || (r0 < quiet && r1 < quiet) || q.longQuiet() || residue) {
            // The single-module outputs leave what the clearing removed along a line.
            if (!dual) {
                // The outputs still hold the previous sample at this point, so they are captured
                // before being zeroed below.
                const int32_t before[4] = {s.toReverb, s.toDelay, s.left, s.right};
                const int32_t now[4] = {0, 0, 0, 0};
                chorusFade_.start(before, now);
            }
            M.clearLine(13);
            s.dc = s.lpf = 0;
            s.feedbackTap = s.tap1 = s.feedbackTerm = 0;
            s.toReverb = s.toDelay = s.left = s.right = 0;
            ++skippedStages_;
            track(q, inputZero, 0, 0);
            trackResidue(q, inputZero, 0, 0);
            return;
        }
    }
    // The input ramp acts on the line input, feedback included, so fading it out lets the contents
    // die away without new sound entering. Both heads are read after the write.
    M.write(13, mulr(v, rampValue_[m][kRampChorusInput]));
    s.tap1 = interpolatedRead(M, 13, s.position[0]);
    s.feedbackTap = interpolatedRead(M, 13, s.position[1]);
    track(q, inputZero, s.tap1, s.feedbackTap);
    trackResidue(q, inputZero, s.tap1, s.feedbackTap);
}

void EffectProcessor::delay(const EffectCoefficients &c, int32_t d, int32_t e)
{
    DelayState &s = delay_;
    const DelayCoefficients &dc = c.delay;
    EffectMemory &M = mem_[0];
    const int32_t *ramp = rampValue_[0];
    QuietTracker &q = quiet_[kQuietDelay];
    const int32_t x = sw(chorus_[0].toDelay + mulg(d, dc.sendGain) + mulg(e, dc.efxGain));
    const bool inputZero = x == 0;
    const int64_t zsum = lineInput(dc, s.dc, s.lpf, x, q.blockerQuiet(x));
    const int32_t tc = M.read(dc.tapC.line, dc.tapC.delay);
    const int32_t td = M.read(dc.tapD.line, dc.tapD.delay);
    const int32_t te = M.read(dc.tapE.line, dc.tapE.delay);
    // Clearing is pointless when taps and filters are already zero; this test stops it from being
    // repeated on each silent sample.
    const bool held = (tc | td | te) != 0 || s.dc != 0 || s.lpf != 0;
    const bool residue = inputZero && q.residueOnly();
    if ((q.count >= 4096 || residue) && held) {
        bool loudGone = true;
        for (const ReverbTap *t : {&dc.tapC, &dc.tapD, &dc.tapE})
            loudGone = loudGone && M.settledLoud(t->line, t->delay);
        if (loudGone || q.longQuiet() || residue) {
            // The outputs leave what the clearing removed along a line.
            const int32_t before[3] = {s.left, s.right, s.toReverb};
            int32_t out[3] = {0, 0, 0};
            M.clearLine(14);
            s = DelayState{};
            ++skippedStages_;
            track(q, inputZero, 0, 0);
            trackResidue(q, inputZero, 0, 0);
            delayFade_.start(before, out);
            delayFade_.apply(out);
            s.left = out[0];
            s.right = out[1];
            s.toReverb = out[2];
            return;
        }
    }
    M.write(14, mulr(sw(zsum + mulg(td, dc.feedback)), ramp[kRampDelayInput]));
    // While clear is 1, nine zeros are stored per sample, 3200 positions apart. As the write
    // position moves on, 3200 samples of this wipe the 28800 positions written before it began,
    // spreading the cost instead of clearing the line in one go.
    if (dc.clear == 1)
        for (uint32_t k = 1; k <= 9; ++k)
            M.store(14, M.position - 3200 * k, 0);
    // Tap D goes to both sides, tap C to the left and tap E to the right.
    const int64_t sumL = wrap29(mulg(td, dc.gainDL) + mulg(tc, dc.gainCL));
    const int64_t sumR = wrap29(mulg(te, dc.gainER) + mulg(td, dc.gainDR));
    s.left = sat24(mulr(sat24(sumL), ramp[kRampDelayOutput]));
    s.right = sat24(mulr(sat24(sumR), ramp[kRampDelayOutput]));
    s.toReverb = sat24(mulr(sw(sumL + sumR), ramp[kRampDelayToReverb]));
    track(q, inputZero, s.left, s.right);
    // As in the reverb, the residue is judged ahead of the output ramp.
    trackResidue(q, inputZero, sat24(sumL), sat24(sumR));
    if (delayFade_.running()) [[unlikely]] {
        int32_t out[3] = {s.left, s.right, s.toReverb};
        delayFade_.apply(out);
        s.left = out[0];
        s.right = out[1];
        s.toReverb = out[2];
    }
}

// Mixes one output channel. The dry signal and part of the insertion return pass through the EQ
// filter; chorus, delay, reverb and the bypass shares join after it. The master level scales the
// whole sum, but not the output offset, which therefore remains in silence.
int32_t EffectProcessor::eq(const EffectCoefficients &c, int ch, int32_t dry, int32_t bypass, int32_t insertion,
                            int32_t chorus, int32_t delay, int32_t reverb, int32_t master)
{
    const EqCoefficients &k = c.eq[ch];
    const int32_t x = sw(mulg(insertion, k.insertionGain) + mulg(dry, k.dryGain));
    const int64_t z = eqFilter(k, ch, x);
    const int32_t u = sw(z + chorus + delay + mulg(bypass, k.bypassGain) + mulg(reverb, k.reverbGain) +
                         mulg(insertion, k.insertionBypassGain));
    return sw(k.outputOffset + mulg(u, master));
}

// Computes one sample of single-module mode from the stored cell and insertion return, with
// reverb, chorus and delay in that order, then the EQ and output mix.
EffectOutput EffectProcessor::single(const EffectCoefficients &c)
{
    const int32_t *b = cell_;
    const ChorusCoefficients &cc = c.chorus[0];
    int32_t a, d;
    lineSends(c, b, a, d, nullptr);
    const int32_t l = sat24(mulg(stereoLeft(heldReturn_), c.returnGainL));
    const int32_t r = sat24(mulg(stereoRight(heldReturn_), c.returnGainR));
    const int32_t E = sw(mulg(l, c.returnToEffectsL) + mulg(r, c.returnToEffectsR));

    const ReverbCoefficients &rc = c.reverb[0];
    // Chorus and delay run after the reverb, so their contributions here come from the previous
    // sample. Calling them earlier would shorten both paths by one sample.
    const int32_t rx = sw(mulg(b[10], rc.sendGain) + mulg(chorus_[0].toReverb, rc.chorusGain) + mulg(E, rc.efxGain) +
                          mulg(delay_.toReverb, rc.delayGain));
    int32_t reverbL = 0, reverbR = 0;
    reverb(c, 0, rx, false, reverbL, reverbR);

    ChorusState &ch = chorus_[0];
    const int32_t chorusIn = sw(mulg(a, cc.sendGain) + mulg(E, cc.efxGain));
    chorusTaps(c, 0, chorusIn, false, chorusIn == 0);
    chorusOutputs(rampValue_[0]);

    // The delay reads the chorus feed from chorus_[0], so it has to follow the chorus calls to get
    // this sample's value.
    delay(c, d, E);

    EffectOutput out;
    const int32_t sendL = sw(c.sendOffset + mulg(sat24(mulg(b[50], c.sendGainL)), c.sendOutputGainL));
    const int32_t sendR = sw(c.sendOffset + mulg(sat24(mulg(b[51], c.sendGainR)), c.sendOutputGainR));
    out.insertionSend = packStereo(sendL, sendR);
    const int32_t master = rampValue_[0][kRampMaster];
    out.left = eq(c, 0, b[8], b[52], l, ch.left, delay_.left, reverbL, master);
    out.right = eq(c, 1, b[9], b[53], r, ch.right, delay_.right, reverbR, master);
    out.secondLeft = sw(c.secondOffsetL + sat24(mulg(sw(mulg(b[48], c.secondGainL)), master)));
    out.secondRight = sw(c.secondOffsetR + mulg(sw(mulg(b[49], c.secondGainR)), master));
    return out;
}

// Computes one sample of double-module mode: two modules with a chorus and a reverb each, without
// delay or EQ filter. The insertion return feeds the effects of module 0. Cells are read at other
// indices than in single().
EffectOutput EffectProcessor::dual(const EffectCoefficients &c)
{
    const int32_t *b = cell_;
    const int32_t l = sat24(mulg(stereoLeft(heldReturn_), c.returnGainL));
    const int32_t r = sat24(mulg(stereoRight(heldReturn_), c.returnGainR));
    const int32_t E = sw(mulg(l, c.returnToEffectsL) + mulg(r, c.returnToEffectsR));
    ChorusState &c0 = chorus_[0];
    ChorusState &c1 = chorus_[1];

    // The outside part is kept apart from the feedback so the quiet tracker can see that the input
    // has stopped while the chorus is still circulating.
    const int64_t outside0 = mulg(b[9], c.chorus[0].sendGain) + mulg(E, c.chorus[0].efxGain);
    chorusTaps(c, 0, sw(c0.feedbackTerm + outside0), true, outside0 == 0);
    int32_t r0L = 0, r0R = 0;
    const int32_t x0 = sw(int64_t(sw(c0.toReverb + mulg(E, c.reverb[0].efxGain))) + mulg(b[8], c.reverb[0].sendGain));
    reverb(c, 0, x0, true, r0L, r0R);
    // Updated after the reverb has run, so the reverb hears the chorus one sample late. The
    // feedback term is likewise used by the next call.
    c0.toReverb = sat24(mulr(c0.feedbackTap, rampValue_[0][kRampChorusToReverb]));
    c0.feedbackTerm = sat24(mulg(c0.feedbackTap, c.chorus[0].feedback));

    const int64_t outside1 = mulg(b[13], c.chorus[1].sendGain);
    chorusTaps(c, 1, sw(c1.feedbackTerm + outside1), true, outside1 == 0);
    int32_t r1L = 0, r1R = 0;
    reverb(c, 1, sw(c1.toReverb + mulg(b[12], c.reverb[1].sendGain)), true, r1L, r1R);
    c1.toReverb = sat24(mulr(c1.feedbackTap, rampValue_[1][kRampChorusToReverb]));
    c1.feedbackTerm = sat24(mulg(c1.feedbackTap, c.chorus[1].feedback));

    const int32_t *ramp1 = rampValue_[1];
    // Y and Z are the left and right mix of module 1. Each goes to the first output through route1
    // and to the second through route2, so module 1 can be heard on either pair or both.
    const int32_t Y = sw(mulr(r1L, ramp1[kRampReverbOutput]) + mulg(b[10], c.module1DryL) +
                         mulr(c1.feedbackTap, ramp1[kRampChorusOutput]));
    const int32_t Z = sw(mulr(r1R, ramp1[kRampReverbOutput]) + mulg(b[11], c.module1DryR) +
                         mulr(c1.tap1, ramp1[kRampChorusOutput]));
    const int32_t *ramp0 = rampValue_[0];
    const int32_t master = ramp0[kRampMaster];
    EffectOutput out;
    out.left = sw(c.eq[0].outputOffset +
                  mulg(sw(mulg(l, c.directL) + mulg(b[22], c.eq[0].bypassGain) + mulr(r0L, ramp0[kRampReverbOutput]) +
                          mulr(c0.feedbackTap, ramp0[kRampChorusOutput]) + mulg(Y, c.route1L)),
                       master));
    out.right = sw(c.eq[1].outputOffset +
                   mulg(sw(mulg(r, c.directR) + mulg(b[23], c.eq[1].bypassGain) + mulr(r0R, ramp0[kRampReverbOutput]) +
                           mulr(c0.tap1, ramp0[kRampChorusOutput]) + mulg(Z, c.route1R)),
                        master));
    // The second pair follows its own level ramp instead of the master level, and module 0 does
    // not reach it except through the cells 18 and 19.
    out.secondLeft = sw(c.secondOffsetL + mulg(sw(mulg(Y, c.route2L) + mulg(b[18], c.secondGainL)), ramp13_));
    out.secondRight = sw(c.secondOffsetR + mulg(sw(mulg(Z, c.route2R) + mulg(b[19], c.secondGainR)), ramp13_));
    const int32_t sendL = sw(c.sendOffset + mulg(sat24(mulg(b[20], c.sendGainL)), c.sendOutputGainL));
    const int32_t sendR = sw(c.sendOffset + mulg(sat24(mulg(b[21], c.sendGainR)), c.sendOutputGainR));
    out.insertionSend = packStereo(sendL, sendR);
    return out;
}

bool EffectProcessor::rampsReached(const EffectCoefficients &c, int m) const
{
    for (int i = 0; i < kRampCount; ++i) {
        const int16_t t = c.ramp[m][i];
        if (t != -512 && rampValue_[m][i] != int32_t(t) * 64)
            return false;
    }
    return true;
}

// True when further silent samples would leave the held output unchanged. The coming mix cell is
// not an argument, so the caller has to know that it is silent too, and the coefficients must stay
// the same.
bool EffectProcessor::isIdle(const EffectCoefficients &c, uint64_t insertionReturn) const
{
    if (!idleSkipping_ || insertionReturn != 0 || heldReturn_ != 0 || fading())
        return false;
    // Silent outputs equal their offsets, which need not be zero, so the held sample is compared
    // with those.
    const int32_t send = sat24(c.sendOffset);
    if (held_.left != sat24(c.eq[0].outputOffset) || held_.right != sat24(c.eq[1].outputOffset) ||
        held_.secondLeft != sat24(c.secondOffsetL) || held_.secondRight != sat24(c.secondOffsetR) ||
        held_.insertionSend != packStereo(send, send))
        return false;
    for (int i = 0; i < 62; ++i)
        if (cell_[i] != 0)
            return false;
    if (!rampsReached(c, 0))
        return false;
    if (!c.mode) {
        if (!reverbSilent(0) || !reverbSettled(c, 0, false) || !chorusSettled(c, 0) || !chorusClear(chorus_[0]))
            return false;
        const EffectMemory &M = mem_[0];
        const DelayCoefficients &dc = c.delay;
        if (delay_.dc || delay_.lpf || delay_.left || delay_.right || delay_.toReverb || M.lastValue[14] != 0)
            return false;
        for (const ReverbTap *t : {&dc.tapC, &dc.tapD, &dc.tapE})
            if (!M.settled(t->line, t->delay))
                return false;
        for (const EqState &e : eq_)
            if (e.x1 || e.y1 || e.z1)
                return false;
        return true;
    }
    if (!rampsReached(c, 1) || (c.ramp13 != -512 && ramp13_ != int32_t(c.ramp13) * 64))
        return false;
    // Delay and EQ states are not looked at in this mode, because dual() does not use them.
    for (int m = 0; m < 2; ++m)
        if (!reverbSilent(m) || !reverbSettled(c, m, false) || !chorusSettled(c, m) || !chorusClear(chorus_[m]))
            return false;
    return true;
}

// Diagnostic counterpart of isIdle(): it goes on after the first obstacle and joins the reasons
// with semicolons. A reason can appear twice in double-module mode, once per module.
std::string EffectProcessor::idleReasons(const EffectCoefficients &c, uint64_t insertionReturn) const
{
    std::string text;
    auto add = [&](const char *reason) {
        if (!text.empty())
            text += "; ";
        text += reason;
    };
    if (!idleSkipping_)
        add("idle skipping off");
    if (insertionReturn != 0 || heldReturn_ != 0)
        add("insertion return");
    if (fading())
        add("clearing hand-over");
    const int32_t send = sat24(c.sendOffset);
    if (held_.left != sat24(c.eq[0].outputOffset) || held_.right != sat24(c.eq[1].outputOffset) ||
        held_.secondLeft != sat24(c.secondOffsetL) || held_.secondRight != sat24(c.secondOffsetR) ||
        held_.insertionSend != packStereo(send, send)) {
        char held[64];
        // The text shows the first output pair even if another output caused the mismatch. Two
        // full-length integers need 34 bytes with the terminator, so 64 are enough.
        std::snprintf(held, sizeof held, "held out1 %d %d", held_.left, held_.right);
        add(held);
    }
    bool cells = false;
    for (int i = 0; i < 62; ++i)
        cells = cells || cell_[i] != 0;
    if (cells)
        add("mix cells");
    if (!rampsReached(c, 0) || (c.mode && !rampsReached(c, 1)))
        add("level ramp");
    for (int m = 0; m < (c.mode ? 2 : 1); ++m) {
        if (!reverbSilent(m))
            add("reverb state");
        if (!reverbSettled(c, m, false))
            add("reverb taps");
        if (!chorusSettled(c, m) || !chorusClear(chorus_[m]))
            add("chorus");
    }
    if (!c.mode) {
        const EffectMemory &M = mem_[0];
        if (delay_.dc || delay_.lpf || delay_.left || delay_.right || delay_.toReverb || M.lastValue[14] != 0)
            add("delay state");
        for (const ReverbTap *t : {&c.delay.tapC, &c.delay.tapD, &c.delay.tapE})
            if (!M.settled(t->line, t->delay)) {
                add("delay taps");
                break;
            }
        for (const EqState &e : eq_)
            if (e.x1 || e.y1 || e.z1) {
                add("eq state");
                break;
            }
    }
    return text;
}

// Advances the state by n silent samples without computing them. It relies on isIdle() having been
// true for the same coefficients, and on n being at least 1, since the trackers count the first
// sample separately.
EffectOutput EffectProcessor::advanceIdle(const EffectCoefficients &c, int n)
{
    const int memories = c.mode ? 2 : 1;
    for (int k = 0; k < memories; ++k) {
        EffectMemory &M = mem_[k];
        // Skipping n writes would leave old samples at positions that should now hold silence, and
        // a later tap could play them. Emptying the memory makes the skipped stretch zero.
        if (!M.allZero)
            M.clear();
        ChorusState &s = chorus_[k];
        const ChorusCoefficients &cc = c.chorus[k];
        // One multiplication stands for n phase steps, so the chorus resumes at the point of its
        // sweep it would have reached by running.
        s.phase = wrap24(int64_t(s.phase) + int64_t(n) * cc.rate);
        s.position[0] = int32_t(wrap29(cc.centre[0] + mulg(triangle(s.phase), cc.depth[0])));
        s.position[1] = int32_t(wrap29(cc.centre[1] + mulg(triangle(wrap24(int64_t(s.phase) + cc.phaseOffset)), cc.depth[1])));
    }
    mem_[0].position += uint32_t(n);
    mem_[1].position += uint32_t(n);
    for (QuietTracker &q : quiet_) {
        // Zero output extends the quiet band only if the band widened to include zero still spans
        // 63 or less: -10 to 40 is kept, 30 to 70 is not. Otherwise the count restarts at this
        // silence, and with n = 100 it ends at 100.
        const bool keep = q.count != 0 && std::max(q.max1, 0) - std::min(q.min1, 0) <= 63 &&
                          std::max(q.max2, 0) - std::min(q.min2, 0) <= 63;
        if (keep) {
            q.min1 = std::min(q.min1, 0);
            q.min2 = std::min(q.min2, 0);
            q.max1 = std::max(q.max1, 0);
            q.max2 = std::max(q.max2, 0);
        } else {
            q.min1 = q.min2 = q.max1 = q.max2 = 0;
            q.count = 1;
        }
        q.zeroInput = int32_t(std::min<int64_t>(int64_t(q.zeroInput) + n, kQuietInput));
        q.count = std::min<uint32_t>(q.count + uint32_t(n) - 1, 4096);
        q.longCount = keep ? std::min<uint32_t>(q.longCount + uint32_t(n) - 1, kLongQuiet) : q.count;
        // The residue band likewise, over n silent samples of zero output.
        const bool held = q.residueCount != 0 && std::max(q.high1, 0) - std::min(q.low1, 0) <= kResidueBand &&
                          std::max(q.high2, 0) - std::min(q.low2, 0) <= kResidueBand;
        if (held) {
            q.low1 = std::min(q.low1, 0);
            q.low2 = std::min(q.low2, 0);
            q.high1 = std::max(q.high1, 0);
            q.high2 = std::max(q.high2, 0);
            q.residueCount = std::min<uint32_t>(q.residueCount + uint32_t(n), kLongQuiet);
        } else {
            q.low1 = q.low2 = q.high1 = q.high2 = 0;
            q.residueCount = std::min<uint32_t>(uint32_t(n), kLongQuiet);
        }
    }
    // Advancing the counter by n preserves its parity and dither phase, so later ramps step on the
    // same samples as if process() had been called n times.
    counter_ += uint32_t(n);
    return held_;
}

} // namespace gs88
