/*
 * Turns note, pedal and controller messages into partials of the generator. triggerNote picks the
 * tone and its partials, the drum, poly or mono path decides which notes end or carry on, and
 * startNote or reuseNote link slots from free_ to a note and append them to active_. A sounding
 * slot does not stop at once: silencePartial gives it a final envelope ramp, a new note may claim
 * it meanwhile, and processGeneratorEvents begins that note when the ramp is done. Events must
 * therefore be processed regularly, or waiting notes stay silent. tick does the slower controller
 * and note updates.
 */
#include "modules/sc88pro/voice/control_layer.h"

#include <algorithm>

namespace gs88 {

int KeySet::highest() const
{
    // Word 1 holds keys 64-127. The tests also keep zero away from __builtin_clzll, which is
    // undefined for it. Key 60 alone leaves 3 leading zeros: 63 - 3 = 60.
    if (bits[1])
        return 64 + 63 - __builtin_clzll(bits[1]);
    if (bits[0])
        return 63 - __builtin_clzll(bits[0]);
    return -1;
}

ControlLayer::ControlLayer(const ControlRomTables *tables, PartialGenerator *generator, int polyphony)
    : tables_(tables), generator_(generator), polyphony_(polyphony)
{
    // Pushed downwards, so the highest slot is at the head, where allocatePartial looks first. The
    // active count is rounded up to whole groups of eight: a polyphony of 28 gives 32.
    for (int p = polyphony - 1; p >= 0; --p)
        free_.pushBack(uint8_t(p));
    generator_->setActiveCount(std::min((polyphony + 7) / 8 * 8, kPartialSlots));
}

namespace {
// One xorshift step of the random word.
uint32_t stepRandom(uint32_t &state)
{
    // A zero state would stay zero, so the word needs another seed. nextRandom and randomBit share
    // it, and an added call to either shifts all later results.
    uint32_t x = state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    return x;
}
} // namespace

uint16_t ControlLayer::nextRandom() { return uint16_t((stepRandom(random_) >> 8) & 0xFFFF); }

int ControlLayer::randomBit() { return int((stepRandom(random_) >> 9) & 1); }

int ControlLayer::activeVoiceCount() const
{
    int n = 0;
    for (const PartialState &s : partials)
        n += s.state != 0;
    return n;
}

// The velocity curve is applied here and not in triggerNote, because noteOff calls that with
// lastVelocity, which has already been through the curve.
void ControlLayer::noteOn(int part, int key, int velocity, int portamentoKey)
{
    const PartRecord &P = parts[part];
    triggerNote(part, key, ControlRomTables::velocityCurve(velocity, P.velocityDepth, P.velocityOffset), portamentoKey);
}

// A portamentoKey of 255 means that no source key was given. The record may point at the local
// drum tone because assignNote copies the tone into the note.
void ControlLayer::triggerNote(int part, int key, int velocity, int portamentoKey)
{
    PartRecord &P = parts[part];
    key &= 0x7F;
    NoteOnRecord r;
    r.part = part;
    r.key = key;
    r.velocity = velocity;
    r.soundingKey = key;
    ToneRecord drumTone;
    if (P.drum) {
        if (!P.drumSet)
            return;
        const DrumMap &d = *P.drumSet;
        uint32_t address = 0;
        if (!tables_->drumKeyTone(d.keys[key].flags, d.keys[key].instrument, key, drumTone, address))
            return;
        r.tone = &drumTone;
        r.toneAddress = address;
        r.soundingKey = d.pitch[key] & 0x7F;
        r.exclusiveGroup = d.assignGroup[key] & 0x7F;
    } else {
        if (!P.toneValid)
            return;
        r.tone = &P.tone;
        r.toneAddress = P.toneAddress;
    }
    ControlRomTables::partialsForVelocity(*r.tone, velocity, [this] { return randomBit(); }, r.choice);
    // choice[2] and choice[3] are the key-off partials. With those alone nothing starts, and other
    // notes, the held keys and lastKey stay untouched.
    if (!r.choice[0] && !r.choice[1])
        return;
    if (P.drum) {
        if (r.exclusiveGroup != 0)
            cutExclusiveGroup(part, key, r.exclusiveGroup);
        releaseSameKey(r, r.choice[0] + r.choice[1]);
        startNote(r, r.soundingKey);
    } else if (P.mono) {
        monoNoteOn(r, portamentoKey);
    } else {
        polyNoteOn(r, portamentoKey);
    }
}

void ControlLayer::cutExclusiveGroup(int part, int key, int group)
{
    // A copy, because ending a note removes it from the part's list. Notes on the same key are
    // left to releaseSameKey and the assign mode.
    SlotList<128> list = parts[part].notes;
    for (int i = 0; i < list.count; ++i) {
        NoteSlot &N = notes[list.items[i]];
        if (N.inUse && N.key != key && N.exclusiveGroup == group)
            endNoteNow(list.items[i], false);
    }
}

// With front set, the slots move to the head of free_, so the note about to start finds them
// first. Slots at or above the polyphony are not in free_ and stay out. freePartial frees the note
// along with its last partial, so the final test serves a note that had none.
void ControlLayer::endNoteNow(int note, bool front)
{
    NoteSlot &N = notes[note];
    for (int tp = 1; tp >= 0; --tp) {
        int p = N.partials[tp];
        if (p == 255)
            continue;
        silencePartial(p);
        freePartial(p);
        if (front && free_.remove(uint8_t(p)))
            free_.pushFront(uint8_t(p));
    }
    if (N.inUse && N.partialCount == 0)
        freeNote(note);
}

// Mode 0 ends the first note with the same key, tone and group; modes from 2 up leave repeats
// alone. Mode 1 lets repeats overlap by one: the second strike only marks the first note, and the
// third ends it and marks the second. Ending stops once enough partials have been given back.
void ControlLayer::releaseSameKey(const NoteOnRecord &r, int needed)
{
    PartRecord &P = parts[r.part];
    int mode = P.assignMode();
    if (mode >= 2)
        return;
    SlotList<128> list = P.notes;
    int freed = 0;
    for (int i = 0; i < list.count; ++i) {
        int n = list.items[i];
        NoteSlot &N = notes[n];
        if (!N.inUse || N.key != r.key || N.toneAddress != r.toneAddress || N.exclusiveGroup != r.exclusiveGroup)
            continue;
        if (mode == 0) {
            endNoteNow(n, true);
            return;
        }
        if (!N.repeatMark) {
            N.repeatMark = 1;
        } else if (freed < needed) {
            freed += N.partialCount;
            endNoteNow(n, true);
        }
    }
}

// Returns -1 when no note slot is free or stealing yields too few partials, as with a polyphony
// below the number needed; what was stolen is gone all the same. assignNote must precede
// linkPartial, which copies the note's part.
int ControlLayer::startNote(const NoteOnRecord &r, int source)
{
    int needed = r.choice[0] + r.choice[1];
    if (free_.count < needed)
        stealPartials(needed - free_.count);
    int n = 0;
    while (n < 128 && notes[n].inUse)
        ++n;
    if (n == 128 || free_.count < needed)
        return -1;
    notes[n] = NoteSlot{};
    notes[n].inUse = 1;
    parts[r.part].notes.pushBack(uint8_t(n));
    assignNote(n, r, source, false, false);
    initNoteLfo(n);
    for (int tp = 1; tp >= 0; --tp) {
        if (!r.choice[tp])
            continue;
        int p = allocatePartial();
        active_.pushBack(uint8_t(p));
        linkPartial(p, n, tp);
        initPartialLfo(p, n, tp);
    }
    startPendingPartials(n);
    return n;
}

// With both keep arguments false this is a fresh start. keepVelocity alone still stores the
// velocity but clears velocityValid. With both set, the velocity, its flag, the portamento
// permission and the key-off choice stay as they were. The partial links and repeatMark are not
// touched.
void ControlLayer::assignNote(int note, const NoteOnRecord &r, int source, bool keepVelocity, bool keepFlags)
{
    NoteSlot &N = notes[note];
    N.part = uint8_t(r.part);
    N.key = uint8_t(r.key);
    if (!keepVelocity || !keepFlags)
        N.velocity = uint8_t(r.velocity);
    N.soundingKey = uint8_t(r.soundingKey);
    N.portamentoSource = uint8_t(source);
    N.tone = *r.tone;
    N.toneAddress = r.toneAddress;
    N.exclusiveGroup = uint8_t(r.exclusiveGroup);
    if (!keepFlags) {
        N.velocityValid = keepVelocity ? 0 : 1;
        N.portamentoAllowed = uint8_t(r.portamentoAllowed);
        N.keyOffPartial[0] = r.choice[2];
        N.keyOffPartial[1] = r.choice[3];
    }
    N.keyHeld = 1;
    N.heldByDamper = N.heldBySostenuto = 0;
    N.releasePending = 0;
}

void ControlLayer::polyNoteOn(const NoteOnRecord &r, int source)
{
    PartRecord &P = parts[r.part];
    if (source == 255) {
        source = r.key;
        if (P.portamentoSwitch && P.lastKey != 255)
            source = P.lastKey;
        releaseSameKey(r, r.choice[0] + r.choice[1]);
        startNote(r, source);
    } else {
        int found = -1;
        // Searched from the newest note back. The source key must still be held with the same
        // tone; otherwise a new note starts with that key as its portamento source.
        for (int i = P.notes.count - 1; i >= 0; --i) {
            const NoteSlot &N = notes[P.notes.items[i]];
            if (N.inUse && N.key == source && N.keyHeld && N.exclusiveGroup >= 128 && N.toneAddress == r.toneAddress) {
                found = P.notes.items[i];
                break;
            }
        }
        if (found >= 0) {
            legatoNote(found, r, source);
        } else {
            releaseSameKey(r, r.choice[0] + r.choice[1]);
            startNote(r, source);
        }
    }
    P.lastKey = uint8_t(r.key);
    P.lastVelocity = uint8_t(r.velocity);
}

void ControlLayer::monoNoteOn(const NoteOnRecord &record, int source)
{
    PartRecord &P = parts[record.part];
    NoteOnRecord r = record;
    P.heldKeys.set(r.key);
    int found = -1;
    for (int i = 0; i < P.notes.count; ++i) {
        const NoteSlot &N = notes[P.notes.items[i]];
        if (N.inUse && N.exclusiveGroup >= 128) {
            found = P.notes.items[i];
            break;
        }
    }
    // Without a last key the note's own key is the source, which leaves no distance to glide.
    const int lastOrKey = P.lastKey != 255 ? P.lastKey : r.key;
    if (found >= 0) {
        const NoteSlot &N = notes[found];
        bool sounding = N.keyHeld || N.heldByDamper || N.heldBySostenuto;
        bool sameTone = N.toneAddress == r.toneAddress;
        // With neither a source key nor the switch, the note is retriggered with portamento
        // barred. With the switch on, a note of the same tone that is still held carries on from
        // the last key, a released one is retriggered with source 255, and a change of tone
        // retriggers from the last key.
        if (source == 255 && !P.portamentoSwitch) {
            r.portamentoAllowed = 0;
            retriggerNote(found, r, lastOrKey);
        } else if (source == 255) {
            if (sameTone && sounding)
                legatoNote(found, r, lastOrKey);
            else if (sameTone)
                retriggerNote(found, r, 255);
            else
                retriggerNote(found, r, lastOrKey);
        } else if (N.key == source && sameTone && sounding) {
            legatoNote(found, r, source);
        } else {
            retriggerNote(found, r, source);
        }
    } else if (source != 255) {
        startNote(r, source);
    } else if (P.portamentoSwitch) {
        startNote(r, lastOrKey);
    } else {
        r.portamentoAllowed = 0;
        startNote(r, r.key);
    }
    P.lastKey = uint8_t(r.key);
    P.lastVelocity = uint8_t(r.velocity);
}

void ControlLayer::reuseNote(int note, const NoteOnRecord &r, int source, bool legato)
{
    NoteSlot &N = notes[note];
    if (legato) {
        // Legato needs a partial to carry on. If no place in use is also chosen by the new note,
        // the old note ends and a normal start replaces it.
        bool keeps = false;
        for (int tp = 0; tp < 2; ++tp)
            keeps = keeps || (N.partials[tp] != 255 && r.choice[tp]);
        if (!keeps) {
            endNoteNow(note, false);
            releaseSameKey(r, r.choice[0] + r.choice[1]);
            startNote(r, source);
            return;
        }
    }
    bool unreported = false;
    bool reused = false;
    const int previousKey = N.key;
    const int previousSource = N.portamentoSource;
    // The note keeps its slot while its partials change hands.
    for (int tp = 1; tp >= 0; --tp) {
        int p = N.partials[tp];
        if (p != 255) {
            silencePartial(p);
            if (r.choice[tp]) {
                PartialState &S = partials[p];
                reused = true;
                // A levelEstimate of 255 is the mark set by linkPartial and not yet replaced. The
                // code after the loop then falls back on the note's earlier key or source, and
                // legato also keeps the velocity.
                unreported = unreported || S.levelEstimate == 255;
                // Moving to the back makes the partial count as new for stealPartials. It begins
                // in startPendingPartials if its slot is idle, otherwise after its final ramp.
                active_.remove(uint8_t(p));
                active_.pushBack(uint8_t(p));
                S.startPending = 1;
                S.keyOn = 1;
                S.setupDone = 0;
                S.delayed = 0;
                S.noteOffSeen = S.heldByDamper = S.heldBySostenuto = 0;
            } else {
                // For a note with one partial the count goes 1, 2, 1, 0, so freePartial does not
                // see zero and the other partial can still be linked.
                N.partialCount = uint8_t(N.partialCount + 1); // keeps the note from being freed
                freePartial(p);
                N.partialCount = uint8_t(N.partialCount - 1);
            }
        } else if (r.choice[tp]) {
            if (free_.count == 0)
                stealPartials(1);
            if (free_.count == 0)
                continue;
            int q = allocatePartial();
            active_.pushBack(uint8_t(q));
            linkPartial(q, note, tp);
            initPartialLfo(q, note, tp);
        }
    }
    if (legato) {
        if (unreported)
            assignNote(note, r, previousKey, true, true);
        else
            assignNote(note, r, source, true, false);
    } else {
        int src = source;
        if (source == 255 && (!reused || unreported))
            src = previousSource;
        assignNote(note, r, src, false, false);
        if (parts[r.part].notes.find(uint8_t(note)) < 0)
            parts[r.part].notes.pushBack(uint8_t(note));
    }
    if (N.partialCount == 0) {
        freeNote(note);
        return;
    }
    startPendingPartials(note);
}

void ControlLayer::stealPartials(int n)
{
    int counted = 0;
    // Released partials go first, oldest first, even those a pedal holds; after them the oldest of
    // the rest. Freeing removes the entry, so the index moves only past a skipped one. A slot at
    // or above the polyphony does not count, since freePartial keeps it out of free_.
    for (int i = 0; i < active_.count && counted < n;) {
        int p = active_.items[i];
        if (!partials[p].keyOn) {
            silencePartial(p);
            freePartial(p);
            counted += p < polyphony_;
        } else {
            ++i;
        }
    }
    while (counted < n && active_.count > 0) {
        int p = active_.items[0];
        silencePartial(p);
        freePartial(p);
        counted += p < polyphony_;
    }
}

// free_ must not be empty. If its head is idle and asleep, the choice falls on such a slot in the
// fullest group of eight: 5 busy slots in another group beat 2 in the head's own, which packs
// partials into few groups. A head that is fading or awake is taken as it is.
int ControlLayer::allocatePartial()
{
    auto idleAsleep = [this](int p) {
        return partials[p].state == 0 && generator_->record(p).sleeping && generator_->lane(p).output == 0 &&
               generator_->lane(p).level == 0;
    };
    int chosen = 0;
    if (idleAsleep(free_.items[0])) {
        int busy[16] = {};
        for (int p = 0; p < kPartialSlots; ++p)
            busy[p / 8] += partials[p].state != 0 || partials[p].allocated;
        int best = busy[free_.items[0] / 8];
        for (int i = 1; i < free_.count; ++i) {
            int q = free_.items[i];
            if (idleAsleep(q) && busy[q / 8] > best) {
                best = busy[q / 8];
                chosen = i;
            }
        }
    }
    int p = free_.items[chosen];
    free_.removeAt(chosen);
    return p;
}

// The state is left alone, because the slot may still be fading from its last note; startPending
// then makes processGeneratorEvents begin the new one.
void ControlLayer::linkPartial(int p, int note, int tonePartial)
{
    NoteSlot &N = notes[note];
    PartialState &S = partials[p];
    N.partials[tonePartial] = uint8_t(p);
    N.partialCount++;
    S.note = uint8_t(note);
    S.part = N.part;
    S.tonePartial = uint8_t(tonePartial);
    S.allocated = 1;
    S.startPending = 1;
    S.keyOn = 1;
    S.setupDone = 0;
    S.delayed = 0;
    S.noteOffSeen = S.heldByDamper = S.heldBySostenuto = 0;
    S.levelEstimate = 255;
    S.oneShotDamped = 0;
}

// State 1 drops to idle without a call to the generator. State 2 has its envelope, cutoff and
// resonance saved and gets the final ramp. A second call finds state 3 and does nothing, so the
// saved values survive.
void ControlLayer::silencePartial(int p)
{
    PartialState &S = partials[p];
    if (S.state == 1) {
        S.state = 0;
    } else if (S.state == 2) {
        S.savedEnvelope = generator_->readField(p, kFieldValue + kEnvelope) >> 1;
        RampShape shape;
        shape.rate = 0x40;
        shape.rateClass = 0;
        shape.curve = 2;
        shape.hold = 0;
        shape.final = 1;
        generator_->setRampShape(p, kEnvelope, shape);
        S.savedCutoff = generator_->readField(p, kFieldValue + kCutoff) >> 3;
        S.savedResonance = generator_->readField(p, kFieldValue + kResonance) >> 4;
        S.state = 3;
    }
}

// Gives up the slot but not its sound: the state stays, so a slot just silenced returns to free_
// while it fades. The note is freed with its last partial.
void ControlLayer::freePartial(int p)
{
    PartialState &S = partials[p];
    int note = S.note;
    if (note != 255) {
        NoteSlot &N = notes[note];
        if (N.partials[S.tonePartial] == p) {
            N.partials[S.tonePartial] = 255;
            N.partialCount--;
        }
        handOverPartialLfo(N.part, S.tonePartial, p);
    }
    active_.remove(uint8_t(p));
    if (p < polyphony_ && free_.find(uint8_t(p)) < 0)
        free_.pushBack(uint8_t(p));
    S.allocated = S.startPending = S.keyOn = 0;
    S.note = 255;
    if (note != 255 && notes[note].inUse && notes[note].partialCount == 0)
        freeNote(note);
}

void ControlLayer::freeNote(int note)
{
    NoteSlot &N = notes[note];
    handOverNoteLfo(note);
    parts[N.part].notes.remove(uint8_t(note));
    N.inUse = 0;
}

void ControlLayer::startPendingPartials(int note)
{
    for (int tp = 1; tp >= 0; --tp) {
        int p = notes[note].partials[tp];
        // A slot still busy with its old sound is passed over; processGeneratorEvents begins it
        // later.
        if (p != 255 && partials[p].startPending && partials[p].state == 0)
            beginPartial(p);
        if (!notes[note].inUse)
            return;
    }
}

void ControlLayer::startKeyOffPartials(int note)
{
    NoteSlot &N = notes[note];
    for (int tp = 1; tp >= 0; --tp) {
        if (!N.keyOffPartial[tp] || N.partials[tp] != 255)
            continue;
        // Cleared before the start, so a key-off partial is tried once. One whose place is still
        // taken is skipped above and keeps its flag.
        N.keyOffPartial[tp] = 0;
        if (free_.count == 0)
            stealPartials(1);
        // Stealing may have taken this note's own last partial and freed the note.
        if (free_.count == 0 || !N.inUse)
            continue;
        int p = allocatePartial();
        active_.pushBack(uint8_t(p));
        linkPartial(p, note, tp);
        // Undoes what linkPartial set: the key is already up, and stealPartials may take this
        // partial in its first pass.
        partials[p].keyOn = 0;
        initPartialLfo(p, note, tp);
        if (partials[p].state == 0)
            beginPartial(p);
    }
}

void ControlLayer::noteOffTreatment(int note)
{
    NoteSlot &N = notes[note];
    const PartRecord &P = parts[N.part];
    N.keyHeld = 0;
    N.heldByDamper = P.damperOn;
    N.heldBySostenuto = P.sostenutoOn && P.sostenutoKeys.test(N.key);
    for (int tp = 0; tp < 2; ++tp) {
        int p = N.partials[tp];
        if (p == 255)
            continue;
        PartialState &S = partials[p];
        S.heldByDamper = N.heldByDamper;
        S.heldBySostenuto = N.heldBySostenuto;
        S.noteOffSeen = 1;
        S.keyOn = 0;
    }
    // A pedal only postpones the key-off partials: releasePending makes damperRelease start them
    // once neither pedal holds the note.
    if (N.heldByDamper || N.heldBySostenuto)
        N.releasePending = 1;
    else
        startKeyOffPartials(note);
}

void ControlLayer::noteOff(int part, int key)
{
    PartRecord &P = parts[part];
    key &= 0x7F;
    if (P.mono) {
        P.heldKeys.reset(key);
        // With 60, 64 and 67 held and 67 played last, releasing 67 sounds 64, the highest key
        // left, while releasing 60 only takes it out of the set. The any() test also keeps highest
        // from returning -1, which triggerNote would mask to key 127.
        if (key == P.lastKey && P.heldKeys.any()) {
            triggerNote(part, P.heldKeys.highest(), P.lastVelocity, 255);
            return;
        }
    }
    // One note-off releases one note, the first match still held, so a key sounding twice needs
    // two.
    for (int i = 0; i < P.notes.count; ++i) {
        int n = P.notes.items[i];
        if (notes[n].inUse && notes[n].key == key && notes[n].keyHeld) {
            noteOffTreatment(n);
            return;
        }
    }
}

void ControlLayer::damperOn(int part) { parts[part].damperOn = 1; }

void ControlLayer::damperRelease(int part, bool sostenuto)
{
    // A copy, because startKeyOffPartials can steal partials and so free notes of this part.
    SlotList<128> list = parts[part].notes;
    for (int i = 0; i < list.count; ++i) {
        int n = list.items[i];
        NoteSlot &N = notes[n];
        if (!N.inUse || !(sostenuto ? N.heldBySostenuto : N.heldByDamper))
            continue;
        (sostenuto ? N.heldBySostenuto : N.heldByDamper) = 0;
        for (int tp = 0; tp < 2; ++tp)
            if (N.partials[tp] != 255)
                (sostenuto ? partials[N.partials[tp]].heldBySostenuto : partials[N.partials[tp]].heldByDamper) = 0;
        bool otherHold = sostenuto ? N.heldByDamper : N.heldBySostenuto;
        if (!otherHold && N.releasePending) {
            N.releasePending = 0;
            startKeyOffPartials(n);
        }
    }
}

void ControlLayer::damperOff(int part)
{
    parts[part].damperOn = 0;
    damperRelease(part, false);
}

void ControlLayer::sostenutoOn(int part)
{
    PartRecord &P = parts[part];
    P.sostenutoOn = 1;
    // Keys are recorded, not notes: a recorded key struck again under the pedal is held too, but a
    // key first struck later is not.
    P.sostenutoKeys.clear();
    for (int i = 0; i < P.notes.count; ++i) {
        const NoteSlot &N = notes[P.notes.items[i]];
        if (N.inUse && N.keyHeld)
            P.sostenutoKeys.set(N.key);
    }
}

void ControlLayer::sostenutoOff(int part)
{
    parts[part].sostenutoOn = 0;
    damperRelease(part, true);
}

void ControlLayer::allNotesOff(int part)
{
    SlotList<128> list = parts[part].notes;
    for (int i = 0; i < list.count; ++i) {
        int n = list.items[i];
        if (notes[n].inUse && notes[n].keyHeld)
            noteOffTreatment(n);
    }
}

// Ends the notes whatever the pedals hold, whereas allNotesOff goes through the normal note-off
// and respects them. damperOn keeps its value.
void ControlLayer::allSoundOff(int part)
{
    PartRecord &P = parts[part];
    SlotList<128> list = P.notes;
    for (int i = 0; i < list.count; ++i)
        if (notes[list.items[i]].inUse)
            endNoteNow(list.items[i], false);
    P.sostenutoOn = 0;
    P.heldKeys.clear();
}

// Lowering withdraws the free slots above the limit and lets sounding ones play on; freePartial
// drops them when they end. The active count only grows here, because those slots must still run,
// and tick shrinks it later.
void ControlLayer::setPolyphony(int n)
{
    n = std::clamp(n, 0, kPartialSlots);
    if (n < polyphony_) {
        for (int i = 0; i < free_.count;) {
            if (free_.items[i] >= n)
                free_.removeAt(i);
            else
                ++i;
        }
    } else {
        for (int p = n - 1; p >= polyphony_; --p)
            if (!partials[p].allocated && free_.find(uint8_t(p)) < 0)
                free_.pushBack(uint8_t(p));
    }
    polyphony_ = n;
    int active = std::max(generator_->activeCount(), n);
    generator_->setActiveCount(std::min((active + 7) / 8 * 8, kPartialSlots));
}

// Tests the conditions of processGeneratorEvents without acting on them, so the two must change
// together.
bool ControlLayer::hasPendingEvent() const
{
    const int count = generator_->activeCount();
    for (int p = 0; p < count; ++p) {
        const PartialState &S = partials[p];
        if (S.state == 2 && !S.eventLatched && generator_->waveEnded(p))
            return true;
        if (S.state == 3 && generator_->envelopeDone(p))
            return true;
    }
    return false;
}

void ControlLayer::processGeneratorEvents()
{
    const int count = generator_->activeCount();
    for (int p = 0; p < count; ++p) {
        PartialState &S = partials[p];
        if (S.state == 2 && !S.eventLatched && generator_->waveEnded(p)) {
            // The latch makes a wave end count once. A looping partial only notes that it is in
            // its loop; a one-shot gets the final ramp and keeps its slot until that is done.
            S.eventLatched = 1;
            if (!S.oneShot) {
                S.inLoop = 1;
            } else {
                RampShape shape;
                shape.rate = 0x40;
                shape.curve = 2;
                shape.final = 1;
                generator_->setRampShape(p, kEnvelope, shape);
                S.state = 3;
                S.oneShotDamped = 1;
            }
        } else if (S.state == 3 && generator_->envelopeDone(p)) {
            generator_->setRampTarget(p, kPitch, 0);
            S.state = 0;
            S.savedEnvelope = 0;
            // A waiting note takes over the slot now. Otherwise a one-shot that ran out still
            // belongs to its note and is freed here, while a slot ended by silencePartial was
            // already freed by the caller.
            if (S.startPending && S.allocated) {
                S.oneShotDamped = 0;
                beginPartial(p);
            } else if (S.oneShotDamped) {
                S.oneShotDamped = 0;
                S.setupDone = 0;
                if (S.allocated)
                    freePartial(p);
            }
        }
    }
}

bool ControlLayer::tick()
{
    if (--tickCounter_ > 0)
        return false;
    tickCounter_ = 256;
    // Shrink the generator's active slots back to the polyphony once the slots above it are free.
    int count = generator_->activeCount();
    if (count > polyphony_) {
        bool clear = true;
        for (int p = polyphony_; p < count && clear; ++p)
            clear = !partials[p].allocated && (partials[p].state == 0 || partials[p].state == 2);
        if (clear)
            generator_->setActiveCount(std::min((polyphony_ + 7) / 8 * 8, kPartialSlots));
    }
    for (int part = 31; part >= 0; --part) {
        if (active_.count > 0)
            updateControllers(part);
        if (!twoPort && !(parts[part].mode & 0x10))
            updatePartSends(part);
    }
    for (int n = generator_->activeCount() - 1; n >= 0; --n) {
        NoteSlot &N = notes[n];
        if (!N.inUse)
            continue;
        N.lfoStepped = N.glideStepped = N.releaseMarked = 0;
        int p0 = N.partials[0];
        // Both partials tick before either writes its registers, and each is checked again to
        // belong to this note in case a tick has freed it.
        int r0 = p0 != 255 ? partialTick(p0, 1) : 0;
        int p1 = N.partials[1];
        int r1 = (p1 != 255 && partials[p1].note == n) ? partialTick(p1, 1) : 0;
        if (r0 && partials[p0].note == n)
            writePartialRegisters(p0);
        if (r1 && partials[p1].note == n)
            writePartialRegisters(p1);
    }
    return true;
}

void ControlLayer::updateControllers(int part)
{
    PartRecord &P = parts[part];
    ControllerCache &c = cache_[part];
    uint8_t in[61];
    in[0] = P.modulation;
    in[1] = P.channelPressure;
    in[2] = P.assign1;
    in[3] = P.assign2;
    in[4] = uint8_t(P.bend & 0xFF);
    in[5] = uint8_t(P.bend >> 8);
    static constexpr int kBlocks[5] = {kSrcModulation, kSrcBend, kSrcChannelPressure, kSrcCc1, kSrcCc2};
    for (int b = 0; b < 5; ++b)
        for (int k = 0; k < 11; ++k)
            in[6 + b * 11 + k] = P.controllerDepth[kBlocks[b]][k];
    // The results depend only on these 61 bytes: 6 for the controllers and the bend, and 11 depths
    // for each of five sources. A new input to the sums below must also enter in[], or stale
    // results are copied back.
    if (c.valid && std::equal(in, in + 61, c.inputs)) {
        std::copy(c.outputs, c.outputs + 11, P.destination);
        return;
    }
    static constexpr int kSources[4] = {kSrcModulation, kSrcChannelPressure, kSrcCc1, kSrcCc2};
    const int32_t s[4] = {P.modulation, P.channelPressure, P.assign1, P.assign2};
    const int32_t B = (int32_t(P.bend) - 8192) * 4;
    for (int k = 0; k < 11; ++k) {
        const int32_t bd = P.controllerDepth[kSrcBend][k];
        int32_t v;
        if (k == kDstPitch) {
            int32_t sum = 0;
            for (int i = 0; i < 4; ++i)
                sum += s[i] * (P.controllerDepth[kSources[i]][k] - 64);
            // The factor brings a full bend to the size of a full controller. At depth 66 a
            // controller at 127 gives 2 * 127 = 254, and a bend of 16383 gives 65528 >> 8 = 255,
            // scaled to 253.
            v = sum + ((((bd - 64) * B) >> 8) * 65046 >> 16);
        } else if (k == kDstCutoff || k == kDstAmplitude || k == kDstLfo1Rate || k == kDstLfo2Rate) {
            int32_t sum = 0;
            for (int i = 0; i < 4; ++i)
                sum += s[i] * (P.controllerDepth[kSources[i]][k] - 64);
            v = (int32_t(int16_t(sum)) >> 1) + ((((bd - 64) * B) >> 8) * 32512 >> 16);
        } else {
            int32_t sum = 0;
            for (int i = 0; i < 4; ++i)
                sum += s[i] * P.controllerDepth[kSources[i]][k];
            // Depths count from 0 here, not from 64. At depth 127 a controller at 127 gives 16129
            // >> 2 = 4032, and so does a full upward bend. Only the bend can make the result
            // negative.
            v = ((sum >> 2) & 0x3FFF) + ((((B * 256) * bd) >> 16) * 16257 >> 16);
        }
        P.destination[k] = int16_t(v);
    }
    c.valid = 1;
    std::copy(in, in + 61, c.inputs);
    std::copy(P.destination, P.destination + 11, c.outputs);
}

int32_t ControlLayer::controllerValue(int partial, int destination) const
{
    return parts[partials[partial].part].destination[destination];
}

int32_t ControlLayer::polyPressureValue(int partial, int k)
{
    const PartialState &S = partials[partial];
    PartRecord &P = parts[S.part];
    if (!P.polyPressureActive[k])
        return 0;
    int32_t depth = P.controllerDepth[kSrcPolyPressure][k];
    // A depth of 0 switches the destination off for later calls, even where depths are centred on
    // 64 and 0 would otherwise mean -64.
    if (depth == 0) {
        P.polyPressureActive[k] = 0;
        return 0;
    }
    int32_t v = P.polyPressure[S.key & 0x7F];
    if (k == kDstPitch)
        return v * (depth - 64);
    if (k == kDstCutoff || k == kDstAmplitude || k == kDstLfo1Rate || k == kDstLfo2Rate)
        return (v * (depth - 64)) >> 1;
    return ((v * depth) >> 2) & 0x3FFF;
}

} // namespace gs88
