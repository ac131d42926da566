// Mono, portamento-control and rhythm note-on.
#include <cstdlib>
#include <cstring>

#include "modules/sc55/engine/note_table.h"
#include "modules/sc55/engine/notes.h"

namespace sc55 {

namespace {

bool heldAny(const PartNoteState &ns)
{
    for (uint16_t w : ns.held)
        if (w)
            return true;
    return false;
}

// Sixteen keys to a word: key 61 sets bit 13 of word 3. A key with its top bit set would index
// past word 7 and is ignored.
void setHeld(PartNoteState &ns, uint8_t key)
{
    if (!(key & 0x80))
        ns.held[key >> 4] |= uint16_t(1u << (key & 15));
}

uint16_t claimInstrument(const VoiceSection &vs, uint8_t v) { return uint16_t(vs.claims.entry[v].word64); }

// The partials' start key from a portamento-control key (raw partial bytes 13 and 10).
bool portaControlStart(const engine_state &e, int part, const uint8_t *raw, uint8_t control_key, uint8_t &start)
{
    int a = keyAfterShifts(e, part, control_key);
    // Uses the key-follow sum of partial_key_pitch with the last note's key H in place of the
    // struck key, and without a fraction. H = 72 and P = 69 give s = 6, so the start key is x - 6.
    int H = e.vs.last_note_key, P = raw[13], O = raw[10];
    if ((H & 0x80) || std::abs(P - 64) > 20)
        return false;
    int x = a + O - 64;
    // The upper bits of the sum tell which end was passed: 20 + 30 = 50 has neither bit and gives
    // 0, while 100 + 100 = 200 gives 127.
    if (x < 0 || x > 127)
        x = ((a + O) & 0xC0) ? 127 : 0;
    int64_t f = std::abs(P - 64);
    int64_t fp = f == 0 ? 0 : (f * 65536 - 1) / 20;
    int64_t m = fp * (2 * std::abs(H - 60));
    bool differ = (H < 60) != (P < 64);
    // A remainder above 64999 counts as a full semitone because fp is rounded down. A downward
    // move is rounded up in size as well, so the fraction it drops lowers the key.
    int64_t s = (m >> 16) + (((m & 0xFFFF) & ~int64_t(7)) > 64999 ? 1 : differ ? 1 : 0);
    if (differ)
        s = -s;
    int8_t key = int8_t(uint8_t(x + s - H + 60));
    // A result outside 0 to 127 turns negative as a signed byte; the parts of the sum then tell
    // which end to clamp to.
    if (key < 0)
        key = (x - H + 60 < 0 || s < 0) ? 0 : 127;
    start = uint8_t(key);
    return true;
}

// The note request of a takeover of 'source' (or the head note) with the provisional request.
NoteRequest take_over_note(const engine_state &e, const NoteRequest &provisional, int part, const AllocTable &t,
                           uint8_t source)
{
    NoteRequest q{};
    if (part < 0 || part > 15 || provisional.key > 127 || provisional.velocity > 127)
        return q;
    const instrument_record *r = instrumentOf(e, provisional.instrument);
    if (!r)
        return q;
    // Without a source the part's head note is taken; if there is none either, the code stays 0.
    uint8_t n = isNone(source) ? t.head[part] : source;
    if (isNone(n))
        return q;
    uint8_t last = t.last[n], first = t.first[n];
    if (isNone(last) || isNone(first))
        return q;
    // Both voices must still belong to this note and part, otherwise the takeover is refused.
    for (uint8_t v : {first, last})
        if (t.voice[v].part != part || t.voice[v].note != n)
            return q;
    q = provisional;
    q.found = 1;
    if (q.sel.count == 0) {
        q.code = 2;
        return q;
    }
    bool two = first != last;
    for (int k = 0; k < 2; ++k) {
        const uint8_t *p = r->partial[k];
        bool sounds = ((q.sel.flags >> k) & 1) && !(p[20] == 0xFF && p[21] == 0xFF);
        q.map.sounds[k] = sounds;
        // A one-voice note has equal first and last voices, and both partials are then given that
        // voice, as in map_partial_voices.
        q.map.voice[k] = !sounds ? NONE : k == 0 ? last : (two ? first : last);
    }
    q.alloc = AllocResult{n, last, two ? first : NONE, NONE};
    q.allocated = 1;
    q.code = 4;
    return q;
}

// Reuses the voices of an existing note, so no allocation is made. Returns 7 in a failed engine
// state, 1 to wait, 4 when no partial is selected and 0 when the takeover is refused; other
// results come from run_voice_setup.
int run_takeover_setup(engine_state &e, const NoteRequest &provisional, int part, uint8_t source,
                       const KeyBlock keys[2], const PartialParams params[2], SetupOutcome &out)
{
    VoiceSection &vs = e.vs;
    if (failed(e) || vs.state == 4 || (vs.voice_failure & 1))
        return 7;
    if (setupBusy(vs) || vs.starting.any() || anyShadowCommand(vs))
        return 1;
    NoteRequest q = take_over_note(e, provisional, part, vs.alloc.t, source);
    if (q.code == 2)
        return 4;
    if (q.code != 4)
        return 0;
    for (int k = 0; k < 2; ++k) {
        uint8_t v = q.map.voice[k];
        // A voice to be taken over has to be running. previous_note is excepted because
        // giveSourceSecondVoice added it and it has not been started yet.
        if (q.map.sounds[k] && !isNone(v) && v != vs.pending.previous_note && !vs.voices[v].active)
            return 0;
    }
    return run_voice_setup(e, q, part, keys, params, false, out);
}

// The new note's allocation on the live table and its setup (no source note to take over).
int startPlainSetup(engine_state &e, int part, uint8_t key, const NoteRequest &provisional, const instrument_record &r,
                    const KeyBlock keys[2], const PartialParams params[2], SetupOutcome &out)
{
    VoiceSection &vs = e.vs;
    if (int gate = setupGate(e, vs))
        return gate;
    // Code 2 makes runMonoSetup leave the note pending.
    if (provisional.sel.count > vs.alloc.t.free_count)
        return 2;
    // The trial in allocateOrTakeOver kept nothing, so the note is allocated again here; the live
    // table takes the copy once that has succeeded.
    AllocTable copy = vs.alloc.t;
    AllocResult a;
    if (!allocate_note(copy, part, 128, key, NONE, provisional.sel.count, a))
        return 0;
    NoteRequest q = provisional;
    q.found = 1;
    q.map = map_partial_voices(r, q.sel.flags, uint16_t(a.last | (a.first << 8)));
    q.alloc = a;
    q.allocated = 1;
    q.code = 4;
    vs.alloc.t = copy;
    return run_voice_setup(e, q, part, keys, params, false, out);
}

// ---- rhythm ----

struct RhythmWork {
    uint8_t key;
    uint8_t rx;
    // Used both as the class of the allocation and as the exclusive group whose notes are cut.
    uint8_t group;
    // Start level offset passed to select_partials.
    uint8_t extra;
    int32_t instrument; // negative: none
    NoteRequest lookup;
    // Set together with lookup, once the key's instrument has been found.
    uint8_t found;
    int part;
    uint8_t flags;
};

// Clears away what the drum note displaces, then allocates it. Returns 1 for bad arguments, 2 when
// a helper fails, 3 when too few voices can be had and 4 on success. The cuts act on the live
// table and the shadow and stand even for 3, so the caller has to apply the shadow commands.
int allocate_with_cuts(engine_state &e, const RhythmWork &w, int needed, AllocResult &a)
{
    VoiceSection &vs = e.vs;
    AllocTable &t = vs.alloc.t;
    const SystemParams &s = e.sys;
    if (w.part > 15 || (w.key & 0x80) || (needed != 1 && needed != 2) || s.steal_start > 15 || t.free_count > 128 ||
        s.voice_reserve[w.part] > 128 || t.count[w.part] > 128)
        return 1;
    int cut;
    if (!cut_exclusive_group(e, t, vs.shadow, w.part, w.group, cut))
        return 2;
    bool same;
    if (!cut_same_key(e, t, vs.shadow, w.part, w.key, w.group, w.flags, vs.alloc.pedals[w.part], same))
        return 2;
    bool satisfied;
    // Runs after both cuts so that it judges the need for voices on the table they leave behind.
    if (!steal_for_part(e, t, vs.shadow, w.part, needed, satisfied))
        return 2;
    if (!satisfied)
        return 3;
    AllocTable copy = t;
    if (!allocate_note(copy, w.part, w.group, w.key, w.rx, needed, a))
        return 2;
    t = copy;
    return 4;
}

// Checks that lookup, key and instrument agree, then allocates. Returns 1 when they do not, 2 for
// a key without an instrument, 3 when no partial is selected, 4 for too few voices, 5 for a failed
// cut or allocation and 6 on success.
int allocate_rhythm_note(engine_state &e, RhythmWork &w, NoteRequest &q)
{
    if (w.part > 15 || (w.key & 0x80))
        return 1;
    if (w.instrument < 0)
        return w.found ? 1 : 2;
    const instrument_record *r = instrumentOf(e, uint32_t(w.instrument));
    if (!w.found || !r || w.lookup.instrument != w.instrument || w.lookup.key != w.key || w.lookup.velocity == 0)
        return 1;
    int needed = w.lookup.sel.count;
    if (needed > 2)
        return 1;
    if (needed == 0)
        return 3;
    AllocResult a;
    int r2 = allocate_with_cuts(e, w, needed, a);
    if (r2 == 1)
        return 1;
    if (r2 == 3)
        return 4;
    if (r2 != 4)
        return 5;
    q = w.lookup;
    q.map = map_partial_voices(*r, q.sel.flags, uint16_t(a.last | (a.first << 8)));
    q.alloc = a;
    q.allocated = 1;
    q.found = 1;
    q.code = 4;
    return 6;
}

bool build_rhythm_key_block(engine_state &e, const RhythmWork &w, const NoteRequest &q, int map, KeyBlock &kb)
{
    const drum_key_table &k = e.drum_keys[map];
    if (q.code != 4 || !q.found || !q.allocated || k.instrument[w.key] != q.instrument)
        return false;
    uint8_t play = k.play_note[w.key];
    const part_record &pr = e.parts[w.part];
    if (play & 0x80)
        return false;
    for (uint8_t s : pr.scale_tuning)
        if (s & 0x80)
            return false;
    std::memcpy(kb.scale_tuning, pr.scale_tuning, 12);
    // The drum's play note follows the part's tuning, but unlike in keyAfterShifts the master key
    // shift is left out.
    kb.key_after_shifts = uint8_t(shiftKey(play, pr.coarse_tune + pr.key_shift - 64));
    kb.struck1 = kb.struck2 = w.key;
    kb.porta_start = NONE;
    kb.class_flag = w.group;
    // Groups 0x80 and 0x81 are the classes that melodic notes use, and they keep the struck key.
    // Other groups take the play note, provided that partial 0 sounds.
    kb.last_key = (w.group != 0x80 && w.group != 0x81 && q.map.sounds[0]) ? play : w.key;
    kb.byte18 = 0;
    kb.legato = 0xA0;
    return true;
}

// 0, 6 failure; 1 wait; 2, 3, 4 silent drop; 5 started.
int run_rhythm_note(engine_state &e, RhythmWork &w, int map, const PartialParams params[2], SetupOutcome &out)
{
    VoiceSection &vs = e.vs;
    if (failed(e) || vs.state == 4)
        return 6;
    if (w.part > 15 || !(e.channels[w.part].flags & 0x10) || (w.key & 0x80) ||
        (w.instrument >= 0 && e.drum_keys[map].instrument[w.key] != uint16_t(w.instrument)))
        return 0;
    if (setupBusy(vs) || vs.starting.any() || anyShadowCommand(vs))
        return 1;
    // Has to come before the allocation, whose cuts write into the shadow.
    refreshShadow(vs, vs.shadow);
    w.flags = e.channels[w.part].flags;
    NoteRequest q{};
    int a = allocate_rhythm_note(e, w, q);
    if (a == 3)
        return 3;
    if (a == 2)
        return 2;
    if (a == 1)
        return 0;
    if (a != 4 && a != 6) {
        vs.note_failure |= 1;
        return 6;
    }
    // Carries out the shadow commands one by one until status 0 says that none is left. Status 3
    // lets the loop go on; the count ends it with a failure at the 128th command.
    for (int i = 0;; ++i) {
        uint8_t voice;
        int status = apply_next_shadow_command(e, voice);
        if (status == 0)
            break;
        if (status != 3 || i == 127) {
            vs.note_failure |= 1;
            return 6;
        }
    }
    // Tested after the loop because the cuts were made even though the note gets no voice, and
    // they still have to take effect.
    if (a == 4)
        return 4;
    KeyBlock keys[2];
    if (!build_rhythm_key_block(e, w, q, map, keys[0])) {
        vs.note_failure |= 1;
        return 6;
    }
    // Both partials of a drum note use the same key block.
    keys[1] = keys[0];
    int r = run_voice_setup(e, q, w.part, keys, params, false, out);
    if (r == 5 || r == 6)
        return 5;
    vs.note_failure |= 1;
    return 6;
}

} // namespace

// Builds a parameter block from reset values, the part's settings and, when a voice is given, what
// that voice carries over. Rhythm notes pass NONE as the voice and so inherit nothing; melodic
// notes pass 2 as the drum map, where rhythm notes pass 0 or 1.
void fillPartialParams(engine_state &e, int part, PartialParams &pp, int drum_map, int key, uint8_t porta_start,
                       uint8_t voice)
{
    VoiceSection &vs = e.vs;
    const part_record &pr = e.parts[part];
    std::memset(&pp, 0, sizeof pp);
    resetVoiceParams(pp.params);
    apply_part_to_voice(e, part, pp.params, drum_map, key);
    pp.porta_start = porta_start;
    pp.porta_flag = isNone(porta_start) ? 0 : 1;
    pp.lfo1.b[5] = pr.tone_modify[0];
    pp.lfo1.b[6] = pr.tone_modify[1];
    pp.lfo1.b[7] = pr.tone_modify[7];
    if (!isNone(voice)) {
        pp.carry = vs.carry[voice];
        // In a running voice the present pitch state replaces the stored carry, so a glide goes on
        // from what is sounding now.
        if (vs.voices[voice].active) {
            const PitchEnvelope &pe = vs.voices[voice].pitch;
            pp.carry.carried_pitch = pe.mixed;
            pp.carry.carried_comp_byte = pe.comp_byte;
            pp.carry.carried_comp_word = pe.comp_word;
            pp.carry.porta_offset = pe.porta_offset;
        }
    }
}

// Cuts the part's notes on the pending key, once per pending note-on. True lets the note go on
// whether or not something was cut; false is a failure.
bool cut_same_key_pending(engine_state &e, uint8_t cls, uint8_t flags)
{
    VoiceSection &vs = e.vs;
    pending_note_on &p = vs.pending;
    if (!p.active || failed(e) || vs.state == 4 || setupBusy(vs))
        return false;
    if (p.same_key_done)
        return true;
    int part = p.op[4];
    refreshShadow(vs, vs.shadow);
    bool cut;
    if (!cut_same_key(e, vs.alloc.t, vs.shadow, part, p.op[5], cls, flags, vs.alloc.pedals[part], cut))
        return false;
    // Set after the cut has succeeded, so a failed one is not taken as done.
    p.same_key_done = 1;
    return true;
}

// Looks up the drum key, prepares the request and both parameter blocks, then lets run_rhythm_note
// allocate and start. A note that waits is built up again from the pending record on the next try,
// so nothing else has to be kept between ticks.
void start_rhythm_note(engine_state &e, VoiceOpResult &result)
{
    VoiceSection &vs = e.vs;
    pending_note_on &pn = vs.pending;
    int part = pn.op[4];
    uint8_t key = pn.op[5], velocity = pn.op[6];
    const part_record &pr = e.parts[part];
    if (!e.rhythm_present || key > 127 || velocity < 1 || (pr.program & 0x80)) {
        clearPending(e);
        result.dropped = 1;
        return;
    }
    int map = (e.channels[part].flags & 0x20) ? 0 : 1;
    const drum_key_table &k = e.drum_keys[map];
    RhythmWork w{};
    w.key = key;
    w.rx = k.rx[key];
    w.group = k.group[key];
    w.extra = pr.program == 127 ? e.rhythm[128 + 14 * kDrumSetupSize + key] : 0;
    w.part = part;
    uint16_t instrument = k.instrument[key];
    // Bit 15 marks a key without an instrument. Such a note still goes through run_rhythm_note,
    // which returns 2, and it is then cleared without a failure.
    w.instrument = (instrument & 0x8000) ? -1 : instrument;
    if (w.instrument >= 0) {
        const instrument_record *r = instrumentOf(e, uint32_t(w.instrument));
        if (!r) {
            clearPending(e);
            result.dropped = 1;
            return;
        }
        w.lookup.instrument = uint16_t(w.instrument);
        w.lookup.key = key;
        w.lookup.velocity = velocity;
        w.lookup.sel = select_partials(e, r->common[6], velocity, r->partial[0], r->partial[1], w.extra, pr.soft);
        w.lookup.found = 1;
        w.found = 1;
    }
    // The same sum as key_after_shifts in build_rhythm_key_block. record_note_start keeps it as
    // the last note key and as a glide start.
    int voice_key = shiftKey(k.play_note[key], pr.coarse_tune + pr.key_shift - 64);
    PartialParams params[2];
    for (int i = 0; i < 2; ++i)
        fillPartialParams(e, part, params[i], map, key, NONE, NONE);
    SetupOutcome out{};
    int r = run_rhythm_note(e, w, map, params, out);
    // Result 1 leaves the note pending. The others end it, and 2, 3 and 4 do so without reporting
    // a failure.
    if (r == 1)
        return;
    clearPending(e);
    if (r == 5) {
        if (!record_note_start(e, part, out, uint8_t(voice_key), uint8_t(map), k.play_note[key]))
            result.failure = 1;
    } else if (r == 0 || r == 6) {
        result.failure = 1;
    }
}

namespace {

// What the steps of one mono or portamento-control note-on share. Each step answers whether
// the note-on goes on; one that ends it has set the failure request, cleared the pending
// note-on or left it pending for a later tick.
struct MonoNote {
    // Members are initialised in the order of their declaration, and pn and part must be ready
    // before ns and pr use them, so the fields below cannot be reordered freely. part is under 16
    // because step_pending_note_on checks it. Key, velocity and retrigger are copies, which
    // outlive clearPending.
    MonoNote(engine_state &engine, bool porta, VoiceOpResult &out)
        : e(engine), porta_form(porta), result(out), vs(engine.vs), pn(vs.pending), part(pn.op[4]), key(pn.op[5]),
          velocity(pn.op[6]), ns(vs.notes[part]), pr(engine.parts[part]), retrigger(pn.retrigger != 0), t(vs.alloc.t)
    {
    }
    // Returns false so that a step can report a failure and stop in one statement.
    bool fail()
    {
        result.failure = 1;
        return false;
    }

    engine_state &e;
    const bool porta_form;
    VoiceOpResult &result;
    VoiceSection &vs;
    pending_note_on &pn;
    const int part;
    const uint8_t key, velocity;
    PartNoteState &ns;
    const part_record &pr;
    const bool retrigger;
    AllocTable &t;
    // Set and checked by start_mono_note before the steps run; they use it without a test of their
    // own.
    const instrument_record *r = nullptr;
    // Holds instrument, key, velocity and partial selection; the voices are added later, in copies
    // of it.
    NoteRequest provisional{};
    NoteRequest request{}; // the note descriptor of steps 7 and 8
    // NONE leads to a new allocation; any other value names the note whose voices are taken over.
    uint8_t source = NONE;
    bool secondAdded = false;
    uint8_t legato = NONE;
};

// 2. No sounding partial: the key is held, a re-trigger releases the part's head note; the
// pending note-on is cleared.
void endWithoutPartials(MonoNote &m)
{
    if (!m.porta_form && !m.retrigger)
        setHeld(m.ns, m.key);
    if (!m.retrigger)
        m.ns.porta_key = NONE;
    if (m.retrigger && !isNone(m.t.head[m.part])) {
        // The release is prepared on a copy and becomes live once commit_release_marks has
        // accepted it, so a failure on the way leaves the tables unchanged.
        AllocWithPedals copy = m.vs.alloc;
        uint8_t n = copy.t.head[m.part];
        copy.t.note[n].state = 2;
        // With the hold bit set the note is just flagged and its voices are not marked; otherwise
        // both its voices are marked for release.
        if (copy.t.hold[m.part] & 1) {
            copy.t.note[n].flags |= 1;
        } else {
            uint8_t last = copy.t.last[n], first = copy.t.first[n];
            if (isNone(last) || isNone(first)) {
                m.fail();
                return;
            }
            markRelease(copy.t, last);
            markRelease(copy.t, first);
        }
        if (!commit_release_marks(m.e, copy.t)) {
            m.fail();
            return;
        }
        m.vs.alloc = copy;
    }
    clearPending(m.e);
}

// 3. The source note: the part's head note in the mono form; in the portamento-control form
// (until the takeover is done) the newest note of the portamento-control key.
bool findSourceNote(MonoNote &m)
{
    if (!m.porta_form) {
        m.source = m.t.head[m.part];
        return true;
    }
    // The old note has already been cut, so the source stays NONE and the new note gets voices of
    // its own.
    if (m.pn.takeover_done)
        return true;
    if (isNone(m.ns.porta_key))
        return m.fail();
    // The walk runs from the tail through prev. More than 128 steps is treated as a failure, which
    // keeps a looped chain from hanging the engine. Finding no match is no failure: source stays
    // NONE.
    int steps = 0;
    for (uint8_t n = m.t.tail[m.part]; !isNone(n); n = m.t.note[n].prev) {
        if (++steps > 128)
            return m.fail();
        if (m.t.note[n].key == m.ns.porta_key && m.t.note[n].cls == 128) {
            m.source = n;
            break;
        }
    }
    return true;
}

// 4. A changed instrument or a program change cuts first; the note stays pending.
bool cutOnInstrumentChange(MonoNote &m)
{
    const AllocTable &t = m.t;
    bool changed = false;
    if (!isNone(m.source)) {
        // previous_note is a second voice that was added but not yet set up, so its claim says
        // nothing about the source's instrument.
        for (uint8_t v : {t.first[m.source], t.last[m.source]})
            if (!isNone(v) && v != m.pn.previous_note && t.voice[v].state != kVoiceFree &&
                claimInstrument(m.vs, v) != m.provisional.instrument)
                changed = true;
    }
    bool pc = (m.vs.program_change_mask >> m.part) & 1;
    if (!((!m.porta_form || !isNone(m.source)) && (changed || pc)))
        return true;
    // The program change is used up here; if its bit stayed set, the retry would cut again on each
    // tick.
    m.vs.program_change_mask = uint16_t(m.vs.program_change_mask & ~(1u << m.part));
    if (m.porta_form) {
        refreshShadow(m.vs, m.vs.shadow);
        bool ok;
        cut_note_voices(m.e, m.t, m.vs.shadow, m.source, uint8_t(m.part), false, ok);
        if (!ok || failed(m.e))
            return m.fail();
        // Keeps findSourceNote from looking for the cut note on the next tick.
        m.pn.takeover_done = 1;
    } else if (!cut_all_part_notes(m.e, m.part)) {
        m.fail();
    }
    // False after a successful cut too, because the note goes on at a later tick.
    return false;
}

// 5. A second voice for a one-voice source note that the new note needs two voices of (mono
// form, no key held, not a re-trigger): a free voice, else a steal of one.
bool giveSourceSecondVoice(MonoNote &m)
{
    if (m.porta_form || m.retrigger || heldAny(m.ns) || m.provisional.sel.count != 2 || isNone(m.source) ||
        m.t.first[m.source] != m.t.last[m.source])
        return true;
    if (!isNone(m.t.free_head)) {
        AllocTable copy = m.t;
        uint8_t voice;
        if (!add_second_voice(copy, m.source, m.part, m.key, voice))
            return m.fail();
        m.t = copy;
        // Lets cutOnInstrumentChange and run_takeover_setup recognise a voice that has not
        // started, so they do not judge it by its claim or activity.
        m.pn.previous_note = voice;
        m.secondAdded = true;
        return true;
    }
    bool satisfied;
    if (!steal_voices(m.e, m.part, 1, satisfied))
        return m.fail();
    // A satisfied steal waits for the voice to become available. If none can be stolen, the note
    // goes on with the one voice it has.
    return !satisfied;
}

// 6. The legato byte: whether the voice setup starts the source note's voices afresh (0xDF)
// or lets them continue (0x5F); 0xFF without a source note to glide from.
bool computeLegato(MonoNote &m)
{
    const AllocTable &t = m.t;
    // Leaves the byte at NONE, which is 0xFF, when there is no source, or when portamento is off
    // and no control key applies.
    if (isNone(m.source) || (m.ns.porta_switch == 0 && (m.retrigger || isNone(m.ns.porta_key))))
        return true;
    uint8_t last = t.last[m.source], first = t.first[m.source];
    if (isNone(last))
        return m.fail();
    // One free voice is enough to ask for a fresh start, since there is no sound in it to
    // continue.
    m.legato = t.voice[last].state == kVoiceFree ? 0xDF : 0x5F;
    if (!isNone(first) && first != last && t.voice[first].state == kVoiceFree)
        m.legato = 0xDF;
    // In the mono form the held keys decide instead. With none held, or with bit 7 of byte21 set
    // in an active voice, the note starts afresh. The new key is not counted by this press,
    // because runMonoSetup adds it after the setup.
    if (!m.porta_form && !m.retrigger) {
        bool negative = false;
        for (uint8_t v : {last, first})
            if (!isNone(v) && m.vs.voices[v].active && (m.vs.voices[v].cmd.byte21 & 0x80))
                negative = true;
        m.legato = (!heldAny(m.ns) || negative) ? 0xDF : 0x5F;
    }
    return true;
}

// 7, 8. The note descriptor: a takeover of the source note, else an allocation (class 128);
// too few voices steal and drop the note.
bool allocateOrTakeOver(MonoNote &m)
{
    NoteRequest &q = m.request;
    if (!isNone(m.source)) {
        AllocTable copy = m.t;
        q = take_over_note(m.e, m.provisional, m.part, copy, m.source);
    } else {
        if (!cut_same_key_pending(m.e, 128, m.e.channels[m.part].flags))
            return m.fail();
        AllocTable copy = m.t;
        // Same rules as the normal path's note request, with the neutral descriptor.
        q.code = 0;
        if (m.provisional.sel.count > copy.free_count) {
            q = m.provisional;
            q.code = 3;
        } else {
            AllocResult a;
            // Again a trial on a copy. It supplies the voice map for the parameter blocks, and
            // startPlainSetup makes the lasting allocation.
            if (allocate_note(copy, m.part, 128, m.key, NONE, m.provisional.sel.count, a)) {
                q = m.provisional;
                q.found = 1;
                q.map = map_partial_voices(*m.r, q.sel.flags, uint16_t(a.last | (a.first << 8)));
                q.alloc = a;
                q.allocated = 1;
                q.code = 4;
            }
        }
    }
    if (q.code == 3) {
        bool satisfied;
        if (!steal_voices(m.e, m.part, m.provisional.sel.count, satisfied))
            return m.fail();
        if (satisfied)
            return false;
        // The key is down even though its note is dropped, so it still has to count as held for
        // the notes that follow.
        if (!m.porta_form && !m.retrigger)
            setHeld(m.ns, m.key);
        clearPending(m.e);
        return false;
    }
    // Codes 0 and 2 are both failures here, since start_mono_note has already dealt with a
    // selection without partials.
    if (q.code != 4)
        return m.fail();
    return true;
}

// 9. Key blocks and partial parameter blocks, with each partial's portamento start key.
bool buildKeyBlocks(MonoNote &m, KeyBlock keys[2], PartialParams params[2])
{
    int shifted = keyAfterShifts(m.e, m.part, m.key);
    // A re-trigger ignores the portamento-control key and leaves it in place for the next real
    // note-on.
    uint8_t control_key = m.retrigger ? NONE : m.ns.porta_key;
    for (int k = 0; k < 2; ++k) {
        // The portamento switch supplies the default start, taken from the partial's last note; a
        // control key then replaces it for the partials that sound.
        uint8_t start = m.ns.porta_switch == 1 ? m.vs.porta_start[m.part][k] : NONE;
        if (!isNone(control_key) && m.request.map.sounds[k] &&
            !portaControlStart(m.e, m.part, m.r->partial[k] + 18, control_key, start))
            return m.fail();
        KeyBlock &kb = keys[k];
        std::memcpy(kb.scale_tuning, m.pr.scale_tuning, 12);
        kb.key_after_shifts = uint8_t(shifted);
        kb.struck1 = kb.struck2 = m.key;
        kb.porta_start = start;
        kb.class_flag = 0;
        kb.last_key = m.key;
        kb.byte18 = 0;
        // A second voice added in this call turns 0xDF into 0xFF.
        kb.legato = uint8_t(m.legato + (m.secondAdded ? 0x20 : 0));
        fillPartialParams(m.e, m.part, params[k], 2, 0, start, m.request.map.voice[k]);
    }
    return true;
}

// 10. The voice setup, then the part's note bookkeeping.
void runMonoSetup(MonoNote &m, KeyBlock keys[2], PartialParams params[2])
{
    SetupOutcome out{};
    int res = !isNone(m.source) ? run_takeover_setup(m.e, m.provisional, m.part, m.source, keys, params, out)
                                : startPlainSetup(m.e, m.part, m.key, m.provisional, *m.r, keys, params, out);
    // Both codes mean wait: the note stays pending and the bookkeeping below is left for the try
    // that succeeds.
    if (res == 1 || res == 2)
        return;
    if (res != 5 && res != 6) {
        m.fail();
        return;
    }
    if (m.porta_form) {
        if (!isNone(m.source)) {
            // The taken-over note now belongs to the new key, and later searches by key have to
            // find it under that one.
            m.t.note[m.source].key = m.key;
            m.t.note[m.source].state = 0;
        }
        if (!m.retrigger)
            m.ns.porta_key = NONE;
    } else {
        m.ns.mono_word = m.pn.word;
        m.ns.mono_key = m.key;
        m.ns.mono_velocity = m.velocity;
        if (!m.retrigger) {
            // Done after the setup so that heldAny reported the earlier keys, not this press, to
            // the steps before it.
            setHeld(m.ns, m.key);
            m.ns.porta_key = NONE;
        }
    }
    if (!record_note_start(m.e, m.part, out, m.key, NONE, 0)) {
        m.fail();
        return;
    }
    // Comes last because the bookkeeping above still reads the instrument word from the pending
    // record.
    clearPending(m.e);
}

} // namespace

// Selects the partials, then runs the steps in a fixed order, since each builds on what earlier
// ones left in m, above all source. A note that waits goes through all of them again on a later
// tick, with takeover_done, same_key_done and previous_note in the pending record telling what has
// already been done.
void start_mono_note(engine_state &e, bool porta_form, VoiceOpResult &result)
{
    MonoNote m(e, porta_form, result);
    // 1. The pending instrument and the provisional note request.
    if (!(m.pn.word & 0x10000)) {
        // Without bit 16 the word names no instrument, and the note-on is dropped without a
        // failure.
        clearPending(e);
        return;
    }
    m.r = instrumentOf(e, m.pn.word & 0xFFFF);
    if (m.key > 127 || m.velocity < 1 || !m.r) {
        result.failure = 1;
        return;
    }
    m.provisional.instrument = uint16_t(m.pn.word & 0xFFFF);
    m.provisional.key = m.key;
    m.provisional.velocity = m.velocity;
    m.provisional.sel = select_partials(e, m.r->common[6], m.velocity, m.r->partial[0], m.r->partial[1], 0, m.pr.soft);
    if (m.provisional.sel.count == 0) {
        endWithoutPartials(m);
        return;
    }
    // The chain stops at the first step that returns false, so a later step can count on the
    // earlier ones having succeeded.
    if (!findSourceNote(m) || !cutOnInstrumentChange(m) || !giveSourceSecondVoice(m) || !computeLegato(m) ||
        !allocateOrTakeOver(m))
        return;
    KeyBlock keys[2];
    PartialParams params[2];
    if (buildKeyBlocks(m, keys, params))
        runMonoSetup(m, keys, params);
}

} // namespace sc55
