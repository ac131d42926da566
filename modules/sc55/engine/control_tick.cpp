// The control tick: voice start, part cut, event, loop report, update and reset stages.
#include <cstring>

#include "modules/sc55/engine/note_table.h"
#include "modules/sc55/engine/notes.h"
#include "modules/sc55/engine/slot_load.h"
#include "modules/sc55/engine/tick_stages.h"
#include "modules/sc55/engine/voice_dsp.h"

namespace sc55 {

namespace {

bool setupIdle(const VoiceSection &vs) { return !setupBusy(vs); }

// A failure already recorded by the note or voice code, or state 4, stops a stage before it
// touches the tables again. Only bit 0 of each failure field is looked at.
bool flagsBcd(const VoiceSection &vs) { return (vs.note_failure & 1) || (vs.voice_failure & 1) || vs.state == 4; }

// Bits 40-47 of the claim, so 0-255: a caller must turn away values above 15 before using the
// result as a part index or a shift count.
int claimPartOf(const VoiceSection &vs, int v) { return int((vs.claims.entry[v].word64 >> 40) & 0xFF); }

void setMirrors(VoiceSection &vs, int v, int16_t phase)
{
    vs.lfo1[v].phase_code = uint16_t(phase);
    vs.lfo2[v].phase_code = uint16_t(phase);
}

// Takes the first waiting command from voice 127 down, at most one per call. Returns 0 when none
// waits, 1 while setup is busy, 2 for a command 2, 3 once a command 4 has been carried out and 4
// on failure. 'voice' is set for results 2 and 3 and stays NONE otherwise.
int apply_shadow_command(engine_state &e, uint8_t &voice)
{
    VoiceSection &vs = e.vs;
    voice = NONE;
    if (vs.voice_failure & 1)
        return 4;
    if (!setupIdle(vs))
        return 1;
    for (int v = 127; v >= 0; --v) {
        CommandFields &s = vs.shadow[v];
        if (!s.command)
            continue;
        if (s.command == 4) {
            if (!vs.voices[v].active) {
                vs.voice_failure |= 1;
                return 4;
            }
            int16_t phase = s.phase == 18 ? 14 : 16;
            // The shadow entry is finished first and then copied whole into the voice record, so
            // both hold the same phase and neither still holds the command.
            s.command = 0;
            s.phase = phase;
            s.filter_stage = s.pitch_stage = uint16_t(phase);
            vs.alloc.t.steal_level[v] = 0;
            vs.voices[v].cmd = s;
            setMirrors(vs, v, phase);
            voice = uint8_t(v);
            return 3;
        }
        if (s.command == 2) {
            const AllocTable &t = vs.alloc.t;
            uint8_t prev = t.prev1[v], next = t.next1[v];
            // Command 2 is reported but not cleared, so a further call finds it again until other
            // code deals with it. The voice handed back is the previous one in the link table, or
            // v itself when it has none. A link read here that is neither NONE nor below 128 is a
            // failure.
            if (isNone(prev)) {
                if (next != NONE && next >= 128) {
                    vs.voice_failure |= 1;
                    return 4;
                }
                voice = uint8_t(v);
            } else {
                if (prev >= 128) {
                    vs.voice_failure |= 1;
                    return 4;
                }
                voice = prev;
            }
            return 2;
        }
        vs.voice_failure |= 1;
        return 4;
    }
    return 0;
}

// Damps the voices of the parts marked in program_change_mask, then applies waiting shadow
// commands. False means failure; a busy setup or an unfinished voice returns true and leaves the
// work for a later tick.
bool run_part_cut_stage(engine_state &e)
{
    VoiceSection &vs = e.vs;
    if (vs.program_change_mask) {
        if (flagsBcd(vs))
            return false;
        if (setupIdle(vs)) {
            bool busy = false;
            for (int v = 0; v < 128; ++v) {
                if (!vs.voices[v].active || (vs.alloc.t.voice[v].state & 0x80))
                    continue;
                int part = claimPartOf(vs, v);
                // The range test has to come first, since the part is then used as a shift count.
                if (part > 15 || !((vs.program_change_mask >> part) & 1))
                    continue;
                int r = damp_voice(e, uint8_t(v));
                if (r == 0 || r == 3)
                    return false;
                if (r == 1)
                    busy = true;
            }
            // The mask is cleared only after a scan in which no voice answered 1. Until then the
            // same parts are scanned again on the next tick.
            if (!busy)
                vs.program_change_mask = 0;
        }
    }
    // Each call handles one voice, so 128 rounds cover the whole table. Any result but 3 ends the
    // loop, so a command 2 on a high voice also holds back the entries below it.
    for (int i = 0; i < 128; ++i) {
        if (!setupIdle(vs) || flagsBcd(vs))
            break;
        uint8_t voice;
        if (apply_shadow_command(e, voice) != 3)
            break;
    }
    return !flagsBcd(vs);
}

void controllerReset(engine_state &e, int part)
{
    e.vs.notes[part].porta_key = NONE;
    e.vs.notes[part].porta_switch = 0;
    resetPartControllers(e, part);
    e.parts[part].fine_raw = 0;
}

// Releases the notes and resets the controllers of all sixteen parts before any voice is cut, then
// clears the parser, the exclusive state and the event ring so that input from before the timeout
// is not continued. A failure returns early with sensing_timeout still set.
void sensingPartReset(engine_state &e)
{
    for (int p = 15; p >= 0; --p) {
        if (!release_part_notes(e, p, e.channels[p].flags & 0x10, true, false)) {
            e.engine_failure |= 1;
            return;
        }
        controllerReset(e, p);
    }
    for (int p = 15; p >= 0; --p)
        if (!cut_part_voices(e, p)) {
            e.engine_failure |= 1;
            return;
        }
    refresh_voice_parameters(e);
    e.parser.current_status = 0;
    e.parser.received = 0;
    e.parser.in_exclusive = 0;
    std::memset(&e.sysex, 0, sizeof e.sysex);
    clear_event_ring(e);
    e.sensing_timeout = 0;
    ++e.sensing_resets;
}

void run_voice_operations_step(engine_state &e)
{
    VoiceOpResult r;
    run_voice_operations(e, r);
    if (r.failure)
        e.engine_failure |= 1;
    if (r.dropped)
        ++e.ignored;
    if (r.program_present) {
        // A negative mode leaves the part's present steal mode as it is.
        int mode = instrumentStealMode(e, r.program_instrument);
        if (mode >= 0)
            e.sys.steal_mode[r.program_part] = uint8_t(mode);
    }
}

// Alternates voice operations with events: each pass runs the queued operations and then
// dispatches at most one due event, so whatever an event queues is worked off before the next
// event is read. The limit of 64 passes bounds the work of one tick.
void run_event_stage(engine_state &e)
{
    VoiceSection &vs = e.vs;
    if (e.reset_request || (e.engine_failure & 1))
        return;
    for (int pass = 0; pass < 64; ++pass) {
        if (failed(e) || e.reset_request)
            return;
        run_voice_operations_step(e);
        // A pending note, a waiting shadow command or a busy setup must be finished by other
        // stages first; reading on would let later events overtake it.
        if (vs.pending.active || anyShadowCommand(vs) || !setupIdle(vs))
            return;
        // Operations are still queued, so go round again without looking at the ring.
        if (vs.op_count)
            continue;
        bool dispatched = false;
        if (!failed(e) && setupIdle(vs) && e.ring_count) {
            const EventRecord &ev = e.ring[e.ring_read];
            // An event with a later time stays at the head of the ring and holds back those behind
            // it.
            if (ev.time <= e.engine_time) {
                int r = dispatch_event(e, ev, true);
                // The event leaves the ring only once consumed. A retry keeps it there for a later
                // tick, and any other result closes the ring and records a failure.
                if (r == kResultConsumed) {
                    take_event(e);
                    dispatched = true;
                } else if (r != kResultRetry) {
                    e.ring_closed |= 1;
                    vs.voice_failure |= 1;
                }
            }
        }
        if (e.sensing_timeout) {
            sensingPartReset(e);
            return;
        }
        if (!dispatched)
            return;
    }
}

// Answers a loop report in one of two ways: with wave_flag 1 the voice is unlinked from its
// partners and damped, otherwise its pitch step is worked out again from the loop's own reference
// pitch. Voices already past phase 13 need neither. False means a bad voice or link number.
bool handle_loop_report(engine_state &e, int v)
{
    VoiceSection &vs = e.vs;
    if (v > 127)
        return false;
    voice_record &r = vs.voices[v];
    if (r.cmd.phase > 13)
        return true;
    voice_generator &g = *e.voices;
    if (r.wave_flag == 1) {
        AllocTable &t = vs.alloc.t;
        // The links are edited in copies and written back at the end, so a bad partner number
        // returns with the real table unchanged.
        uint8_t prev1[128], next1[128];
        std::memcpy(prev1, t.prev1, 128);
        std::memcpy(next1, t.next1, 128);
        for (uint8_t partner : {t.prev1[v], t.next1[v]}) {
            if (partner == NONE)
                continue;
            if (partner >= 128)
                return false;
            prev1[partner] = next1[partner] = NONE;
        }
        prev1[v] = next1[v] = NONE;
        // The result of dampSlot decides which command word records the damping and which phase
        // goes with it: level_word and 14, or amp_word and 16.
        bool first = dampSlot(g, uint32_t(v));
        int16_t phase = first ? 14 : 16;
        if (first)
            r.cmd.level_word = kDampWord;
        else
            r.cmd.amp_word = kDampWord;
        r.cmd.phase = phase;
        r.cmd.filter_stage = r.cmd.pitch_stage = uint16_t(phase);
        std::memcpy(t.prev1, prev1, 128);
        std::memcpy(t.next1, next1, 128);
        return true;
    }
    vs.params[v].ref_pitch = r.loop_ref_pitch;
    r.pitch.comp_byte = 0;
    const ExpTables x{e.coarse_exp, e.fine_exp};
    // The step follows from how far the mixed pitch lies from loop_ref_pitch + 12000: with a
    // reference of 60000 and a mixed pitch of 72000 the difference is 0. The compensation word is
    // added afterwards, so the sum needs the clamp to 16 bits.
    int32_t d = sext24(r.pitch.mixed - r.loop_ref_pitch - 12000);
    int32_t step = int32_t(stepOfDifference(d, x)) + r.pitch.comp_word;
    step = step < 0 ? 0 : step > 0xFFFF ? 0xFFFF : step;
    // The step is kept in three places, the pitch state, the command fields and the generator,
    // which have to agree.
    r.pitch.pitch_step = uint16_t(step);
    r.cmd.pitch_step = uint16_t(step);
    if (uint32_t(v) < 128)
        g.pitch_step[v] = uint16_t(step);
    return true;
}

// Handles the reports only when nothing else is under way; otherwise it returns true and the
// reports stay marked. 'count' is the number of reports taken, including those of voices that are
// no longer active.
bool run_loop_report_stage(engine_state &e, uint64_t &count)
{
    VoiceSection &vs = e.vs;
    count = 0;
    if (flagsBcd(vs))
        return false;
    if (!vs.loop_reports.any() || !setupIdle(vs) || vs.pending.active || vs.op_count || anyShadowCommand(vs))
        return true;
    for (int v = 127; v >= 0; --v) {
        if (!vs.loop_reports.test(v))
            continue;
        vs.loop_reports.clear(v);
        // A marked voice whose shadow entry holds no report is skipped and not counted.
        if (vs.shadow[v].loop_report == 0)
            continue;
        // The report is cleared in both copies, because the voice's command fields are copied back
        // over the shadow entry below and would otherwise bring it back.
        vs.shadow[v].loop_report = 0;
        if (vs.voices[v].active)
            vs.voices[v].cmd.loop_report = 0;
        if (flagsBcd(vs) || !setupIdle(vs))
            return false;
        if (vs.voices[v].active) {
            if (!handle_loop_report(e, v))
                return false;
            vs.shadow[v] = vs.voices[v].cmd;
            setMirrors(vs, v, vs.voices[v].cmd.phase);
        }
        ++count;
    }
    return true;
}

// Whether the waiting commands allow a new tick snapshot. Command 2 needs an active voice in an
// even phase from 0 to 24, command 4 one in phase 18 or 20; a single other case is enough to
// refuse.
bool shadowCompatible(const VoiceSection &vs)
{
    for (int v = 0; v < 128; ++v) {
        const CommandFields &s = vs.shadow[v];
        const voice_record &r = vs.voices[v];
        if (s.command == 0)
            continue;
        if (s.command == 2 && r.active && !(r.cmd.phase & 1) && r.cmd.phase <= 24 && r.cmd.phase >= 0)
            continue;
        if (s.command == 4 && r.active && (r.cmd.phase == 18 || r.cmd.phase == 20))
            continue;
        return false;
    }
    return true;
}

int run_update_stage(engine_state &e)
{
    VoiceSection &vs = e.vs;
    if (flagsBcd(vs))
        return 4;
    bool branch =
        e.effects_present && vs.reservation.state != 2 && !vs.request_pending && !vs.job.valid && shadowCompatible(vs);
    if (branch) {
        // The clock is copied before its due fields are cleared. The pass then works on the frozen
        // copy, over several calls if need be, while the live clock can collect new time.
        if (!vs.snapshot.saved && vs.tick.due_flag) {
            vs.snapshot.saved = 1;
            vs.snapshot.clock = vs.tick;
            vs.tick.due = 0;
            vs.tick.due_flag = 0;
        }
        if (vs.snapshot.saved && !vs.pass.in_progress && !step_effect_ramps(e))
            return 4;
    }
    TickClock &source = vs.snapshot.saved ? vs.snapshot.clock : vs.tick;
    // Status 3 drops the snapshot so that the next due tick can take a new one; the caller treats
    // 4 as failure.
    int status = run_update_pass(e, source);
    if (status == 3)
        vs.snapshot.saved = 0;
    return status;
}

void gsResetProper(engine_state &e)
{
    init_part_table(e.parts, e.channels);
    applyDefaultParts(e.defaults, e.parts, e.channels);
    uint8_t steal[16];
    // The steal modes outlive the reset, so they are set aside while the rest of the system block
    // is zeroed.
    std::memcpy(steal, e.sys.steal_mode, 16);
    std::memset(&e.sys, 0, sizeof e.sys);
    std::memcpy(e.sys.steal_mode, steal, 16);
    loadSystemDefaults(e);
    convert_part_defaults(e.defaults, e.blocks);
    display_ring &ring = e.display_messages;
    // The count is raised before it picks the slot: from a count of 63 the message goes to slot 0.
    // After 64 messages the oldest is overwritten.
    ++ring.count;
    display_message &m = ring.slots[ring.count % 64];
    std::memset(&m, 0, sizeof m);
    m.time = e.engine_time;
    m.kind = 3;
    ring.latest_text = m;
    ring.latest_dots = m;
    // Both drum maps start from the set that program 0 selects. Valid sets are 0-13; a higher
    // number stops the engine and leaves reset_request standing.
    int set = e.rhythm[0];
    if (set >= 14) {
        e.engine_failure |= 1;
        return;
    }
    loadDrumSet(e, 0, set);
    loadDrumSet(e, 1, set);
    std::memset(e.drum_set_invalid, 0, sizeof e.drum_set_invalid);
    std::memset(e.drum_program, 0, sizeof e.drum_program);
    std::memset(e.map_program, 0, sizeof e.map_program);
    loadPartInstruments(e);
    if (e.effects_present)
        loadEffectDefaults(e);
    e.reset_request = 0;
    ++e.gs_resets;
}

// Runs on each tick that reaches it while a reset is requested. Result 0 means wait, 1 that the
// voices have just been damped, so notes and controllers follow, and 2 that the voice section is
// fresh and the parts can be reset.
void run_reset_stage(engine_state &e)
{
    int r = reset_voice_section(e, e.voices->voice_limit);
    if (r == 1) {
        for (int p = 0; p < 16; ++p) {
            if (!release_part_notes(e, p, e.channels[p].flags & 0x10, true, false)) {
                e.engine_failure |= 1;
                return;
            }
            controllerReset(e, p);
        }
    } else if (r == 2) {
        gsResetProper(e);
    } else if (r == 3) {
        // The reset can never complete: stop the engine rather than hold MIDI for ever.
        e.engine_failure |= 1;
    }
}

} // namespace

// Unlike the inner function, which looks only at voice_failure, this also refuses on a note
// failure or state 4.
int apply_next_shadow_command(engine_state &e, uint8_t &voice)
{
    voice = NONE;
    if (flagsBcd(e.vs))
        return 4;
    return apply_shadow_command(e, voice);
}

// Resets in two steps over several calls, with 'released' marking that the first is done. The
// first damps the claimed voices and returns 1; the second waits until every voice is free and
// quiet, rebuilds the section with n voices and returns 2. 0 asks for another call, 3 is failure.
int reset_voice_section(engine_state &e, uint32_t n)
{
    VoiceSection &vs = e.vs;
    if (flagsBcd(vs))
        return 3;
    if (!vs.released) {
        if (setupBusy(vs) || anyShadowCommand(vs))
            return 0;
        for (int v = 0; v < 128; ++v) {
            if (!vs.voices[v].active || vs.alloc.t.voice[v].state == kVoiceFree)
                continue;
            if (claimPartOf(vs, v) > 15)
                continue;
            int r = damp_voice(e, uint8_t(v));
            if (r != 2)
                return 3;
        }
        vs.released = 1;
        return 1;
    }
    if (anyShadowCommand(vs) || vs.alloc.t.free_count != vs.alloc.t.limit)
        return 0;
    voice_generator &g = *e.voices;
    // A voice holds up the reset only while both of its level ramps are nonzero; one ramp at zero
    // is enough to let it go.
    for (uint32_t v = 0; v < g.voice_limit && v < 128; ++v)
        if (vs.voices[v].active && g.is_active(v) && rampLevel(g.slots[v].ramp[LEVEL_RAMP_1]) &&
            rampLevel(g.slots[v].ramp[LEVEL_RAMP_2]))
            return 0;
    // Time, queued operations, the pending note and the portamento settings must survive, so they
    // are saved around init_voice_section, which would otherwise lose them.
    TickClock tick = vs.tick;
    TickSnapshot snapshot = vs.snapshot;
    uint8_t porta[16][2];
    std::memcpy(porta, vs.porta_start, sizeof porta);
    VoiceOp ops[128];
    std::memcpy(ops, vs.ops, sizeof ops);
    uint64_t op_read = vs.op_read, op_count = vs.op_count;
    pending_note_on pending = vs.pending;
    uint8_t porta_time[16];
    for (int p = 0; p < 16; ++p)
        porta_time[p] = vs.notes[p].portamento_time;
    uint64_t wake = vs.wake_time;
    uint8_t wake_set = vs.wake_set;
    init_voice_section(vs);
    vs.tick = tick;
    vs.snapshot = snapshot;
    std::memcpy(vs.porta_start, porta, sizeof porta);
    std::memcpy(vs.ops, ops, sizeof ops);
    vs.op_read = op_read;
    vs.op_count = op_count;
    vs.pending = pending;
    vs.wake_time = wake;
    vs.wake_set = wake_set;
    for (int p = 0; p < 16; ++p)
        vs.notes[p].portamento_time = porta_time[p];
    if (!init_voice_table(vs.alloc.t, n, n))
        return 3;
    for (int v = 0; v < 128; ++v)
        setMirrors(vs, v, 22);
    return 2;
}

// Runs the stages of one tick in a fixed order: voice start, part cut, events, loop reports,
// update, reset. A stage that fails sets engine_failure, and later ticks then return at once.
void run_control_stages(engine_state &e)
{
    if (failed(e))
        return;
    VoiceSection &vs = e.vs;
    if (!setupIdle(vs) && !(vs.wake_set && vs.wake_time > e.engine_time)) {
        vs.wake_set = 0;
        if (start_committed_voices(e) == 1) {
            // Wakes at the next multiple of kWakeStep: a phase one short of a multiple waits 1, a
            // phase exactly on one waits a whole step.
            vs.wake_time = e.engine_time + (kWakeStep - vs.tick.phase % kWakeStep);
            vs.wake_set = 1;
        }
    }
    if (!run_part_cut_stage(e)) {
        e.engine_failure |= 1;
        return;
    }
    run_event_stage(e);
    if (failed(e))
        return;
    uint64_t count;
    if (!run_loop_report_stage(e, count)) {
        e.engine_failure |= 1;
        return;
    }
    e.tick_work += count;
    // Operations that could still run go before the update, so the tick ends here. A requested
    // reset is excepted: the event stage then does nothing, the queue would not shrink and the
    // reset would not be reached.
    if (vs.op_count && !vs.pending.active && !anyShadowCommand(vs) && setupIdle(vs) && !e.reset_request)
        return;
    if (run_update_stage(e) == 4) {
        e.engine_failure |= 1;
        return;
    }
    if (e.reset_request)
        run_reset_stage(e);
}

} // namespace sc55
