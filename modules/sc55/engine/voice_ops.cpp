// Queued voice operations, one per call, and the refresh of part parameters into voices.
#include <cstring>

#include "modules/sc55/engine/note_table.h"
#include "modules/sc55/engine/notes.h"

namespace sc55 {

namespace {

// Goes through memcpy because a byte pointer need not be aligned for a 32-bit read; the bytes are
// taken in host order.
uint32_t get32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Ends one key of a part, either through the allocator or through mono_note_off, which can name a
// key to sound again. The pending note-on must be empty on entry, since the mono path may fill it.
// A false return becomes result.failure in run_voice_operations.
bool note_off_operation(engine_state &e, const VoiceOp &op, uint8_t flags, uint32_t word)
{
    VoiceSection &vs = e.vs;
    int part = op.payload[4];
    uint8_t key = op.payload[5];
    if (failed(e) || vs.state == 4 || setupPendingOrRunning(vs) || vs.pending.active || part >= 16 ||
        get32(op.payload) != 1 || key >= 128)
        return false;
    if ((flags & 0x10) || key >= 125 || (flags & 0x80)) {
        // Bit 0x10 outranks the key test, and the key test outranks bit 0x80. Flags 0x90 with key
        // 126 give class 0, flags 0x80 with key 126 give 129, and flags 0x80 with key 60 give 128.
        // A key below 125 with neither bit set takes the mono path instead.
        uint8_t cls = (flags & 0x10) ? 0 : key >= 125 ? 129 : 128;
        // The note-off works on a copy, and vs.alloc is replaced only after both the event and the
        // release marks have succeeded.
        AllocWithPedals copy = vs.alloc;
        EventRecord ev{kEvChannel, 0x80, key, 0, 2, 0};
        if (!note_off_event(copy, ev, part, cls) || !commit_release_marks(e, copy.t))
            return false;
        vs.alloc = copy;
        return true;
    }
    uint8_t retrigger;
    if (!mono_note_off(e, part, key, retrigger))
        return false;
    const PartNoteState &ns = vs.notes[part];
    if (!isNone(retrigger) && ns.mono_velocity != 0) {
        pending_note_on &p = vs.pending;
        // Clearing the whole record leaves the first word of op at 0, the value that means note-on
        // for operation kind 0, and also resets takeover_done and same_key_done.
        std::memset(&p, 0, sizeof p);
        p.op[4] = uint8_t(part);
        p.op[5] = retrigger;
        p.op[6] = ns.mono_velocity;
        p.word = word;
        p.retrigger = 1;
        p.previous_note = NONE;
        p.active = 1;
    }
    return true;
}

// Handles pedal 2, the portamento switch, by plain writes to the part's note state; other pedals
// go through the allocator as a control change and are committed by way of a copy.
bool pedal_operation(engine_state &e, const VoiceOp &op)
{
    VoiceSection &vs = e.vs;
    int part = op.payload[4];
    if (failed(e) || vs.state == 4 || setupPendingOrRunning(vs) || part >= 16)
        return false;
    uint32_t pedal = get32(op.payload);
    uint8_t value = op.payload[5];
    if (pedal == 2) {
        vs.notes[part].porta_switch = value;
        // Only the value 1 drops the stored portamento key; other values leave it in place.
        if (value == 1)
            vs.notes[part].porta_key = NONE;
        return true;
    }
    AllocWithPedals copy = vs.alloc;
    // Pedal 0 becomes controller 64 (sustain) and other values 66 (sostenuto). The value is
    // reduced to on or off, so 1 and 100 both send 127.
    EventRecord ev{kEvChannel, 0xB0, uint8_t(pedal == 0 ? 64 : 66), uint8_t(value ? 127 : 0), 2, 0};
    // pedal_event gets the engine itself as well as the copy, so the failure and setup states are
    // tested again before anything is committed.
    if (!pedal_event(e, copy, ev, part, true) || failed(e) || setupBusy(vs))
        return false;
    if (!commit_release_marks(e, copy.t))
        return false;
    vs.alloc = copy;
    return true;
}

// Cuts the part's notes first and changes the mode state only if that succeeds. Held keys are
// cleared only on a switch to mono.
bool set_part_mode(engine_state &e, int part, bool poly)
{
    if (!cut_all_part_notes(e, part))
        return false;
    PartNoteState &ns = e.vs.notes[part];
    if (!poly)
        std::memset(ns.held, 0, sizeof ns.held);
    ns.mono_key = 60;
    // Clears bits 16 to 23 and keeps the rest: 0x12345678 becomes 0x12005678.
    ns.mono_word &= ~0x00FF0000u;
    e.vs.program_change_mask = uint16_t(e.vs.program_change_mask & ~(1u << part));
    return true;
}

} // namespace

// Gathers part, system and drum settings into one voice's parameters. Fields not assigned here,
// such as pan[1], keep their values, so it can run on a voice that is already sounding.
void apply_part_to_voice(const engine_state &e, int part, VoiceParams &p, int drum_map, int key)
{
    const part_record &r = e.parts[part];
    const SystemParams &s = e.sys;
    p.tva[0] = r.tone_modify[4];
    p.tva[1] = r.tone_modify[5];
    p.tva[2] = r.tone_modify[6];
    p.tvf_cutoff = r.tone_modify[2];
    p.tvf_resonance = r.tone_modify[3];
    // The same two bytes also went to tvf_cutoff and tvf_resonance above; both copies must change
    // together.
    p.fmod.cutoff_offset = r.tone_modify[2];
    p.fmod.resonance_offset = r.tone_modify[3];
    p.master_tune = s.master_tune;
    p.fine_tune = r.fine_tune;
    p.pmod.master_tune = int16_t(s.master_tune);
    p.pmod.fine_offset = r.fine_tune;
    p.portamento_time = e.vs.notes[part].portamento_time;
    p.pitch_fine = r.pitch_fine;
    p.level.f1 = r.expression;
    p.level.f2 = r.level;
    p.level.f3 = s.master_volume;
    p.pan[0] = r.pan;
    p.pan[2] = s.master_pan;
    // Without effects both part sends are forced to 0, whatever the part's settings are.
    p.pan[3] = e.effects_present ? r.chorus : 0;
    p.pan[4] = e.effects_present ? r.reverb : 0;
    if (drum_map == 0 || drum_map == 1) {
        const uint8_t *d = e.drum_setup[drum_map];
        int k = key & 127;
        p.drum_flag = 1;
        p.level.drum_flag = 1;
        p.pan[5] = 1;
        p.level.f4 = d[kDrumLevel + k];
        p.pan[6] = d[kDrumPan + k];
        p.pan[7] = d[kDrumChorus + k];
        p.pan[8] = d[kDrumReverb + k];
    } else {
        // level.f4 and pan[6] to pan[8] keep their old contents here; the cleared flags are what
        // mark the voice as not being a drum.
        p.drum_flag = 0;
        p.level.drum_flag = 0;
        p.pan[5] = 0;
    }
}

void refresh_voices_with(engine_state &e)
{
    VoiceSection &vs = e.vs;
    for (int v = 0; v < 128; ++v) {
        if (!vs.voices[v].active)
            continue;
        // The part number sits in bits 40 to 47 of the claim word, so 0x0000050000000000 belongs
        // to part 5. Values above 15 name no part and would index past the part table.
        int part = int((vs.claims.entry[v].word64 >> 40) & 0xFF);
        if (part > 15)
            continue;
        apply_part_to_voice(e, part, vs.params[v], vs.drum_map[v] <= 1 ? vs.drum_map[v] : 2, vs.drum_key[v]);
        const part_record &r = e.parts[part];
        // These three bytes live in the LFO1 settings rather than in VoiceParams, so
        // apply_part_to_voice cannot reach them.
        vs.lfo1_set[v].b[5] = r.tone_modify[0];
        vs.lfo1_set[v].b[6] = r.tone_modify[1];
        vs.lfo1_set[v].b[7] = r.tone_modify[7];
    }
}

void refresh_voice_parameters(engine_state &e) { refresh_voices_with(e); }

// Takes at most one queued operation per call, then advances the pending note-on. An early return
// without failure means the engine is busy and the queue is untouched, so the same operation is
// tried on a later call.
void run_voice_operations(engine_state &e, VoiceOpResult &result)
{
    std::memset(&result, 0, sizeof result);
    VoiceSection &vs = e.vs;
    if ((vs.note_failure & 1) || (vs.voice_failure & 1) || vs.state == 4) {
        result.failure = 1;
        return;
    }
    AllocTable &t = vs.alloc.t;
    // A deferred_free of 128 means no voice is waiting. The voice is given up only once the queue,
    // the pending note-on and the setup are all idle.
    if (!vs.pending.active && vs.op_count == 0 && !setupPendingOrRunning(vs) && vs.deferred_free < 128) {
        uint8_t d = vs.deferred_free;
        // With bit 0x80 already set the allocator step is skipped and the voice is only retired.
        if (!(t.voice[d].state & 0x80)) {
            AllocTable copy = t;
            if (!free_voice(copy, d, copy.voice[d].note, copy.voice[d].part, false)) {
                vs.voice_failure |= 1;
                result.failure = 1;
                return;
            }
            t = copy;
        }
        retireVoice(e, d);
        vs.deferred_free = 128;
    }
    if (setupBusy(vs) || anyShadowCommand(vs))
        return;
    // While a note-on is pending the queue is not read, so later operations cannot overtake it.
    if (!vs.pending.active && vs.op_count) {
        VoiceOp op = vs.ops[vs.op_read];
        // The queue is a ring of 128, so index 127 wraps to 0. The entry is removed before it
        // runs, which means a failing operation is not repeated.
        vs.op_read = (vs.op_read + 1) % 128;
        --vs.op_count;
        // Kinds 0, 1 and 3 begin with a 32-bit word and hold the part in byte 4; the others hold
        // it in byte 0.
        int part = (op.kind == 0 || op.kind == 1 || op.kind == 3) ? op.payload[4] : op.payload[0];
        if (part >= 16) {
            result.failure = 1;
            return;
        }
        switch (op.kind) {
        case 0:
            if (get32(op.payload) == 0) {
                pending_note_on &p = vs.pending;
                std::memcpy(p.op, op.payload, 8);
                p.word = get32(op.payload + 8);
                p.retrigger = 0;
                p.takeover_done = 0;
                p.same_key_done = 0;
                p.previous_note = NONE;
                p.active = 1;
            } else if (!note_off_operation(e, op, e.channels[part].flags, get32(op.payload + 8))) {
                result.failure = 1;
                return;
            }
            break;
        case 1:
            if (!pedal_operation(e, op)) {
                result.failure = 1;
                return;
            }
            if (get32(op.payload) == 2)
                refresh_voices_with(e);
            break;
        case 2: vs.notes[part].porta_key = op.payload[1]; break;
        case 3:
            if (get32(op.payload) != 0) {
                // The callee takes a mask of parts, so part 3 is passed as 0x0008; a return of 3
                // is its failure code.
                if (sound_off_parts(e, uint16_t(1u << part)) == 3) {
                    result.failure = 1;
                    return;
                }
            } else if (!release_part_notes(e, part, e.channels[part].flags & 0x10, false, true)) {
                result.failure = 1;
                return;
            }
            break;
        case 4:
            if (!release_part_notes(e, part, e.channels[part].flags & 0x10, true, false)) {
                result.failure = 1;
                return;
            }
            vs.notes[part].porta_key = NONE;
            vs.notes[part].porta_switch = 0;
            break;
        case 5: {
            uint16_t instrument;
            std::memcpy(&instrument, op.payload + 2, 2);
            vs.program_change_mask = uint16_t(vs.program_change_mask | (1u << part));
            // Bit 16 is set beside the instrument number, so instrument 0 is passed as 0x10000 and
            // stays distinct from a plain zero.
            set_portamento_start_keys(e, part, uint32_t(instrument) | 0x10000);
            result.program_part = uint8_t(part);
            result.program_instrument = instrument;
            result.program_present = 1;
            break;
        }
        case 6:
            if (!set_part_mode(e, part, op.payload[1] != 0)) {
                result.failure = 1;
                return;
            }
            break;
        default: result.failure = 1; return;
        }
    }
    // Runs even when no operation was taken, and a note-on or mono retrigger stored above gets its
    // first step in this same call.
    step_pending_note_on(e, result);
}

} // namespace sc55
