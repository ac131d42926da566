// The per-partial parameters of the control layer: partial start, set-up, wave choice, note
// key and portamento, pitch, LFOs, pan and sends, and the per-tick register writes.
#include <algorithm>

#include "modules/sc88pro/voice/control_layer.h"

namespace gs88 {

namespace {

// Turns a note's tone data, its part's settings and table values into the register values of one
// generator partial. beginPartial either arms a start delay or has setupPartial fill the start
// image S.image and leave the partial in state 1. keyOnNote then passes that image to the
// generator and moves the partial to state 2. From there the update and step methods move the
// targets held in PartialState, and writePartialRegisters sends them. Glide position and first LFO
// live in the note and serve both of its partials, so their step methods set a flag in the note
// that blocks a second run.
inline int32_t clampNonZero(int32_t v, int32_t limit) { return std::clamp(v, -limit, limit); }

} // namespace

// Scales a table time and keeps bits 8 to 23 as a 16-bit rate, so a scale of 256 leaves the entry
// as it is: 0x1000 * 256 >> 8 = 0x1000.
uint16_t ControlLayer::delayRate(const ControlRomTables &t, int time, int64_t scale, bool &overflow)
{
    int64_t r = t.value(Table::EnvelopeTime, time);
    // Entries under 16 turn into the largest rate instead of one close to zero.
    if (r < 16)
        r = 0xFFFF;
    r *= scale;
    // From 2^24 on, the shift by 8 below would give more than 16 bits. The caller is told, because
    // it then also presets its counter.
    overflow = r >= (int64_t(1) << 24);
    if (overflow)
        return 0xFFFF;
    return uint16_t(std::max<int64_t>(r, 0) >> 8);
}

// Both modify values are centred on 64, so 64 and 74 give 2 * (138 - 128) = 20.
int ControlLayer::toneOffset(int p, int which) const
{
    const PartRecord &P = parts[partials[p].part];
    return 2 * (P.toneModifyA[which] + P.toneModifyB[which] - 128);
}

CurveView ControlLayer::partialCurve(int p, CurveFamily family, int field) const
{
    const PartialState &S = partials[p];
    return tables_->openCurve(family, S.header[kToneCurveBank], S.record.u16(field));
}

// Like partialCurve, but the curve number is a big-endian word of the tone header instead of a
// field of the partial's record. The bank comes from the header in both.
CurveView ControlLayer::toneCurve(int p, CurveFamily family, int field) const
{
    const PartialState &S = partials[p];
    return tables_->openCurve(family, S.header[kToneCurveBank], be16(S.header + field));
}

// Loads the partial from its note, then either arms the start delay and returns without any
// set-up, or sets up at once and tries to key on the note.
void ControlLayer::beginPartial(int p)
{
    PartialState &S = partials[p];
    const int n = S.note;
    if (n == 255)
        return;
    NoteSlot &N = notes[n];
    std::copy(N.tone.header, N.tone.header + kToneHeaderSize, S.header);
    S.record = N.tone.partials[S.tonePartial];
    S.key = N.key & 0x7F;
    S.velocity = N.velocity;
    // Without a valid velocity the partial reuses its previous one, and chooseWave starts a
    // forward wave at its legato position.
    S.fresh = N.velocityValid;
    S.portamentoAllowed = N.portamentoAllowed;
    S.isDrum = N.exclusiveGroup < 128;
    if (!S.fresh)
        S.velocity = S.previousVelocity;
    else
        S.previousVelocity = S.velocity;
    S.startPending = 0;
    S.delayed = 0;
    const PartRecord &P = parts[S.part];
    int d = S.record.s8(kPartialStartDelay);
    // A negative delay in the record skips the delay whatever the part's offsets are.
    if (d >= 0) {
        int x = P.offset + d + P.setBOffset - 128;
        // The zero test comes before the clamp: a sum of exactly 0 starts at once, while a
        // negative sum is clamped to 0 and still takes the delayed path with table entry 0.
        if (x != 0) {
            x = std::clamp(x, 0, 127);
            bool overflow = false;
            S.delayCounter = 0;
            S.delayRate = delayRate(
                *tables_, x, tables_->velocityTimeScale(S.record.s8(kPartialDelayVelocity), S.velocity), overflow);
            // With the counter at 0xFFFF, adding the rate of 0xFFFF once already carries out of 16
            // bits.
            if (overflow)
                S.delayCounter = 0xFFFF;
            S.delayed = 1;
            return;
        }
    }
    setupPartial(p);
    // setupPartial frees the partial when it finds no wave, so the note is compared again before
    // it is keyed on.
    if (S.note == n)
        keyOnNote(n);
}

// Starts the note's partials together: while one that is not delayed still lacks its set-up,
// nothing starts. A delayed partial does not hold up the other.
void ControlLayer::keyOnNote(int n)
{
    NoteSlot &N = notes[n];
    if (!N.inUse)
        return;
    for (int tp = 0; tp < 2; ++tp) {
        int p = N.partials[tp];
        if (p != 255 && !partials[p].delayed && !partials[p].setupDone)
            return;
    }
    for (int tp = 0; tp < 2; ++tp) {
        int p = N.partials[tp];
        if (p == 255)
            continue;
        PartialState &S = partials[p];
        // State 1 means set up but not started, so a later call for a delayed second partial
        // leaves the first, already in state 2, running.
        if (S.setupDone && !S.startPending && S.state == 1) {
            generator_->startPartial(p, S.image);
            S.state = 2;
            S.levelEstimate = 127;
            S.eventLatched = 0;
        }
    }
}

// Fills the start image in a fixed order. noteKey must come before chooseWave, which reads the
// current key, and chooseWave before computePitch, which needs the wave and split key. The image
// is cleared first because the later steps write into it.
void ControlLayer::setupPartial(int p)
{
    PartialState &S = partials[p];
    const int n = S.note;
    S.image = PartialStart{};
    S.image.outputShift = 3;
    S.continuousDamper = S.header[kToneContinuousDamper] & 1;
    S.followAfterZero = S.header[kToneFollowAfterZero] & 1;
    S.released = 0;
    S.damperApplies = 0;
    S.damperIgnored = 0;
    noteKey(n);
    setupNoteLfoDelay(n);
    if (!chooseWave(p)) {
        S.setupDone = 0;
        freePartial(p);
        return;
    }
    updateControllers(S.part);
    S.lfoDelayIncrement = S.record.s16(kPartialLfo2Delay);
    S.lfoFade = S.record.u16(kPartialLfo2Fade);
    // An increment of -1 is 0xFFFF as an unsigned rate and stands for no delay: the amount starts
    // at the first fade step instead of 0.
    S.lfoAmount = S.lfoDelayIncrement == -1 ? S.lfoFade : 0;
    S.lfoDelay = 0;
    computePitch(p, true);
    setupTvf(p);
    setupTvaLevel(p);
    setupTvaEnvelope(p, int32_t(S.amplitudeTarget >> 1));
    setupPan(p);
    updateSends(p, true);
    // Stops the slot's generator partial before state 1 announces a new image; sound resumes only
    // with startPartial in keyOnNote.
    generator_->stopPartial(p);
    S.state = 1;
    S.setupDone = 1;
}

// Picks the wave for the current key and translates its record into start, loop and end addresses.
// When no wave is found it returns false before changing the partial or its image.
bool ControlLayer::chooseWave(int p)
{
    PartialState &S = partials[p];
    const NoteSlot &N = notes[S.note];
    SplitKey sk = ControlRomTables::splitKey(S.record, N.currentKey, N.fraction);
    WaveChoice choice;
    // During a glide the target key is passed along as well; -1 says there is none.
    tables_->selectWave(S.header[kToneSplitBank], S.record, N.currentKey, N.fraction, N.gliding ? N.targetKey : -1,
                        choice);
    if (!choice.found)
        return false;
    const WaveRecord &w = choice.wave;
    S.wave = w;
    S.splitKey = uint8_t(sk.key);
    S.splitFraction = sk.fraction;
    S.rootKey = w.rootKey;
    S.levelOffset = choice.levelOffset;
    S.oneShot = (w.flags & kWaveOneShot) != 0;
    S.inLoop = 0;
    PartialStart &I = S.image;
    // The location byte holds the region in bits 4-6 and the bank in bits 0-1, so 0x52 is region
    // 5, bank 2.
    I.region = (w.location >> 4) & 7;
    I.bank = w.location & 3;
    I.reverse = (w.flags & kWaveReverse) != 0;
    I.pingPong = (w.flags & kWavePingPong) != 0;
    if (!I.reverse) {
        I.start = w.start + (S.fresh ? 0 : w.legatoStart);
        if (!S.fresh)
            I.initialAccumulator = w.legatoAccumulator;
        // A one-shot has no loop, so its loop start is put on its end.
        I.loopStart = S.oneShot ? w.end : w.loopStart;
        I.end = w.end;
    } else {
        // A reverse wave starts at its end address and runs downwards. For a one-shot, loop start
        // and end are both one address below the wave's start.
        I.start = w.end;
        I.loopStart = S.oneShot ? w.start - 1 : w.loopStart;
        I.end = S.oneShot ? w.start - 1 : w.start;
    }
    return true;
}

// Sets the note's target key and decides whether it glides there or jumps. Drum notes, those with
// an exclusive group below 128, take the sounding key without any shift.
void ControlLayer::noteKey(int n)
{
    NoteSlot &N = notes[n];
    const PartRecord &P = parts[N.part];
    const bool drum = N.exclusiveGroup < 128;
    int shift = 0;
    int target;
    if (drum) {
        target = N.soundingKey;
    } else {
        shift = systemRecord(N.part).masterKeyShift + P.keyShift + P.coarseTune - 128;
        target = std::clamp(N.soundingKey + shift, 0, 127);
    }
    N.targetKey = uint16_t(target);
    int s = N.portamentoSource;
    // There is no glide if source and target end up on the same key. With a shift of 12, source
    // 120 and sounding key 118 both clamp to 127.
    bool glide = !(s == N.soundingKey || (!drum && std::clamp(s + shift, 0, 127) == target));
    if (glide && N.portamentoAllowed && P.portamentoTime != 0) {
        N.gliding = 1;
        // A source of 255 leaves current key and fraction alone, so the glide goes on from where
        // the note stands.
        if (s != 255) {
            N.currentKey = uint16_t(std::clamp(s + shift, 0, 127));
            N.fraction = 0;
        }
        // Must follow the source key above, since it compares the target with the glide's starting
        // point.
        N.rising = target >= N.currentKey;
        return;
    }
    N.gliding = 0;
    N.currentKey = uint16_t(target);
    N.fraction = 0;
}

// Moves the note one step towards its target key, with the position held as key * 65536 +
// fraction. From key 60, a step of 0x8000 gives 60.5. A portamento time of 0 ends a running glide
// at once.
void ControlLayer::stepGlide(int n)
{
    NoteSlot &N = notes[n];
    if (N.glideStepped)
        return;
    N.glideStepped = 1;
    if (!N.gliding)
        return;
    const PartRecord &P = parts[N.part];
    auto finish = [&] {
        N.currentKey = N.targetKey;
        N.fraction = 0;
        N.gliding = 0;
    };
    if (P.portamentoTime == 0) {
        finish();
        return;
    }
    uint32_t step = uint32_t(tables_->value(Table::PortamentoRate, P.portamentoTime));
    uint32_t position = uint32_t(N.currentKey) << 16 | N.fraction;
    if (N.rising) {
        // The sum is 64 bits wide so that a large step cannot wrap round and seem to lie below the
        // target.
        uint64_t next = uint64_t(position) + step;
        if ((next >> 16) >= N.targetKey) {
            finish();
            return;
        }
        position = uint32_t(next);
    } else {
        // The first test keeps the unsigned subtraction from wrapping below zero. Landing exactly
        // on the target does not end a falling glide, though the key is then already right; the
        // rising branch ends on equality.
        if (step > position || position - step < (uint32_t(N.targetKey) << 16)) {
            finish();
            return;
        }
        position -= step;
    }
    N.currentKey = uint16_t(position >> 16);
    N.fraction = uint16_t(position & 0xFFFF);
}

int32_t ControlLayer::lfo1Output(int p) const { return lfos[notes[partials[p].note].lfoSlot].output; }
uint16_t ControlLayer::lfo1Amount(int p) const { return notes[partials[p].note].lfoAmount; }

// Adds up everything that moves the pitch apart from key, wave and envelope: tunings, both LFOs
// and the controllers.
int32_t ControlLayer::modulationPitch(int p)
{
    PartialState &S = partials[p];
    const PartRecord &P = parts[S.part];
    // The centre is 0x2000: a fine tune of 0 gives -1365 and 0x3000 gives 682.
    int32_t sum = (int32_t(P.fineTune) - 0x2000) * 10920 >> 16;
    if (!S.isDrum) {
        int s = P.scaleTuning[S.key % 12];
        // Bit 7 doubles the step of the scale tuning: 70 gives index 6, 70 with bit 7 set gives
        // 12.
        int index = (s & 0x80) ? 2 * ((s & 0x7F) - 64) : s - 64;
        sum += int32_t(tables_->value(Table::ScaleTuning, index));
    }
    sum += int32_t(tables_->value(Table::KeyPitchOffsetCurve, S.splitKey) * (P.pitchOffsetFine - 128) >> 8);
    sum += int32_t(tables_->pitchValue(systemRecord(S.part).masterTune));
    int32_t d = ((S.record.s16(kPartialLfo2PitchDepth) * int32_t(S.lfoAmount)) >> 16) +
                controllerValue(p, kDstLfo2Pitch) + polyPressureValue(p, kDstLfo2Pitch);
    d = int16_t(d);
    if (d != 0) {
        // At the limit of 4032 the scaling gives 16384, which an LFO output of -0x8000 turns into
        // -8192.
        d = clampNonZero(d, 4032);
        sum += int32_t((int64_t((int64_t(d) * 133156 >> 15) & ~int64_t(1)) * lfos[S.lfoSlot].output) >> 16);
    }
    int m = 2 * (P.toneModifyA[kVibratoDepth] + P.toneModifyB[kVibratoDepth] - 128);
    int c = S.record.s8(kPartialLfo1PitchDepth);
    // The part's offset deepens or flattens the vibrato without turning its sign: -10 with an
    // offset of 4 becomes -14, and 10 with -20 stops at 0.
    int index = c >= 0 ? std::clamp(c + m, 0, 127) : std::clamp(c - m, -127, 0);
    d = int32_t((tables_->value(Table::Lfo1PitchDepth, index) * lfo1Amount(p)) >> 16) +
        controllerValue(p, kDstLfo1Pitch) + polyPressureValue(p, kDstLfo1Pitch);
    d = int16_t(d);
    if (d != 0) {
        d = clampNonZero(d, 4032);
        sum += int32_t((int64_t((int64_t(d) * 133156 >> 15) & ~int64_t(1)) * lfo1Output(p)) >> 16);
    }
    int32_t result = int16_t(sum);
    int32_t cp = controllerValue(p, kDstPitch) + polyPressureValue(p, kDstPitch);
    if (cp != 0) {
        // The limit keeps the direct pitch control within 16 bits: 3048 * 704544 >> 16 = 32767. It
        // is added after the sum was cut to 16 bits and so is not cut itself.
        cp = clampNonZero(cp, 3048);
        result += int32_t((int64_t(cp) * 704544) >> 16);
    }
    return result;
}

// Builds the pitch from a fixed part p0, the key part p1 and the modulation p2, then adds the
// pitch envelope. Set-up fills the start image; later calls only renew the target.
void ControlLayer::computePitch(int p, bool setup)
{
    PartialState &S = partials[p];
    const NoteSlot &N = notes[S.note];
    // Drawn only at set-up, so the offset holds for the whole sound. A depth of 100 gives -50 to
    // 49.
    if (setup)
        S.randomPitch = int16_t((int32_t(int16_t(nextRandom())) * S.record.u16(kPartialRandomPitch)) >> 16);
    CurveView curve = toneCurve(p, CurveFamily::PitchKey, kTonePitchKeyCurve);
    int32_t p0 = S.wave.pitchOffset + (S.inLoop ? S.wave.loopPitchOffset : 0) + S.record.s16(kPartialPitchOffset) +
                 S.randomPitch + int32_t(tables_->curveValue(curve, N.currentKey & 0x7F));
    S.p0 = int16_t(p0);
    // More than 24 keys above the root, the table adds no further pitch.
    int keyIndex = std::min(int(S.splitKey) - int(S.rootKey), 24);
    // The bias of 0x38000 leaves 0x7FFF of room below the ceiling of 0x3FFFF that registerValue
    // applies.
    S.p1 = uint32_t(int32_t(tables_->value(Table::KeyPitch, keyIndex)) + S.splitFraction + S.p0 + 0x38000);
    S.p2 = modulationPitch(p);
    S.total = S.p1 + uint32_t(S.p2);
    auto registerValue = [&] {
        uint32_t v = S.total + uint32_t(2 * (S.pitchEnv.value + S.pitchEnv.releaseOffset));
        return std::min<uint32_t>(v, 0x3FFFF);
    };
    if (setup) {
        setupPitchEnvelope(p);
        // Taken between envelope set-up and first envelope step, so the first ramp runs from the
        // envelope's start to its first target.
        S.image.pitch.initial = registerValue();
        stepPitchEnvelope(p);
        S.pitchTarget = registerValue() & ~1u;
        S.image.pitch.target = S.pitchTarget;
        S.image.pitch.shape = PartialGenerator::packRampShape(S.pitchShape);
    } else {
        stepPitchEnvelope(p);
        S.pitchTarget = registerValue() & ~1u;
    }
}

// Steps the glide first and then derives the split key from the new position. The wave chosen at
// set-up is kept.
void ControlLayer::updatePitch(int p)
{
    PartialState &S = partials[p];
    stepGlide(S.note);
    const NoteSlot &N = notes[S.note];
    SplitKey sk = ControlRomTables::splitKey(S.record, N.currentKey, N.fraction);
    S.splitKey = uint8_t(sk.key);
    S.splitFraction = sk.fraction;
    computePitch(p, false);
}

// Advances the 16-bit phase, which wraps by itself, and derives the output from it. A rate of zero
// or less freezes phase and output; the cap of 10486 makes a cycle last more than six steps.
void ControlLayer::stepLfo(LfoSlot &slot, int32_t rate)
{
    if (rate <= 0)
        return;
    rate = std::min(rate, 10486);
    int16_t old = slot.phase;
    slot.phase = int16_t(slot.phase + rate);
    // Once per cycle, as the phase passes from positive to negative, a new random value is drawn.
    // The noise state is shared by all LFOs, so each draw alters the next LFO's value.
    if (old >= 0 && slot.phase < 0) {
        uint16_t x = uint16_t(noise + uint16_t(slot.phase));
        noise = uint16_t(x << 8 | x >> 8);
        slot.sampleHold = int16_t(noise);
    }
    const int16_t phase = slot.phase;
    int32_t out;
    switch (slot.waveform) {
    case 0: out = int32_t(tables_->value(Table::LfoShape, (phase >> 9) & 0x7F)); break;
    case 1: out = phase >= 0 ? 0x7FFF : -0x8000; break;
    case 3:
    case 4: {
        // A triangle: the doubled phase serves up to a quarter cycle either side of zero, and
        // beyond that it is folded back. Phase 0x4000 gives the peak 0x7FFF and 0x6000 gives
        // 0x3FFF.
        int32_t twice = 2 * int32_t(phase);
        if (twice >= -0x8000 && twice <= 0x7FFF)
            out = twice;
        else
            out = int16_t(~((phase & 0x7FFF) * 2));
        // The subtraction wraps in 16 bits, so -0x4000 becomes 0x4001.
        if (slot.waveform == 4 && out < 0)
            out = int16_t(out - 0x7FFF);
        break;
    }
    case 5: out = slot.sampleHold; break;
    // Follows the random value by at most 450 a step: from 0 towards 1000 it passes 450 and 900.
    case 6: out = slot.output + std::clamp(int32_t(slot.sampleHold) - slot.output, -450, 450); break;
    default:
        if (slot.waveform >= 8 && slot.waveform <= 19)
            out = int32_t(tables_->lfoWaveformValue(slot.waveform - 8, (phase >> 9) & 0x7F));
        else
            out = phase;
        break;
    }
    slot.output = int16_t(out);
}

int32_t ControlLayer::lfoRateControl(int p, int destination)
{
    int32_t c = controllerValue(p, destination) + polyPressureValue(p, destination);
    if (c == 0)
        return 0;
    return (clampNonZero(c, 4000) * 85902) >> 16;
}

namespace {

// The LFO amount after one tick: the delay counts until it carries, then the fade runs.
inline void stepAmount(uint16_t &amount, uint16_t &counter, uint16_t rate, uint16_t fade)
{
    if (amount == 0) {
        uint32_t c = uint32_t(counter) + rate;
        // A rate of 0x4000 carries on the fourth step from 0. A rate of 0 does not carry, and the
        // amount then stays 0.
        if (c > 0xFFFF)
            amount = fade;
        counter = uint16_t(c);
    } else {
        amount = uint16_t(std::min<uint32_t>(uint32_t(amount) + fade, 0xFFFF));
    }
}

} // namespace

void ControlLayer::stepNoteLfo(int p)
{
    NoteSlot &N = notes[partials[p].note];
    if (N.lfoStepped)
        return;
    N.lfoStepped = 1;
    // A borrowed LFO (sharing 2) is stepped by its owner alone, else it would run too fast. Delay
    // and fade are the note's own and run in either case.
    if (N.lfoSharing != 2) {
        const PartRecord &P = parts[N.part];
        int index = std::clamp(
            P.toneModifyA[kVibratoRate] + P.toneModifyB[kVibratoRate] + N.tone.s8(kToneLfo1Rate) - 128, 0, 127);
        int32_t rate = int16_t(int32_t(tables_->value(Table::LfoRate, index)) + lfoRateControl(p, kDstLfo1Rate));
        stepLfo(lfos[N.lfoSlot], rate);
    }
    stepAmount(N.lfoAmount, N.lfoDelay, N.lfoDelayRate, N.lfoFade);
}

void ControlLayer::stepPartialLfo(int p)
{
    PartialState &S = partials[p];
    if (S.lfoSharing != 2) {
        int32_t rate = int16_t(S.record.s16(kPartialLfo2Rate) + lfoRateControl(p, kDstLfo2Rate));
        stepLfo(lfos[S.lfoSlot], rate);
    }
    stepAmount(S.lfoAmount, S.lfoDelay, uint16_t(S.lfoDelayIncrement), S.lfoFade);
}

// Gives the note its own LFO (sharing 0, or 1 if it may be lent), or the one of the note just
// before it in the part's list if that plays the same tone (sharing 2).
void ControlLayer::initNoteLfo(int n)
{
    NoteSlot &N = notes[n];
    const SlotList<128> &list = parts[N.part].notes;
    N.lfoSharing = 0;
    if (N.tone.u8(kToneLfo1Shared) != 0) {
        N.lfoSharing = 1;
        int at = list.find(uint8_t(n));
        if (at > 0) {
            const NoteSlot &prev = notes[list.items[at - 1]];
            if (prev.inUse && prev.toneAddress == N.toneAddress) {
                // Copying the slot number makes a chain of borrowers all point straight at the
                // owner's LFO.
                N.lfoSlot = prev.lfoSlot;
                N.lfoSharing = 2;
                return;
            }
        }
    }
    // Slots from 128 up belong to notes; those below belong to partials.
    N.lfoSlot = uint8_t(128 + n);
    LfoSlot &L = lfos[N.lfoSlot];
    L.phase = int16_t(N.tone.u8(kToneLfo1Phase) << 8);
    L.output = 0;
    L.sampleHold = 0;
    L.waveform = N.tone.u8(kToneLfo1Waveform) >> 1;
}

// Works like initNoteLfo, pairing the partial with the same tone partial of the previous note. It
// reads the note's record, so it does not depend on beginPartial having filled S.record.
void ControlLayer::initPartialLfo(int p, int n, int tonePartial)
{
    PartialState &S = partials[p];
    const NoteSlot &N = notes[n];
    const PartialRecord &record = N.tone.partials[tonePartial];
    S.lfoSharing = 0;
    if (record.u8(kPartialLfo2Shared) != 0) {
        S.lfoSharing = 1;
        const SlotList<128> &list = parts[N.part].notes;
        int at = list.find(uint8_t(n));
        if (at > 0) {
            const NoteSlot &prev = notes[list.items[at - 1]];
            int q = prev.partials[tonePartial];
            if (prev.inUse && prev.toneAddress == N.toneAddress && q != 255) {
                S.lfoSlot = partials[q].lfoSlot;
                S.lfoSharing = 2;
                return;
            }
        }
    }
    S.lfoSlot = uint8_t(p);
    LfoSlot &L = lfos[p];
    L.phase = int16_t(record.u8(kPartialLfo2Phase) << 8);
    L.output = 0;
    L.sampleHold = 0;
    L.waveform = record.u8(kPartialLfo2Waveform) >> 1;
}

// Passes a lent LFO on when its owner gives it up. The borrower latest in the list becomes the new
// owner, and the other borrowers are pointed to its slot.
void ControlLayer::handOverNoteLfo(int n)
{
    NoteSlot &N = notes[n];
    if (N.lfoSharing != 1)
        return;
    const int slot = N.lfoSlot;
    const SlotList<128> &list = parts[N.part].notes;
    int heir = -1;
    for (int i = list.count - 1; i >= 0; --i) {
        int m = list.items[i];
        if (m != n && notes[m].inUse && notes[m].lfoSharing == 2 && notes[m].lfoSlot == slot) {
            heir = m;
            break;
        }
    }
    if (heir < 0)
        return;
    const int own = 128 + heir;
    // Phase and output move along, so the borrowers' modulation continues without a jump.
    lfos[own] = lfos[slot];
    notes[heir].lfoSlot = uint8_t(own);
    notes[heir].lfoSharing = 1;
    for (int i = 0; i < list.count; ++i) {
        int m = list.items[i];
        if (m != n && m != heir && notes[m].lfoSharing == 2 && notes[m].lfoSlot == slot)
            notes[m].lfoSlot = uint8_t(own);
    }
}

// The same hand-over for the partials' LFOs, among partials with the same tone partial index in
// the part's notes.
void ControlLayer::handOverPartialLfo(int part, int tonePartial, int p)
{
    PartialState &S = partials[p];
    if (S.lfoSharing != 1 || S.lfoSlot != p)
        return;
    const SlotList<128> &list = parts[part].notes;
    int heir = -1;
    for (int i = list.count - 1; i >= 0 && heir < 0; --i) {
        int q = notes[list.items[i]].partials[tonePartial];
        if (q != 255 && q != p && partials[q].lfoSharing == 2 && partials[q].lfoSlot == p)
            heir = q;
    }
    if (heir < 0)
        return;
    lfos[heir] = lfos[p];
    partials[heir].lfoSlot = uint8_t(heir);
    partials[heir].lfoSharing = 1;
    for (int i = 0; i < list.count; ++i) {
        int q = notes[list.items[i]].partials[tonePartial];
        if (q != 255 && q != p && q != heir && partials[q].lfoSharing == 2 && partials[q].lfoSlot == p)
            partials[q].lfoSlot = uint8_t(heir);
    }
}

void ControlLayer::setupNoteLfoDelay(int n)
{
    NoteSlot &N = notes[n];
    const PartRecord &P = parts[N.part];
    int t = N.tone.s8(kToneLfo1Delay);
    N.lfoFade = N.tone.u16(kToneLfo1Fade);
    if (t < 0) {
        // With a rate of 0 the delay does not run out, so the LFO amount stays 0 for this note.
        N.lfoDelayRate = 0;
        N.lfoAmount = 0;
        N.lfoDelay = 0;
        return;
    }
    int index = std::clamp(t + 2 * (P.toneModifyA[kVibratoDelay] + P.toneModifyB[kVibratoDelay] - 128), 0, 127);
    N.lfoDelayRate = uint16_t(tables_->value(Table::LfoDelay, index));
    // The counter starts one step ahead: a rate of 0x4000 carries on the third step.
    N.lfoDelay = N.lfoDelayRate;
    N.lfoAmount = N.lfoDelayRate == 0xFFFF ? N.lfoFade : 0;
}

// Returns a pan of 1 to 127. A part pan or drum key pan of 0 asks for a random position, drawn
// only with 'draw'; otherwise the present target is returned.
int ControlLayer::targetPan(int p, bool draw)
{
    PartialState &S = partials[p];
    const PartRecord &P = parts[S.part];
    auto random = [&] {
        if (!draw)
            return int(S.targetPan);
        int r = nextRandom() & 0x7F;
        return r == 0 ? 64 : r;
    };
    S.randomPan = 0;
    if (P.pan == 0) {
        S.randomPan = 1;
        return random();
    }
    int v = P.pan - 64;
    if (S.isDrum && P.drumSet) {
        int keyPan = P.drumSet->pan[S.key];
        if (keyPan == 0) {
            S.randomPan = 1;
            return random();
        }
        v += keyPan - 64;
    }
    v += systemRecord(S.part).masterPan - 64;
    v += S.panOffset;
    // The summed offsets are limited and moved back to centre 64: part pan 100 with an offset of
    // 40 gives 76, hence 127.
    return v < -63 ? 1 : v >= 64 ? 127 : v + 64;
}

void ControlLayer::setupPan(int p)
{
    PartialState &S = partials[p];
    const NoteSlot &N = notes[S.note];
    CurveView curve = toneCurve(p, CurveFamily::PanKey, kTonePanKeyCurve);
    // Has to be stored before targetPan, which adds it here and in each later update.
    S.panOffset = S.record.s8(kPartialPanOffset) + int32_t(tables_->curveValue(curve, N.currentKey & 0x7F));
    S.targetPan = uint8_t(targetPan(p, true));
    S.currentPan = S.targetPan;
    buildPanWords(p);
    S.panChanged = 0;
    S.image.sends[0] = generatorSendWord(S.sendWords[0]);
    S.image.sends[1] = generatorSendWord(S.sendWords[1]);
}

void ControlLayer::updatePan(int p)
{
    PartialState &S = partials[p];
    // A randomly placed partial keeps the position drawn at set-up.
    if (!S.randomPan)
        S.targetPan = uint8_t(targetPan(p, false));
    // The pan moves one position per call, which avoids a jump in level; the flag makes
    // writePartialRegisters send the new words.
    if (S.currentPan != S.targetPan) {
        S.currentPan = uint8_t(S.currentPan + (S.currentPan < S.targetPan ? 1 : -1));
        buildPanWords(p);
        S.panChanged = 1;
    }
}

void ControlLayer::buildPanWords(int p)
{
    PartialState &S = partials[p];
    const PartRecord &P = parts[S.part];
    int m = twoPort ? 0 : ((P.insertion & 1) ? 8 : 4);
    m |= ports[S.part] & 1;
    int side = (P.insertionFlag && !sendMaskOverride) ? 2 : 0;
    int pan = S.currentPan;
    if (insertionRoutingActive()) {
        m |= 2;
        if (P.select > 0) {
            // Select 1 keeps the partial's pan, while 2 and above force one end or the other. Only
            // the local value changes, so S.currentPan keeps its place.
            side = 1;
            if (P.select == 2)
                pan = 1;
            else if (P.select >= 3)
                pan = 127;
        }
    }
    // The two words read the pan law from opposite ends, so at centre 64 both use the same entry.
    S.sendWords[0] = uint16_t(tables_->panRouting(m, side, 1) | tables_->value(Table::PanLaw, 128 - pan));
    S.sendWords[1] = uint16_t(tables_->panRouting(m, side, 0) | tables_->value(Table::PanLaw, pan));
}

// Finds the targets of the two effect sends. Set-up jumps to them, and later calls approach them
// by one step each.
void ControlLayer::updateSends(int p, bool setup)
{
    PartialState &S = partials[p];
    const PartRecord &P = parts[S.part];
    const DrumMap *d = S.isDrum ? P.drumSet : nullptr;
    const int key = S.key;
    // Scales one 7-bit level by another, rounding so that two non-zero levels do not give 0: 127
    // with 127 stays 127, and 1 with 1 gives 1.
    auto scaled = [](int a, int b) { return (a * b * 2 + 0xFE) >> 8; };
    int v = P.reverbSend;
    if (d)
        v = scaled(v, d->reverb[key]);
    S.reverbTarget = uint8_t(std::clamp(v, 0, 127));
    int second;
    S.secondToDelay = 0;
    if (!twoPort) {
        if (!d) {
            // A melodic partial feeds its part's own bus in full; updatePartSends smooths the
            // part's chorus and delay levels separately.
            second = 127;
        } else if (!(d->flags[key] & 8)) {
            second = scaled(P.chorusSend, d->chorus[key]);
        } else {
            second = scaled(P.delaySend, d->delay[key]);
            S.secondToDelay = 1;
        }
    } else {
        second = d ? scaled(P.chorusSend, d->chorus[key]) : P.chorusSend;
    }
    S.secondTarget = uint8_t(std::clamp(second, 0, 127));
    if (setup) {
        S.reverbCurrent = S.reverbTarget;
        S.secondCurrent = S.secondTarget;
    } else {
        if (S.reverbCurrent != S.reverbTarget)
            S.reverbCurrent = uint8_t(S.reverbCurrent + (S.reverbCurrent < S.reverbTarget ? 1 : -1));
        if (S.secondCurrent != S.secondTarget)
            S.secondCurrent = uint8_t(S.secondCurrent + (S.secondCurrent < S.secondTarget ? 1 : -1));
    }
    buildSendWords(p);
    if (setup) {
        S.image.sends[2] = generatorSendWord(S.sendWords[2]);
        S.image.sends[3] = generatorSendWord(S.sendWords[3]);
    }
}

void ControlLayer::buildSendWords(int p)
{
    PartialState &S = partials[p];
    const PartRecord &P = parts[S.part];
    const int port = ports[S.part] & 1;
    const bool masked = ((sendMask >> (S.part & 31)) & 1) && !sendMaskOverride;
    const bool routing = insertionRoutingActive();
    int code = routing ? (P.select == 0 ? 8 : 10) : 0;
    int level = (masked || (routing && P.select != 0)) ? 0 : int(tables_->value(Table::SendLevelCurve, S.reverbCurrent));
    int bus = twoPort ? int(tables_->value(Table::SendBus, code | (port ? 4 : 0))) : 10;
    // The bus goes in bits 0-5 and the level above them: bus 10 at level 100 gives 6410.
    S.sendWords[2] = uint16_t((bus & 0x3F) | (level << 6));
    code = routing ? (P.select == 0 ? 9 : 11) : 1;
    level = (masked || (routing && P.select != 0)) ? 0 : int(tables_->value(Table::SendLevelCurve, S.secondCurrent));
    if (twoPort)
        bus = int(tables_->value(Table::SendBus, code | port * 4));
    else
        bus = S.isDrum ? (S.secondToDelay ? 12 : 11) : 16 + S.part;
    S.sendWords[3] = uint16_t((bus & 0x3F) | (level << 6));
}

void ControlLayer::updatePartSends(int part)
{
    PartRecord &P = parts[part];
    if (P.smoothedChorus != P.chorusSend)
        P.smoothedChorus = uint8_t(P.smoothedChorus + (P.smoothedChorus < P.chorusSend ? 1 : -1));
    if (P.smoothedDelay != P.delaySend)
        P.smoothedDelay = uint8_t(P.smoothedDelay + (P.smoothedDelay < P.delaySend ? 1 : -1));
    chorusLevel_[part] = uint16_t(P.smoothedChorus << 6);
    delayLevel_[part] = uint16_t(P.smoothedDelay << 6);
}

// Sends the current targets to the generator, but only in state 2, because before that the start
// image carries them.
void ControlLayer::writePartialRegisters(int p)
{
    PartialState &S = partials[p];
    if (S.state != 2)
        return;
    generator_->setRampShape(p, kPitch, PartialGenerator::packRampShape(S.pitchShape));
    generator_->setRampTarget(p, kPitch, S.pitchTarget);
    if (!S.filterOff) {
        generator_->setRampShape(p, kCutoff, PartialGenerator::packRampShape(0x4100));
        generator_->setRampTarget(p, kCutoff, S.cutoffTarget);
        generator_->setRampShape(p, kResonance, PartialGenerator::packRampShape(0x260));
        generator_->setRampTarget(p, kResonance, S.resonanceTarget);
    }
    generator_->setRampShape(p, kAmplitude, PartialGenerator::packRampShape(0x2A7));
    generator_->setRampTarget(p, kAmplitude, S.amplitudeTarget);
    // The envelope ramp is written once per stage, whereas the ramps above are rewritten on each
    // call.
    if (S.tva.newStage) {
        generator_->setRampShape(p, kEnvelope, PartialGenerator::packRampShape(S.tva.rampWord));
        generator_->setRampTarget(p, kEnvelope, uint32_t(S.tva.target) << 1);
        S.tva.newStage = 0;
    }
    if (S.panChanged) {
        generator_->setSend(p, 0, generatorSendWord(S.sendWords[0]));
        generator_->setSend(p, 1, generatorSendWord(S.sendWords[1]));
        S.panChanged = 0;
    }
    // The effect sends move without a change flag, so they are written every time.
    generator_->setSend(p, 2, generatorSendWord(S.sendWords[2]));
    generator_->setSend(p, 3, generatorSendWord(S.sendWords[3]));
}

} // namespace gs88
