// The event interpreter: notes, program change, the controllers that become voice operations
// and the tone of a part. Other channel messages are in controllers.cpp, system exclusive in
// sysex.cpp.
#include <cstring>

#include "modules/sc55/engine/engine_internal.h"

namespace sc55 {

namespace {

// Copies the four bytes in the host's own order; memcpy lets the destination sit at any alignment
// inside a payload.
void put32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }

bool isRhythm(const engine_state &e, int part) { return e.channels[part].flags & 0x10; }

int drumMapOf(const engine_state &e, int part) { return (e.channels[part].flags & 0x40) ? 1 : 0; }

// Builds the word a note op carries. For a rhythm part bits 16 to 23 are cleared, the 0x10000 flag
// among them, so a stored 0x10005 goes out as 0x00005.
uint32_t noteWord(const engine_state &e, int part)
{
    uint32_t w = e.instrument_word[part];
    return isRhythm(e, part) ? w & ~0x00FF0000u : w;
}

// Works in two passes: the first only computes words and ops, the second changes the parts once
// the ops are known to fit. A full queue therefore returns kResultRetry with the parts untouched,
// and the event can be handled again from the start.
int handle_program_change(engine_state &e, const EventRecord &ev)
{
    if (!e.rx_program_change)
        return kResultConsumed;
    int n = ev.status & 15, program = ev.data1;
    bool marked[16] = {};
    uint32_t words[16] = {};
    VoiceOp ops[16];
    int count = 0;
    for (int p = 15; p >= 0; --p) {
        if (e.channels[p].channel != n || !(e.channels[p].rx & kRxProgramChange))
            continue;
        marked[p] = true;
        // Rhythm parts are only marked here; they need no instrument op and get their drum set
        // from assign_part_tone in the second pass.
        if (isRhythm(e, p))
            continue;
        words[p] = presetLookup(e, e.parts[p].bank_select, program);
        uint32_t current = e.instrument_word[p];
        // An op is made just for a word that has the 0x10000 flag and differs from the current
        // one: 0x10005 over 0x10004 queues instrument 5, 0x10005 over 0x10005 queues nothing.
        if ((words[p] & 0x10000) && (words[p] != current || !(current & 0x10000)))
            ops[count++] = makeInstrumentOp(p, uint16_t(words[p]));
    }
    if (!voiceOpsFit(e, count))
        return kResultRetry;
    queueVoiceOps(e, ops, count);
    for (int p = 15; p >= 0; --p) {
        if (!marked[p])
            continue;
        part_record &r = e.parts[p];
        if (isRhythm(e, p)) {
            assign_part_tone(e, p, program, r.bank_select);
            continue;
        }
        // The selected bank becomes the part's bank only here, together with the program.
        r.bank = r.bank_select;
        r.program = uint8_t(program);
        e.instrument_word[p] = words[p];
        if (!e.preset_present && r.bank != 0)
            ++e.ignored;
    }
    refresh_voice_parameters(e);
    return kResultConsumed;
}

int handle_note(engine_state &e, const EventRecord &ev)
{
    int n = ev.status & 15, key = ev.data1, velocity = ev.data2;
    // A 0x90 status with velocity 0 counts as a note off.
    bool on = (ev.status & 0xF0) == 0x90 && velocity > 0;
    VoiceOp ops[16];
    int count = 0;
    for (int p = 15; p >= 0; --p) {
        if (e.channels[p].channel != n || !(e.channels[p].rx & kRxNote))
            continue;
        // Note offs skip the tone, velocity and key range tests below, so a note begun before one
        // of those settings changed still gets its release.
        if (!on) {
            ops[count++] = makeNoteOp(1, p, key, 0, noteWord(e, p));
            continue;
        }
        const part_record &r = e.parts[p];
        if (isRhythm(e, p)) {
            if (!e.rhythm_present) {
                ++e.ignored;
                continue;
            }
            // A drum note needs bank 0, a valid drum set and bit 0x10 in the receive flags of its
            // key, looked up in the map this part uses.
            if (r.bank != 0 || e.drum_set_invalid[p] || !(e.drum_keys[drumMapOf(e, p)].rx[key & 127] & 0x10))
                continue;
        } else if (!(e.instrument_word[p] & 0x10000)) {
            continue;
        }
        // Ops gathered for higher-numbered parts are dropped by this return, since nothing is
        // queued until the loop has ended.
        if (r.vel_depth > 127 || r.vel_offset > 127)
            return kResultFailed;
        int v = velocityCurve(r.vel_depth, r.vel_offset, velocity);
        // The curve can give 0 only with an offset of 64 or more; such a note stays silent for
        // this part.
        if (v == 0 || key < r.key_low || key > r.key_high)
            continue;
        ops[count++] = makeNoteOp(0, p, key, v, noteWord(e, p));
    }
    if (!voiceOpsFit(e, count))
        return kResultRetry;
    queueVoiceOps(e, ops, count);
    return kResultConsumed;
}

// Controllers that become voice operations; false when the controller is not one of them.
bool queue_controller_voice_ops(engine_state &e, const EventRecord &ev, int &result)
{
    // On false, result is left unset and dispatch_event goes on to the other handlers.
    if ((ev.status & 0xF0) != 0xB0 || ev.count != 2)
        return false;
    int n = ev.status & 15, c = ev.data1, v = ev.data2;
    enum { kPortaKey, kHold, kPorta, kSostenuto, kSoundOff, kNotesOff, RESET, kMono, kPoly } which;
    uint16_t need = 0;
    // The configurable number is tested first, so it wins over the mode messages from 120 up. The
    // excluded numbers keep their own handling even when configured, which keeps the hold,
    // portamento and sostenuto branches reachable.
    bool porta_control = c == e.sys.portamento_cc && c != 0 && c != 1 && c != 5 && c != 7 && c != 10 && c != 11 &&
                         !(c >= 64 && c <= 67);
    if (porta_control) {
        which = kPortaKey;
        need = kRxControlChange;
    } else if (c == 64) {
        which = kHold;
        need = kRxControlChange | kRxHold1;
    } else if (c == 65) {
        which = kPorta;
        need = kRxControlChange | kRxPortamento;
    } else if (c == 66) {
        which = kSostenuto;
        need = kRxControlChange | kRxSostenuto;
    } else if (c == 120 || c == 121 || (c >= 123 && c <= 127)) {
        // Mono accepts the values 0 to 16, the other mode messages only 0. Any other value is
        // consumed without effect and does not reach handle_channel_message.
        bool effect = (c == 126) ? v <= 16 : v == 0;
        if (!effect) {
            result = kResultConsumed;
            return true;
        }
        which = c == 120 ? kSoundOff : c == 121 ? RESET : c == 126 ? kMono : c == 127 ? kPoly : kNotesOff;
    } else {
        return false;
    }
    VoiceOp ops[16];
    int parts[16];
    int count = 0;
    for (int p = 15; p >= 0; --p) {
        // Every bit in need must be set. Mode messages leave need at 0, so for them a matching
        // channel is enough.
        if (e.channels[p].channel != n || (e.channels[p].rx & need) != need)
            continue;
        // Entry i of parts belongs to entry i of ops, so the loops after queueing touch exactly
        // the parts that got an op.
        parts[count] = p;
        switch (which) {
        case kPortaKey: {
            VoiceOp op{};
            op.kind = 2;
            op.payload[0] = uint8_t(p);
            op.payload[1] = uint8_t(v);
            ops[count] = op;
            break;
        }
        case kHold: ops[count] = makePedalOp(0, p, v >= 64); break;
        case kPorta: ops[count] = makePedalOp(2, p, v >= 64); break;
        case kSostenuto: ops[count] = makePedalOp(1, p, v >= 64); break;
        case kSoundOff: ops[count] = makeNotesOffOp(1, p); break;
        case kNotesOff: ops[count] = makeNotesOffOp(0, p); break;
        case RESET: ops[count] = makeResetControllersOp(p); break;
        case kMono: ops[count] = makeModeOp(p, false); break;
        case kPoly: ops[count] = makeModeOp(p, true); break;
        }
        ++count;
    }
    if (!voiceOpsFit(e, count)) {
        result = kResultRetry;
        return true;
    }
    queueVoiceOps(e, ops, count);
    // Part state changes only after the ops are queued; a retry must leave it as it was. The
    // refresh runs once, after the last part is reset.
    if (which == RESET) {
        for (int i = 0; i < count; ++i)
            resetPartControllers(e, parts[i]);
        refresh_voice_parameters(e);
    } else if (which == kMono || which == kPoly) {
        for (int i = 0; i < count; ++i) {
            uint8_t &f = e.channels[parts[i]].flags;
            f = uint8_t(which == kPoly ? f | 0x80 : f & ~0x80);
        }
    }
    result = kResultConsumed;
    return true;
}

} // namespace

// Action 0 starts a note and 1 releases it. The action fills payload bytes 0 to 3, part, key and
// velocity follow, byte 7 stays zero and the word starts at byte 8.
VoiceOp makeNoteOp(uint32_t action, int part, int key, int velocity, uint32_t word)
{
    VoiceOp op{};
    op.kind = 0;
    put32(op.payload, action);
    op.payload[4] = uint8_t(part);
    op.payload[5] = uint8_t(key);
    op.payload[6] = uint8_t(velocity);
    put32(op.payload + 8, word);
    return op;
}

// Pedal 0 is hold, 1 sostenuto and 2 portamento, as the controller cases pass them.
VoiceOp makePedalOp(uint32_t pedal, int part, bool on)
{
    VoiceOp op{};
    op.kind = 1;
    put32(op.payload, pedal);
    op.payload[4] = uint8_t(part);
    op.payload[5] = on ? 1 : 0;
    return op;
}

// Action 1 is sound off and 0 notes off. Unlike in the note and pedal ops, the part is stored as a
// full 32-bit value.
VoiceOp makeNotesOffOp(uint32_t action, int part)
{
    VoiceOp op{};
    op.kind = 3;
    put32(op.payload, action);
    put32(op.payload + 4, uint32_t(part));
    return op;
}

VoiceOp makeResetControllersOp(int part)
{
    VoiceOp op{};
    op.kind = 4;
    op.payload[0] = uint8_t(part);
    return op;
}

// Part and instrument are two 16-bit fields, so the 0x10000 flag of an instrument word is not
// carried.
VoiceOp makeInstrumentOp(int part, uint16_t instrument)
{
    VoiceOp op{};
    op.kind = 5;
    uint16_t p16 = uint16_t(part);
    std::memcpy(op.payload, &p16, 2);
    std::memcpy(op.payload + 2, &instrument, 2);
    return op;
}

VoiceOp makeModeOp(int part, bool poly)
{
    VoiceOp op{};
    op.kind = 6;
    op.payload[0] = uint8_t(part);
    op.payload[1] = poly ? 1 : 0;
    return op;
}

// The ring holds 128 ops; with 120 waiting, 8 more fit and 9 do not. Callers test a whole batch so
// that it is queued complete or not at all.
bool voiceOpsFit(const engine_state &e, int n) { return 128 - e.vs.op_count >= uint64_t(n); }

// Does no check of its own: without voiceOpsFit first, a full ring would have waiting ops
// overwritten. With op_read 120 and op_count 10 the next op lands in slot 130 % 128 = 2.
void queueVoiceOps(engine_state &e, const VoiceOp *ops, int n)
{
    VoiceSection &vs = e.vs;
    for (int i = 0; i < n; ++i) {
        vs.ops[(vs.op_read + vs.op_count) % 128] = ops[i];
        ++vs.op_count;
    }
}

// Depth d scales the velocity and offset o shifts it by 2 * o - 128. With d 32, o 64 and v 100 the
// scaled value is 8256 * 100 >> 14 = 50 and the shift is 0. Offsets below 64 hold the result to at
// least 1; from 64 up a small depth can leave 0, as d 1, o 64 and v 10 do.
int velocityCurve(int d, int o, int v)
{
    int s = d == 0 ? 1 : d == 64 ? v : ((d * 256 + o) * v) >> 14;
    int r = s + 2 * o - 128;
    if (o < 64)
        return r < 1 ? 1 : r > 127 ? 127 : r;
    return r > 127 ? 127 : r;
}

// Returns the reason as a number: 0 bad input, 1 velocity zero, 2 receive bit off, 3 curve gave
// zero, 4 key out of range, 5 accepted. out is written only for 5.
int part_note_velocity(int part, int key, int velocity, const NoteTest &t, int &out)
{
    if (part > 15 || part < 0 || key > 127 || velocity > 127)
        return 0;
    if (velocity == 0)
        return 1;
    if (t.flags & 0x10) {
        uint8_t rx = (t.flags & 0x20) ? t.rx_map1 : t.rx_map2;
        if (!(rx & 0x10))
            return 2;
    }
    if (t.depth > 127 || t.offset > 127)
        return 0;
    int v = velocityCurve(t.depth, t.offset, velocity);
    if (v == 0)
        return 3;
    // Only parts 0 to 7 have a bit that lifts the key range test.
    bool bypass = part < 8 && ((t.bypass >> part) & 1);
    if (!bypass && (key < t.key_low || key > t.key_high))
        return 4;
    out = v;
    return 5;
}

void resetPartControllers(engine_state &e, int part)
{
    part_record &r = e.parts[part];
    r.expression = 127;
    r.soft = 0;
    r.nrpn_selected = 0;
    // 127/127 is the MIDI null RPN, so no registered parameter stays selected; 255 lies outside
    // the 7-bit data range.
    r.rpn_msb = r.rpn_lsb = 127;
    r.nrpn_msb = r.nrpn_lsb = 255;
    r.fine_raw = 0;
    part_block &b = e.blocks[part];
    std::memset(b.poly_pressure, 0, sizeof b.poly_pressure);
    std::memset(b.contribution, 0, sizeof b.contribution);
}

// Expects the bare 16-bit instrument and puts the 0x10000 flag back for the portamento call. A
// negative steal mode leaves the part's setting alone.
void note_instrument_change(engine_state &e, int part, uint32_t instrument)
{
    int mode = instrumentStealMode(e, instrument);
    if (mode >= 0)
        e.sys.steal_mode[part] = uint8_t(mode);
    e.vs.program_change_mask = uint16_t(e.vs.program_change_mask | (1u << part));
    set_portamento_start_keys(e, part, instrument | 0x10000);
}

void assign_part_tone(engine_state &e, int part, int program, int bank)
{
    part_record &r = e.parts[part];
    r.bank = r.bank_select = uint8_t(bank);
    if (isRhythm(e, part)) {
        if (!e.rhythm_present) {
            ++e.ignored;
            return;
        }
        // The bank is already stored, so handle_note refuses this part's drum notes until bank 0
        // returns.
        if (bank != 0)
            return;
        r.program = uint8_t(program);
        int map = drumMapOf(e, part);
        e.map_program[map] = uint8_t(program);
        const uint8_t *header = e.rhythm;
        int set = header[program], effective = program;
        // An empty slot up to 63 falls back to the first program of its group of eight, then to
        // program 0: 26 tries 24, then 0. Higher programs have no fallback.
        if (set == 255 && program <= 63) {
            int g = program & ~7;
            effective = header[g] != 255 ? g : 0;
            set = header[effective];
        }
        if ((program > 63 && header[program] == 255) || set >= 14) {
            e.drum_program[part] = uint8_t(program);
            e.drum_set_invalid[part] = 1;
            return;
        }
        e.drum_set_invalid[part] = 0;
        loadDrumSet(e, map, set);
        // Parts sharing the map share its drum set, so they all take the requested program and the
        // one actually loaded.
        for (int p = 0; p < 16; ++p)
            if (isRhythm(e, p) && drumMapOf(e, p) == map) {
                e.parts[p].program = uint8_t(program);
                e.drum_program[p] = uint8_t(effective);
            }
        return;
    }
    r.program = uint8_t(program);
    uint32_t old = e.instrument_word[part];
    uint32_t w = presetLookup(e, bank, program);
    // The word is stored even without the 0x10000 flag; handle_note then starts no notes on the
    // part.
    e.instrument_word[part] = w;
    if (w & 0x10000) {
        int mode = instrumentStealMode(e, w & 0xFFFF);
        if (mode >= 0)
            e.sys.steal_mode[part] = uint8_t(mode);
        if (!((old & 0x10000) && (old & 0xFFFF) == (w & 0xFFFF)))
            note_instrument_change(e, part, w & 0xFFFF);
    }
    if (!e.preset_present && bank != 0)
        ++e.ignored;
}

int dispatch_event(engine_state &e, const EventRecord &ev, bool deferred)
{
    switch (ev.kind) {
    case kEvChannel: {
        int result;
        if (queue_controller_voice_ops(e, ev, result))
            return result;
        if ((ev.status & 0xF0) == 0xC0 && ev.count == 1)
            return handle_program_change(e, ev);
        // The mask matches both 0x80 and 0x90, so note offs and note ons share one handler.
        if ((ev.status & 0xE0) == 0x80)
            return handle_note(e, ev);
        return handle_channel_message(e, ev);
    }
    case kEvRealtime: return kResultConsumed;
    case kEvSysexStart:
    case kEvSysexData:
    case kEvSysexEnd:
    case kEvSysexInterrupted: return handleSysexEvent(e, ev, deferred);
    case kEvSensingTimeout: e.sensing_timeout = 1; return kResultConsumed;
    }
    return kResultConsumed;
}

} // namespace sc55
