// Notes and the partial pool: note on and off, allocation in hardware pairs, stealing under the
// partial reserves, the wait for stolen partials, release and freeing.
#include <algorithm>
#include <cstring>

#include "modules/cm64/cm32l/firmware/routines.h"

namespace cm64 {

using namespace cm32l_partial;

namespace {

// Marks the head of a note's chain in pool.back, apart from kEnd, which stands there for a code in
// no chain.
constexpr uint8_t kFirstInChain = 0xFE;

// Applies the part's key shift, folds the sum by octaves into 36-132 and subtracts 24, giving
// 12-108. Key 0 without shift becomes 36 and then 12. Note on and note off must both go through
// this, or their keys would not match. Rhythm keys pass unchanged.
uint8_t foldKey(const Cm32lState &s, uint32_t part, uint8_t key)
{
    if (part >= 8)
        return key;
    int32_t k = int32_t(key) + s.memory.patch_temp[part][kPatchKeyShift];
    while (k < 36)
        k += 12;
    while (k > 132)
        k -= 12;
    return uint8_t(k - 24);
}

// The free list: singles first, then pairs (entry with bit 7, then its partner).
struct FreeList {
    PartialPool &pool;
    uint32_t size() const { return pool.freeLength; }
    // Reading past the end gives kEnd, so callers may probe several entries of a short list, but
    // must test for kEnd before they trust bit 7.
    uint8_t at(uint32_t i) const { return i < pool.freeLength ? pool.freeList[i] : kEnd; }
    void erase(uint32_t i)
    {
        std::memmove(pool.freeList + i, pool.freeList + i + 1, pool.freeLength - i - 1);
        --pool.freeLength;
    }
    void insert(uint32_t i, uint8_t v)
    {
        std::memmove(pool.freeList + i + 1, pool.freeList + i, pool.freeLength - i);
        pool.freeList[i] = v;
        ++pool.freeLength;
    }
    // The index of the first pair, which equals the number of singles because singles are kept in
    // front.
    uint32_t singles() const
    {
        uint32_t i = 0;
        while (i < pool.freeLength && !(pool.freeList[i] & 0x80))
            ++i;
        return i;
    }
    uint32_t find(uint8_t code) const
    {
        for (uint32_t i = 0; i < pool.freeLength; ++i)
            if ((pool.freeList[i] & 0x7F) == code)
                return i;
        return pool.freeLength;
    }
    // Removes one code; a pair's first leaves its partner as the last single.
    void take(uint8_t code)
    {
        uint32_t i = find(code);
        if (i < pool.freeLength)
            erase(i);
    }
};

// Both halves of a timbre append to one Allocation, so the note's chain runs through up to four
// partials. Each half adds two at most.
struct Allocation {
    uint8_t chain[4];
    uint32_t count = 0;
};

// Takes a code off the free list, links it to the end of the note's chain and sets its partial up.
// free_count must fall with the list length, and both part counters rise: 'keyed' drops again at
// release, 'sounding' when the partial is freed.
void takePartial(Cm32lFirmware &fw, FreeList &list, uint8_t code, uint8_t flags, const uint8_t *params,
                 uint32_t part, uint8_t key, uint8_t velocity, int32_t rhythm, Allocation &a)
{
    Cm32lState &s = *fw.state;
    PartialPool &pool = s.pool;
    list.take(code);
    --pool.free_count;
    pool.back[code] = a.count ? a.chain[a.count - 1] : kFirstInChain;
    pool.chain[code] = kEnd;
    if (a.count)
        pool.chain[a.chain[a.count - 1]] = code;
    a.chain[a.count++] = code;
    const uint32_t p = partialOf(code);
    cm32l_partial_setup(fw, p, flags, params, part, key, velocity, rhythm);
    PartRuntime &r = s.parts[part];
    ++r.keyed;
    ++r.sounding;
    pool.state[code] = kSlotKeyed;
    // abortNote picks its ramp register from this copy, which is made after the setup.
    pool.kindCopy[code] = s.partials[p].kind;
    s.partials[p].envelopeMode = r.envelopeMode;
}

// Bit 0 of the type asks for the first partial of the half and bit 1 for the second. The low byte
// of the structure word holds the first one's flags and the high byte the second's. When the free
// list runs short, fewer partials are taken and the note sounds with what it got.
void cm32l_allocate_pair(Cm32lFirmware &fw, uint16_t structure, uint32_t type, const uint8_t *block1, const uint8_t *block2,
                  uint32_t part, uint8_t key, uint8_t velocity, int32_t rhythm, Allocation &a)
{
    Cm32lState &s = *fw.state;
    FreeList list{s.pool};
    const uint8_t f1 = uint8_t(structure & 0xFF), f2 = uint8_t(structure >> 8);
    auto take = [&](uint8_t code, uint8_t flags, const uint8_t *block) {
        takePartial(fw, list, code, flags, block, part, key, velocity, rhythm, a);
    };
    if (list.size() == 0)
        return;
    switch (type & 3) {
    // A partial that plays alone loses flag 20h, which in case 3 calls for a hardware pair.
    case 1: take(list.at(0) & 0x7F, f1 & 0xDF, block1); break;
    // Bit 7 of the second's flags is also copied to bit 6 when it plays alone: 80h becomes C0h.
    case 2: take(list.at(0) & 0x7F, uint8_t((f2 & 0xDF) | (f2 >> 7) << 6), block2); break;
    case 3: {
        // With this flag the two need a complete pair from the list. If there is none, the first
        // plays alone, provided its own flags lack 20h; otherwise this half stays silent.
        if (f2 & 0x20) {
            uint32_t i = list.singles();
            if (i < list.size()) {
                // Both codes are read before the first take, which shifts the list.
                uint8_t first = list.at(i) & 0x7F, second = list.at(i + 1);
                take(first, f1, block1);
                take(second, f2, block2);
            } else if (!(f1 & 0x20)) {
                take(list.at(0) & 0x7F, f1, block1);
            }
            break;
        }
        // Without the pair flag, the choice is made from the first three entries. A pair at the
        // front, or behind one single, is used as it is; two singles go together when bit 3 of
        // their sum is clear. Codes 0 and 4 pass that test, 0 and 8 do not, and then the third
        // entry is tried.
        const uint8_t h = list.at(0), w = list.at(1), D = list.at(2);
        uint8_t first, second;
        auto single = [](uint8_t v) { return v != kEnd && !(v & 0x80); };
        if (h & 0x80 && h != kEnd) {
            first = h & 0x7F;
            second = w;
        } else if (single(h) && w != kEnd && (w & 0x80)) {
            first = w & 0x7F;
            second = list.at(2);
        } else if (single(h) && single(w) && !(((h + w) >> 3) & 1)) {
            first = h;
            second = w;
        } else if (single(D)) {
            if (!(((h + D) >> 3) & 1)) {
                first = h;
                second = D;
            } else {
                first = w;
                second = D;
            }
        } else if (D != kEnd && (D & 0x80) && s.pool.free_count != 4) {
            first = D & 0x7F;
            second = list.at(3);
        } else {
            first = h & 0x7F;
            second = w & 0x7F;
        }
        if (first != kEnd)
            take(first, f1, block1);
        // The fallback above masks the code with 7Fh, after which a missing entry need not equal
        // kEnd. Looking it up in the list catches that, as happens with one free partial.
        if (second != kEnd && list.find(second & 0x7F) < list.size())
            take(second & 0x7F, f2, block2);
        break;
    }
    default: break;
    }
}

// Queues the abort writes of a note's partials: each ramp falls to 40h at the fastest rate.
void abortNote(Cm32lFirmware &fw, uint32_t note)
{
    Cm32lState &s = *fw.state;
    for (uint8_t c = s.notes[note].firstPartial; c != kEnd && c < 128; c = s.pool.chain[c]) {
        const uint8_t kind = (s.pool.kindCopy[c] & 0x80) ? kWriteRampA : kWriteRampB;
        const uint8_t p = uint8_t(partialOf(c));
        fw.queue->push(kind, {p, 0x40, 0x01, 0x7F});
        fw.queue->push(kind, {p, 0x40, 0x01, 0x7F});
        // Phase 6 keeps cm32l_release_partial from queueing a second amplitude ramp over this one.
        s.partials[p].ampPhase = 6;
    }
}

// Partials still fading after release count here, since 'sounding' falls at freeing and not at
// release.
bool overReserve(const PartRuntime &r) { return r.sounding > r.reserve; }

int32_t firstReleased(const Cm32lState &s, uint32_t part)
{
    for (uint8_t n = s.parts[part].first_note; n != kEnd && n < 64; n = s.notes[n].next)
        if (s.notes[n].flags & 0x40)
            return n;
    return -1;
}

// Picks the note to cut, or -1 to drop the new one. Released notes go first, from the highest
// melodic part over its reserve. After that the choice depends on whether the requesting part
// would stay within its own reserve.
int32_t cm32l_choose_victim(const Cm32lState &s, uint32_t P)
{
    for (int part = 7; part >= 0; --part)
        if (overReserve(s.parts[part])) {
            int32_t n = firstReleased(s, uint32_t(part));
            if (n >= 0)
                return n;
        }
    const PartRuntime &req = s.parts[P];
    const uint32_t need = req.partialsPerNote, keyed = req.keyed, reserve = req.reserve;
    int32_t victimPart = -1;
    if (reserve < keyed + need) {
        // A part with assign mode bit 0 set does not steal once it would exceed its reserve.
        if (s.memory.patch_temp[P][kPatchAssignMode] & 1)
            return -1;
        bool decided = false;
        // The scan runs down from part 7 and ends at the requesting part. For a request on part 3,
        // part 5 over its reserve is chosen, but part 1 is never looked at; part 3 then gives up a
        // note itself if its reserve could cover the new one.
        for (int part = 7; part >= 0 && !decided; --part) {
            if (overReserve(s.parts[part])) {
                victimPart = part;
                decided = true;
            } else if (uint32_t(part) == P) {
                victimPart = reserve >= need ? int32_t(P) : -1;
                decided = true;
            }
        }
        if (!decided && P == 8)
            victimPart = (overReserve(s.parts[8]) || reserve >= need) ? 8 : -1;
        if (!decided && P != 8)
            victimPart = -1;
    } else {
        // Within its reserve the part may take from any melodic part over its own, then from the
        // rhythm part, and last from itself.
        for (int part = 7; part >= 0 && victimPart < 0; --part)
            if (overReserve(s.parts[part]))
                victimPart = part;
        if (victimPart < 0)
            victimPart = overReserve(s.parts[8]) ? 8 : int32_t(P);
    }
    if (victimPart < 0)
        return -1;
    // A note kept only by the pedal is preferred; otherwise the head of the list goes. That is the
    // oldest note when new ones are appended, and the newest when assign mode bit 0 puts them in
    // front.
    const uint8_t head = s.parts[victimPart].first_note;
    for (uint8_t n = head; n != kEnd && n < 64; n = s.notes[n].next)
        if (s.notes[n].key & 0x80)
            return n;
    return head == kEnd ? -1 : head;
}

// What a note on needs to start. 'rhythm' is the index into the rhythm setup, or -1 for the
// melodic parts. The timbre is a pointer, not a copy, and has to stay valid while the note waits
// for partials.
struct NoteRequest {
    uint32_t part;
    const uint8_t *timbre;
    uint8_t key;
    uint8_t velocity;
    int32_t rhythm;
};

// Bits 0-1 of timbre byte 12 choose partials 1 and 2, bits 2-3 partials 3 and 4. The structure
// numbers are capped at 12, the last table entry. Then a note slot is linked into the part's list.
void cm32l_start_note(Cm32lFirmware &fw, const NoteRequest &q)
{
    Cm32lState &s = *fw.state;
    const Cm32lTables &t = *fw.tables;
    const uint8_t *timbre = q.timbre;
    Allocation a;
    cm32l_allocate_pair(fw, t.structure[std::min<uint8_t>(timbre[10], 12)], timbre[12] & 3, timbre + 14, timbre + 72, q.part,
                 q.key, q.velocity, q.rhythm, a);
    cm32l_allocate_pair(fw, t.structure[std::min<uint8_t>(timbre[11], 12)], (timbre[12] >> 2) & 3, timbre + 130,
                 timbre + 188, q.part, q.key, q.velocity, q.rhythm, a);
    if (a.count == 0 || s.freeNote == kEnd)
        return;
    const uint8_t n = s.freeNote;
    NoteSlot &note = s.notes[n];
    // The free list's next slot must be read before the slot is overwritten below.
    s.freeNote = note.next;
    PartRuntime &r = s.parts[q.part];
    note = NoteSlot{kEnd, kEnd, a.chain[0], q.key, q.velocity, uint8_t(q.part), 0, r.envelopeMode};
    if (s.memory.patch_temp[q.part][kPatchAssignMode] & 1) {
        note.next = r.first_note;
        if (r.first_note != kEnd)
            s.notes[r.first_note].previous = n;
        r.first_note = n;
    } else if (r.first_note == kEnd) {
        r.first_note = n;
    } else {
        uint8_t last = r.first_note;
        while (s.notes[last].next != kEnd)
            last = s.notes[last].next;
        s.notes[last].next = n;
        note.previous = last;
    }
    for (uint32_t i = 0; i < a.count; ++i) {
        const uint32_t p = partialOf(a.chain[i]);
        s.partials[p].note = n;
        s.partials[p].envelopeMode = r.envelopeMode;
        const uint16_t pitch = s.partials[p].basePitch;
        // The pitches are queued after the setup of both halves, so they lie together at the end
        // of the queue, where noteOnFlush expects them.
        fw.queue->push(kWritePitch, {uint8_t(p), 0, uint8_t(pitch), uint8_t(pitch >> 8)});
    }
}

// The note-on flush: records before the first partial's off marker at t, one run per partial
// after its own charge, then the starting pitch writes, which hold off later writes a block.
uint64_t noteOnFlush(Cm32lRuntime &rt, uint64_t t)
{
    PendingQueue &q = *rt.firmware->queue;
    auto isMarker = [&](uint64_t i) {
        const Cm32lWrite &w = q.records[i];
        return w.kind == kWritePitch && w.b[2] == 0xFF && w.b[3] == 0xFF;
    };
    uint64_t i = 0;
    while (i < q.count && !isMarker(i))
        ++i;
    flushPendingRange(rt, 0, i, t, false);
    while (i < q.count && isMarker(i)) {
        uint64_t end = i + 1;
        bool pcm = false;
        while (end < q.count && q.records[end].kind != kWritePitch) {
            pcm = pcm || q.records[end].kind == kWriteSetup6;
            ++end;
        }
        // The charge is added before the flush, so a run goes out at the end of its own time. A
        // run without the PCM write followed by one with it lands at t + 2308 and t + 4172.
        t += pcm ? 1864 : 2308;
        flushPendingRange(rt, i, end, t, false);
        i = end;
    }
    flushPendingRange(rt, i, q.count, t, true);
    q.count = 0;
    return t;
}

} // namespace

// Sends amplitude and filter into their release ramps, unless that envelope is already in phase 6.
// The two are tested separately, so an aborted partial can still get its filter release.
void cm32l_release_partial(Cm32lFirmware &fw, uint32_t p, uint16_t tick)
{
    Cm32lState &s = *fw.state;
    PartialEntry &e = s.partials[p];
    const uint8_t *b = e.params;
    // Longer times give slower rates: 1 gives 255 and 100 gives 156, which is sent as 1 and 28.
    // Time 0 would wrap to 0 in a byte and is made 1, the rate also used without a parameter
    // block.
    auto rate = [](uint8_t time) { return uint8_t(time == 0 ? 1 : 256 - time); };
    if (e.ampPhase <= 5) {
        e.ampPhase = 6;
        uint8_t r = rate(b ? b[kTvaTimes + 4] : 0);
        fw.queue->push((e.flags & 1) ? kWriteRampA : kWriteRampB, {uint8_t(p), 0, uint8_t(r >> 7), uint8_t(r & 0x7F)});
        e.ampLevel = 0;
    }
    if (e.filterPhase <= 5) {
        e.filterPhase = 6;
        uint8_t r = rate(b ? b[kTvfTimes + 4] : 0);
        fw.queue->push(kWriteRampA, {uint8_t(p), 0, uint8_t(r >> 7), uint8_t(r & 0x7F)});
        e.filterLevel = 0;
    }
    e.pitchPhase = 5;
    e.lfoOffset = 0;
    e.pitchEndTick = tick;
}

// Releases the partials of one note, with a tick from the stamp for each, and returns their
// number. The note stays in its part's list, flagged 40h, until cm32l_free_partial removes the
// last partial; callers can therefore keep walking the list.
uint32_t releaseNote(Cm32lFirmware &fw, uint32_t n, Stamp &stamp)
{
    Cm32lState &s = *fw.state;
    NoteSlot &note = s.notes[n];
    uint32_t released = 0;
    for (uint8_t c = note.firstPartial; c != kEnd && c < 128; c = s.pool.chain[c]) {
        cm32l_release_partial(fw, partialOf(c), stamp.take());
        if (s.pool.state[c] == kSlotKeyed && s.parts[note.part].keyed)
            --s.parts[note.part].keyed;
        if (s.pool.state[c] != kSlotFree)
            s.pool.state[c] = kSlotReleased;
        ++released;
    }
    note.flags |= 0x40;
    return released;
}

// Ends at most one note, the first match in the list. Under the pedal the note gets key bit 7 and
// no longer matches, so a second note off for the same key reaches the next note.
uint32_t cm32l_note_off(Cm32lFirmware &fw, uint32_t part, uint8_t key, Stamp &stamp)
{
    Cm32lState &s = *fw.state;
    const uint8_t k = foldKey(s, part, key);
    for (uint8_t n = s.parts[part].first_note; n != kEnd && n < 64; n = s.notes[n].next) {
        NoteSlot &note = s.notes[n];
        if (note.key != k || (note.flags & 0x40) || note.envelopeMode != 0)
            continue;
        if (s.parts[part].hold >= 64) {
            note.key |= 0x80;
            return 0;
        }
        return releaseNote(fw, n, stamp);
    }
    return 0;
}

// Unlike a note off, this ignores both the pedal and the envelope mode.
uint32_t cm32l_release_part_notes(Cm32lFirmware &fw, uint32_t part, Stamp &stamp)
{
    Cm32lState &s = *fw.state;
    uint32_t released = 0;
    for (uint8_t n = s.parts[part].first_note; n != kEnd && n < 64; n = s.notes[n].next)
        if (!(s.notes[n].flags & 0x40))
            released += releaseNote(fw, n, stamp);
    return released;
}

uint32_t cm32l_release_held_notes(Cm32lFirmware &fw, uint32_t part, Stamp &stamp)
{
    Cm32lState &s = *fw.state;
    uint32_t released = 0;
    for (uint8_t n = s.parts[part].first_note; n != kEnd && n < 64; n = s.notes[n].next)
        if ((s.notes[n].key & 0x80) && !(s.notes[n].flags & 0x40))
            released += releaseNote(fw, n, stamp);
    return released;
}

// Returns a partial to the pool and unlinks it from its note. The result is the hardware pair this
// completed, else the first pair in the list, or kEnd. The pitch write is queued even if the
// partial was already free.
uint8_t cm32l_free_partial(Cm32lFirmware &fw, uint32_t code, uint8_t x)
{
    Cm32lState &s = *fw.state;
    PartialPool &pool = s.pool;
    const uint32_t p = partialOf(code);
    fw.queue->push(kWritePitch, {uint8_t(p), 0x00, x, 0xFF});
    if (pool.state[code] == kSlotFree)
        return kEnd;
    const uint32_t part = std::min<uint32_t>(s.partials[p].part, 8);
    PartRuntime &r = s.parts[part];
    if (pool.state[code] != kSlotReleased && r.keyed)
        --r.keyed;
    if (r.sounding)
        --r.sounding;
    pool.state[code] = kSlotFree;
    ++pool.free_count;

    FreeList list{pool};
    // The two codes of a hardware pair differ in bit 1, such as 4 and 6.
    const uint8_t partner = uint8_t((code & 2) ? code - 2 : code + 2);
    const uint32_t singles = list.singles();
    const uint32_t at = list.find(partner);
    uint8_t result;
    if (at < singles) {
        // The partner stops being a single, which moves the boundary, so the boundary is counted
        // again before the pair goes in. Freeing 6 while 4 is single puts 84h and 06h there.
        list.erase(at);
        const uint32_t boundary = list.singles();
        list.insert(boundary, uint8_t(std::min<uint32_t>(code, partner) | 0x80));
        list.insert(boundary + 1, uint8_t(std::max<uint32_t>(code, partner)));
        result = uint8_t(std::min<uint32_t>(code, partner) | 0x80);
    } else {
        list.insert(0, uint8_t(code));
        uint32_t first = list.singles();
        result = first < list.size() ? list.at(first) : kEnd;
    }

    // Unlink from the note's chain; a note left without partials returns to the free list.
    const uint8_t next = pool.chain[code], back = pool.back[code];
    const uint8_t n = s.partials[p].note;
    if (n < 64) {
        NoteSlot &note = s.notes[n];
        if (next != kEnd && next < 128)
            pool.back[next] = back;
        // When the head goes, the next code has just inherited the head mark and becomes the
        // note's first partial.
        if (back == kFirstInChain || back == kEnd)
            note.firstPartial = next;
        else if (back < 128)
            pool.chain[back] = next;
        // firstPartial left at kEnd is also what tells noteWaitGoesOn that the note has gone.
        if (note.firstPartial == kEnd) {
            PartRuntime &owner = s.parts[std::min<uint8_t>(note.part, 8)];
            if (note.next != kEnd)
                s.notes[note.next].previous = note.previous;
            if (note.previous != kEnd)
                s.notes[note.previous].next = note.next;
            else if (owner.first_note == n)
                owner.first_note = note.next;
            note.next = s.freeNote;
            note.previous = kEnd;
            s.freeNote = n;
        }
    }
    pool.chain[code] = kEnd;
    pool.back[code] = kEnd;
    s.partials[p].note = kEnd;
    return result;
}

namespace {

// The note on's partial allocation and what follows it: allocate, or steal and wait. A note to
// wait for begins the wait; the note on then stops here until the wait ends.
uint64_t cm32l_allocate_or_steal(Cm32lRuntime &rt, uint64_t t, int32_t wait)
{
    Cm32lFirmware &fw = *rt.firmware;
    Cm32lState &s = *fw.state;
    NoteOnWait &w = rt.wait;
    const NoteRequest q{w.part, w.timbre, w.key, w.velocity, w.rhythm};
    const PartRuntime &r = s.parts[w.part];
    // Every path through the body leaves the loop. The bound limits how often noteWaitEnd may come
    // back here; after 64 rounds the note is dropped.
    while (w.rounds < 64) {
        if (wait < 0) {
            if (s.pool.free_count >= r.partialsPerNote) {
                cm32l_start_note(fw, q);
                break;
            }
            int32_t victim = cm32l_choose_victim(s, w.part);
            if (victim < 0)
                break; // no partials and no victim: the note is dropped
            abortNote(fw, uint32_t(victim));
            wait = victim;
        }
        // The abort ramps must go out before the wait, since it is their end that frees the
        // partials.
        flushPending(rt, t);
        ++rt.note_waits;
        w.active = 1;
        w.start = t;
        w.note = uint32_t(wait);
        w.notePart = s.notes[wait].part;
        return t;
    }
    return noteOnFlush(rt, t);
}

} // namespace

bool noteWaitGoesOn(const Cm32lRuntime &rt, uint64_t t)
{
    const NoteOnWait &w = rt.wait;
    // The note slot may be reused once freed: the wait goes on while it still holds partials
    // of the part it had.
    const NoteSlot &n = rt.firmware->state->notes[w.note];
    // The last test gives up after 4,000,000 units, so that a partial that never finishes cannot
    // block the part for good.
    return n.firstPartial != kEnd && n.part == w.notePart && t - w.start <= 4000000;
}

uint64_t noteWaitEnd(Cm32lRuntime &rt, uint64_t t)
{
    Cm32lState &s = *rt.firmware->state;
    NoteOnWait &w = rt.wait;
    w.active = 0;
    const uint32_t n = w.note;
    if (s.notes[n].firstPartial != kEnd && s.notes[n].part == w.notePart) {
        // The codes are copied first because freeing a partial unlinks it from the chain being
        // followed.
        uint8_t codes[64];
        uint32_t count = 0;
        for (uint8_t c = s.notes[n].firstPartial; c != kEnd && c < 128 && count < 64; c = s.pool.chain[c])
            codes[count++] = c;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t c = codes[i];
            if (s.pool.state[c] == kSlotFree)
                continue;
            const uint32_t p = partialOf(c);
            s.partials[p].ampPhase = 6;
            // The event byte holds the partial's number within its half, and the last argument is
            // the half: partial 37 gives A5h and 1.
            t = cm32l_answer_partial_event(rt, t, kNever, uint8_t(0xA0 | (p & 31)), p >> 5);
        }
        ++rt.forced_frees;
    }
    // The note tries again from the start and may choose another victim and wait once more.
    ++w.rounds;
    return cm32l_allocate_or_steal(rt, t, -1);
}

namespace {

// The note on's preparation: the timbre and key of the note (the rhythm part's exclusive group
// released on the way), the part's envelope mode and partials per note, and the same-key
// retrigger, whose note is the one to wait for ('wait', else -1). False when the note on ends.
bool cm32l_note_on_prepare(Cm32lFirmware &fw, Stamp &stamp, NoteRequest &q, int32_t &wait)
{
    Cm32lState &s = *fw.state;
    const Cm32lTables &tables = *fw.tables;
    const uint32_t part = q.part;
    const uint8_t key = q.key;
    if (part == 8) {
        if (key < 24 || key > 108)
            return false;
        q.rhythm = key - 24;
        const uint8_t timbreByte = s.memory.rhythmSetup[q.rhythm][0];
        if (timbreByte & 0x40) {
            const uint32_t number = timbreByte & 0x3F;
            q.timbre = tables.rhythmTimbres[number];
            // Timbres 6 and 7 form the exclusive group. They are stored under keys 1 and 0, which
            // no other rhythm note can have, as those start at 24. Starting either one releases a
            // sounding note of timbre 7.
            if (number == 6 || number == 7) {
                for (uint8_t n = s.parts[8].first_note; n != kEnd && n < 64; n = s.notes[n].next)
                    if (s.notes[n].key == 0 && !(s.notes[n].flags & 0x40)) {
                        releaseNote(fw, n, stamp);
                        break;
                    }
                q.key = number == 6 ? 1 : 0;
            }
        } else {
            q.timbre = s.memory.timbreMemory[timbreByte & 0x3F];
        }
    } else {
        q.timbre = s.memory.timbre_temp[part];
        q.key = foldKey(s, part, key);
    }
    PartRuntime &r = s.parts[part];
    r.envelopeMode = q.timbre[13];
    r.partialsPerNote = tables.partial_count[q.timbre[12] & 0x0F];
    if (r.partialsPerNote == 0)
        return false;

    wait = -1;
    // With assign mode bit 1 clear, a key sounds once per part. The mask ignores the pedal mark,
    // so a held note of the same key is cut as well.
    if (!(s.memory.patch_temp[part][kPatchAssignMode] & 2)) {
        for (uint8_t n = r.first_note; n != kEnd && n < 64; n = s.notes[n].next)
            if ((s.notes[n].key & 0x7F) == q.key) {
                abortNote(fw, n);
                if (s.notes[n].firstPartial != kEnd)
                    wait = n;
                break;
            }
    }
    return true;
}

} // namespace

uint64_t cm32l_note_on(Cm32lRuntime &rt, uint64_t t, uint32_t part, uint8_t key, uint8_t velocity)
{
    t += 863;
    Stamp stamp{t};
    NoteRequest q{part, nullptr, key, velocity, -1};
    int32_t wait = -1;
    if (!cm32l_note_on_prepare(*rt.firmware, stamp, q, wait))
        return t;
    // The request is kept in the runtime because noteWaitEnd may have to resume it later. There is
    // room for one, so another note on must not begin while a wait is active.
    NoteOnWait &w = rt.wait;
    w.rounds = 0;
    w.part = q.part;
    w.timbre = q.timbre;
    w.key = q.key;
    w.velocity = q.velocity;
    w.rhythm = q.rhythm;
    return cm32l_allocate_or_steal(rt, t, wait);
}

// Compacts the queue in place, keeping the order of the writes from kWriteGroup up. The timing
// state of the dropped writes is cleared with them, and both halves get the off pitch FFFFh on
// their 32 partials.
void cm32l_drop_partial_writes(Cm32lGenerator &g)
{
    uint64_t kept = 0;
    for (uint64_t i = 0; i < g.queued; ++i)
        if (g.queue[i].write.kind >= kWriteGroup)
            g.queue[kept++] = g.queue[i];
    g.queued = kept;
    std::memset(g.holdOff, 0, sizeof g.holdOff);
    std::memset(g.latestDue, 0, sizeof g.latestDue);
    g.pending = 0;
    std::memset(g.rampWriteTime, 0, sizeof g.rampWriteTime);
    for (Cm32lHalf &h : g.half)
        for (uint32_t p = 0; p < 32; ++p)
            cm32l_write_pitch(h, p, 0xFFFF);
}

// Ends the sounding notes through the ordinary partial event, then rebuilds the free partials and
// note slots for the new count. The old count must stand during the first loop, or partials above
// a smaller new count would be missed.
void cm32l_rebuild_pool(Cm32lRuntime &rt, int32_t n)
{
    Cm32lFirmware &fw = *rt.firmware;
    Cm32lState &s = *fw.state;
    for (int32_t p = 0; p < s.partial_count; ++p) {
        if (s.pool.state[codeOf(uint32_t(p))] == kSlotFree)
            continue;
        const uint8_t note = s.partials[p].note;
        uint8_t codes[64];
        uint32_t count = 0;
        if (note < 64)
            for (uint8_t c = s.notes[note].firstPartial; c != kEnd && c < 128 && count < 64; c = s.pool.chain[c])
                codes[count++] = c;
        else
            codes[count++] = codeOf(uint32_t(p));
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t q = partialOf(codes[i]);
            if (s.pool.state[codes[i]] == kSlotFree)
                continue;
            s.partials[q].ampPhase = 6;
            cm32l_partial_event(fw, uint8_t(0xA0 | (q & 31)), q >> 5);
        }
    }
    s.partial_count = n;
    PartialPool &pool = s.pool;
    pool.freeLength = 0;
    // Singles are listed before pairs, the order FreeList depends on.
    for (int32_t p = 0; p < n; ++p) {
        uint8_t c = codeOf(uint32_t(p));
        if (pool.state[c] == kSlotFree && pool.state[c ^ 2] != kSlotFree)
            pool.freeList[pool.freeLength++] = c;
    }
    for (int32_t p = 0; p + 1 < n; p += 2) {
        uint8_t c = codeOf(uint32_t(p));
        if (pool.state[c] == kSlotFree && pool.state[c + 2] == kSlotFree) {
            pool.freeList[pool.freeLength++] = uint8_t(c | 0x80);
            pool.freeList[pool.freeLength++] = uint8_t(c + 2);
        }
    }
    // With an odd count the last partial has no partner inside the pool, so the pair loop skips
    // it. The search avoids listing it twice.
    if ((n & 1) && pool.state[codeOf(uint32_t(n - 1))] == kSlotFree &&
        std::find(pool.freeList, pool.freeList + pool.freeLength, codeOf(uint32_t(n - 1))) ==
            pool.freeList + pool.freeLength)
        pool.freeList[pool.freeLength++] = codeOf(uint32_t(n - 1));
    pool.free_count = pool.freeLength;
    bool listed[64] = {};
    for (int part = 0; part < 9; ++part)
        for (uint8_t k = s.parts[part].first_note; k != kEnd && k < 64; k = s.notes[k].next)
            listed[k] = true;
    s.freeNote = kEnd;
    // Running downwards leaves the lowest unused slot at the head. Slots still in a part's list
    // stay out, or a new note would overwrite them.
    for (int32_t k = n - 1; k >= 0; --k)
        if (!listed[k]) {
            s.notes[k].next = s.freeNote;
            s.freeNote = uint8_t(k);
        }
}

void cm32l_set_partial_count(Cm32lRuntime &rt, int32_t n)
{
    n = std::clamp(n, 32, 64);
    Cm32lState &s = *rt.firmware->state;
    if (n == s.partial_count)
        return;
    cm32l_rebuild_pool(rt, n);
    // The firmware's queued records are flushed first, so that the partial writes among them are
    // dropped as well.
    flushPending(rt, rt.busy);
    cm32l_drop_partial_writes(*rt.generator);
    // The scan position must stay below the new count.
    if (rt.scan >= uint32_t(n))
        rt.scan = 0;
}

} // namespace cm64
