// The voice start pipeline: committed images into the voice generator's slots and the voice
// records.
#include <cstring>

#include "modules/sc55/engine/note_table.h"
#include "modules/sc55/engine/slot_load.h"
#include "modules/sc55/engine/tick_stages.h"

namespace sc55 {

namespace {

// Settles the voice's starting stages in its shadow command, then loads the generator slot from
// that and the reservation. The stages written here are what start_committed_voices later copies
// into the voice record.
bool load_voice_slot(engine_state &e, int v, CommandFields &x, const ReservationEntry &r)
{
    if (v > 127)
        return false;
    x.loop_report = 0;
    x.byte21 = 0;
    uint16_t level2, step;
    if (x.setup_flag & 0x80) {
        // With decay_flag set the voice begins at stage 2 with its prepared level and pitch step;
        // otherwise it begins at stage 0 with the damp word and a step of 0.
        if (x.decay_flag != 0) {
            x.phase = 2;
            x.filter_stage = x.pitch_stage = 2;
            level2 = x.amp_word;
            step = x.pitch_step;
        } else {
            x.phase = 0;
            x.filter_stage = x.pitch_stage = 0;
            x.segment_pos = 0;
            level2 = kDampWord;
            step = 0;
        }
        // Stored back so that the record's segment_word later matches the level word loaded into
        // the slot.
        x.amp_word = level2;
    } else {
        level2 = x.amp_word;
        step = x.pitch_step;
        // Without bit 0x80 the saved phase is restored and then cleared, while the filter and
        // pitch stages stay as they are.
        x.phase = int16_t(x.prev_phase);
        x.prev_phase = 0;
    }
    SlotLoad load{};
    load.start = r.start;
    load.loop_start = r.loop_start;
    load.end = r.end;
    load.desc = r.desc;
    load.pitch_source = r.pitch_source;
    load.pitch_step = step;
    load.words[0] = x.level_word;
    load.words[1] = level2;
    load.words[2] = r.cutoff_word;
    // Each word packs two gains, high byte first: pan_gains 0x7F40 gives gain[0] 0x7F and gain[1]
    // 0x40.
    load.gain[0] = uint8_t(r.pan_gains >> 8);
    load.gain[1] = uint8_t(r.pan_gains);
    load.gain[2] = uint8_t(r.sends >> 8);
    load.gain[3] = uint8_t(r.sends);
    load.resonance = r.resonance;
    load.flags = r.flags;
    load_slot_wave(*e.voices, uint32_t(v), load);
    return true;
}

// Splits each 64-bit half into two 32-bit words, low word first; bit 40 of w[0] becomes bit 8 of
// active[1].
void setGeneratorMask(voice_generator &g, const Mask128 &m)
{
    g.active[0] = uint32_t(m.w[0]);
    g.active[1] = uint32_t(m.w[0] >> 32);
    g.active[2] = uint32_t(m.w[1]);
    g.active[3] = uint32_t(m.w[1] >> 32);
}

// Resumes at res.step. If a ramp is not accepted it returns 2 without advancing, so the next call
// retries the same entry; once all entries are passed the state becomes 3.
int lateCutoffWrites(engine_state &e)
{
    SetupReservation &res = e.vs.reservation;
    for (; res.step < res.count; ++res.step) {
        ReservationEntry &r = res.entry[res.step];
        if (r.voice < 0 || r.cutoff_written)
            continue;
        if (!load_cutoff_ramp(*e.voices, uint32_t(r.voice), r.late_level, r.late_word))
            return 2;
        r.cutoff_written = 1;
    }
    res.state = 3;
    return 3;
}

// Returns the reservation state: 1 while waiting for old sound to fade, 2 while cutoff ramps
// remain, 3 when done, 4 on failure.
int step_voice_start(engine_state &e)
{
    VoiceSection &vs = e.vs;
    SetupReservation &res = vs.reservation;
    voice_generator &g = *e.voices;
    if (res.state == 1) {
        for (; res.step < res.count; ++res.step) {
            const ReservationEntry &r = res.entry[res.step];
            if (r.voice < 0)
                continue;
            int v = r.voice;
            if (vs.shadow[v].command) {
                res.state = 4;
                return 4;
            }
            // A slot holds up the start only while it sounds with both level ramps above zero; one
            // ramp at zero is enough to go on. The limit test comes first because it guards the
            // slot index.
            if (uint32_t(v) < g.voice_limit && slotSounding(g, uint32_t(v)) &&
                rampLevel(g.slots[v].ramp[LEVEL_RAMP_1]) && rampLevel(g.slots[v].ramp[LEVEL_RAMP_2]))
                return 1;
        }
        // The loop resumes at res.step, so a later call may not look at entry 0 again; its command
        // is therefore tested once more before loading.
        const ReservationEntry &first = res.entry[0];
        if (first.voice >= 0 && vs.shadow[first.voice].command) {
            res.state = 4;
            return 4;
        }
        // The starting voices are masked out while their slots are rewritten, then switched on
        // with a single mask update, so the voices of one setup become active together.
        Mask128 m0 = vs.active_copy;
        m0.w[0] &= ~vs.starting.w[0];
        m0.w[1] &= ~vs.starting.w[1];
        setGeneratorMask(g, m0);
        for (uint32_t i = 0; i < res.count; ++i) {
            const ReservationEntry &r = res.entry[i];
            if (r.voice >= 0)
                load_voice_slot(e, r.voice, vs.shadow[r.voice], r);
        }
        m0.w[0] |= vs.starting.w[0];
        m0.w[1] |= vs.starting.w[1];
        setGeneratorMask(g, m0);
        vs.active_copy = m0;
        vs.starting = Mask128{};
        if (first.voice >= 0 && !(vs.shadow[first.voice].setup_flag & 0x80)) {
            res.state = 3;
            return 3;
        }
        // The wait loop left step at count, so it is rewound for the cutoff pass, which begins in
        // this same call.
        res.step = 0;
        res.state = 2;
        return lateCutoffWrites(e);
    }
    if (res.state == 2)
        return lateCutoffWrites(e);
    return int(res.state);
}

} // namespace

// Drives the reservation and, once it reports 3, turns the committed images into live voice
// records. With a request or job outstanding, or in a state other than 1 or 2, it changes nothing
// and returns the current state.
int start_committed_voices(engine_state &e)
{
    VoiceSection &vs = e.vs;
    if (vs.voice_failure & 1)
        return 4;
    if (vs.request_pending || vs.job.valid || (vs.reservation.state != 1 && vs.reservation.state != 2))
        return int(vs.reservation.state);
    int r = step_voice_start(e);
    if (r == 4) {
        vs.voice_failure |= 1;
        return 4;
    }
    if (r != 3)
        return r;
    CommittedSetup &c = vs.committed;
    // Each image is checked and completed before the second loop publishes any, so a bad stage in
    // the last image leaves every voice record unchanged.
    for (uint32_t k = 0; k < c.count; ++k) {
        VoiceImage &im = c.image[k];
        uint8_t v = c.voices[k];
        const CommandFields &x = vs.shadow[v];
        bool phase_ok = x.phase == 22 || (!(x.phase & 1) && x.phase >= 0 && x.phase <= 12);
        if (!phase_ok || (x.filter_stage & 1) || x.filter_stage > 22 || (x.pitch_stage & 1) || x.pitch_stage > 22) {
            vs.voice_failure |= 1;
            return 4;
        }
        voice_record &rec = im.record;
        // Even phases 0 to 12 halve to stages 0 to 6, and 22 maps to 7. Filter and pitch stages
        // are copied without halving.
        rec.amp.stage = uint8_t(x.phase == 22 ? 7 : x.phase / 2);
        rec.amp.position = x.segment_pos;
        rec.amp.segment_word = x.amp_word;
        rec.amp.decay_flag = x.decay_flag;
        rec.filter.stage = x.filter_stage;
        rec.pitch.stage = x.pitch_stage;
        rec.cmd = x;
    }
    for (uint32_t k = 0; k < c.count; ++k) {
        VoiceImage &im = c.image[k];
        uint8_t v = c.voices[k];
        vs.voices[v] = im.record;
        // Set after the record is copied, because the copy overwrites active as well.
        vs.voices[v].active = 1;
        vs.params[v] = im.params;
        vs.lfo1_set[v] = im.lfo1;
    }
    // Zeroing the setup also sets its count to 0, so the same images cannot be published twice.
    std::memset(&c, 0, sizeof c);
    return 3;
}

} // namespace sc55
