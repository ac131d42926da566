// The voice update pass: once per batch of control ticks, every sounding voice's LFOs,
// envelopes, filter, pitch, level and pan, and the writes into its slot.
#include <cstdlib>
#include <cstring>

#include "modules/sc55/engine/note_table.h"
#include "modules/sc55/engine/slot_load.h"
#include "modules/sc55/engine/tick_stages.h"
#include "modules/sc55/engine/voice_dsp.h"

namespace sc55 {

namespace {

// References shared by the steps of one run_update_pass call. caller collects the voices changed
// during that call, while the pass state keeps its own mask across calls.
struct PassContext {
    engine_state &e;
    VoiceSection &vs;
    voice_generator &g;
    const native_sound_data &sound;
    Mask128 &caller;
    // The voices whose active flag, phase or phase mirrors may have been written since the
    // last scan of the snapshot, and whether that scan left every voice's snapshot and mirrors.
    Mask128 touched{};
    bool scanned = false;
};

// Checks the sections that the voice substeps index directly. Section 12, needed by the first LFO,
// is checked in update_pass_step instead.
bool tablesOk(const engine_state &e)
{
    const native_sound_data *s = e.sound_data;
    return s && s->present(2) && s->present(6) && s->present(9) && s->present(11) && s->present(13);
}

// Stages 0 to 6 become the even codes 0 to 12, and the ended stage 7 becomes 22. A test for a
// phase above 13 therefore means that the envelopes no longer run.
int16_t phaseOf(int stage) { return int16_t(stage == 7 ? 22 : 2 * stage); }

// The LFO records keep copies of the phase. A voice that follows another's second LFO reads the
// copy to see whether its source still runs.
void mirrors(VoiceSection &vs, int v, int16_t phase)
{
    vs.lfo1[v].phase_code = uint16_t(phase);
    vs.lfo2[v].phase_code = uint16_t(phase);
}

// The value a fresh slot's cutoff ramp gives at its first sample, as the engine reads it.
uint16_t freshCutoffValue(const RampRegister &r) { return uint16_t(uint32_t(firstCutoffStep(r)) >> 3); }

void freeze_voice_ramps(voice_generator &g, int v, const uint16_t w[3], uint16_t x[3])
{
    if (uint32_t(v) >= g.voice_limit)
        return;
    voice_slot &s = g.slots[v];
    bool sounding = slotSounding(g, uint32_t(v));
    for (int k = 0; k < 3; ++k) {
        RampRegister &r = s.ramp[k];
        // A frozen ramp takes its value from the stored level. Otherwise the ramp has been moving
        // on its own, so its present value is read back into x before it is frozen. Levels are the
        // ramp value shifted right by 3 with bit 0 cleared: 0x12345 reads as 0x2468.
        if (w[k] == kFreezeWord) {
            r.current = int32_t(uint32_t(x[k] & 0xFFFE) << 3);
            continue;
        }
        if (sounding)
            x[k] = uint16_t((uint32_t(r.current) >> 3) & 0xFFFE);
        else
            x[k] = k == CUTOFF_RAMP ? freshCutoffValue(r) : 0;
        loadRampWord(r, kFreezeWord);
    }
}

// 0 nothing (flag 0), 1 envelopes started, 2 ended before sounding, 3 released; 'flag' set
// when a release request was taken.
int start_voice_release(voice_record &r, bool &flag)
{
    flag = false;
    if (!r.release_request)
        return 0;
    // The request is consumed even when the voice is already releasing or ended, so it cannot be
    // taken twice.
    r.release_request = 0;
    flag = true;
    int P = phaseOf(r.amp.stage);
    if (P > 11)
        return 0;
    if (P == 0) {
        // A voice still at stage 0 with a nonzero sustain_rate is ended without sounding. Stage 22
        // for pitch and filter and stage 7 for the amplitude are the same ended state in two
        // numberings.
        if (r.amp.sustain_rate != 0) {
            r.pitch.stage = 22;
            r.filter.stage = 22;
            r.amp.stage = 7;
            r.level_byte = 0;
            return 2;
        }
        r.pitch.stage = 2;
        r.filter.stage = 2;
        r.amp.stage = 1;
        return 1;
    }
    PitchEnvelope &p = r.pitch;
    p.stage = 12;
    p.rate = p.rate5;
    // Release starts from the value reached so far, not from the old segment's target, so a
    // release in mid-segment causes no jump. The carry is cleared so that ticks left from the old
    // segment don't shorten the release.
    p.start = p.env_pitch;
    p.target = p.level4;
    p.position = 0;
    p.carry = 0;
    p.direction = p.target < p.start ? 2 : 0;
    AmpEnvelope &a = r.amp;
    a.stage = 6;
    a.time_word = a.time[4];
    // Relies on read_voice_envelopes having refreshed current from the ramp just before; otherwise
    // the release would start from an outdated level.
    a.start_level = uint8_t(a.current >> 8);
    a.target = 0;
    a.position = 0;
    a.carry = 0;
    FilterEnvelope &f = r.filter;
    f.stage = 12;
    f.position = 0;
    f.carry = 0;
    f.time_byte = f.time5;
    f.start = f.current;
    f.target = f.level4;
    return 3;
}

// Brings the record up to date with the slot's ramps, then takes a pending release, then publishes
// the result in cmd. Returns 0 on failure, 1 when the voice has ended or is past its envelopes,
// and 2 when it should be stepped further.
int read_voice_envelopes(PassContext &c, int v)
{
    if (v > 127 || !tablesOk(c.e))
        return 0;
    voice_record &r = c.vs.voices[v];
    if (r.cmd.phase > 13)
        return 1;
    int s = r.amp.stage;
    // Stage 0 is left out because writeSlot loads nothing at phase 0, so the slot has no ramp
    // values of this voice to read back.
    if (s >= 1 && s <= 6) {
        uint16_t w[3] = {r.level.amp_reg, r.amp.segment_word, r.fstate.reg_word};
        uint16_t x[3] = {r.level.amp_level, r.amp.current, r.fstate.reg_level};
        freeze_voice_ramps(c.g, v, w, x);
        r.level.amp_level = x[0];
        r.amp.current = x[1];
        r.fstate.reg_level = x[2];
        int lb = r.amp.current >> 8;
        r.level_byte = uint8_t(lb > 254 ? 254 : lb);
    }
    int answer = 2;
    if (s < 7) {
        bool flag;
        int code = start_voice_release(r, flag);
        answer = code == 2 && flag ? 1 : 2;
    }
    s = r.amp.stage;
    r.cmd.segment_pos = r.amp.position;
    r.cmd.decay_flag = r.amp.decay_flag;
    r.cmd.amp_word = r.amp.segment_word;
    r.cmd.phase = phaseOf(s);
    c.vs.lfo2[v].phase_code = uint16_t(r.cmd.phase);
    return s == 7 ? 1 : answer;
}

// Turns a step result t into the group's next move: 0 is failure, 3 means go on and returns 1, and
// 1 or 2 return 3, which closes the group. t == 2 ends the voice here; t == 1 is a voice already
// past its envelopes, which may still be fading.
int finish_voice_step(PassContext &c, int v, int t)
{
    VoiceSection &vs = c.vs;
    voice_record &r = vs.voices[v];
    AllocTable &tab = vs.alloc.t;
    voice_generator &g = c.g;
    bool ends = t == 2;
    int16_t phase = r.cmd.phase;
    // Phases 14 and 16 fade on the first and second level ramp. The voice ends when that ramp
    // reaches zero or the slot stops sounding; until then the ramp's high byte serves as its steal
    // level.
    if (t == 1 && (phase == 14 || phase == 16)) {
        bool sounding = slotSounding(g, uint32_t(v));
        uint32_t level = sounding ? rampLevel(g.slots[v].ramp[phase == 14 ? LEVEL_RAMP_1 : LEVEL_RAMP_2]) : 0;
        if (!sounding || level == 0) {
            ends = true;
        } else {
            uint32_t steal = uint32_t(g.slots[v].ramp[phase == 14 ? LEVEL_RAMP_1 : LEVEL_RAMP_2].current >> 11) & 0xFF;
            tab.steal_level[v] = uint8_t(steal == 255 ? 254 : steal);
        }
    }
    if (ends) {
        // Both directions of the link are cleared, so noteGroup treats the remaining voice as a
        // group of its own.
        for (uint8_t partner : {tab.prev1[v], tab.next1[v]}) {
            if (partner == NONE)
                continue;
            if (partner >= 128)
                return 0;
            tab.prev1[partner] = tab.next1[partner] = NONE;
        }
        tab.prev1[v] = tab.next1[v] = NONE;
        tab.steal_level[v] = 0;
        r.cmd.phase = 22;
        if (uint32_t(v) < g.voice_limit)
            loadRampWord(g.slots[v].ramp[LEVEL_RAMP_2], kDampWord);
        // There is room for one voice waiting to be freed, and 128 means none. update_pass_step
        // empties it before the next group is stepped, so finding it occupied here is a failure.
        if (vs.deferred_free < 128)
            return 0;
        vs.deferred_free = uint8_t(v);
    }
    mirrors(vs, v, r.cmd.phase);
    vs.pass.changed.set(v);
    c.caller.set(v);
    return t == 0 ? 0 : t == 3 ? 1 : 3;
}

// Takes the phase before reading the envelopes. A voice that was running gets its steal level from
// level_byte, even if it ends in this step; one past phase 13 gets it from the fading ramp in
// finish_voice_step.
int step_voice_amplitude(PassContext &c, int v)
{
    VoiceSection &vs = c.vs;
    c.touched.set(v);
    int16_t P = vs.voices[v].cmd.phase;
    int read = read_voice_envelopes(c, v);
    if (read == 0) {
        mirrors(vs, v, vs.voices[v].cmd.phase);
        vs.pass.changed.set(v);
        return 0;
    }
    if (P <= 13)
        vs.alloc.t.steal_level[v] = vs.voices[v].level_byte;
    if (read == 1)
        return finish_voice_step(c, v, 1);
    c.caller.set(v);
    return 1;
}

// Combines a copy of the stored parameters with the LFOs' present state, so the stored set stays
// unchanged. The member pointer selects which faded depth is used.
PitchModulation livePitchModulation(const VoiceSection &vs, int v)
{
    PitchModulation m = vs.params[v].pmod;
    setLfoInputs(m, vs.lfo1[v].osc, vs.lfo2[v].osc, &LfoBlock::faded_pitch);
    return m;
}

FilterModulation liveFilterModulation(const VoiceSection &vs, int v)
{
    FilterModulation m = vs.params[v].fmod;
    setLfoInputs(m, vs.lfo1[v].osc, vs.lfo2[v].osc, &LfoBlock::faded_filter);
    return m;
}

// Moves to the next stage if the last segment finished, runs the envelope, then encodes the
// register word. Returns true with nothing done when bit 0 of filter_flags is set.
bool step_voice_filter(PassContext &c, int v)
{
    VoiceSection &vs = c.vs;
    voice_record &r = vs.voices[v];
    const VoiceParams &p = vs.params[v];
    if (p.filter_flags & 1)
        return true;
    FilterEnvelope &f = r.filter;
    if ((f.stage & 1) || f.stage > 22)
        return false;
    // Stages advance by two. Entering 4, 6 or 8 loads levels and times 0, 1 or 2, starting from
    // the target just reached. Stage 10 holds until a release sets 12, and a finished release goes
    // to 22, which holds its target.
    if (f.position == 0xFFFF) {
        f.position = 0;
        f.stage = uint16_t(f.stage >= 12 ? 22 : f.stage + 2);
        if (f.stage == 4 || f.stage == 6 || f.stage == 8) {
            int i = (f.stage - 4) / 2;
            f.start = f.target;
            f.time_byte = f.times[i];
            f.target = f.levels[i];
        }
    }
    int n = p.ticks;
    switch (f.stage) {
    case 10:
    case 22:
        f.current = f.target;
        f.short_length = 8;
        f.carry = 0;
        break;
    // Length 0 selects the immediate form of the register word, and the level is zeroed below so
    // that the encoding starts afresh.
    case 0:
        f.current = f.start;
        f.short_length = 0;
        break;
    case 2:
    case 4:
    case 6:
    case 8:
    case 12: {
        // A local copy, because enable comes from bit 4 of the LFO record at this moment and must
        // not alter the stored factors.
        FilterTimeFactors tf = p.ftime;
        tf.enable = (vs.lfo2[v].extra >> 4) & 1;
        int source = f.stage <= 4 ? 0 : f.stage <= 8 ? 1 : 2;
        if (!step_filter_env(f, source, tf, c.sound.s2.envelope_time, n))
            return false;
        break;
    }
    default: return true;
    }
    if (f.stage == 0)
        r.fstate.reg_level = 0;
    FilterModulation m = liveFilterModulation(vs, v);
    return encode_cutoff_register(r.fstate, f.current, m, m.resonance_limit, f.short_length, c.sound);
}

// Moves the pan and both sends by at most one unit per call toward their targets. A pan_position
// of -1 leaves the pan alone. Returns 0 for out-of-range pan bytes and 2 when done.
int step_pan_and_sends(LevelBlock &l, const uint8_t b[9], const uint8_t *table)
{
    auto combine = [](int x, int y) {
        // The centre 64 is neutral on either side: 70 with 60 gives 66, and the result stays
        // within 0 to 127.
        int s = x + y - 64;
        return s < 0 ? 0 : s > 127 ? 127 : s;
    };
    if (l.pan_position != -1) {
        if (l.pan_position > 128 || b[0] >= 128 || b[1] >= 128 || b[2] >= 128)
            return 0;
        int g = b[0];
        if (b[5] != 0) {
            if (b[5] == 1 && b[6] >= 128)
                return 0;
            g = combine(b[0], b[6]);
        }
        int t = combine(b[1], g);
        if (b[2] != 0)
            t = combine(b[2], t);
        int p = l.pan_position;
        if (p != t) {
            p += p < t ? 1 : -1;
            l.pan_position = int16_t(p);
            // The two gains read the same table from opposite ends, so p and 128 - p must both be
            // valid indexes; the check above keeps p within 0 to 128.
            l.pan_gains = uint16_t(table[128 - p] << 8 | table[p]);
        }
    }
    int reverb = b[4], chorus = b[3];
    if (b[5] == 1) {
        // A factor of 64 halves the send, rounded up in the sum: 100 with 64 gives 13055 >> 8 =
        // 50. A factor and send of 127 still give 127.
        reverb = (reverb * b[8] * 2 + 255) >> 8;
        chorus = (chorus * b[7] * 2 + 255) >> 8;
    }
    int hi = l.sends >> 8, lo = l.sends & 0xFF;
    hi += hi < reverb ? 1 : hi > reverb ? -1 : 0;
    lo += lo < chorus ? 1 : lo > chorus ? -1 : 0;
    l.sends = uint16_t(hi << 8 | lo);
    return 2;
}

int step_voice_level(PassContext &c, int v)
{
    VoiceSection &vs = c.vs;
    voice_record &r = vs.voices[v];
    if (r.cmd.phase > 12)
        return 1;
    LevelInputs in = vs.params[v].level;
    in.lfo1_depth = vs.lfo1[v].osc.faded_amp;
    in.lfo1_output = vs.lfo1[v].osc.output;
    in.lfo2_depth = vs.lfo2[v].osc.faded_amp;
    in.lfo2_output = vs.lfo2[v].osc.output;
    uint32_t L = compute_voice_level(in);
    uint16_t ramp = uint16_t(r.level.ramp);
    // A scale that grows by 0x2000 per call fades the level in. From 0 it takes seven calls to
    // reach 0xE000, and the eighth sets 0xFFFF. It is stored signed, so it must be read back as
    // unsigned.
    ramp = ramp < 0xE000 ? uint16_t(ramp + 0x2000) : 0xFFFF;
    r.level.ramp = int16_t(ramp);
    uint16_t level = uint16_t((L * ramp) >> 16);
    // A change of less than 17 freezes the ramp instead of starting a new one. amp_level still
    // takes the new level, which freeze_voice_ramps puts into a frozen ramp on the next pass.
    r.level.amp_reg =
        std::abs(int(level) - int(r.level.amp_level)) < 17 ? kFreezeWord : uint16_t((level & 0xFF00) | 0xB4);
    r.level.amp_level = level;
    return step_pan_and_sends(r.level, vs.params[v].pan, c.sound.s13.pan);
}

// Runs one of five steps: second LFO, amplitude, filter, pitch, level. Returns 3 to go on, 2 when
// the amplitude envelope has just ended the voice, 1 when the voice was already past its
// envelopes, and 0 on failure.
int run_voice_substep(PassContext &c, int kind, int v)
{
    VoiceSection &vs = c.vs;
    if (v > 127 || !tablesOk(c.e))
        return 0;
    voice_record &r = vs.voices[v];
    if (r.cmd.phase > 13)
        return 1;
    int n = vs.params[v].ticks;
    switch (kind) {
    case 0: {
        Lfo2Record &l = vs.lfo2[v];
        l.phase_code = uint16_t(r.cmd.phase);
        if (l.synced) {
            uint8_t s = vs.lfo2_sync[v];
            if (s & 0x80)
                return 0;
            const Lfo2Record &src = vs.lfo2[s];
            // The source must still run and still have the same instrument, partial and part,
            // since its voice number may have been given to another note.
            if (src.phase_code <= 12 && src.instrument == l.instrument && src.partial == l.partial &&
                src.part == l.part) {
                LfoBlock &o = l.osc;
                const LfoBlock &so = src.osc;
                followLfoMotion(o, so);
                o.faded_amp = so.faded_amp;
                o.faded_filter = so.faded_filter;
                o.faded_pitch = so.faded_pitch;
                return 3;
            }
            // With the source lost, this voice goes back to its own LFO and becomes the source for
            // the others that followed s. Its own entry is set to 128 first, or the loop would
            // make it follow itself.
            vs.lfo2_sync[v] = 128;
            l.synced = 0;
            for (int x = 0; x < 128; ++x)
                if (vs.lfo2_sync[x] == s)
                    vs.lfo2_sync[x] = uint8_t(v);
        }
        return step_lfo(l.osc, n, c.sound.s11.lfo_rate, c.e.sine, c.g) ? 3 : 0;
    }
    case 1: {
        if (!step_amp_envelope(r.amp, n, vs.params[v].tva, c.sound.s2.envelope_time))
            return 0;
        r.cmd.segment_pos = r.amp.position;
        r.cmd.decay_flag = r.amp.decay_flag;
        r.cmd.amp_word = r.amp.segment_word;
        r.cmd.phase = phaseOf(r.amp.stage);
        vs.lfo2[v].phase_code = uint16_t(r.cmd.phase);
        // A phase above 13 means the envelope finished in this step, and the 2 makes
        // finish_voice_step end the voice.
        return r.cmd.phase <= 13 ? 3 : 2;
    }
    case 2:
        if (!step_voice_filter(c, v))
            return 0;
        r.cmd.filter_stage = r.filter.stage;
        return 3;
    case 3: {
        const ExpTables x{c.e.coarse_exp, c.e.fine_exp};
        PitchModulation m = livePitchModulation(vs, v);
        const VoiceParams &p = vs.params[v];
        if (step_pitch_env(r.pitch, n, false, m, p.portamento_time, c.sound.s6.portamento_rate, p.ref_pitch,
                           p.pitch_fine, x) == 0)
            return 0;
        r.cmd.pitch_stage = r.pitch.stage;
        r.cmd.pitch_step = r.pitch.pitch_step;
        return 3;
    }
    case 4: return step_voice_level(c, v) == 2 ? 3 : 0;
    }
    return 0;
}

int step_voice_modulation(PassContext &c, int v)
{
    VoiceSection &vs = c.vs;
    uint8_t s = vs.lfo2_sync[v];
    c.touched.set(v);
    if (s < 128) {
        c.touched.set(s);
        // Refreshes the followed voice's phase copy before substep 0 tests it. An inactive source
        // gets 18, which fails the test for 12 or less and breaks the link.
        vs.lfo2[s].phase_code = uint16_t(vs.voices[s].active ? vs.voices[s].cmd.phase : 18);
    }
    int t = 3;
    // The order matters: the LFO comes first because filter, pitch and level read its output, and
    // the amplitude comes second so that an ended voice skips the rest.
    for (int kind = 0; kind < 5 && t == 3; ++kind)
        t = run_voice_substep(c, kind, v);
    return finish_voice_step(c, v, t);
}

// The note group of voice i: (first, second, count); false on a bad link.
bool noteGroup(const AllocTable &t, int i, uint8_t &first, uint8_t &second, uint8_t &count)
{
    uint8_t prev = t.prev1[i], next = t.next1[i];
    // A group has one or two voices. A voice with a prev1 link is the second of its pair, so the
    // same order comes out whichever of the two the search meets.
    if (prev == NONE) {
        if (next != NONE && next >= 128)
            return false;
        first = uint8_t(i);
        second = next;
        count = next == NONE ? 1 : 2;
    } else {
        if (prev >= 128)
            return false;
        first = prev;
        second = uint8_t(i);
        count = 2;
    }
    return true;
}

// Computes the controller depths once, from the first voice's key and part, and gives them to both
// voices of the group. It also stores the tick count that the later substeps use.
bool update_group_controllers(PassContext &c)
{
    VoiceSection &vs = c.vs;
    UpdatePassState &ps = vs.pass;
    uint8_t voices[2] = {ps.group_first, ps.group_second};
    if (ps.group_count < 1 || ps.group_count > 2)
        return false;
    for (int i = 0; i < ps.group_count; ++i) {
        uint8_t v = voices[i];
        if (v > 127 || !vs.voices[v].active || (vs.lfo1_set[v].b[5] & 0x80) || (vs.lfo1_set[v].b[6] & 0x80))
            return false;
    }
    const VoiceClaim &claim = vs.claims.entry[voices[0]];
    int key = int((claim.word64 >> 48) & 0xFF), part = int((claim.word64 >> 40) & 0xFF);
    if ((key & 0x80) || part > 15)
        return false;
    const part_block &b = c.e.blocks[part];
    ControllerInput in;
    std::memcpy(in.contribution, b.contribution, sizeof in.contribution);
    std::memcpy(in.poly_row, b.matrix[kSrcPolyPressure], 11);
    in.pressure = b.poly_pressure[key];
    int16_t d[11];
    compute_controller_depths(in, d);
    for (int i = 0; i < ps.group_count; ++i) {
        uint8_t v = voices[i];
        VoiceParams &p = vs.params[v];
        p.ticks = ps.ticks;
        p.pmod.control = d[0];
        p.fmod.control = d[1];
        p.level.amp_control = d[2];
        vs.lfo1[v].osc.rate_control = d[3];
        p.pmod.lfo1_control = d[4];
        p.fmod.lfo1_control = d[5];
        p.level.lfo1_control = d[6];
        vs.lfo2[v].osc.rate_control = d[7];
        p.pmod.lfo2_control = d[8];
        p.fmod.lfo2_control = d[9];
        p.level.lfo2_control = d[10];
    }
    return true;
}

bool step_group_lfo1(PassContext &c, uint8_t v)
{
    VoiceSection &vs = c.vs;
    const Lfo1Params &set = vs.lfo1_set[v];
    if (v > 127 || (set.b[5] & 0x80) || (set.b[6] & 0x80))
        return false;
    Lfo1Record &l = vs.lfo1[v];
    l.osc.pitch_depth = int16_t(signedDepth(set.b[4], set.b[6], c.sound.s12.lfo_time, 384));
    int r = set.b[5];
    // The sum is kept in 8 bits, and bit 7 shows that it left 0 to 127 on either side; r tells
    // which. r = 20 with 10 gives -34 and becomes 0, while 120 with 100 gives 156 and becomes 127.
    uint8_t rate = uint8_t(r + l.rate_copy - 64);
    if (rate & 0x80)
        rate = r < 64 ? 0 : 127;
    l.osc.rate = rate;
    return step_lfo(l.osc, vs.pass.ticks, c.sound.s11.lfo_rate, c.e.sine, c.g) != 0;
}

// Copies the motion of the first voice's LFO instead of stepping a second one, so the pair stays
// in phase. The depths remain the second voice's own, and they stay zero until the delay position
// reaches 0xFFFF.
bool followGroupLfo1(PassContext &c, uint8_t second, uint8_t first)
{
    VoiceSection &vs = c.vs;
    const Lfo1Params &set = vs.lfo1_set[second];
    if (set.b[6] & 0x80)
        return false;
    Lfo1Record &d = vs.lfo1[second];
    const Lfo1Record &s = vs.lfo1[first];
    LfoBlock &o = d.osc;
    o.phase = s.osc.phase;
    o.random_target = s.osc.random_target;
    o.smoothed = s.osc.smoothed;
    o.output = s.osc.output;
    o.delay_position = s.osc.delay_position;
    o.fade_level = s.osc.fade_level;
    o.rate_control = s.osc.rate_control;
    d.after_rate = s.after_rate;
    if (o.delay_position == 0xFFFF) {
        uint16_t fade = o.fade_level;
        auto scale = [&](int16_t depth) {
            int32_t m = (fade * std::abs(int32_t(depth))) >> 16;
            return int16_t(depth < 0 ? -m : m);
        };
        // Full fade takes the depth itself, because scaling by 0xFFFF would lose a unit: 100 would
        // become 99.
        o.faded_amp = fade == 0xFFFF ? o.amp_depth : scale(o.amp_depth);
        o.faded_filter = fade == 0xFFFF ? o.filter_depth : scale(o.filter_depth);
        o.pitch_depth = int16_t(signedDepth(set.b[4], set.b[6], c.sound.s12.lfo_time, 384));
        o.faded_pitch = scale(o.pitch_depth);
    } else {
        o.faded_amp = o.faded_filter = o.faded_pitch = 0;
    }
    return true;
}

void writeSlot(PassContext &c, int v)
{
    voice_record &r = c.vs.voices[v];
    if (r.cmd.phase < 1 || r.cmd.phase > 13)
        return;
    SlotLoad load{};
    load.pitch_step = r.cmd.pitch_step;
    // The word order must match the one read_voice_envelopes uses for the slot's three ramps:
    // level, amplitude segment, cutoff.
    load.words[0] = r.level.amp_reg;
    load.words[1] = r.cmd.amp_word;
    load.words[2] = r.fstate.reg_word;
    load.gain[0] = uint8_t(r.level.pan_gains >> 8);
    load.gain[1] = uint8_t(r.level.pan_gains);
    load.gain[2] = uint8_t(r.level.sends >> 8);
    load.gain[3] = uint8_t(r.level.sends);
    load.resonance = r.fstate.resonance;
    load.flags = uint8_t(r.slot_flags_res);
    load_slot_envelopes(c.g, uint32_t(v), load);
}

// 0 failed, 1 call again, 2 group finished, 3 pass finished.
int step_note_group(PassContext &c)
{
    VoiceSection &vs = c.vs;
    UpdatePassState &ps = vs.pass;
    if (ps.failed)
        return 0;
    if (ps.finished)
        return 3;
    auto fail = [&] {
        ps.failed = 1;
        return 0;
    };
    uint8_t voices[2] = {ps.group_first, ps.group_second};
    auto finishGroup = [&] {
        ps.state = 0;
        ps.group_step = 0;
        ps.position = ps.group_continue;
        return 2;
    };
    // One step per call: 0 finds a group, 1 and 2 run the first LFO, 3 and 4 step one voice, 5
    // writes one slot. A pair goes through 3 and 4 twice before 5, so both voices are computed
    // before either slot is loaded.
    switch (ps.state) {
    case 0: {
        for (int i = ps.position; i >= 0 && i <= 127; --i) {
            if (ps.snapshot[i] > 17 || ps.done[i])
                continue;
            if (!noteGroup(vs.alloc.t, i, ps.group_first, ps.group_second, ps.group_count))
                return fail();
            ps.group_continue = i == 0 ? NONE : uint8_t(i - 1);
            if (!update_group_controllers(c))
                return fail();
            ps.group_step = 0;
            ps.state = 1;
            return 1;
        }
        ps.finished = 1;
        std::memset(ps.done, 0, sizeof ps.done);
        return 3;
    }
    case 1:
        if (!step_group_lfo1(c, voices[0]))
            return fail();
        ps.state = ps.group_count == 2 ? 2 : 3;
        return 1;
    case 2:
        if (!followGroupLfo1(c, voices[1], voices[0]))
            return fail();
        ps.state = 3;
        return 1;
    case 3: {
        uint8_t v = voices[ps.group_step];
        // Marked before stepping, so the downward search skips this voice when it comes to it as
        // the partner of one already handled.
        ps.done[v] = 0xFF;
        int r = step_voice_amplitude(c, v);
        if (r == 3)
            return finishGroup();
        if (r != 1)
            return fail();
        ps.state = 4;
        return 1;
    }
    case 4: {
        int r = step_voice_modulation(c, voices[ps.group_step]);
        if (r == 3)
            return finishGroup();
        if (r == 0)
            return fail();
        if (ps.group_step + 1 < ps.group_count) {
            ++ps.group_step;
            ps.state = 3;
        } else {
            ps.state = 5;
            ps.group_step = 0;
        }
        return 1;
    }
    case 5: {
        uint8_t v = voices[ps.group_step];
        if (v > 127)
            return fail();
        writeSlot(c, v);
        if (ps.group_step + 1 < ps.group_count) {
            ++ps.group_step;
            return 1;
        }
        return finishGroup();
    }
    }
    return fail();
}

// Steps one group to its end or frees one waiting voice. Returns 0 with no pass running, 2 to be
// called again, 3 when the pass is finished, 4 on failure and 5 when other work must come first.
int update_pass_step(PassContext &c, bool idle)
{
    VoiceSection &vs = c.vs;
    UpdatePassState &ps = vs.pass;
    if (vs.voice_failure & 1)
        return 4;
    if (vs.request_pending || vs.job.valid)
        return 5;
    if (!ps.in_progress)
        return 0;
    AllocTable &t = vs.alloc.t;
    if (vs.deferred_free < 128) {
        if (!idle)
            return 5;
        uint8_t d = vs.deferred_free;
        if (!(t.voice[d].state & 0x80)) {
            // Freed on a copy, so a failure partway leaves the real table as it was.
            AllocTable copy = t;
            if (!free_voice(copy, d, copy.voice[d].note, copy.voice[d].part, false)) {
                vs.voice_failure |= 1;
                return 4;
            }
            t = copy;
        }
        c.touched.set(d);
        retireVoice(c.e, d);
        vs.deferred_free = 128;
        return 2;
    }
    if (vs.reservation.state == 2)
        return 5;
    if (!c.e.sound_data || !c.sound.present(11) || !c.sound.present(12)) {
        vs.voice_failure |= 1;
        return 4;
    }
    Mask128 starting{};
    if (vs.reservation.state == 1)
        for (uint32_t i = 0; i < vs.committed.count; ++i)
            if (vs.committed.voices[i] < 128)
                starting.set(vs.committed.voices[i]);
    if (ps.state <= 1 && !starting.any()) {
        // Nothing starting: the snapshot and its mirrors in one scan. After a scan of this
        // kind in the same call, only the voices written since can read differently.
        auto scan = [&](int v) {
            const uint16_t phase = vs.voices[v].active ? vs.voices[v].cmd.phase : 18;
            ps.snapshot[v] = phase;
            mirrors(vs, v, int16_t(phase));
        };
        // After a full scan, rescanning the touched voices is enough, so code that changes a
        // voice's active flag or phase during the pass must also set its bit in touched. With
        // plain_paths set, the full scan is used.
        if (c.scanned && !c.e.plain_paths) {
            for (int k = 0; k < 2; ++k)
                for (uint64_t bits = c.touched.w[k]; bits; bits &= bits - 1)
                    scan(64 * k + __builtin_ctzll(bits));
        } else {
            for (int v = 0; v < 128; ++v)
                scan(v);
        }
        c.scanned = true;
        c.touched = Mask128{};
    } else if (ps.state <= 1) {
        // Starting voices are recorded as 18 and their mirrors are left alone, so this snapshot
        // cannot serve as the base for a partial scan later.
        c.scanned = false;
        for (int v = 0; v < 128; ++v)
            ps.snapshot[v] = uint16_t(starting.test(v) || !vs.voices[v].active ? 18 : vs.voices[v].cmd.phase);
        if (ps.state == 0) {
            // Looks ahead to the group that state 0 would pick, and waits if one of its voices is
            // still starting.
            for (int i = ps.position; i >= 0 && i <= 127; --i) {
                if (ps.snapshot[i] > 17 || ps.done[i])
                    continue;
                uint8_t a, b, n;
                if (!noteGroup(t, i, a, b, n)) {
                    vs.voice_failure |= 1;
                    return 4;
                }
                if (starting.test(a) || (n == 2 && b < 128 && starting.test(b)))
                    return 5;
                break;
            }
        }
        for (int v = 0; v < 128; ++v)
            if (!starting.test(v))
                mirrors(vs, v, int16_t(ps.snapshot[v]));
    }
    int answer = 1;
    // A pair needs nine calls: one to find it, two for the first LFO, four for the voices and two
    // for the slots. Using up 28 is therefore treated as a failure.
    for (int i = 0; i < 28 && answer == 1; ++i)
        answer = step_note_group(c);
    if (answer == 1) {
        vs.voice_failure |= 1;
        return 4;
    }
    if (vs.deferred_free < 128) {
        if (!idle)
            return 5;
        c.touched.set(vs.deferred_free);
        if (!free_deferred_voice(c.e, t))
            return 4;
    }
    if (answer == 0) {
        vs.voice_failure |= 1;
        return 4;
    }
    if (answer == 3) {
        ps.in_progress = 0;
        return 3;
    }
    return 2;
}

} // namespace

// Applies pending shadow commands, then starts or resumes a pass. Returns 0 when no ticks are due,
// 1 when it must wait, 3 when the pass is finished and 4 on failure. An interrupted pass keeps its
// place in vs.pass.
int run_update_pass(engine_state &e, TickClock &source)
{
    VoiceSection &vs = e.vs;
    if ((vs.note_failure & 1) || (vs.voice_failure & 1) || vs.state == 4)
        return 4;
    bool idle = !vs.pending.active && vs.op_count == 0;
    if (vs.request_pending || vs.job.valid || (vs.deferred_free < 128 && !idle))
        return 1;
    const bool commands = e.plain_paths || anyShadowCommand(vs); // none: both scans do nothing
    // Checks the commands of all voices before applying one, so a command that doesn't fit its
    // voice yet makes the call wait with nothing changed.
    for (int v = 0; v < 128 && commands; ++v) {
        const CommandFields &s = vs.shadow[v];
        const voice_record &r = vs.voices[v];
        if (s.command == 0)
            continue;
        if (s.command == 2 && r.active && !(r.cmd.phase & 1) && r.cmd.phase >= 0 && r.cmd.phase <= 24)
            continue;
        if (s.command == 4 && r.active && (r.cmd.phase == 18 || r.cmd.phase == 20))
            continue;
        return 1;
    }
    for (int v = 0; v < 128 && commands; ++v)
        if (vs.shadow[v].command && vs.voices[v].active) {
            vs.voices[v].cmd = vs.shadow[v];
            mirrors(vs, v, vs.shadow[v].phase);
        }
    // Drive the pass.
    UpdatePassState &ps = vs.pass;
    if (vs.voice_failure & 1)
        return 4;
    if (vs.request_pending || vs.job.valid || vs.reservation.state == 2)
        return 1;
    if (!ps.in_progress) {
        if (!source.due_flag)
            return 0;
        // The due ticks are taken when a pass starts. A resumed pass keeps its own count and
        // leaves newly due ticks in the clock for the next one.
        uint16_t n = source.due;
        source.due = 0;
        source.due_flag = 0;
        std::memset(ps.done, 0, sizeof ps.done);
        ps.changed = Mask128{};
        ps.ticks = n;
        ps.position = 127;
        ps.group_first = ps.group_second = NONE;
        ps.group_count = 0;
        ps.group_continue = NONE;
        ps.state = 0;
        ps.failed = ps.finished = 0;
        ps.group_step = 0;
        ps.in_progress = 1;
    }
    if (!e.sound_data)
        return 4;
    Mask128 combined{};
    PassContext c{e, vs, *e.voices, *e.sound_data, combined};
    int answer = 2, calls = 0;
    // With 128 voices there are at most 128 groups, and one more call finds nothing left and
    // returns 3.
    while (answer == 2 && calls < 129) {
        answer = update_pass_step(c, idle);
        ++calls;
    }
    int status;
    if (answer == 2) {
        vs.voice_failure |= 1;
        status = 4;
    } else {
        status = answer == 3 ? 3 : answer == 5 ? 1 : 4;
    }
    if (status == 4)
        return 4;
    // Copies the changed commands back to the shadow, from both this call's mask and the pass's
    // own. Voices freed meanwhile are inactive and are skipped, and a failed pass returns before
    // this point.
    for (int k = 0; k < 2; ++k)
        for (uint64_t bits = ps.changed.w[k] | combined.w[k]; bits; bits &= bits - 1) {
            const int v = 64 * k + __builtin_ctzll(bits);
            if (vs.voices[v].active)
                vs.shadow[v] = vs.voices[v].cmd;
        }
    return status;
}

} // namespace sc55
