// The SC-88Pro control layer: the run-time state of the 32 GS parts, 128 note slots and 128
// partial slots (one per partial-generator slot). It starts notes from tone and drum-set data,
// allocates and steals partials, handles note off and the pedals, and runs a control tick
// every 256 samples that updates controllers, envelopes, LFOs, pan and sends and writes the
// generator's registers.
#pragma once

#include <cstdint>

#include "modules/sc88pro/data/control_rom_tables.h"
#include "modules/sc88pro/data/drum_map.h"
#include "modules/sc88pro/voice/partial_generator.h"

namespace gs88 {

// A list of slot numbers with a fixed capacity; nothing allocates.
template <int N>
struct SlotList {
    // Only the first count entries are meaningful, and their order is part of the state. Entries
    // are eight bits wide, so a slot number above 255 would not fit.
    uint8_t items[N];
    int count = 0;

    // When the list is full the value is dropped without any sign to the caller, so N must cover
    // the largest number of slots that can be listed at once.
    void pushBack(uint8_t v)
    {
        if (count < N)
            items[count++] = v;
    }
    // Like pushBack, a full list stays as it was and the new value is lost.
    void pushFront(uint8_t v)
    {
        if (count >= N)
            return;
        // The shift runs from the top down so that each entry is copied before it is overwritten.
        // With {5, 6, 7}, pushing 9 moves 7, then 6, then 5 up one place and gives {9, 5, 6, 7}.
        // Running upwards would fill the list with copies of 5.
        for (int i = count; i > 0; --i)
            items[i] = items[i - 1];
        items[0] = v;
        ++count;
    }
    // The order of the remaining entries is kept. The index is not checked and count drops
    // whatever it is, so it must lie in 0 to count - 1; a -1 from find must not be passed on.
    void removeAt(int index)
    {
        for (int i = index; i + 1 < count; ++i)
            items[i] = items[i + 1];
        --count;
    }
    // Takes out the first match only, so a value listed twice is still in the list afterwards. A
    // caller looping over the list by index must allow for the later entries moving down one
    // place.
    bool remove(uint8_t v)
    {
        for (int i = 0; i < count; ++i) {
            if (items[i] == v) {
                removeAt(i);
                return true;
            }
        }
        return false;
    }
    // Gives the position in the list, not the slot number, and -1 when the value is absent. With
    // duplicates it is the lowest position.
    int find(uint8_t v) const
    {
        for (int i = 0; i < count; ++i)
            if (items[i] == v)
                return i;
        return -1;
    }
    void clear() { count = 0; }
};

// A set of 128 keys.
struct KeySet {
    // Key k is bit k & 63 of word k >> 6: key 70 is bit 6 of word 1. The & 1 in the methods keeps
    // the word index inside the array, so a key outside 0-127 aliases another one; 128 lands on
    // key 0.
    uint64_t bits[2] = {0, 0};
    // The constant has to be 64 bits wide (1ull), because the shift goes up to 63 and a plain int
    // could not hold the result.
    void set(int k) { bits[(k >> 6) & 1] |= 1ull << (k & 63); }
    void reset(int k) { bits[(k >> 6) & 1] &= ~(1ull << (k & 63)); }
    bool test(int k) const { return (bits[(k >> 6) & 1] >> (k & 63)) & 1; }
    bool any() const { return bits[0] | bits[1]; }
    void clear() { bits[0] = bits[1] = 0; }
    // The highest key in the set, -1 when empty.
    int highest() const;
};

// Controller depth sources and destinations.
enum ControllerSource : int { kSrcModulation, kSrcBend, kSrcChannelPressure, kSrcPolyPressure, kSrcCc1, kSrcCc2 };
// The eleven values match the size of every [11] array in this header: the columns of
// PartRecord::controllerDepth, PartRecord::destination and the cached outputs. Adding or
// reordering a destination means changing those with it.
enum ControllerDestination : int {
    kDstPitch,
    kDstCutoff,
    kDstAmplitude,
    kDstLfo1Rate,
    kDstLfo1Pitch,
    kDstLfo1Tvf,
    kDstLfo1Tva,
    kDstLfo2Rate,
    kDstLfo2Pitch,
    kDstLfo2Tvf,
    kDstLfo2Tva,
};

// Eight values, the same number as the entries of toneModifyA and toneModifyB in the part.
enum ToneModify : int { kVibratoRate, kVibratoDepth, kTvfCutoff, kTvfResonance, kAttack, kDecay, kRelease, kVibratoDelay };

struct PartRecord {
    // The default 0x81 sets bit 7 and bit 0: poly, drum map bits 0, assign mode 1.
    uint8_t mode = 0x81; // bits 0-1 assign mode, bits 4-6 drum map, bit 7 poly
    uint8_t keyShift = 64;
    uint8_t pitchOffsetFine = 128;
    uint8_t level = 100;
    uint8_t pan = 64;
    uint8_t velocityDepth = 64;
    uint8_t velocityOffset = 64;
    uint8_t chorusSend = 0;
    uint8_t reverbSend = 40;
    uint8_t delaySend = 0;
    uint8_t toneModifyA[8] = {64, 64, 64, 64, 64, 64, 64, 64};
    uint8_t scaleTuning[12] = {64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64};
    uint8_t fineTuneMsb = 0;
    uint8_t fineTuneLsb = 0;
    // Six rows for the ControllerSource values and eleven columns for the destinations, so bend to
    // pitch is [1][0]. All depths start at zero.
    uint8_t controllerDepth[6][11] = {};
    uint8_t insertion = 1;
    uint8_t insertionNext = 0;
    uint8_t level2 = 127;
    uint8_t offset = 64;
    uint8_t select = 0;
    uint8_t insertionFlag = 0;
    uint8_t toneModifyB[8] = {64, 64, 64, 64, 64, 64, 64, 64};
    uint8_t setBOffset = 64;
    uint8_t spare = 0;
    // 0x2000 is 8192, the middle of the 14-bit MIDI bend range 0-16383, which means no bend.
    uint16_t bend = 0x2000;
    uint8_t modulation = 0;
    uint8_t channelPressure = 0;
    uint8_t assign1 = 0;
    uint8_t assign2 = 0;
    // One value for each key, where channelPressure is a single value for the whole part.
    uint8_t polyPressure[128] = {};
    uint8_t expression = 127;
    uint8_t portamentoTime = 0;
    uint8_t damper = 0;
    uint8_t soft = 0;
    uint16_t fineTune = 0x2000;
    int8_t coarseTune = 0;
    int16_t destination[11] = {};
    uint8_t drum = 0;
    ToneRecord tone = {};
    uint8_t toneValid = 0;
    uint32_t toneAddress = 0;
    // A plain pointer that the part does not own; it is null until a drum set is assigned, so test
    // it before use.
    const DrumMap *drumSet = nullptr;
    uint8_t damperOn = 0;
    uint8_t sostenutoOn = 0;
    KeySet sostenutoKeys;
    uint8_t portamentoSwitch = 0;
    uint8_t mono = 0;
    KeySet heldKeys;
    // 255 lies outside the MIDI keys 0-127, so the starting value cannot be mistaken for a key
    // that was played.
    uint8_t lastKey = 255;
    uint8_t lastVelocity = 0;
    uint8_t polyPressureActive[11] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    uint8_t smoothedChorus = 0;
    uint8_t smoothedDelay = 0;
    // Holds note slot numbers. Its capacity equals the number of note slots, so it cannot fill up
    // as long as no slot is listed twice.
    SlotList<128> notes;

    // The mask drops the drum map and poly bits, so the result is 0 to 3; the default mode 0x81
    // gives 1.
    int assignMode() const { return mode & 3; }
};

// The master settings of one MIDI port.
struct SystemRecord {
    uint16_t masterTune = 0x0400;
    uint8_t masterVolume = 127;
    uint8_t masterKeyShift = 64;
    uint8_t masterPan = 64;
    uint8_t spare = 0;
};

// An envelope of the pitch or TVF: stage 0-3 running, 4 finished, with its release ramp.
struct PitchLikeEnvelope {
    uint8_t exists = 0;
    uint16_t depth = 0;
    uint16_t timeScale = 256;
    uint16_t stageScale = 256; // TVF: the stage time scale
    // Starting at 4, the finished stage, means an envelope that has never been set up does not
    // count as running.
    uint8_t stage = 4;
    uint16_t counter = 0;
    uint16_t rate = 0;
    int32_t start = 0;
    int32_t delta = 0;
    int32_t value = 0;
    // The release has its own counter, rate and delta beside those of the stages, so it can run
    // without overwriting the stage's values.
    uint16_t releaseCounter = 0;
    uint16_t releaseRate = 0;
    int32_t releaseDelta = 0;
    int32_t releaseOffset = 0;
    uint8_t releaseRunning = 0;
};

// Unlike PitchLikeEnvelope this holds no release ramp; the level's release state is in
// PartialState, in tvaReleaseRate and tvaReleaseRunning. A reset of this struct alone therefore
// leaves the release state untouched.
struct TvaEnvelope {
    uint16_t timeScale = 256;
    uint8_t stage = 4;
    uint16_t counter = 0;
    uint16_t rate = 0;
    uint16_t target = 0;
    uint16_t rampWord = 0;
    uint8_t newStage = 0;
};

// Holds only the oscillator itself. The delay, fade and amount are kept by the note (LFO1) or the
// partial (LFO2) that refers to the slot by number, so several users can share one oscillator and
// still fade in separately.
struct LfoSlot {
    int16_t phase = 0;
    int16_t output = 0;
    int16_t sampleHold = 0;
    uint8_t waveform = 0;
};

// The parameter state of one partial slot.
struct PartialState {
    // Slot bookkeeping.
    uint8_t state = 0; // 0 idle, 1 set up, 2 sounding, 3 damping
    uint8_t startPending = 0;
    uint8_t allocated = 0;
    uint8_t delayed = 0;
    uint8_t setupDone = 0;
    uint8_t silenced = 0;
    uint8_t oneShot = 0;
    uint8_t isDrum = 0;
    uint8_t secondToDelay = 0;
    uint8_t keyOn = 0;
    uint8_t heldByDamper = 0;
    uint8_t heldBySostenuto = 0;
    uint8_t noteOffSeen = 0;
    uint8_t levelEstimate = 255;
    uint8_t eventLatched = 0;
    uint8_t oneShotDamped = 0;
    uint8_t part = 0;
    // 255 is outside the note slots 0-127 and marks a partial that belongs to no note.
    uint8_t note = 255;
    uint8_t tonePartial = 0;

    // Tone data.
    uint8_t header[kToneHeaderSize];
    PartialRecord record;
    uint8_t key = 0;
    uint8_t velocity = 0;
    uint8_t previousVelocity = 0;
    uint8_t fresh = 1;
    uint8_t portamentoAllowed = 1;
    uint8_t continuousDamper = 0;
    uint8_t followAfterZero = 0;
    uint8_t released = 0;
    uint16_t damperFactor = 0;
    uint8_t damperApplies = 0;
    uint8_t damperIgnored = 0; // the pedal came fully up: the release no longer follows it
    uint16_t delayCounter = 0;
    uint16_t delayRate = 0;

    // Wave.
    WaveRecord wave = {};
    uint8_t rootKey = 0;
    int16_t levelOffset = 0;
    uint8_t inLoop = 0;
    uint8_t splitKey = 0;
    uint16_t splitFraction = 0;

    // Pitch.
    int16_t randomPitch = 0;
    int32_t p0 = 0;
    uint32_t p1 = 0;
    int32_t p2 = 0;
    uint32_t total = 0;
    uint16_t pitchShape = 0x4100;

    // LFO2.
    uint8_t lfoSlot = 0;
    uint8_t lfoSharing = 0;
    uint16_t lfoDelay = 0;
    int16_t lfoDelayIncrement = 0;
    uint16_t lfoAmount = 0;
    uint16_t lfoFade = 0;

    // Pan and sends.
    int32_t panOffset = 0;
    uint8_t randomPan = 0;
    // Target and current pan are kept apart and both start at 64, so a new slot has no difference
    // to close.
    uint8_t targetPan = 64;
    uint8_t currentPan = 64;
    uint8_t panChanged = 0;
    uint8_t reverbTarget = 0;
    uint8_t reverbCurrent = 0;
    uint8_t secondTarget = 0;
    uint8_t secondCurrent = 0;

    // Generator image and per-tick registers.
    PartialStart image;
    uint32_t pitchTarget = 0;
    uint32_t cutoffTarget = 0;
    uint32_t resonanceTarget = 0;
    uint32_t amplitudeTarget = 0;
    uint16_t sendWords[4] = {0, 0, 0, 0};

    // Envelopes, filter and level.
    PitchLikeEnvelope pitchEnv;
    PitchLikeEnvelope tvfEnv;
    uint8_t filterOff = 1;
    uint8_t filterType = 0;
    int32_t keyFollow = 0;
    int32_t baseCutoff = 0;
    uint8_t resonanceIndex = 0;
    uint8_t cutoffHigh = 0;
    uint16_t amplitudeValue = 0xFFFF;
    uint16_t tvaReleaseRate = 0;
    uint8_t tvaReleaseRunning = 0;
    int32_t tvaKeyFollow = 0;
    int32_t baseAttenuation = 0;
    uint8_t velocityCurveValue = 0;
    TvaEnvelope tva;
    uint16_t savedAmplitude = 0;
    int32_t savedEnvelope = 0;
    int32_t savedCutoff = 0;
    int32_t savedResonance = 0;
};

// A note and its partials refer to each other: partials[] holds partial slot numbers, and
// PartialState::note holds the note slot. Linking and freeing must change both sides together, or
// one would point at a slot that has been given to another note.
struct NoteSlot {
    uint8_t inUse = 0;
    uint8_t part = 0;
    // The key and the two pedals are tracked separately, because a note can outlast its key under
    // either pedal, and under both at once. Releasing one of them must leave the marks of the
    // others alone.
    uint8_t keyHeld = 0;
    uint8_t heldByDamper = 0;
    uint8_t heldBySostenuto = 0;
    uint8_t key = 0;
    uint8_t velocity = 0;
    uint8_t soundingKey = 0;
    uint8_t portamentoSource = 255;
    ToneRecord tone = {};
    uint32_t toneAddress = 0;
    uint8_t exclusiveGroup = 255;
    uint8_t velocityValid = 1;
    uint8_t portamentoAllowed = 1;
    uint8_t keyOffPartial[2] = {0, 0};
    uint8_t releasePending = 0;
    uint8_t repeatMark = 0;
    // 255 is outside the 128 partial slots and marks an unused entry. A note has at most two
    // partials.
    uint8_t partials[2] = {255, 255};
    uint8_t partialCount = 0;
    int32_t spare = -1;
    // LFO1.
    uint8_t lfoSlot = 0;
    uint8_t lfoSharing = 0;
    uint16_t lfoDelay = 0;
    uint16_t lfoDelayRate = 0;
    uint16_t lfoAmount = 0;
    uint16_t lfoFade = 0;
    // Portamento.
    uint16_t currentKey = 0;
    uint16_t fraction = 0;
    uint16_t targetKey = 0;
    uint8_t gliding = 0;
    uint8_t rising = 0;
    // Per-tick flags.
    uint8_t lfoStepped = 0;
    // The glide and LFO1 belong to the note, but a note can have two partials. These per-tick
    // marks let the step be made once for the note; without them a two-partial note would move at
    // twice the speed of a single one.
    uint8_t glideStepped = 0;
    uint8_t releaseMarked = 0;
    int32_t randomLevel = -1;
};

// What a note-on brings to the note slot.
struct NoteOnRecord {
    int part = 0;
    int key = 0;
    int velocity = 0;
    // Not owned, and null by default, whereas NoteSlot has room for a whole ToneRecord by value.
    const ToneRecord *tone = nullptr;
    uint32_t toneAddress = 0;
    uint8_t choice[4] = {0, 0, 0, 0};
    int soundingKey = 0;
    int exclusiveGroup = 255;
    int portamentoAllowed = 1;
};

// The control layer's send word (bus | level << 6) as the generator's send register.
inline uint32_t generatorSendWord(uint16_t layerWord)
{
    // The low 6 bits (bus, 0-63) move to bit 16 and up, and the upper 10 bits (level, 0-1023) move
    // down to bit 0. Bus 5 with level 100 is 0x1905 in the layer's form and becomes 0x00050064.
    return uint32_t(layerWord >> 6) | uint32_t(layerWord & 0x3F) << 16;
}

// The public note and pedal calls are addressed by part and key, while the private methods mostly
// work on slot numbers: note or n indexes notes, and p indexes partials. All of these are plain
// ints, so the compiler will not catch one kind passed for another.
class ControlLayer {
public:
    ControlLayer(const ControlRomTables *tables, PartialGenerator *generator, int polyphony);

    void noteOn(int part, int key, int velocity, int portamentoKey);
    void triggerNote(int part, int key, int velocity, int portamentoKey);
    void noteOff(int part, int key);
    void damperOn(int part);
    void damperOff(int part);
    void sostenutoOn(int part);
    void sostenutoOff(int part);
    void allNotesOff(int part);
    void allSoundOff(int part);
    void setPolyphony(int n);

    bool tick();
    bool hasPendingEvent() const;
    void processGeneratorEvents();

    int activeVoiceCount() const;
    int polyphony() const { return polyphony_; }
    // The countdown starts at 256, one control period. consumeSamples lowers it by rendered - 1,
    // so a block of 64 samples takes it from 256 to 193, and a block of one sample leaves it
    // unchanged.
    int tickCountdown() const { return tickCounter_; }
    // The render loop accounts for the samples of a block: countdown - rendered + 1.
    void consumeSamples(int rendered) { tickCounter_ = tickCounter_ - rendered + 1; }
    // The delta is signed and added as it is: a positive value puts the next tick off, a negative
    // one brings it nearer.
    void adjustCountdown(int delta) { tickCounter_ += delta; }

    int32_t controllerValue(int partial, int destination) const;
    // Not const, unlike controllerValue, so a call can change the layer's state and should not be
    // added or repeated as if it were a plain read.
    int32_t polyPressureValue(int partial, int destination);
    uint16_t nextRandom();
    int randomBit();
    const SystemRecord &systemRecord(int part) const
    {
        // With twoPort clear, every part uses system[0] whatever its port. With it set, the low
        // bit of the port number chooses, so port 3 reads system[1] and the index cannot leave the
        // array.
        return system[twoPort ? (ports[part] & 1) : 0];
    }
    // The parts' chorus and delay weights for the effect parameters.
    uint16_t chorusWeight(int part) const { return chorusLevel_[part]; }
    uint16_t delayWeight(int part) const { return delayLevel_[part]; }

    // State shared with the engine's MIDI and GS handlers.
    PartRecord parts[32];
    SystemRecord system[2];
    uint8_t twoPort = 0;
    uint8_t insertionRouting[3] = {0, 0, 0};
    uint8_t ports[32] = {};
    uint8_t sendMaskOverride = 0;
    uint32_t sendMask = 0;
    uint8_t spareFlags[2] = {0, 0};
    uint8_t compatibility = 0;

    NoteSlot notes[128];
    PartialState partials[kPartialSlots];
    // 256 slots are enough for one LFO1 for each of the 128 notes and one LFO2 for each of the 128
    // partials, and they are just what the eight-bit lfoSlot fields can address.
    LfoSlot lfos[256];
    uint16_t noise = 0;

private:
    // Notes and voices.
    bool insertionRoutingActive() const
    {
        // The first two bytes must be exactly 1 and bit 0 of the third must be clear. {1, 1, 2} is
        // active, {1, 1, 3} is not, and neither is the all-zero default.
        return insertionRouting[0] == 1 && insertionRouting[1] == 1 && !(insertionRouting[2] & 1);
    }
    void cutExclusiveGroup(int part, int key, int group);
    void releaseSameKey(const NoteOnRecord &r, int needed);
    void endNoteNow(int note, bool front);
    int startNote(const NoteOnRecord &r, int portamentoSource);
    void polyNoteOn(const NoteOnRecord &r, int source);
    void monoNoteOn(const NoteOnRecord &r, int source);
    // A note slot taken over by a new note-on: a legato note keeps its partials' sound going.
    void legatoNote(int note, const NoteOnRecord &r, int source) { reuseNote(note, r, source, true); }
    // Differs from legatoNote only in the last argument, so a change to how a slot is taken over
    // belongs in reuseNote, where it reaches both.
    void retriggerNote(int note, const NoteOnRecord &r, int source) { reuseNote(note, r, source, false); }
    void reuseNote(int note, const NoteOnRecord &r, int source, bool legato);
    void assignNote(int note, const NoteOnRecord &r, int source, bool keepVelocity, bool keepFlags);
    void stealPartials(int n);
    int allocatePartial();
    void linkPartial(int p, int note, int tonePartial);
    void silencePartial(int p);
    void freePartial(int p);
    void freeNote(int note);
    void startKeyOffPartials(int note);
    void startPendingPartials(int note);
    void noteOffTreatment(int note);
    // Serves both pedals, with the flag telling which one was lifted.
    void damperRelease(int part, bool sostenuto);
    void updateControllers(int part);

    // Per-partial parameters.
    void beginPartial(int p);
    void keyOnNote(int n);
    void setupPartial(int p);
    bool chooseWave(int p);
    void noteKey(int n);
    void stepGlide(int n);
    void computePitch(int p, bool setup);
    int32_t modulationPitch(int p);
    void updatePitch(int p);
    void initNoteLfo(int n);
    void initPartialLfo(int p, int n, int tonePartial);
    void handOverNoteLfo(int n);
    void handOverPartialLfo(int part, int tonePartial, int p);
    void setupNoteLfoDelay(int n);
    void stepLfo(LfoSlot &slot, int32_t rate);
    void stepNoteLfo(int n);
    void stepPartialLfo(int p);
    int32_t lfoRateControl(int p, int destination);
    void setupPan(int p);
    int targetPan(int p, bool draw);
    void updatePan(int p);
    void updateSends(int p, bool setup);
    void buildPanWords(int p);
    void buildSendWords(int p);
    void updatePartSends(int part);
    void writePartialRegisters(int p);
    // Static, so it depends only on its arguments. Overflow comes back through the reference
    // because the 16-bit result has no value set aside to report it; the 64-bit scale leaves room
    // for large products before narrowing.
    static uint16_t delayRate(const ControlRomTables &t, int time, int64_t scale, bool &overflow);

    // Envelopes, filter, level and release.
    void setupPitchEnvelope(int p);
    void setupPitchStage(int p, int g);
    // Pitch and TVF envelopes share this code. Nothing ties the arguments together, so e must be
    // the envelope of partial p, and tvf must be true only when that is its tvfEnv.
    void stepEnvelope(PitchLikeEnvelope &e, int p, bool tvf);
    void stepPitchEnvelope(int p) { stepEnvelope(partials[p].pitchEnv, p, false); }
    void setupTvf(int p);
    void setupTvfEnvelope(int p);
    void updateTvfBase(int p);
    void setupTvfStage(int p, int g);
    int32_t cutoffValue(int p);
    int32_t resonanceValue(int p);
    void updateTvf(int p);
    void setupTvaLevel(int p);
    int32_t tvaAmplitude(int p, int n);
    void setupTvaEnvelope(int p, int32_t amplitude);
    void setupTvaStage(int p, int g);
    void stepTvaEnvelope(int p);
    void updateTva(int p);
    void startRelease(int p);
    void updateDamperFactor(int p);
    int partialTick(int p, int n);
    void finishPartial(int p);
    int32_t randomLevel(int p, int32_t x);
    int32_t lfo1Output(int p) const;
    uint16_t lfo1Amount(int p) const;
    int toneOffset(int p, int which) const;
    // The curve a field of the partial's record (or, for the key curves, of its tone header)
    // points at, in the tone's curve bank.
    CurveView partialCurve(int p, CurveFamily family, int field) const;
    CurveView toneCurve(int p, CurveFamily family, int field) const;

    // Both pointers are plain and the class declares no destructor, so the tables and the
    // generator belong to the caller and must outlive the layer.
    const ControlRomTables *tables_;
    PartialGenerator *generator_;
    // One entry for each part, pairing a set of input bytes with the eleven destination values
    // worked out from them. valid starts at 0 so that the zeroed arrays are not taken for a real
    // result. A new input that affects the outputs has to be added to inputs too, or a change in
    // it would go unnoticed.
    struct ControllerCache {
        uint8_t valid = 0;
        uint8_t inputs[61] = {};
        int16_t outputs[11] = {};
    } cache_[32];
    // Both lists hold partial slot numbers and have room for every slot, so a push cannot be
    // dropped while each slot is listed at most once.
    SlotList<kPartialSlots> active_;
    SlotList<kPartialSlots> free_;
    int polyphony_ = 64;
    uint16_t chorusLevel_[32] = {};
    uint16_t delayLevel_[32] = {};
    int32_t tickCounter_ = 256;
    // The starting value is fixed rather than taken from a clock, so each new layer begins from
    // the same random state.
    uint32_t random_ = 0x2545F491;
};

} // namespace gs88
