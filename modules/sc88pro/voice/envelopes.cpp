// The control layer's envelopes, filter, level and release, and the per-partial tick.
#include <algorithm>
#include <cstdlib>

#include "modules/sc88pro/voice/control_layer.h"

namespace gs88 {

namespace {

struct ScaledDepth {
    // False when the scaled depth falls below 1, so callers leave the envelope switched off
    // instead of running one with depth 0.
    bool exists;
    uint16_t depth;
};

// A depth scaled by velocity (or a velocity curve value) c with sensitivity s.
ScaledDepth scaledDepth(uint32_t depth, int32_t s, int32_t c)
{
    // A positive s cuts more as c falls below 127, a negative s as c rises above 1. With s
    // negative, c = 0 wraps to 127 and gets the full cut.
    int32_t k = s >= 0 ? 127 - c : (c - 1) & 0x7F;
    uint32_t x = uint32_t(k * std::abs(s)) & 0xFFFF;
    // With depth 0x4000, s = 256 and c = 100: k = 27, x = 6912, and (65535 - 6912) * 16384 >> 16
    // gives 14655. With x = 0 the factor is still 0xFFFF, so a depth of 1 comes out as 0 and
    // counts as not existing.
    uint64_t d = uint64_t(0xFFFF - x) * depth;
    return {d >= 0x10000, uint16_t(d >> 16)};
}

inline int32_t clampTo(int32_t v, int32_t limit) { return std::clamp(v, -limit, limit); }

} // namespace

// Clears the envelope first, so each early return leaves exists at 0 and stepEnvelope passes over
// it. Otherwise it picks the first stage and puts the starting value in delta, because
// setupPitchStage adds delta to start before it works out the real one.
void ControlLayer::setupPitchEnvelope(int p)
{
    PartialState &S = partials[p];
    PitchLikeEnvelope &E = S.pitchEnv;
    const PartialRecord &R = S.record;
    E = PitchLikeEnvelope{};
    S.pitchShape = 0x4100;
    const NoteSlot &N = notes[S.note];
    ScaledDepth d = scaledDepth(R.u16(kPartialPitchEnvDepth), R.s16(kPartialPitchEnvVelocity), S.velocity);
    if (R.u16(kPartialPitchEnvDepth) == 0 || !d.exists)
        return;
    E.exists = 1;
    E.depth = d.depth;
    CurveView curve = partialCurve(p, CurveFamily::PitchEnvelope, kPartialPitchEnvTimeCurve);
    const int64_t keyScale = tables_->keyTimeScale(curve, R.s8(kPartialPitchEnvTimeKeyFollow), N.currentKey);
    // Key and velocity scales multiply with 256 as unity for the velocity factor: a key scale of
    // 300 with a velocity scale of 128 gives 150.
    E.timeScale =
        uint16_t((keyScale * tables_->velocityTimeScale(R.s8(kPartialPitchEnvVelocityTime), S.velocity)) >> 8);
    if (R.u8(kPartialPitchEnvTimes) == 0) {
        // A zero first time skips stage 0: the envelope starts at level 0 of the record and moves
        // towards level 1.
        E.stage = 1;
        E.delta = (int32_t(E.depth) * R.s16(kPartialPitchEnvLevels)) >> 16;
    } else {
        E.stage = 0;
        // The random word counts as signed, so it shifts the start by up to half the random depth
        // either way. It is drawn only on this path, which matters to the sequence that later
        // nextRandom calls see.
        int32_t delta = ((int32_t(E.depth) * R.s16(kPartialPitchEnvRandomStart)) >> 16) +
                        ((int32_t(int16_t(nextRandom())) * R.s16(kPartialPitchEnvRandomDepth)) >> 16);
        E.delta = std::clamp(delta, -0x7FFF, 0x7FFF);
    }
    E.start = 0;
    setupPitchStage(p, E.stage);
}

// Begins stage g from where the previous one ended. Stage values are start plus a counter-weighted
// part of delta, so start and delta must be updated together and in this order.
void ControlLayer::setupPitchStage(int p, int g)
{
    PartialState &S = partials[p];
    PitchLikeEnvelope &E = S.pitchEnv;
    bool overflow = false;
    E.rate = delayRate(*tables_, S.record.u8(kPartialPitchEnvTimes + g), E.timeScale, overflow);
    // An overflowing rate marks a stage too short to time; the full counter makes the next step
    // with a nonzero rate carry and end it.
    E.counter = overflow ? 0xFFFF : 0;
    E.start += E.delta;
    // With level 0x2000, depth 0x4000 and start 500, the target is 2048 and delta becomes 1548.
    E.delta = ((S.record.s16(kPartialPitchEnvLevels + 2 * g) * int32_t(E.depth)) >> 16) - E.start;
}

// Filter counterpart of setupPitchStage. The part's attack offset shifts stages 0 and 1 only if
// the record's flag allows it, the decay offset shifts the later stages, and the time scale is
// stageScale, which stepEnvelope replaces on entry to stage 2.
void ControlLayer::setupTvfStage(int p, int g)
{
    PartialState &S = partials[p];
    PitchLikeEnvelope &E = S.tvfEnv;
    const PartialRecord &R = S.record;
    int t = R.u8(kPartialTvfEnvTimes + g);
    if (g < 2) {
        if (R.u8(kPartialTvfAttack) & kTvfAttackFollows)
            t += toneOffset(p, kAttack);
    } else {
        t += toneOffset(p, kDecay);
    }
    t = std::clamp(t, 0, 127);
    bool overflow = false;
    E.rate = delayRate(*tables_, t, E.stageScale, overflow);
    E.counter = overflow ? 0xFFFF : 0;
    E.start += E.delta;
    E.delta = ((R.s16(kPartialTvfEnvLevels + 2 * g) * int32_t(E.depth)) >> 16) - E.start;
}

// Advances one envelope by one tick, shared by pitch and filter. The release ramp and the staged
// part run independently: the first writes releaseOffset, the second value, and cutoffValue adds
// the two for the filter. That lets a release run on top of stages still in progress.
void ControlLayer::stepEnvelope(PitchLikeEnvelope &E, int p, bool tvf)
{
    PartialState &S = partials[p];
    if (E.releaseRunning) {
        uint32_t rate = E.releaseRate;
        // The factor is a fraction of 65536, so a factor of 0 stops the release where it stands
        // without ending it.
        if (S.damperApplies)
            rate = (rate * S.damperFactor) >> 16;
        uint32_t c = uint32_t(E.releaseCounter) + rate;
        // The carry ends the ramp, and the offset is set to the full delta so that no rounding
        // remainder from the last partial step stays behind.
        if (c > 0xFFFF) {
            E.releaseOffset = E.releaseDelta;
            E.releaseRunning = 0;
        } else {
            E.releaseCounter = uint16_t(c);
            E.releaseOffset = int32_t((int64_t(E.releaseDelta) * int64_t(c)) >> 16);
        }
    }
    if (!tvf)
        S.pitchShape = E.releaseRate == 0xFFFF ? 0x4FFF : 0x4100;
    if (!E.exists || E.stage >= 4)
        return;
    uint32_t c = uint32_t(E.counter) + E.rate;
    if (c > 0xFFFF) {
        E.stage++;
        if (E.stage >= 4) {
            // Stage 4 is the resting state: value keeps the last level, and later calls return
            // before touching it.
            E.stage = 4;
            E.value = E.start + E.delta;
            return;
        }
        // Must come before setupTvfStage, which reads stageScale. Stages 0 and 1 keep the scale
        // made from the first velocity time.
        if (tvf && E.stage == 2)
            E.stageScale = uint16_t(
                (tables_->velocityTimeScale(S.record.s8(kPartialTvfEnvVelocityTime), S.velocity) * E.timeScale) >> 8);
        if (tvf)
            setupTvfStage(p, E.stage);
        else
            setupPitchStage(p, E.stage);
        // The setup call has just moved start to the finished stage's target, so the new stage
        // begins there; the counter's excess is dropped.
        E.value = E.start;
    } else {
        E.counter = uint16_t(c);
        E.value = E.start + int32_t((int64_t(E.delta) * int64_t(c)) >> 16);
    }
}

// Gathers what the cutoff depends on apart from its envelope: tone settings, key follow,
// controllers and both LFOs. It also sets resonanceIndex, which cutoffValue and resonanceValue
// read, so it has to run before them.
void ControlLayer::updateTvfBase(int p)
{
    PartialState &S = partials[p];
    const PartialRecord &R = S.record;
    const PartRecord &P = parts[S.part];
    int res = std::clamp(R.u8(kPartialTvfResonance) - toneOffset(p, kTvfResonance), 0, 127);
    // The part's offset cannot pull the index below 4 unless the record is lower itself: a record
    // value of 20 with an offset of 30 gives 4, a record value of 2 gives 2.
    S.resonanceIndex = uint8_t(std::max(res, std::min<int>(R.u8(kPartialTvfResonance), 4)));
    int32_t modulation = 0;
    int32_t c = controllerValue(p, kDstCutoff) + polyPressureValue(p, kDstCutoff);
    // The clamp and factor bound the controller share: 4000 * 268432 >> 17 is 8191. The LFO depths
    // below reach the same bound from 4032 * 266304 >> 17.
    if (c != 0)
        modulation += int32_t((int64_t(clampTo(c, 4000)) * 268432) >> 17);
    int32_t d = ((R.s16(kPartialLfo2TvfDepth) * int32_t(S.lfoAmount)) >> 16) + controllerValue(p, kDstLfo2Tvf) +
                polyPressureValue(p, kDstLfo2Tvf);
    if (d != 0)
        modulation += int32_t(((int64_t(clampTo(d, 4032)) * 266304 >> 17) * lfos[S.lfoSlot].output) >> 16);
    d = ((R.s16(kPartialLfo1TvfDepth) * int32_t(lfo1Amount(p))) >> 16) + controllerValue(p, kDstLfo1Tvf) +
        polyPressureValue(p, kDstLfo1Tvf);
    if (d != 0)
        modulation += int32_t(((int64_t(clampTo(d, 4032)) * 266304 >> 17) * lfo1Output(p)) >> 16);
    // The two part settings are neutral when they add up to 128, for instance 64 each; the
    // record's cutoff then passes unchanged.
    int index =
        std::clamp(P.toneModifyA[kTvfCutoff] + R.u8(kPartialTvfCutoff) + P.toneModifyB[kTvfCutoff] - 128, 0, 127);
    int32_t u = int16_t(modulation + S.keyFollow);
    int32_t base = int32_t(tables_->value(Table::TvfCutoff, index)) + u;
    base = u >= 0 ? std::min(base, 0xFFFF) : std::max(base, 0);
    S.baseCutoff = base >> 1;
}

// Sums base, stage value and release offset under a limit that depends on the resonance. It also
// stores cutoffHigh, so it must be called before resonanceValue, which may index its tables with
// it.
int32_t ControlLayer::cutoffValue(int p)
{
    PartialState &S = partials[p];
    int32_t limit = int32_t(tables_->value(Table::TvfCutoffLimit, S.resonanceIndex)) >> 1;
    int32_t v = std::min(S.tvfEnv.releaseOffset + S.tvfEnv.value + S.baseCutoff, limit);
    v = std::max(v, 0); // a negative sum would index the resonance tables below their start
    S.cutoffHigh = uint8_t(v >> 8);
    return v;
}

int32_t ControlLayer::resonanceValue(int p)
{
    const PartialState &S = partials[p];
    // Type 0 at index 64 and type 8 take a resonance that follows the cutoff; other cases depend
    // on the resonance index alone.
    if (S.filterType == 0 && S.resonanceIndex == 64)
        return int32_t(tables_->value(Table::TvfFlatResonance, S.cutoffHigh));
    if (S.filterType == 8)
        return int32_t(tables_->value(Table::TvfType8Resonance, S.cutoffHigh));
    return int32_t(tables_->value(Table::TvfResonance, S.resonanceIndex));
}

// Prepares the filter's start values in the image. A negative type turns the filter off, and
// partialTick then skips updateTvf; a partial that is not fresh resumes from its saved
// coefficients; a fresh one computes everything.
void ControlLayer::setupTvf(int p)
{
    PartialState &S = partials[p];
    const PartialRecord &R = S.record;
    PartialStart &I = S.image;
    S.tvfEnv = PitchLikeEnvelope{};
    I.cutoff.shape = PartialGenerator::packRampShape(0x4100);
    I.resonance.shape = PartialGenerator::packRampShape(0x260);
    int f = R.s8(kPartialFilterType);
    if (f < 0) {
        S.filterOff = 1;
        I.cutoff.initial = I.cutoff.target = 0;
        I.filterMode = 2;
        I.resonance.initial = 0x80000;
        I.resonance.target = 0x20000;
        return;
    }
    S.filterOff = 0;
    // The type keeps six bits while the mode is its low two: f = 32 gives type 8 and mode 0.
    S.filterType = uint8_t((f >> 2) & 0x3F);
    I.filterMode = uint8_t((f >> 2) & 3);
    if (!S.fresh) {
        // Resuming at the saved values avoids a jump in the filter. The envelope was cleared above
        // and stays off on this path.
        I.cutoff.initial = I.cutoff.target = uint32_t(S.savedCutoff) << 3;
        I.resonance.initial = uint32_t(S.savedResonance) << 4;
        I.resonance.target = uint32_t(S.savedResonance) << 2;
        S.cutoffTarget = I.cutoff.target;
        S.resonanceTarget = I.resonance.target;
        return;
    }
    const NoteSlot &N = notes[S.note];
    CurveView keyCurve = partialCurve(p, CurveFamily::TvfCutoff, kPartialTvfKeyCurve);
    // Must be set before updateTvfBase, which adds it to the cutoff. The lowest bit is cleared.
    S.keyFollow = int32_t((tables_->curveValue(keyCurve, N.currentKey & 0x7F) * R.s16(kPartialTvfKeyDepth)) >> 15) & ~1;
    updateTvfBase(p);

    setupTvfEnvelope(p);
    // The initial cutoff is taken before the first envelope step and the target after it, so the
    // ramp starts out covering one tick of envelope movement.
    I.cutoff.initial = uint32_t(cutoffValue(p)) << 3;
    stepEnvelope(S.tvfEnv, p, true);
    S.cutoffTarget = uint32_t(cutoffValue(p)) << 3;
    I.cutoff.target = S.cutoffTarget;
    int32_t res = resonanceValue(p);
    I.resonance.initial = uint32_t(res) << 4;
    S.resonanceTarget = uint32_t(res) << 2;
    I.resonance.target = S.resonanceTarget;
}

// Relies on setupTvf having cleared the envelope, since both early returns leave exists at 0.
// stageScale has to be ready before the closing setupTvfStage call, which turns delta into the
// start value.
void ControlLayer::setupTvfEnvelope(int p)
{
    PartialState &S = partials[p];
    const PartialRecord &R = S.record;
    const NoteSlot &N = notes[S.note];
    PitchLikeEnvelope &E = S.tvfEnv;
    uint32_t depth = R.u16(kPartialTvfEnvDepth);
    if (depth == 0)
        return;
    int vin = S.velocity;
    // The soft pedal lowers the velocity used for the depth to about 72 percent, for example 100
    // to 71; the time scales below keep the real velocity.
    if (parts[S.part].soft >= 64)
        vin = (vin * 46959) >> 16;
    CurveView velocityCurve = partialCurve(p, CurveFamily::TvfVelocity, kPartialTvfVelocityCurve);
    int32_t c = int32_t(tables_->curveValue(velocityCurve, vin));
    ScaledDepth d = scaledDepth(depth, R.s16(kPartialTvfEnvVelocity), c);
    if (!d.exists)
        return;
    E.exists = 1;
    E.depth = d.depth;
    CurveView timeCurve = partialCurve(p, CurveFamily::TvfTime, kPartialTvfEnvTimeCurve);
    E.timeScale = uint16_t(tables_->keyTimeScale(timeCurve, R.s8(kPartialTvfEnvTimeKeyFollow), N.currentKey));
    int t = R.u8(kPartialTvfEnvTimes) + ((R.u8(kPartialTvfAttack) & kTvfAttackFollows) ? toneOffset(p, kAttack) : 0);
    if (t < 1) {
        E.stage = 1;
        E.delta = (int32_t(E.depth) * R.s16(kPartialTvfEnvLevels)) >> 16;
    } else {
        E.stage = 0;
        E.delta = 0;
    }
    E.stageScale =
        uint16_t((tables_->velocityTimeScale(R.s8(kPartialTvfEnvFirstVelocityTime), S.velocity) * E.timeScale) >> 8);
    E.start = 0;
    setupTvfStage(p, E.stage);
}

void ControlLayer::updateTvf(int p)
{
    PartialState &S = partials[p];
    updateTvfBase(p);
    stepEnvelope(S.tvfEnv, p, true);
    S.cutoffTarget = uint32_t(cutoffValue(p)) << 3;
    S.resonanceTarget = uint32_t(resonanceValue(p)) << 2;
}

// Shifts a level by a random amount that the note's two partials share. A negative setting leaves
// x alone, a positive one uses its own depth, and 0 mirrors the partner: same amount, opposite
// direction. If there is no partner, or its depth is below 1, x is returned as it is.
int32_t ControlLayer::randomLevel(int p, int32_t x)
{
    const PartialState &S = partials[p];
    int r = S.record.s8(kPartialRandomLevel);
    if (r < 0)
        return x;
    NoteSlot &N = notes[S.note];
    int depth = r;
    int invert = 0;
    if (r == 0) {
        int other = 1 - S.tonePartial;
        if (N.partials[other] == 255)
            return x;
        depth = N.tone.partials[other].s8(kPartialRandomLevel);
        if (depth < 1)
            return x;
        invert = 1;
    }
    // Drawn once per note, with -1 meaning not drawn yet, so both partials see one value. Bit 0
    // gives the direction, the rest the amount. A low byte of 200 with depth 40 stores 4000: the
    // owner gets x - 4000, its mirror x + 4000.
    if (N.randomLevel == -1) {
        uint32_t u = nextRandom();
        N.randomLevel = int32_t((u & 1) | (((((u & 0xFF) * uint32_t(depth)) >> 2) & 0x1FFF) << 1));
    }
    int32_t w = N.randomLevel;
    if (((w & 1) ^ invert) == 0)
        return std::max(x - w, 0);
    int32_t s = (x + w) & 0xFFFF;
    if (x < 0x8000 && s >= 0x8000)
        s = 0xFFFF;
    return s;
}

// Adds up the fixed attenuations of a partial: tone level, random level, key follow and velocity.
// The sum is what tvaAmplitude subtracts before the exponent, so larger is quieter and 0xFFFF
// leaves nothing.
void ControlLayer::setupTvaLevel(int p)
{
    PartialState &S = partials[p];
    const PartialRecord &R = S.record;
    const NoteSlot &N = notes[S.note];
    S.amplitudeValue = 0xFFFF;
    S.tvaReleaseRunning = 0;
    CurveView keyCurve = partialCurve(p, CurveFamily::TvaKey, kPartialTvaKeyCurve);
    int32_t kc = int32_t(tables_->curveValue(keyCurve, N.currentKey & 0x7F));
    S.tvaKeyFollow = int32_t(((((int64_t(kc) * 256) * R.s16(kPartialTvaKeyDepth)) >> 16) * 37084) >> 16) & ~3;
    int32_t a = S.levelOffset + be16(S.header + kToneLevel);
    int32_t base;
    // Once the sum passes 0xFFFF the remaining terms cannot matter; this path also draws no random
    // level and leaves velocityCurveValue as it was.
    if (a > 0xFFFF) {
        base = 0xFFFF;
    } else {
        int32_t b = std::clamp(randomLevel(p, R.u16(kPartialTvaLevel)) - S.tvaKeyFollow, 0, 0xFFFF) + a;
        if (b > 0xFFFF) {
            base = 0xFFFF;
        } else {
            // Stretches the velocity range above the partial's lowest velocity: lowest 64,
            // velocity 100 and a scale of 512 give 36 * 512 >> 8 = 72.
            const uint32_t above = uint32_t(S.velocity - R.u8(kPartialLowestVelocity)) & 0xFF;
            int scale = int(((above * R.u16(kPartialVelocityRangeScale)) >> 8) & 0xFF);
            CurveView velocityCurve = partialCurve(p, CurveFamily::TvaVelocity, kPartialTvaVelocityCurve);
            int cv = int(tables_->scaledCurveValue(velocityCurve, R, std::min(scale, 127)));
            S.velocityCurveValue = uint8_t(cv);
            base = std::min<int32_t>(int32_t(tables_->value(Table::TvaLevelCurve, cv & 0x7F)) + b, 0xFFFF);
        }
    }
    S.baseAttenuation = std::clamp(base, 0, 0xFFFF);
    // Zero steps, so the level is computed without advancing a release; baseAttenuation must
    // already be set.
    int32_t result = tvaAmplitude(p, 0);
    S.amplitudeTarget = uint32_t(result) << 1;
    S.image.amplitude.initial = S.image.amplitude.target = S.amplitudeTarget;
    S.image.amplitude.shape = PartialGenerator::packRampShape(0x2A7);
    S.image.levelMode = 0;
}

// Works out the current amplitude, advancing a running release by n ticks. Volumes and attenuation
// are subtracted on a logarithmic scale, the exponent table makes the result linear, and
// controllers and LFOs then scale it. The result is even and at most 65534.
int32_t ControlLayer::tvaAmplitude(int p, int n)
{
    PartialState &S = partials[p];
    const PartialRecord &R = S.record;
    const PartRecord &P = parts[S.part];
    int32_t L = S.amplitudeValue;
    if (S.tvaReleaseRunning) {
        int32_t rate = S.tvaReleaseRate;
        if (S.damperApplies)
            rate = int32_t((uint32_t(rate) * S.damperFactor) >> 16);
        L -= rate * n;
        if (L <= 0) {
            // An amplitudeValue of 0 is the sign by which partialTick ends the partial.
            S.amplitudeValue = 0;
            S.tvaReleaseRunning = 0;
            return 0;
        }
        // Stored before the volumes are subtracted, so volume changes act afresh on each tick and
        // do not add up. A volume that silences the partial returns 0 below without ending it.
        S.amplitudeValue = uint16_t(L);
    }
    const SystemRecord &sys = systemRecord(S.part);
    int levels[5] = {sys.masterVolume, P.level2, P.level, P.expression, -1};
    if (S.isDrum && P.drumSet)
        levels[4] = P.drumSet->level[S.key];
    for (int x : levels) {
        if (x < 0)
            continue;
        L -= int32_t(tables_->value(Table::TvaLevelCurve, x & 0x7F));
        if (L <= 0)
            return 0;
    }
    L -= S.baseAttenuation;
    if (L <= 0)
        return 2;
    int32_t v = int32_t(tables_->exponent(uint32_t(L)));
    int32_t total = 0;
    int32_t a = controllerValue(p, kDstAmplitude) + polyPressureValue(p, kDstAmplitude);
    if (a != 0)
        total += (clampTo(a, 4000) * 66062) >> 16;
    int32_t d = ((R.s16(kPartialLfo2TvaDepth) * int32_t(S.lfoAmount)) >> 16) + controllerValue(p, kDstLfo2Tva) +
                polyPressureValue(p, kDstLfo2Tva);
    if (d != 0)
        total += (clampTo(d, 4032) * lfos[S.lfoSlot].output) >> 15;
    d = ((R.s16(kPartialLfo1TvaDepth) * int32_t(lfo1Amount(p))) >> 16) + controllerValue(p, kDstLfo1Tva) +
        polyPressureValue(p, kDstLfo1Tva);
    if (d != 0)
        total += (clampTo(d, 4032) * lfo1Output(p)) >> 15;
    // m is the modulation as a fraction of 32768, with 4032 giving 32767. The result therefore
    // runs from silence at -4032 to almost double at 4032. With half = 10000 and a total of 2016,
    // m is 16383 and the function returns 29998.
    int32_t m = 0;
    if (total != 0)
        m = int32_t((int64_t(clampTo(total, 4032)) * 532608) >> 16);
    int32_t half = v >> 1;
    int32_t result = (half + ((m * (half & 0xFFFF)) >> 15)) & 0xFFFF;
    return std::min(result, 0x7FFF) * 2;
}

// Sets the stage's timing counter together with the ramp word and target for the generator. Key
// scaling applies to each stage, the first velocity time to stage 0, the second to stages 2 and
// up.
void ControlLayer::setupTvaStage(int p, int g)
{
    PartialState &S = partials[p];
    TvaEnvelope &T = S.tva;
    const PartialRecord &R = S.record;
    int t = R.u8(kPartialTvaEnvTimes + g) + (g < 2 ? toneOffset(p, kAttack) : toneOffset(p, kDecay));
    t = std::clamp(t, 0, 127);
    int64_t scale = T.timeScale;
    if (g == 0)
        scale = (scale * tables_->velocityTimeScale(R.s8(kPartialTvaFirstVelocityTime), S.velocity)) >> 8;
    else if (g >= 2)
        scale = (scale * tables_->velocityTimeScale(R.s8(kPartialTvaVelocityTime), S.velocity)) >> 8;
    bool overflow = false;
    uint16_t rate = delayRate(*tables_, t, scale, overflow);
    // A stage 0 without usable length is skipped, so T.stage may be 1 after a call with g = 0;
    // setupTvaEnvelope relies on this to find the start level.
    if (g == 0 && (t < 1 || overflow)) {
        setupTvaStage(p, 1);
        return;
    }
    T.stage = uint8_t(g);
    T.rate = rate;
    T.counter = overflow ? 0xFFFF : 0;
    uint32_t word = R.u8(kPartialTvaTimeTables + g) ? uint32_t(tables_->value(Table::TvaTimeB, t)) | 0x4000
                                                    : uint32_t(tables_->value(Table::TvaTimeA, t));
    int c = (word >> 12) & 3;
    // Applies the time scale to the 12-bit rate, with 256 as unity, and moves factors of 8 or 4
    // into the two-bit class to keep precision and range. Rate 200 in class 2 at scale 512 gives
    // 102400, which becomes 25600 in class 1 and a rate of 100. A product below 0x2000 times 8
    // stays below 0x10000, so the two loops never undo each other.
    uint64_t x = uint64_t(word & 0xFFF) * uint64_t(std::max<int64_t>(scale, 0));
    while (x < 0x2000 && c < 3) {
        x *= c == 0 ? 8 : 4;
        ++c;
    }
    while (x >= 0x10000 && c > 0) {
        x /= c == 1 ? 8 : 4;
        --c;
    }
    uint32_t q = uint32_t(std::min<uint64_t>(x >> 8, 0xFFF));
    T.rampWord = uint16_t((word & 0xC000) | uint32_t(c) << 12 | q);
    T.target = uint16_t(tables_->attenuation(R.u16(kPartialTvaEnvLevels + 2 * g)));
}

// Fills the envelope and level fields of the start image. A partial that is not fresh, with a
// start delay of 0 or more, continues from its saved envelope and the target and ramp still held
// in T; otherwise the envelope restarts.
void ControlLayer::setupTvaEnvelope(int p, int32_t amplitude)
{
    PartialState &S = partials[p];
    TvaEnvelope &T = S.tva;
    const PartialRecord &R = S.record;
    PartialStart &I = S.image;
    if (!S.fresh && R.s8(kPartialStartDelay) >= 0) {
        I.envelope.initial = uint32_t(S.savedEnvelope) << 1;
        I.envelope.target = uint32_t(T.target) << 1;
        I.envelope.shape = PartialGenerator::packRampShape(T.rampWord);
        I.levelTarget = uint32_t((int64_t(amplitude) * S.savedEnvelope) >> 13) & 0x7FFF8;
        I.level = uint16_t((int64_t(amplitude) * S.savedEnvelope) >> 17);
        return;
    }
    const NoteSlot &N = notes[S.note];
    CurveView curve = partialCurve(p, CurveFamily::TvaTime, kPartialTvaEnvTimeCurve);
    T.timeScale = uint16_t(tables_->keyTimeScale(curve, R.s8(kPartialTvaEnvTimeKeyFollow), N.currentKey));
    T.counter = 0;
    T.newStage = 0;
    setupTvaStage(p, 0);
    // The envelope rises from 0 unless stage 0 was skipped; then it starts at that stage's level.
    // This can be read only after setupTvaStage has settled the stage.
    uint32_t initial = 0;
    if (T.stage == 1)
        initial = uint32_t(tables_->attenuation(R.u16(kPartialTvaEnvLevels)));
    I.envelope.initial = initial << 1;
    I.envelope.target = uint32_t(T.target) << 1;
    I.envelope.shape = PartialGenerator::packRampShape(T.rampWord);
    I.levelTarget = initial ? uint32_t((int64_t(initial) * amplitude) >> 13) & 0x7FFF8 : 0;
    I.level = uint16_t(I.levelTarget >> 4);
}

// Keeps only the stage timing here; targets and ramp words are set once per stage. newStage marks
// a tick that entered a new stage, and after stage 3 the last target stays.
void ControlLayer::stepTvaEnvelope(int p)
{
    TvaEnvelope &T = partials[p].tva;
    if (T.stage >= 4)
        return;
    uint32_t c = uint32_t(T.counter) + T.rate;
    if (c > 0xFFFF) {
        T.stage++;
        if (T.stage < 4) {
            setupTvaStage(p, T.stage);
            T.newStage = 1;
        }
    } else {
        T.counter = uint16_t(c);
    }
}

void ControlLayer::updateTva(int p)
{
    PartialState &S = partials[p];
    stepTvaEnvelope(p);
    int32_t result = tvaAmplitude(p, 1);
    S.amplitudeTarget = uint32_t(result) << 1;
    if (S.state == 2)
        S.savedAmplitude = uint16_t(result);
}

// Starts the release ramps of pitch, filter and amplitude. Only filter and amplitude times take
// the part's release offset.
void ControlLayer::startRelease(int p)
{
    PartialState &S = partials[p];
    const PartialRecord &R = S.record;
    NoteSlot &N = notes[S.note];
    const int key = N.currentKey;
    const int release = toneOffset(p, kRelease);
    bool overflow = false;
    if (S.pitchEnv.exists) {
        PitchLikeEnvelope &E = S.pitchEnv;
        CurveView curve = partialCurve(p, CurveFamily::PitchEnvelope, kPartialPitchEnvReleaseCurve);
        E.releaseRate = delayRate(*tables_, R.u8(kPartialPitchEnvReleaseTime),
                                  tables_->keyTimeScale(curve, R.s8(kPartialPitchEnvReleaseKeyFollow), key), overflow);
        E.releaseCounter = overflow ? 0xFFFF : 0;
        E.releaseDelta = (R.s16(kPartialPitchEnvReleaseLevel) * int32_t(E.depth)) >> 16;
        E.releaseRunning = 1;
    }
    if (S.tvfEnv.exists) {
        PitchLikeEnvelope &E = S.tvfEnv;
        int t = std::clamp(R.u8(kPartialTvfEnvReleaseTime) + release, 0, 127);
        CurveView curve = partialCurve(p, CurveFamily::TvfRelease, kPartialTvfReleaseCurve);
        E.releaseRate =
            delayRate(*tables_, t, tables_->keyTimeScale(curve, R.s8(kPartialTvfReleaseKeyFollow), key), overflow);
        E.releaseCounter = overflow ? 0xFFFF : 0;
        E.releaseDelta = (R.s16(kPartialTvfEnvReleaseLevel) * int32_t(E.depth)) >> 16;
        E.releaseRunning = 1;
    }
    int t = std::clamp(R.u8(kPartialTvaReleaseTime) + release, 0, 127);
    CurveView curve = partialCurve(p, CurveFamily::TvaRelease, kPartialTvaReleaseCurve);
    S.tvaReleaseRate =
        delayRate(*tables_, t, tables_->keyTimeScale(curve, R.s8(kPartialTvaReleaseKeyFollow), key), overflow);
    S.tvaReleaseRunning = 1;
    // Without a continuous damper the stages freeze, and subtracting the frozen value makes value
    // plus offset end on the release level: value 3000 and release level 1000 give a delta of
    // -2000. With one, the stages run on and the release adds to them.
    if (!S.continuousDamper) {
        S.pitchEnv.stage = 4;
        S.tvfEnv.stage = 4;
        S.tva.stage = 4;
        S.pitchEnv.releaseDelta -= S.pitchEnv.value;
        S.tvfEnv.releaseDelta -= S.tvfEnv.value;
        generator_->setRampHold(p, kEnvelope, 1);
    }
    S.released = 1;
    // The mark keeps the note-wide LFO change to the first of the note's partials that is
    // released.
    if (!N.releaseMarked) {
        N.releaseMarked = 1;
        if (N.lfoDelayRate == 0)
            N.lfoAmount = 1;
    }
    if (S.lfoDelayIncrement == 0)
        S.lfoAmount = 1;
}

// Chooses how far the damper slows a release. It acts only after startRelease and must run before
// the envelope updates that read the factor.
void ControlLayer::updateDamperFactor(int p)
{
    PartialState &S = partials[p];
    if (!S.released)
        return;
    const PartRecord &P = parts[S.part];
    // An on/off damper either freezes the release with factor 0 or does not apply.
    if (!S.continuousDamper) {
        S.damperApplies = S.heldByDamper;
        S.damperFactor = 0;
        return;
    }
    if (S.damperIgnored) {
        S.damperApplies = 0;
    } else if (P.damper != 0) {
        S.damperApplies = 1;
        S.damperFactor = uint16_t(tables_->value(Table::DamperRelease, 127 - P.damper));
    } else if (S.followAfterZero) {
        S.damperApplies = 1;
        S.damperFactor = 0xFFFF;
    } else {
        S.damperApplies = 0;
        // Reaching pedal zero here is remembered, so pressing the damper again no longer slows
        // this release.
        S.damperIgnored = 1;
    }
}

void ControlLayer::finishPartial(int p)
{
    PartialState &S = partials[p];
    S.setupDone = 0;
    S.delayed = 0;
    S.isDrum = 0;
    S.secondToDelay = 0;
    S.released = 0;
    if (S.allocated && !S.startPending)
        freePartial(p);
}

// Runs one control tick: handles a pending note-off, ends a silent partial, counts down a start
// delay, or updates a sounding one. Returns 1 only when the sounding partial was updated. The tick
// count n affects the start delay alone.
int ControlLayer::partialTick(int p, int n)
{
    PartialState &S = partials[p];
    // Kept so that the checks below notice when ending or setting up the partial has changed its
    // note.
    const int note = S.note;
    const PartRecord &P = parts[S.part];
    if (S.noteOffSeen && !S.heldBySostenuto) {
        if (!S.continuousDamper && S.heldByDamper) {
            // waits for the damper
        } else if (!S.continuousDamper || P.damper >= 64) {
            // A note-off during the start delay cancels the partial before it sounds.
            if (S.delayed) {
                S.delayed = 0;
                S.noteOffSeen = 0;
                freePartial(p);
                return 0;
            }
            if (S.state == 2) {
                // Cleared so that the release starts once per note-off.
                S.noteOffSeen = 0;
                startRelease(p);
            }
        } else if (S.state == 2) {
            S.noteOffSeen = 0;
            startRelease(p);
        }
    }
    if (S.state == 2) {
        int32_t envelope = generator_->readField(p, kFieldValue + kEnvelope);
        S.levelEstimate = uint8_t(envelope >> 10);
        // Ends when the release has used up the amplitude, or when the envelope reads 0 with its
        // stages over; a zero in an earlier stage may still rise.
        if (S.amplitudeValue == 0 || (envelope == 0 && S.tva.stage > 3)) {
            generator_->setRampTarget(p, kPitch, 0);
            S.state = 0;
            S.savedAmplitude = 0;
            finishPartial(p);
            return 0;
        }
    }
    if (S.note != note || note == 255 || !S.allocated)
        return 0;
    if (S.delayed) {
        // A delayRate of 0x2000 with n = 1 passes 0xFFFF on the eighth tick and starts the partial
        // then.
        uint32_t c = uint32_t(S.delayCounter) + uint32_t(S.delayRate) * uint32_t(n);
        if (c > 0xFFFF) {
            S.delayed = 0;
            setupPartial(p);
            if (S.note == note && notes[note].inUse)
                keyOnNote(note);
        } else {
            S.delayCounter = uint16_t(c);
        }
        return 0;
    }
    if (S.state != 2)
        return 0;
    // The damper factor and LFOs come first because the filter and amplitude updates read them in
    // the same tick.
    updateDamperFactor(p);
    stepNoteLfo(p);
    stepPartialLfo(p);
    updatePitch(p);
    if (!S.filterOff)
        updateTvf(p);
    updateTva(p);
    updatePan(p);
    updateSends(p, false);
    return 1;
}

} // namespace gs88
