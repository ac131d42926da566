/*
 * Keeps the tables that tie parts to notes and notes to voices, and turns note-offs, pedals and
 * voice stealing into changes to them. A part's notes form a linked list from head to tail, a note
 * has a short chain of voices, and free voices and free notes wait in lists of their own. Ending a
 * note goes one of two ways: a release mark that commit_release_marks passes to the live voices,
 * or a cut that writes a damp command to the shadow and frees the voice at once. Several
 * operations work on a copy of the table first, so a failure leaves the real one unchanged.
 */
#include "modules/sc55/engine/note_table.h"

#include <cstring>

#include "modules/sc55/engine/slot_load.h"

namespace sc55 {

bool setupPendingOrRunning(const VoiceSection &vs) { return vs.request_pending || vs.job.valid; }

bool setupBusy(const VoiceSection &vs)
{
    return setupPendingOrRunning(vs) || vs.reservation.state == 1 || vs.reservation.state == 2;
}

// Gives 7 for a failure, 1 for wait and 0 for go ahead. Commands 2 and 4 in the shadow mean wait;
// another nonzero value sets bit 0 of voice_failure, so later calls give 7 as well.
int setupGate(const engine_state &e, VoiceSection &vs)
{
    if (failed(e) || vs.state == 4 || (vs.voice_failure & 1))
        return 7;
    if (setupBusy(vs) || vs.starting.any())
        return 1;
    bool waiting = false;
    for (const CommandFields &c : vs.shadow) {
        if (c.command != 0 && c.command != 2 && c.command != 4) {
            vs.voice_failure |= 1;
            return 7;
        }
        if (c.command)
            waiting = true;
    }
    return waiting ? 1 : 0;
}

bool anyShadowCommand(const VoiceSection &vs)
{
    // Sixteen commands at a time without a branch between them.
    for (int b = 0; b < 128; b += 16) {
        uint32_t x = 0;
        for (int i = 0; i < 16; ++i)
            x |= vs.shadow[b + i].command;
        if (x)
            return true;
    }
    return false;
}

bool anyShadowCommandPlain(const VoiceSection &vs)
{
    for (const CommandFields &c : vs.shadow)
        if (c.command)
            return true;
    return false;
}

// The list is packed from the front, so the first entry with bit 7 set ends the search. Pedal code
// must therefore fill the first empty place and leave no gap, or the keys after the gap would go
// unseen.
bool sostenutoHas(const PedalRecord &p, uint8_t key)
{
    for (uint8_t k : p.sostenuto) {
        if (k & 0x80)
            return false;
        if (k == key)
            return true;
    }
    return false;
}

// Gives active voices without a waiting command their live fields. Damping overwrites just some
// fields of a shadow entry, so the rest must be current beforehand. An entry whose command is
// nonzero is kept, or the waiting command would be lost.
void refreshShadow(const VoiceSection &vs, CommandFields shadow[128])
{
    for (int v = 0; v < 128; ++v)
        if (vs.voices[v].active && shadow[v].command == 0)
            shadow[v] = vs.voices[v].cmd;
}

void markRelease(AllocTable &t, uint8_t voice)
{
    t.voice[voice].release_request = 1;
    t.voice[voice].release_mark = 0xFF;
}

namespace {

// Marks a note's last voice and that voice's copy-2 predecessor; false when it has no voice.
bool markNote(AllocTable &t, uint8_t note)
{
    uint8_t last = t.last[note];
    if (isNone(last))
        return false;
    // A predecessor further back in the chain is not marked, which is enough for the one or two
    // voices that allocate_note gives a note.
    markRelease(t, last);
    if (!isNone(t.prev2[last]))
        markRelease(t, t.prev2[last]);
    return true;
}

// Hold pedal off: the part's notes kept by it are released unless sostenuto holds them.
bool releaseHeldNotes(AllocTable &t, const PedalRecord &p, int part)
{
    // Flag bit 0 means the key went up while the hold pedal was down. It is cleared even for a
    // note that sostenuto still holds, so that release_sostenuto_notes can release that note
    // later.
    t.hold[part] &= uint8_t(~1);
    int steps = 0;
    for (uint8_t n = t.head[part]; !isNone(n); n = t.note[n].next) {
        // A part cannot have more than 128 notes, so a longer walk means the list loops.
        if (++steps > 128)
            return false;
        note_record &nr = t.note[n];
        if (!(nr.flags & 1))
            continue;
        nr.flags &= uint8_t(~1);
        if (!sostenutoHas(p, nr.key) && !markNote(t, n))
            return false;
    }
    return true;
}

// An empty list gives 127, so the next note allocated with a lower key becomes the lowest.
bool recomputeLowest(AllocTable &t, int part)
{
    int lowest = 127, steps = 0;
    for (uint8_t n = t.head[part]; !isNone(n); n = t.note[n].next) {
        if (++steps > 128)
            return false;
        if (t.note[n].key < lowest)
            lowest = t.note[n].key;
    }
    t.lowest[part] = int8_t(lowest);
    return true;
}

uint8_t popFreeVoice(AllocTable &t)
{
    uint8_t v = t.free_head;
    if (isNone(v))
        return NONE;
    // The tail must be emptied together with the head, or free_voice would append the next voice
    // behind one that has left the list.
    t.free_head = t.voice[v].link;
    if (isNone(t.free_head))
        t.free_tail = NONE;
    --t.free_count;
    return v;
}

} // namespace

// Takes v out of its note's chain and puts it on the free list; the note itself is freed with its
// last voice. Example with the chain 5, 9: freeing 9 makes 5 the last voice, then freeing 5
// empties the chain and returns the note. A voice with a successor is treated as the first of the
// chain, so v must stand at one end. A failure after the range check leaves the table partly
// changed.
bool free_voice(AllocTable &t, uint8_t v, uint8_t note, uint8_t part, bool to_head)
{
    if (note > 127 || part > 15 || v > 127)
        return false;
    uint8_t succ = t.next2[v], pred = t.prev2[v];
    if (isNone(succ)) {
        if (isNone(pred)) {
            t.first[note] = NONE;
        } else {
            t.next1[pred] = t.next2[pred] = NONE;
            t.prev1[v] = t.prev2[v] = NONE;
        }
        t.last[note] = isNone(pred) ? NONE : pred;
    } else {
        t.first[note] = succ;
        t.prev1[succ] = t.prev2[succ] = NONE;
        t.next1[v] = t.next2[v] = NONE;
    }
    voice_entry &ve = t.voice[v];
    ve.release_request = 0;
    ve.release_mark = 0;
    ve.state = kVoiceFree;
    // popFreeVoice takes from the head, so a voice put there is the next one reused, while one put
    // at the tail waits behind those already free.
    if (to_head) {
        ve.link = t.free_head;
        if (isNone(t.free_head))
            t.free_tail = v;
        t.free_head = v;
    } else {
        ve.link = NONE;
        if (isNone(t.free_tail))
            t.free_head = v;
        else
            t.voice[t.free_tail].link = v;
        t.free_tail = v;
    }
    ++t.free_count;
    // The note leaves its part's list before its next field is reused as the link of the free-note
    // list. The order matters, since the neighbours are joined using the old next and prev.
    if (isNone(t.first[note])) {
        note_record &nr = t.note[note];
        if (isNone(nr.prev))
            t.head[part] = nr.next;
        else
            t.note[nr.prev].next = nr.next;
        if (isNone(nr.next))
            t.tail[part] = nr.prev;
        else
            t.note[nr.next].prev = nr.prev;
        nr.next = t.free_note_head;
        nr.prev = NONE;
        nr.state = kVoiceFree;
        t.free_note_head = note;
        t.last[note] = NONE;
        // A negative lowest means the part does not track its lowest key. Otherwise the list is
        // searched again when the departing note had that key; the note is already unlinked, so it
        // does not count itself.
        if (t.lowest[part] >= 0 && nr.key == uint8_t(t.lowest[part]) && !recomputeLowest(t, part))
            return false;
    }
    --t.count[part];
    return true;
}

// Below voice_limit, dampSlot decides which word carries the damping: true gives phase 18 and
// level_word, false gives phase 20 and amp_word. A voice at or above the limit has no call to
// dampSlot and takes the second form. Command 4 then makes setupGate answer wait until the entry
// is cleared.
void dampIntoShadow(engine_state &e, uint8_t v, CommandFields &shadow)
{
    voice_generator &g = *e.voices;
    shadow.loop_report = 0;
    int16_t phase;
    if (v < g.voice_limit) {
        bool first = dampSlot(g, v);
        phase = first ? 18 : 20;
        if (first)
            shadow.level_word = kDampWord;
        else
            shadow.amp_word = kDampWord;
    } else {
        phase = 20;
        shadow.amp_word = kDampWord;
    }
    shadow.phase = phase;
    shadow.filter_stage = uint16_t(phase);
    shadow.pitch_stage = uint16_t(phase);
    shadow.command = 4;
}

// The form for dry runs: it leaves the voice generator out, so it can be applied to a copied
// shadow without side effects.
void dampPlain(CommandFields &shadow)
{
    shadow.loop_report = 0;
    shadow.phase = 20;
    shadow.filter_stage = 20;
    shadow.pitch_stage = 20;
    shadow.amp_word = kDampWord;
    shadow.command = 4;
}

namespace {

// The voices of a note in cutting order (last voice first), from a dry run on a copy.
bool noteVoices(const AllocTable &t, uint8_t note, uint8_t part, uint8_t order[128], int &count)
{
    // Freeing changes last[note] to the predecessor, so repeating it on the copy yields the order:
    // a chain 5, 9 gives 9, then 5. A voice met twice means a looping chain, and the real table is
    // still unchanged at that point.
    AllocTable copy = t;
    bool seen[128] = {};
    count = 0;
    for (;;) {
        uint8_t v = copy.last[note];
        if (isNone(v))
            return true;
        if (count == 128 || seen[v])
            return false;
        seen[v] = true;
        if (!free_voice(copy, v, note, part, false))
            return false;
        order[count++] = v;
    }
}

// Calls cut(v) for every voice of `note` on `part`, in chain order; the note that follows, or
// NONE with ok false on a bad note or part, a broken chain or a cut that fails.
template <class Cut> uint8_t cutEachVoice(const AllocTable &t, uint8_t note, uint8_t part, bool &ok, Cut cut)
{
    ok = false;
    if (note > 127 || part > 15)
        return NONE;
    // Read before the cuts, because freeing the note's last voice reuses next for the free-note
    // list. Reading it afterwards would send the caller's walk into free notes.
    uint8_t next = t.note[note].next;
    uint8_t order[128];
    int count;
    if (!noteVoices(t, note, part, order, count))
        return NONE;
    for (int i = 0; i < count; ++i)
        if (!cut(order[i]))
            return NONE;
    ok = true;
    return next;
}

} // namespace

// Damps and frees the note's voices, and returns the note after it so that a caller can go on
// along the list. The shadow must hold current fields for these voices, see refreshShadow. Here ok
// reports the range and chain checks made before the first cut.
uint8_t cut_note_voices(engine_state &e, AllocTable &t, CommandFields shadow[128], uint8_t note, uint8_t part,
                        bool to_head, bool &ok)
{
    return cutEachVoice(t, note, part, ok, [&](uint8_t v) {
        dampIntoShadow(e, v, shadow[v]);
        // The free is tried on a copy and kept only when it succeeds, so a broken link cannot
        // leave the table half changed. The damping written above stays either way.
        AllocTable copy = t;
        if (free_voice(copy, v, note, part, to_head)) {
            copy.steal_level[v] = 0;
            // Counts down the voices still wanted by steal_for_part; it may go below zero when a
            // note has more voices than were needed.
            --copy.shortfall;
            t = copy;
        }
        return true;
    });
}

// Works on t directly and stops at the first voice that cannot be freed, so the table may then be
// partly changed. The callers here pass a copy and use the result just to learn whether the real
// cut would work.
uint8_t cut_note_plain(AllocTable &t, CommandFields shadow[128], uint8_t note, uint8_t part, bool to_head, bool &ok)
{
    return cutEachVoice(t, note, part, ok, [&](uint8_t v) {
        dampPlain(shadow[v]);
        if (!free_voice(t, v, note, part, to_head))
            return false;
        t.steal_level[v] = 0;
        --t.shortfall;
        return true;
    });
}

// Cuts the head note until the part's list is empty. Each successful cut moves the head on, which
// is why the head is read again each time and the returned next note is ignored. The shadow is
// written back even when the cut fails.
bool cut_part_voices(engine_state &e, int part)
{
    VoiceSection &vs = e.vs;
    if ((vs.note_failure & 1) || (vs.voice_failure & 1) || part > 15 || part < 0 || vs.state == 4)
        return false;
    AllocTable &t = vs.alloc.t;
    if (isNone(t.head[part]))
        return true;
    for (int cuts = 0; cuts < 128; ++cuts) {
        if ((vs.note_failure & 1) || (vs.voice_failure & 1) || setupPendingOrRunning(vs))
            return false;
        CommandFields shadow[128];
        std::memcpy(shadow, vs.shadow, sizeof shadow);
        refreshShadow(vs, shadow);
        bool ok;
        cut_note_voices(e, t, shadow, t.head[part], uint8_t(part), false, ok);
        std::memcpy(vs.shadow, shadow, sizeof shadow);
        if (!ok)
            return false;
        if (isNone(t.head[part]))
            return true;
    }
    return false;
}

bool cut_all_part_notes(engine_state &e, int part)
{
    VoiceSection &vs = e.vs;
    AllocTable &t = vs.alloc.t;
    if (part < 0 || part > 15)
        return false;
    if (isNone(t.head[part]))
        return true;
    for (int cuts = 0; cuts < 128; ++cuts) {
        if (failed(e) || setupPendingOrRunning(vs))
            return false;
        // Unlike cut_part_voices, this refreshes and cuts in the live shadow directly.
        refreshShadow(vs, vs.shadow);
        bool ok;
        cut_note_voices(e, t, vs.shadow, t.head[part], uint8_t(part), false, ok);
        if (!ok)
            return false;
        if (isNone(t.head[part]))
            return true;
    }
    return false;
}

// Passes the marks of a worked-on table to the live voices. The first loop looks for a mark on an
// inactive voice before anything is written, so a refusal changes nothing. The caller stores its
// table only after this succeeds, which keeps the two in step.
bool commit_release_marks(engine_state &e, const AllocTable &copy)
{
    VoiceSection &vs = e.vs;
    if ((vs.voice_failure & 1) || setupBusy(vs))
        return false;
    for (int v = 0; v < 128; ++v)
        if (copy.voice[v].release_mark && !vs.voices[v].active)
            return false;
    for (int v = 0; v < 128; ++v)
        if (vs.voices[v].active)
            vs.voices[v].release_request = copy.voice[v].release_mark;
    return true;
}

// Releases notes whose key is already up (state 2) and which only the sostenuto list kept. Notes
// with flag bit 0 are still held by the hold pedal and are left to releaseHeldNotes.
bool release_sostenuto_notes(AllocWithPedals &c, int part)
{
    AllocTable &t = c.t;
    PedalRecord &p = c.pedals[part];
    int steps = 0;
    for (uint8_t n = t.head[part]; !isNone(n); n = t.note[n].next) {
        if (++steps > 128)
            return false;
        note_record &nr = t.note[n];
        if (nr.state == 2 && sostenutoHas(p, nr.key) && !(nr.flags & 1) && !markNote(t, n))
            return false;
    }
    // Cleared after the walk, since the walk looks keys up in this list.
    std::memset(p.sostenuto, NONE, sizeof p.sostenuto);
    return true;
}

bool release_part_pedals(AllocWithPedals &c, int part)
{
    AllocTable &t = c.t;
    PedalRecord &p = c.pedals[part];
    // This step leaves notes in the sostenuto list sounding but clears their hold flag, so the
    // next step finds and releases them.
    if ((t.hold[part] & 1) && !releaseHeldNotes(t, p, part))
        return false;
    if (!release_sostenuto_notes(c, part))
        return false;
    p.flag = 0;
    return true;
}

// Treats sounding notes (state 0) as if their keys went up. A held note gets flag bit 0, one under
// sostenuto just stays in state 2, and the rest are marked for release. With rhythm set, notes
// without bit 0 in rx are passed over.
bool key_off_part_notes(AllocWithPedals &c, int part, bool rhythm)
{
    AllocTable &t = c.t;
    const PedalRecord &p = c.pedals[part];
    int steps = 0;
    for (uint8_t n = t.head[part]; !isNone(n); n = t.note[n].next) {
        if (++steps > 128)
            return false;
        note_record &nr = t.note[n];
        if (nr.state != 0 || (rhythm && !(nr.rx & 1)))
            continue;
        nr.state = 2;
        if (t.hold[part] & 1)
            nr.flags |= 1;
        else if (!sostenutoHas(p, nr.key) && !markNote(t, n))
            return false;
    }
    return true;
}

bool release_part_notes(engine_state &e, int part, bool rhythm, bool release_pedals, bool key_off_all)
{
    VoiceSection &vs = e.vs;
    auto refused = [&] {
        return part < 0 || part > 15 || (vs.note_failure & 1) || (vs.voice_failure & 1) || vs.state == 4 ||
               setupBusy(vs) || vs.busy_word != 0;
    };
    if (refused())
        return false;
    // All changes go into a copy that is stored after the commit, so a failure on the way leaves
    // the table as it was. With both steps asked for, hold and the sostenuto list are already
    // clear when the keys go up, so the notes are marked straight away.
    AllocWithPedals copy = vs.alloc;
    if (release_pedals && !release_part_pedals(copy, part))
        return false;
    if (key_off_all && !key_off_part_notes(copy, part, rhythm))
        return false;
    if (refused())
        return false;
    if (!commit_release_marks(e, copy.t))
        return false;
    vs.alloc = copy;
    return true;
}

// Takes a free note, appends it to the part's list and gives it one or two voices. Enough free
// voices must be ready beforehand: running out returns false after the note has already been
// linked. As notes join at the tail, the head is the oldest.
bool allocate_note(AllocTable &t, int part, uint8_t cls, uint8_t key, uint8_t rx, int voices, AllocResult &out)
{
    if ((voices != 1 && voices != 2) || part < 0 || part > 15 || isNone(t.free_note_head))
        return false;
    uint8_t n = t.free_note_head;
    note_record &nr = t.note[n];
    t.free_note_head = nr.next;
    nr.prev = t.tail[part];
    nr.next = NONE;
    if (isNone(t.tail[part]))
        t.head[part] = n;
    else
        t.note[t.tail[part]].next = n;
    t.tail[part] = n;
    nr.cls = cls;
    nr.key = key;
    nr.rx = rx;
    nr.state = 0;
    nr.flags = 0;
    // The sign test comes first because a negative value cast to uint8_t would look like a high
    // key and start tracking on a part that has none.
    if (t.lowest[part] >= 0 && key < uint8_t(t.lowest[part]))
        t.lowest[part] = int8_t(key);
    uint8_t first = NONE;
    for (int round = 0; round < voices; ++round) {
        uint8_t v = popFreeVoice(t);
        if (isNone(v))
            return false;
        if (round == 1) {
            // The same voice twice means the free list loops.
            if (v == first)
                return false;
            t.next1[first] = t.next2[first] = v;
            t.prev1[v] = t.prev2[v] = first;
        } else {
            // Drops next1 and prev1 entries that still name v from earlier use, so an old chain
            // cannot lead into the new note.
            for (int x = 0; x < 128; ++x) {
                if (t.next1[x] == v)
                    t.next1[x] = NONE;
                if (t.prev1[x] == v)
                    t.prev1[x] = NONE;
            }
            t.first[n] = v;
            first = v;
            t.prev1[v] = t.prev2[v] = NONE;
        }
        t.next1[v] = t.next2[v] = NONE;
        t.last[n] = v;
        t.voice[v].part = uint8_t(part);
        t.voice[v].note = n;
        ++t.count[part];
    }
    out.note = n;
    out.last = t.last[n];
    // With one voice, just last names it; first is filled for a pair.
    out.first = voices == 2 ? first : NONE;
    out.spare = NONE;
    return true;
}

// Gives the part's head note a second voice and the new key, which needs a note with exactly one
// voice (first equals last). The old voice stays first and the new one becomes last. State and
// flags go back to 0, so a note already keyed off counts as sounding again.
bool add_second_voice(AllocTable &t, uint8_t note, int part, uint8_t key, uint8_t &voice)
{
    if (part < 0 || part > 15 || note > 127 || t.head[part] != note || key > 127)
        return false;
    uint8_t u = t.first[note];
    if (isNone(u) || t.last[note] != u || isNone(t.free_head))
        return false;
    uint8_t v = popFreeVoice(t);
    t.next1[u] = t.next2[u] = v;
    t.prev1[v] = t.prev2[v] = u;
    t.next1[v] = t.next2[v] = NONE;
    t.last[note] = v;
    t.voice[v].part = uint8_t(part);
    t.voice[v].note = note;
    note_record &nr = t.note[note];
    nr.key = key;
    nr.state = 0;
    nr.flags = 0;
    if (t.lowest[part] >= 0 && key < uint8_t(t.lowest[part]))
        t.lowest[part] = int8_t(key);
    ++t.count[part];
    voice = v;
    return true;
}

// One note-off ends one note: the first match from the head that is still in state 0. With key 60
// struck twice, the first note-off takes the older note and the second the newer, since the older
// is then in state 2. A cls of 0 matches any note class, and finding nothing is a success.
bool release_note_by_key(AllocWithPedals &c, int part, uint8_t key, uint8_t cls)
{
    AllocTable &t = c.t;
    int steps = 0;
    uint8_t found = NONE;
    for (uint8_t n = t.head[part]; !isNone(n); n = t.note[n].next) {
        if (++steps > 128)
            return false;
        const note_record &nr = t.note[n];
        if (nr.key == key && nr.state == 0 && (nr.rx & 1) && (cls == 0 || nr.cls == cls)) {
            found = n;
            break;
        }
    }
    if (isNone(found))
        return true;
    note_record &nr = t.note[found];
    nr.state = 2;
    if (t.hold[part] & 1) {
        nr.flags |= 1;
        return true;
    }
    // The note is now in state 2 without the hold flag, which is what release_sostenuto_notes
    // looks for when the pedal comes up.
    if (sostenutoHas(c.pedals[part], key))
        return true;
    return markNote(t, found);
}

bool note_off_event(AllocWithPedals &c, const EventRecord &ev, int part, uint8_t cls)
{
    // A note-on with velocity 0 counts as a note-off, as in the MIDI standard. The result is false
    // both for other events and for a failed release.
    bool off = ev.kind == kEvChannel && ev.count == 2 && ev.data1 < 128 && ev.data2 < 128 &&
               ((ev.status & 0xF0) == 0x80 || ((ev.status & 0xF0) == 0x90 && ev.data2 == 0));
    if (!off || part < 0 || part > 15)
        return false;
    return release_note_by_key(c, part, ev.data1, cls);
}

bool mono_note_off(engine_state &e, int part, uint8_t key, uint8_t &retrigger)
{
    VoiceSection &vs = e.vs;
    retrigger = NONE;
    if (failed(e) || part < 0 || part > 15 || key > 127 || setupPendingOrRunning(vs))
        return false;
    PartNoteState &ns = vs.notes[part];
    // Held keys are bits in 16-bit words: key 60 is bit 12 of word 3. Releasing a key other than
    // the one sounding ends here, with just its bit cleared.
    ns.held[key >> 4] &= uint16_t(~(1u << (key & 15)));
    if (key != ns.mono_key)
        return true;
    // The search runs downwards, so the highest key still held is the one to sound next. No voice
    // is released in that case; the caller gets the key in retrigger.
    for (int k = 127; k >= 0; --k)
        if ((ns.held[k >> 4] >> (k & 15)) & 1) {
            retrigger = uint8_t(k);
            return true;
        }
    // No key is left, so the part's head note is released, or flagged when the hold pedal is down.
    // An empty part still goes through the commit.
    AllocWithPedals copy = vs.alloc;
    AllocTable &t = copy.t;
    uint8_t n = t.head[part];
    if (!isNone(n)) {
        t.note[n].state = 2;
        if (t.hold[part] & 1) {
            t.note[n].flags |= 1;
        } else {
            uint8_t last = t.last[n], first = t.first[n];
            if (isNone(last) || isNone(first))
                return false;
            markRelease(t, last);
            if (first != last)
                markRelease(t, first);
        }
    }
    if (!commit_release_marks(e, t))
        return false;
    vs.alloc = copy;
    return true;
}

// Events other than control changes are accepted and ignored. With apply false just the value is
// checked. The part is used as an index without a check, so it must be 0 to 15.
bool pedal_event(engine_state &e, AllocWithPedals &c, const EventRecord &ev, int part, bool apply)
{
    (void)e;
    if (ev.kind != kEvChannel || (ev.status & 0xF0) != 0xB0 || ev.count != 2)
        return true;
    if (ev.data2 >= 128 || !apply)
        return ev.data2 < 128;
    AllocTable &t = c.t;
    PedalRecord &p = c.pedals[part];
    // Values 0 to 63 mean pedal up, 64 to 127 pedal down. Controller 64 is hold and 66 is
    // sostenuto.
    bool on = ev.data2 >= 64;
    if (ev.data1 == 64) {
        if (on) {
            t.hold[part] |= 1;
            return true;
        }
        if (!(t.hold[part] & 1))
            return true;
        return releaseHeldNotes(t, p, part);
    }
    if (ev.data1 == 66) {
        // Sostenuto catches the keys sounding now; later notes with other keys are not held. A key
        // is stored once, and when the 16 places are full, further keys are left out.
        if (on) {
            int steps = 0;
            for (uint8_t n = t.head[part]; !isNone(n); n = t.note[n].next) {
                if (++steps > 128)
                    return false;
                const note_record &nr = t.note[n];
                if (nr.state != 0)
                    continue;
                bool present = false;
                int empty = -1;
                for (int i = 0; i < 16; ++i) {
                    if (p.sostenuto[i] == nr.key)
                        present = true;
                    if (empty < 0 && (p.sostenuto[i] & 0x80))
                        empty = i;
                }
                if (!present && empty >= 0)
                    p.sostenuto[empty] = nr.key;
            }
        } else if (!release_sostenuto_notes(c, part)) {
            return false;
        }
        p.flag = on ? 1 : 0;
    }
    return true;
}

// Gives 3 after a failure, 0 for a voice that is not active, 1 when it must wait and 2 when the
// damp command was written. The allocation table is not changed, so the voice keeps its note.
int damp_voice(engine_state &e, uint8_t v)
{
    VoiceSection &vs = e.vs;
    if (failed(e))
        return 3;
    if (v > 127 || !vs.voices[v].active)
        return 0;
    if (setupPendingOrRunning(vs) || vs.shadow[v].command)
        return 1;
    vs.shadow[v] = vs.voices[v].cmd;
    dampIntoShadow(e, v, vs.shadow[v]);
    return 2;
}

// Bits 40 to 47 of the claim word give the part: a value of 5 there is selected by mask 0x0020. A
// voice that must wait does not stop the others; the result is then 1, so the caller can try
// again. The result is 2 even when no voice matched.
int sound_off_parts(engine_state &e, uint16_t mask)
{
    VoiceSection &vs = e.vs;
    if (failed(e))
        return 3;
    if (setupBusy(vs))
        return 1;
    bool busy = false;
    for (int v = 0; v < 128; ++v) {
        if (!vs.voices[v].active || vs.alloc.t.voice[v].state == kVoiceFree)
            continue;
        int part = int((vs.claims.entry[v].word64 >> 40) & 0xFF);
        if (part > 15 || !((mask >> part) & 1))
            continue;
        int r = damp_voice(e, uint8_t(v));
        if (r == 0 || r == 3)
            return r;
        if (r == 1)
            busy = true;
    }
    return busy ? 1 : 2;
}

bool cut_exclusive_group(engine_state &e, AllocTable &t, CommandFields shadow[128], int part, uint8_t group, int &cut)
{
    cut = 0;
    if (group == 0)
        return true;
    {
        // The whole cut is rehearsed on copies first, so a broken list or chain is found before a
        // real voice is damped.
        AllocTable copy = t;
        CommandFields shadow_copy[128];
        std::memcpy(shadow_copy, shadow, sizeof shadow_copy);
        bool seen[128] = {};
        for (uint8_t n = copy.head[part]; !isNone(n);) {
            if (seen[n])
                return false;
            seen[n] = true;
            if (copy.note[n].cls != group) {
                n = copy.note[n].next;
                continue;
            }
            bool ok;
            n = cut_note_plain(copy, shadow_copy, n, uint8_t(part), false, ok);
            if (!ok)
                return false;
        }
    }
    int steps = 0;
    for (uint8_t n = t.head[part]; !isNone(n);) {
        if (++steps > 128)
            return false;
        if (t.note[n].cls != group) {
            n = t.note[n].next;
            continue;
        }
        bool ok;
        // The walk continues from the returned note, because n itself is now on the free-note
        // list.
        n = cut_note_voices(e, t, shadow, n, uint8_t(part), false, ok);
        if (!ok)
            return false;
        ++cut;
    }
    return true;
}

namespace {

// The note the same-key rule cuts, with the flags it sets on the way; NONE when none.
bool sameKeyTarget(AllocTable &t, int part, uint8_t key, uint8_t cls, bool limited, uint8_t &target)
{
    target = NONE;
    int steps = 0;
    for (uint8_t n = t.head[part]; !isNone(n); n = t.note[n].next) {
        if (++steps > 128)
            return false;
        note_record &nr = t.note[n];
        if (nr.key != key)
            continue;
        // Without the limit, the first note with this key is cut. With it, a note gets flag bit 2
        // on its first match and is cut when a later strike meets it again. So a second strike
        // leaves the first note sounding, and a third cuts it.
        if (!limited) {
            target = n;
            return true;
        }
        if (nr.cls != cls)
            continue;
        if (nr.flags & 4) {
            target = n;
            return true;
        }
        nr.flags |= 4;
    }
    return true;
}

} // namespace

bool cut_same_key(engine_state &e, AllocTable &t, CommandFields shadow[128], int part, uint8_t key, uint8_t cls,
                  uint8_t flags, const PedalRecord &pedals, bool &cut)
{
    cut = false;
    // The rule applies when bit 7 of flags is set and bit 1 is clear. Bit 0 selects the limited
    // form, in which a key held by sostenuto is spared.
    if (!(flags & 0x80) || (flags & 2))
        return true;
    bool limited = flags & 1;
    if (limited && sostenutoHas(pedals, key))
        return true;
    {
        // The rehearsal needs its own table because the search sets flags on notes; on the real
        // one, they would count as an extra strike.
        AllocTable copy = t;
        CommandFields shadow_copy[128];
        std::memcpy(shadow_copy, shadow, sizeof shadow_copy);
        uint8_t target;
        if (!sameKeyTarget(copy, part, key, cls, limited, target))
            return false;
        bool ok = true;
        if (!isNone(target))
            cut_note_plain(copy, shadow_copy, target, uint8_t(part), !limited, ok);
        if (!ok)
            return false;
    }
    uint8_t target;
    if (!sameKeyTarget(t, part, key, cls, limited, target))
        return false;
    if (isNone(target))
        return true;
    bool ok;
    // Without the limit, the voices go to the head of the free list, so the new note can take them
    // over at once.
    cut_note_voices(e, t, shadow, target, uint8_t(part), !limited, ok);
    cut = ok;
    return ok;
}

namespace {

// The quietest voice of a pass over the part's notes: 0 in state 2 off the lowest key, 1 any
// note off the lowest key, 2 notes on the lowest key.
bool find_quietest_voice(const AllocTable &t, int part, int pass, uint8_t &voice)
{
    voice = NONE;
    int best = 256, steps = 0;
    int lowest = t.lowest[part];
    for (uint8_t n = t.head[part]; !isNone(n); n = t.note[n].next) {
        if (++steps > 128)
            return false;
        const note_record &nr = t.note[n];
        bool on_lowest = lowest >= 0 && nr.key == lowest;
        bool in_pass = pass == 0 ? nr.state == 2 && !on_lowest : pass == 1 ? !on_lowest : on_lowest;
        if (!in_pass)
            continue;
        uint8_t last = t.last[n];
        if (isNone(last))
            return false;
        uint8_t candidates[2] = {last, t.prev2[last]};
        for (uint8_t v : candidates) {
            if (isNone(v))
                continue;
            // The comparison is strict, so of equally quiet voices the one met first wins, which
            // favours older notes.
            if (t.steal_level[v] < best) {
                best = t.steal_level[v];
                voice = v;
            }
        }
    }
    return true;
}

// 0 not satisfied, 1 satisfied, -1 failed.
int steal_from_part(engine_state &e, AllocTable &t, CommandFields shadow[128], int p)
{
    const SystemParams &s = e.sys;
    // Cuts a note's voices: 2 to go on, else what steal_from_part returns.
    auto cut = [&](uint8_t note) -> int {
        bool ok;
        cut_note_voices(e, t, shadow, note, uint8_t(p), false, ok);
        if (!ok)
            return -1;
        // Tested before the reserve, so a cut that meets the need counts as success even when it
        // brings the part down to its reserve. Both tests follow the cut, so at least one note
        // goes even if the part was already at its reserve.
        if (t.shortfall <= 0)
            return 1;
        if (t.count[p] <= s.voice_reserve[p])
            return 0;
        return 2;
    };
    int mode = s.steal_mode[p];
    if (mode == 0) {
        for (int cuts = 0; cuts < 128; ++cuts) {
            if (isNone(t.head[p]))
                return 0;
            int r = cut(t.head[p]);
            if (r != 2)
                return r;
        }
        return 0;
    }
    if (mode != 2)
        return 0;
    for (int pass = 0; pass < 3; ++pass) {
        if (pass == 2 && t.lowest[p] < 0)
            break;
        for (int cuts = 0; cuts < 128; ++cuts) {
            uint8_t v;
            if (!find_quietest_voice(t, p, pass, v))
                return -1;
            if (isNone(v) || isNone(t.voice[v].note))
                break;
            // The choice falls on one voice, but its whole note is cut, so a pair goes together.
            int r = cut(t.voice[v].note);
            if (r != 2)
                return r;
        }
    }
    return 0;
}

} // namespace

// True means the tables were sound, not that voices were found; satisfied tells that. Cuts already
// made stay when the need is not met. The shadow must be refreshed beforehand, as steal_voices
// does.
bool steal_for_part(engine_state &e, AllocTable &t, CommandFields shadow[128], int part, int needed, bool &satisfied)
{
    satisfied = false;
    const SystemParams &s = e.sys;
    if (part < 0 || part > 15 || (needed != 1 && needed != 2) || s.steal_start > 15 || t.free_count > 128)
        return false;
    for (int p = 0; p < 16; ++p)
        if (t.count[p] > 128 || s.voice_reserve[p] > 128)
            return false;
    if (t.free_count >= needed) {
        satisfied = true;
        return true;
    }
    // With 2 needed and 1 free, the shortfall is 1; cutting a pair takes it to -1, which still
    // satisfies.
    t.shortfall = int8_t(needed - t.free_count);
    // The search starts at steal_start unless that is 0 or below the asking part: for part 4, a
    // setting of 9 starts at 9, while 2 starts at 15. From there it follows chain, and visited
    // stops it if the chain loops.
    int start = s.steal_start != 0 && s.steal_start >= part ? s.steal_start : 15;
    bool visited[16] = {};
    for (int p = start; !isNone(uint8_t(p));) {
        if (p > 15 || visited[p])
            return false;
        visited[p] = true;
        if (t.count[p] > s.voice_reserve[p]) {
            int r = steal_from_part(e, t, shadow, p);
            if (r < 0)
                return false;
            if (r == 1) {
                satisfied = true;
                return true;
            }
        }
        p = t.chain[p];
        if (isNone(uint8_t(p)))
            break;
    }
    // The asking part may give up its own notes even within its reserve, but not when it has too
    // few voices to cover the shortfall.
    if (t.count[part] < t.shortfall)
        return true;
    int r = steal_from_part(e, t, shadow, part);
    if (r < 0)
        return false;
    satisfied = r == 1;
    return true;
}

bool steal_voices(engine_state &e, int part, int needed, bool &satisfied)
{
    VoiceSection &vs = e.vs;
    refreshShadow(vs, vs.shadow);
    return steal_for_part(e, vs.alloc.t, vs.shadow, part, needed, satisfied);
}

void retireVoice(engine_state &e, uint8_t v)
{
    if (v > 127)
        return;
    VoiceSection &vs = e.vs;
    // Phase 22 is the only one in which a voice is retired; one still marked as starting stays
    // active. The three active records below must change together.
    if (vs.starting.test(v) || vs.voices[v].cmd.phase != 22)
        return;
    vs.voices[v].active = 0;
    vs.active_copy.clear(v);
    setActive(*e.voices, v, false);
}

bool free_deferred_voice(engine_state &e, AllocTable &t)
{
    VoiceSection &vs = e.vs;
    uint8_t d = vs.deferred_free;
    // A value of 128 or more means nothing is deferred. While a setup is pending or running the
    // voice stays deferred for a later call.
    if (d >= 128 || setupPendingOrRunning(vs))
        return true;
    bool ok = true;
    // A voice whose state has bit 7 set is not freed a second time, which would put it on the free
    // list twice. If freeing fails, the table is kept as it was and the failure is recorded, but
    // the deferred entry is still used up.
    if (!(t.voice[d].state & 0x80)) {
        AllocTable copy = t;
        if (free_voice(copy, d, copy.voice[d].note, copy.voice[d].part, false))
            t = copy;
        else {
            vs.voice_failure |= 1;
            ok = false;
        }
    }
    retireVoice(e, d);
    vs.deferred_free = 128;
    return ok;
}

} // namespace sc55
