// The note-on path of melodic notes: partial selection, allocation, the wave resolver, key
// pitch and the entry into voice setup.
#include <cstdlib>
#include <cstring>

#include "modules/sc55/engine/note_table.h"
#include "modules/sc55/engine/notes.h"

namespace sc55 {

namespace {

// Instrument number for each program when the part is in bank 0 and the pending word names no
// instrument. Programs and instruments are numbered differently, so program 5 gives 6 and program
// 127 gives 185. The index must be 127 or less, which the caller checks.
constexpr uint8_t kCapitalTones[128] = {
    0,   1,   2,   3,   4,   6,   8,   10,  11,  12,  13,  14,  15,  16,  17,  19,  20,  22,  24,  25,  27,  28,
    30,  31,  32,  34,  37,  39,  41,  43,  44,  46,  48,  49,  50,  51,  52,  53,  54,  56,  58,  59,  60,  61,
    62,  63,  64,  65,  66,  68,  69,  71,  72,  73,  74,  75,  76,  77,  78,  79,  80,  81,  83,  85,  87,  88,
    89,  90,  91,  92,  93,  94,  95,  96,  97,  98,  99,  100, 101, 102, 103, 105, 106, 107, 108, 109, 110, 111,
    112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 133, 134,
    135, 136, 137, 138, 139, 140, 142, 144, 146, 148, 149, 152, 154, 160, 163, 169, 179, 185};

// What a note request needs beyond the event itself. Bit 16 of word says that its low 16 bits are
// an instrument number; without it, bank and the part's program choose one. With top set, the
// allocation is filed under struck while the event carries the key that sounds.
struct NoteDescriptor {
    uint32_t bank;
    uint16_t word16;
    uint8_t part;
    uint8_t cls;
    uint8_t rx;
    uint8_t key_low, key_high;
    uint8_t depth, offset;
    uint32_t word;
    uint8_t struck;
    uint8_t top;
};

// The raw bytes start 18 bytes into the record, so raw[2] and raw[3] are the bytes that the
// sounding tests read as p[20] and p[21].
const uint8_t *rawOf(const uint8_t *partial_record) { return partial_record + 18; }

bool lookup_note_instrument(const engine_state &e, uint32_t number, int velocity, bool soft, int extra,
                            PartialSelection &sel)
{
    const instrument_record *r = instrumentOf(e, number);
    if (!r)
        return false;
    sel = select_partials(e, r->common[6], velocity, r->partial[0], r->partial[1], extra, soft);
    return true;
}

// The note request for the pending note on a copy of the table; the table holds the
// allocation on code 4.
NoteRequest allocate_note_request(engine_state &e, const NoteDescriptor &d, const EventRecord &ev, AllocTable &table)
{
    NoteRequest q{};
    // Code 0 is a refusal, and the early returns below rely on it. Codes 1 and 2 end the note
    // quietly, 3 means too few free voices and 4 an allocation.
    q.code = 0;
    if (d.part > 15 || table.free_count > 128 || ev.kind != kEvChannel || (ev.status & 0xF0) != 0x90 || ev.count != 2 ||
        ev.data1 > 127 || ev.data2 < 1 || (d.word16 & 1))
        return q;
    NoteTest test{};
    // Bit 0x10 is the one that sends a part to the rhythm path; it is masked out so that the note
    // is tested as a melodic one.
    test.flags = uint8_t(e.channels[d.part].flags & ~0x10);
    test.depth = d.depth;
    test.offset = d.offset;
    test.key_low = d.key_low;
    test.key_high = d.key_high;
    int velocity = 0;
    int r = part_note_velocity(d.part, ev.data1, ev.data2, test, velocity);
    if (r == 4) {
        q.code = 1;
        return q;
    }
    if (r == 3) {
        q.code = 2;
        return q;
    }
    if (r != 5)
        return q;
    const part_record &pr = e.parts[d.part];
    uint32_t number;
    if (d.word & 0x10000) {
        number = d.word & 0xFFFF;
    } else {
        // The table covers bank 0 alone, so a note from another bank needs its instrument already
        // in word.
        if (d.bank != 0 || pr.program > 127)
            return q;
        number = kCapitalTones[pr.program];
    }
    PartialSelection sel;
    if (!lookup_note_instrument(e, number, velocity, pr.soft, 0, sel))
        return q;
    // Filled in before the voices are counted, because a caller that gets code 3 reads sel.count
    // to know how many to steal.
    q.instrument = uint16_t(number);
    q.key = ev.data1;
    q.velocity = uint8_t(velocity);
    q.sel = sel;
    q.found = 1;
    if (sel.count == 0) {
        q.code = 2;
        return q;
    }
    if (sel.count > table.free_count) {
        q.code = 3;
        return q;
    }
    // The allocation works on a second copy, so table changes on code 4 alone and a failed attempt
    // leaves it as it was.
    AllocTable copy = table;
    AllocResult a;
    uint8_t key = d.top ? d.struck : ev.data1;
    if (!allocate_note(copy, d.part, d.cls, key, d.rx, sel.count, a))
        return q;
    // Last voice in the low byte and first voice in the high byte, as map_partial_voices unpacks
    // them: last 5 and first 9 give 0x0905.
    uint16_t word = uint16_t(a.last | (a.first << 8));
    q.map = map_partial_voices(*instrumentOf(e, number), sel.flags, word);
    q.alloc = a;
    q.allocated = 1;
    table = copy;
    q.code = 4;
    return q;
}

// A trial run. The request is made on a copy of the live table that is dropped on return, so q
// tells what is possible without taking voices, and start_note_setup repeats the allocation for
// real. The same-key cut, in contrast, acts on the live state.
bool try_allocate_pending(engine_state &e, const NoteDescriptor &d, const EventRecord &ev, NoteRequest &q)
{
    VoiceSection &vs = e.vs;
    if (!vs.pending.active || d.part != vs.pending.op[4] || failed(e) || vs.state == 4 || setupBusy(vs))
        return false;
    AllocTable copy = vs.alloc.t;
    q = allocate_note_request(e, d, ev, copy);
    // same_key_done outlives this call, so a note that stays pending over several ticks makes the
    // cut once. Codes 0, 1 and 2 lead to no sound and skip it.
    if (!vs.pending.same_key_done && (q.code == 3 || q.code == 4)) {
        if (!cut_same_key_pending(e, d.cls, e.channels[d.part].flags))
            return false;
        // The cut makes the first copy stale, so the request is made again from a new one.
        copy = vs.alloc.t;
        q = allocate_note_request(e, d, ev, copy);
    }
    return true;
}

// Renumbers the request codes: 3 becomes 2, which keeps the note pending, while 1 and 2 become 3
// and 4. Other results come from the gate or from run_voice_setup.
int start_note_setup(engine_state &e, const NoteDescriptor &d, const EventRecord &ev, const KeyBlock keys[2],
                     const PartialParams params[2], SetupOutcome &out)
{
    VoiceSection &vs = e.vs;
    if (int gate = setupGate(e, vs))
        return gate;
    AllocTable copy = vs.alloc.t;
    NoteRequest q = allocate_note_request(e, d, ev, copy);
    switch (q.code) {
    case 0: return 0;
    case 1: return 3;
    case 2: return 4;
    case 3: return 2;
    }
    vs.alloc.t = copy;
    return run_voice_setup(e, q, d.part, keys, params, false, out);
}

} // namespace

void clearPending(engine_state &e)
{
    std::memset(&e.vs.pending, 0, sizeof e.vs.pending);
    // Zero would be a valid voice number, so the field needs NONE in order to match no voice.
    e.vs.pending.previous_note = NONE;
}

// Saturates at the ends of the key range instead of wrapping: key 120 moved by 12 gives 127.
int shiftKey(int key, int delta)
{
    int k = key + delta;
    return k < 0 ? 0 : k > 127 ? 127 : k;
}

// The shifts are clamped one after the other, so their order matters: key 120 with a part shift of
// 12 stops at 127, and a master shift of -12 then gives 115, not 120. A master value of 0 means no
// shift; other values are centred on 64.
int keyAfterShifts(const engine_state &e, int part, int key)
{
    const part_record &r = e.parts[part];
    int k = shiftKey(key, r.coarse_tune + r.key_shift - 64);
    if (e.sys.master_key_shift != 0)
        k = shiftKey(k, e.sys.master_key_shift - 64);
    return k;
}

// Checks the velocity against the range of each enabled partial and derives its start level,
// crossfaded level and curve value. A partial out of range loses its bit in s.flags, which is how
// map_partial_voices later knows that it is silent.
PartialSelection select_partials(const engine_state &e, uint8_t flags, int velocity, const uint8_t *p1,
                                 const uint8_t *p2, int extra, bool soft)
{
    PartialSelection s{};
    s.flags = flags & 3;
    // The factor is about 0.717, so velocity 100 reads the curve at 71. The range test and the
    // crossfade keep the unscaled velocity.
    int curve_velocity = soft ? int((int64_t(velocity) * 3005457) >> 22) : velocity;
    const uint8_t *lookup = e.sound_data->lookup;
    int previous_start = -1;
    s.last_start = uint8_t(extra);
    for (int k = 0; k < 2; ++k) {
        if (!((s.flags >> k) & 1))
            continue;
        const uint8_t *raw = rawOf(k == 0 ? p1 : p2);
        int a = raw[65], b = raw[67];
        int lo = a < b ? a : b, hi = a < b ? b : a;
        if ((velocity & 0x80) || (a & 0x80) || (b & 0x80) || velocity < lo || velocity > hi) {
            s.flags &= uint8_t(~(1 << k));
            continue;
        }
        // Equal ends would divide by zero, so they count as position 0. With ends 1 and 127,
        // velocity 64 gives 63 * 256 / 126 = 128 and u = 64. The top velocity would give 256 and
        // is held at 255.
        int r = a == b ? 0 : ((velocity - lo) * 256) / (hi - lo);
        if (r > 255)
            r = 255;
        int u = r / 2;
        // The second partial builds on the first one's start level if that one was selected,
        // otherwise on the caller's offset, so the loop order matters.
        int e_level = k == 1 && previous_start >= 0 ? previous_start : extra;
        uint8_t start = uint8_t(raw[66] + e_level);
        int d = int8_t(uint8_t(raw[68] - start));
        // A range given from high to low reads the table backwards: ends 127 and 1 at velocity 64
        // read index 127 - 64 = 63.
        int index = a > b ? (a - u) & 0xFF : u;
        int c = lookup[256 * (raw[64] & 15) + index];
        // The added 254 makes up for 2 * 127 being short of 256: at distance 10, c = 127 gives
        // 2794 / 256 = 10, the whole way, and c = 0 gives 0.
        int step = (std::abs(d) * c * 2 + 254) / 256;
        uint8_t level = uint8_t(start + (d < 0 ? -step : step));
        if (level == 0)
            level = 1;
        s.start[k] = start;
        s.crossfade[k] = level;
        s.curve[k] = lookup[256 * (raw[36] & 15) + (curve_velocity & 0xFF)];
        s.valid[k] = 1;
        ++s.count;
        s.last_start = start;
        if (k == 0)
            previous_start = start;
    }
    return s;
}

PartialMap map_partial_voices(const instrument_record &r, uint8_t flags, uint16_t word)
{
    PartialMap m{};
    uint8_t low = uint8_t(word), high = uint8_t(word >> 8);
    for (int k = 0; k < 2; ++k) {
        const uint8_t *p = r.partial[k];
        // Two 0xFF bytes are group number 0xFFFF, which marks a partial without a wave; it stays
        // silent even if the velocity selected it.
        bool sounds = ((flags >> k) & 1) && !(p[20] == 0xFF && p[21] == 0xFF);
        m.sounds[k] = sounds ? 1 : 0;
        // Partial 0 takes the last voice and partial 1 the first. Without a first voice, partial 1
        // falls back to the same voice as partial 0.
        m.voice[k] = !sounds ? NONE : k == 0 ? low : (isNone(high) ? low : high);
    }
    return m;
}

// Gives the pitch as a key plus thousandths of a semitone. The distance of b from 60 is scaled by
// the key follow in raw byte 13: 74 follows the keyboard fully, 64 holds one pitch and values
// below 64 run backwards. a is the shifted key and c picks the scale tuning entry.
bool partial_key_pitch(int a, int b, int c, const uint8_t *partial, const uint8_t S[12], int &pitch_key,
                       int &fraction)
{
    const uint8_t *P = rawOf(partial);
    int g = shiftKey(a, P[10] - 64);
    int f = P[13];
    int e = std::abs(f - 64);
    if ((g & 0x80) || (b & 0x80) || e > 20)
        return false;
    // Key follow as a 16-bit fraction, rounded down. Byte 13 = 69 gives e = 5 and h = 16383, so b
    // = 72 gives l = 196596, and l / 32768 counts the whole semitones.
    int64_t h = e == 0 ? 0 : (int64_t(e) * 65536 - 1) / 20;
    int64_t l = std::abs(b - 60) * h;
    uint64_t q = uint64_t(2 * l) & 0xFFFF;
    int64_t r, o;
    // True when the key follow moves the pitch down: below key 60 with byte 13 at 64 or more, or
    // from key 60 up with it under 64.
    bool differ = (b < 60) != (f < 64);
    // Because h is rounded down, whole semitones land just short. In the example q is 65512, so o
    // becomes 5 + 1 = 6, and an unshifted key 72 ends at 72 - 72 + 60 + 6 = 66.
    if (q >= 65000) {
        r = 0;
        o = l / 32768 + 1;
    } else {
        r = int64_t((q * 999 * 67662255ull) >> 42);
        o = l / 32768;
        // A downward move is kept as a lower key plus an upward fraction: 2.3 semitones down is 3
        // keys down and 700 thousandths up.
        if (differ) {
            r = 1000 - r;
            o += 1;
        }
    }
    int64_t t = differ ? -o : o;
    int key = shiftKey(g, int(-b + 60 + t));
    int s = S[c % 12];
    if (s & 0x80)
        return false;
    // The tuning offset is scaled by the same key follow. With s = 74 and byte 13 = 74, A is 90
    // and B is 10, which makes 100 thousandths of a semitone.
    if (s != 64) {
        int64_t m = std::abs(s - 64) * h;
        int64_t A = (m / 32768) * 10;
        uint64_t m2 = uint64_t(2 * m) & 0xFFFF;
        int64_t B = (m2 & ~uint64_t(7)) > 64999 ? 10 : int64_t((m2 * 20649) >> 27);
        int64_t correction = ((s < 64) != (f < 64)) ? -(A + B) : A + B;
        r += correction;
        // The fraction stays within a semitone: an overflow moves the key.
        if (r < 0) {
            r += 1000;
            key -= 1;
        } else if (r >= 1000) {
            r -= 1000;
            key += 1;
        }
    }
    pitch_key = key;
    fraction = int(r);
    return true;
}

// Works out the pitch, picks the sample for it and turns the sample record into two address sets.
// On false, ok is still 0, though other fields may already be filled.
bool resolve_partial_wave(const uint8_t *partial, const sample_bank *bank, int shifted, int key, int scale_key,
                          const uint8_t scale[12], uint8_t porta_start, uint8_t cls, uint8_t last_key, WaveBlock &w)
{
    std::memset(&w, 0, sizeof w);
    w.sample_id = -1;
    if (partial[partial_byte::kPresent] != 1 || !bank)
        return false;
    int p, fraction;
    if (!partial_key_pitch(shifted, key, scale_key, partial, scale, p, fraction))
        return false;
    const uint8_t *P = rawOf(partial);
    // In a glide the wave is chosen for the higher of start and target key. A start key with its
    // top bit set means no glide.
    int base = (!(porta_start & 0x80) && porta_start > p) ? porta_start : p;
    w.wave_key = uint8_t(shiftKey(base, 64 - P[1]));
    // Key in the low half, thousandths in the high half: key 60 with 500 gives 0x01F4003C.
    w.pitch = uint32_t(p & 0xFF) | (uint32_t(fraction) << 16);
    w.struck_key = last_key;
    w.pitch_key = uint8_t(p);
    w.flag_a = cls == 0 ? 1 : 0;
    w.flag_b = cls == 129 ? 0 : 1;
    uint16_t group = uint16_t(P[2] << 8 | P[3]);
    std::optional<uint16_t> ref = find_group_sample(*bank, group, w.wave_key);
    if (!ref)
        return false;
    // A reference with bit 15 set counts as resolved without a sample: sample_id stays -1 and both
    // found flags stay 0.
    if (*ref & 0x8000) {
        w.ok = 1;
        return true;
    }
    const sample_record *s = findSample(*bank, *ref);
    if (!s)
        return false;
    const uint8_t *b = s->bytes; // record byte n + 2
    uint32_t start = uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    uint32_t length = uint32_t(b[16] & 15) << 16 | uint32_t(b[6]) << 8 | b[7];
    uint32_t loop = uint32_t(b[16] >> 4) << 16 | uint32_t(b[8]) << 8 | b[9];
    uint32_t high = uint32_t(b[17]) << 24;
    // The loop is measured back from the end: start 0x1000, length 0x800 and loop 0x200 give end
    // 0x1800 and loop start 0x1600.
    uint32_t end = start + length, loop_start = end - loop;
    w.sample_id = int16_t(*ref);
    // The first set begins at an offset into the sample, the second at the sample's start; both
    // share loop and end. The mask keeps a carry out of the top byte, which comes from high.
    w.first_set[0] = ((start + (uint32_t(b[4]) << 8 | b[5])) & 0xFFFFFF) | high;
    w.first_set[1] = (loop_start & 0xFFFFFF) | high;
    w.first_set[2] = (end & 0xFFFFFF) | high;
    w.first_found = 1;
    w.second_set[0] = (start & 0xFFFFFF) | high;
    w.second_set[1] = w.first_set[1];
    w.second_set[2] = w.first_set[2];
    w.second_found = 1;
    w.ok = 1;
    return true;
}

// Stores what later notes need from this one: the last key, the partials' glide starts and the
// per-voice carry. Everything is checked before the first write, so a refusal changes nothing.
bool record_note_start(engine_state &e, int part, const SetupOutcome &out, uint8_t key, uint8_t drum_map,
                       uint8_t drum_key)
{
    VoiceSection &vs = e.vs;
    if (part < 0 || part > 15 || (out.code != 5 && out.code != 6) || out.count > 2)
        return false;
    for (uint32_t i = 0; i < out.count; ++i)
        if (out.voices[i] > 127)
            return false;
    vs.last_note_key = key;
    for (int k = 0; k < 2; ++k) {
        if (!((out.summary >> k) & 1))
            continue;
        // Above the two partial bits, summary holds 16 bits per partial, the pitch key and then a
        // flag byte: bits 8 to 23 for partial 0 and 24 to 39 for partial 1.
        uint64_t bits = out.summary >> (8 + 16 * k);
        uint8_t pitch_key = uint8_t(bits), flag = uint8_t(bits >> 8);
        vs.porta_start[part][k] = flag ? pitch_key : key;
    }
    for (uint32_t i = 0; i < out.count; ++i) {
        uint8_t v = out.voices[i];
        vs.carry[v] = out.carry[i];
        vs.drum_map[v] = drum_map;
        if (drum_map != NONE)
            vs.drum_key[v] = drum_key;
    }
    return true;
}

namespace {

// The note descriptor and note-on of the normal path; keys 125-127 play the instrument's
// substitutes (false: the key is silent or there is no instrument, 'result' says which).
bool normalDescriptor(engine_state &e, int part, uint8_t key, NoteDescriptor &d, EventRecord &ev, VoiceOpResult &result)
{
    const pending_note_on &pn = e.vs.pending;
    d = NoteDescriptor{};
    d.bank = e.parts[part].bank;
    d.part = uint8_t(part);
    d.cls = 128;
    d.rx = NONE;
    d.key_low = 0;
    d.key_high = 127;
    d.depth = 64;
    d.offset = 64;
    d.word = pn.word;
    d.struck = key;
    ev = EventRecord{kEvChannel, 0x90, key, pn.op[6], 2, 0};
    if (key < 125)
        return true;
    const instrument_record *r = (pn.word & 0x10000) ? instrumentOf(e, pn.word & 0xFFFF) : nullptr;
    if (!r) {
        result.failure = 1;
        return false;
    }
    // Key 126 gives k = 1: the instrument number is in common bytes 10 and 11, and the key to play
    // in byte 15.
    int k = key - 125;
    uint8_t hi = r->common[8 + 2 * k], lo = r->common[9 + 2 * k];
    // The top bit marks a key without a substitute. This is the silent case, so no failure is set.
    if (hi & 0x80) {
        clearPending(e);
        return false;
    }
    d.cls = 129;
    d.word = (uint32_t(hi) << 8 | lo) | 0x10000;
    d.struck = key;
    d.top = 1;
    ev.data1 = r->common[14 + k];
    return true;
}

// The allocation's code: true when voices were allocated (code 4); otherwise the note-on is
// cleared, dropped, or stays pending after a steal.
bool takeAllocation(engine_state &e, int part, const NoteRequest &q, VoiceOpResult &result)
{
    switch (q.code) {
    case 1:
    case 2: clearPending(e); return false;
    case 3: {
        bool satisfied;
        if (!steal_voices(e, part, q.sel.count, satisfied)) {
            result.failure = 1;
            return false;
        }
        // A satisfied steal leaves the note pending, to be tried again on a later tick; otherwise
        // it is given up.
        if (!satisfied)
            clearPending(e);
        return false;
    }
    case 4: return true;
    default:
        clearPending(e);
        result.dropped = 1;
        return false;
    }
}

// Each sounding partial's portamento start key, with a check that its wave resolves.
bool resolveNormalWaves(engine_state &e, int part, uint8_t key, const NoteDescriptor &d, const EventRecord &ev,
                        const NoteRequest &q, int shifted, uint8_t porta[2])
{
    const part_record &pr = e.parts[part];
    const PartNoteState &ns = e.vs.notes[part];
    for (int k = 0; k < 2; ++k) {
        if (!q.map.sounds[k])
            continue;
        porta[k] = ns.porta_switch == 1 && key <= 124 ? e.vs.porta_start[part][k] : NONE;
        const instrument_record *r = instrumentOf(e, q.instrument);
        WaveBlock w;
        // The wave block is thrown away. The call proves that the wave resolves before
        // start_note_setup takes any voices.
        if (!r || !resolve_partial_wave(r->partial[k], &e.sound_data->bank, shifted, ev.data1, ev.data1,
                                        pr.scale_tuning, porta[k], d.top ? 129 : 0, ev.data1, w))
            return false;
    }
    return true;
}

void buildNormalKeyBlocks(engine_state &e, int part, const NoteDescriptor &d, const EventRecord &ev,
                          const NoteRequest &q, int shifted, const uint8_t porta[2], KeyBlock keys[2],
                          PartialParams params[2])
{
    const part_record &pr = e.parts[part];
    for (int k = 0; k < 2; ++k) {
        KeyBlock &kb = keys[k];
        std::memcpy(kb.scale_tuning, pr.scale_tuning, 12);
        kb.key_after_shifts = uint8_t(shifted);
        kb.struck1 = kb.struck2 = ev.data1;
        kb.porta_start = d.top ? NONE : porta[k];
        kb.class_flag = d.top ? 129 : 0;
        kb.last_key = ev.data1;
        kb.byte18 = 0;
        kb.legato = (!isNone(kb.porta_start) || d.top) ? 0xFF : 0xA0;
        PartialParams &pp = params[k];
        fillPartialParams(e, part, pp, 2, 0, kb.porta_start, q.map.voice[k]);
        // Has to follow fillPartialParams, which leaves the flag at 0 without a start key;
        // substitutes need it set all the same.
        pp.porta_flag = (!isNone(kb.porta_start) || d.top) ? 1 : 0;
    }
}

} // namespace

// One tick of the pending note-on. Rhythm, mono and portamento-control notes are handed to their
// own paths; the rest go through descriptor, trial allocation, wave check and key blocks to the
// real setup. A note that has to wait keeps its pending record and starts again from the top on a
// later call.
void step_pending_note_on(engine_state &e, VoiceOpResult &result)
{
    VoiceSection &vs = e.vs;
    pending_note_on &pn = vs.pending;
    if (!pn.active || setupBusy(vs) || anyShadowCommand(vs))
        return;
    int part = pn.op[4];
    if (part >= 16) {
        result.failure = 1;
        return;
    }
    uint8_t key = pn.op[5];
    const uint8_t flags = e.channels[part].flags;
    if (flags & 0x10) {
        start_rhythm_note(e, result);
        return;
    }
    // A clear 0x80 flag selects the mono path. Keys 125 to 127 pass by this test and the next
    // because they stand for substitutes.
    if (key <= 124 && !(flags & 0x80)) {
        start_mono_note(e, false, result);
        return;
    }
    if (key <= 124 && !isNone(vs.notes[part].porta_key)) {
        start_mono_note(e, true, result);
        return;
    }
    // The normal path.
    NoteDescriptor d;
    EventRecord ev;
    if (!normalDescriptor(e, part, key, d, ev, result))
        return;
    NoteRequest q;
    if (!try_allocate_pending(e, d, ev, q)) {
        result.failure = 1;
        return;
    }
    if (!takeAllocation(e, part, q, result))
        return;
    // A substitute's key comes from the instrument, so the part and master shifts are not applied
    // to it.
    int shifted = d.top ? ev.data1 : keyAfterShifts(e, part, ev.data1);
    uint8_t porta[2] = {NONE, NONE};
    if (!resolveNormalWaves(e, part, key, d, ev, q, shifted, porta)) {
        clearPending(e);
        result.dropped = 1;
        return;
    }
    KeyBlock keys[2];
    PartialParams params[2];
    buildNormalKeyBlocks(e, part, d, ev, q, shifted, porta, keys, params);
    SetupOutcome out{};
    int r = start_note_setup(e, d, ev, keys, params, out);
    // Both codes mean wait, so the pending record stays as it is.
    if (r == 1 || r == 2)
        return;
    clearPending(e);
    if ((r == 5 || r == 6) && record_note_start(e, part, out, ev.data1, NONE, 0))
        return;
    result.failure = 1;
}

} // namespace sc55
