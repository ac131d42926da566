// The voice setup: request preparation, claims, the step machine, the job build, the
// partial stages and the commit into the setup reservation.
#include <cstring>

#include "modules/sc55/engine/note_table.h"
#include "modules/sc55/engine/notes.h"
#include "modules/sc55/engine/slot_load.h"
#include "modules/sc55/engine/voice_dsp.h"

namespace sc55 {

namespace {

// A claim packs one partial's setup into two words, and these readers must match formClaim bit for
// bit. From the low end, word64 holds the instrument (16 bits), sample id (16), partial, part,
// struck key and pitch key (8 each). The velocity is the low byte of word32. With instrument 5,
// sample 3, partial 1 and part 2, the low 48 bits are 0x020100030005.
int claimPart(const VoiceClaim &c) { return int((c.word64 >> 40) & 0xFF); }
int claimPartial(const VoiceClaim &c) { return int((c.word64 >> 32) & 0xFF); }
int16_t claimSample(const VoiceClaim &c) { return int16_t(uint16_t(c.word64 >> 16)); }
uint16_t claimInstrument(const VoiceClaim &c) { return uint16_t(c.word64); }
uint8_t claimStruck(const VoiceClaim &c) { return uint8_t(c.word64 >> 48); }
uint8_t claimPitchKey(const VoiceClaim &c) { return uint8_t(c.word64 >> 56); }
uint8_t claimVelocity(const VoiceClaim &c) { return uint8_t(c.word32); }

// The wave's own struck key and pitch key replace those of the key block only when flag_a or
// flag_b is set. The top bit of kb.legato is stored twice, as bit 24 of word32 and as bit 7 of
// flag. That bit set means the voice starts new; clear means it continues the sound it already
// has.
VoiceClaim formClaim(const NoteRequest &q, int partial, int part, const KeyBlock &kb, const WaveBlock &w)
{
    VoiceClaim c{};
    uint8_t struck = w.flag_a ? w.struck_key : kb.struck1;
    uint8_t pitch = w.flag_b ? w.pitch_key : kb.key_after_shifts;
    c.word64 = uint64_t(q.instrument) | uint64_t(uint16_t(w.sample_id)) << 16 | uint64_t(partial & 0xFF) << 32 |
               uint64_t(part & 0xFF) << 40 | uint64_t(struck) << 48 | uint64_t(pitch) << 56;
    c.word32 = uint32_t(q.velocity) | uint32_t(kb.byte18) << 8 | uint32_t(w.wave_key) << 16 |
               uint32_t((kb.legato >> 7) & 1) << 24;
    c.flag = kb.legato;
    return c;
}

// The claim operation on a table and claim table (and, for real, the voice's sound).
bool applyClaim(engine_state *real, AllocTable &t, ClaimTable &claims, CommandFields *shadow, int v,
                const VoiceClaim &c)
{
    // The range test comes before any write, so a refused claim leaves the tables as they were.
    if (v < 0 || v > 127 || claimPartial(c) > 1 || claimPart(c) > 15)
        return false;
    // Bit 31 is the sign bit of the sample id, so a negative id turns the claim into a release of
    // the voice. For example, id -1 is packed as 0xFFFF0000 and sets it.
    if (c.word64 & 0x80000000ull) {
        voice_entry &ve = t.voice[v];
        ve.state = 0;
        return free_voice(t, uint8_t(v), ve.note, ve.part, false);
    }
    VoiceClaim &entry = claims.entry[v];
    // Either copy of the start-new bit is enough, and the stored entry ends up with both set or
    // both clear. Later stages can therefore test flag & 0x80 alone.
    bool afresh = (c.flag & 0x80) || (c.word32 & 0x1000000);
    entry.word64 = c.word64;
    entry.word32 = (c.word32 & 0xFFFFFF) | (afresh ? 0x1000000u : 0);
    entry.flag = uint8_t(c.flag | ((c.word32 & 0x1000000) ? 0x80 : 0));
    entry.state = 2;
    t.voice[v].state = 0;
    t.voice[v].release_mark = 0;
    claims.trailing[v] = 0;
    // Without a real engine only the passed tables change, which lets prepare_voice_setup rehearse
    // the claim on copies.
    if (real) {
        CommandFields &s = shadow[v];
        if (entry.flag & 0x80) {
            s.loop_report = 0;
            voice_generator &g = *real->voices;
            // The damping word goes into the field that fits what dampSlot reported: level_word
            // with phase 18 when it returns true, amp_word with phase 20 otherwise. Voices at or
            // above voice_limit have no generator slot to damp and take the phase 20 form.
            int16_t phase = 20;
            if (uint32_t(v) < g.voice_limit) {
                bool first = dampSlot(g, uint32_t(v));
                phase = first ? 18 : 20;
                if (first)
                    s.level_word = kDampWord;
                else
                    s.amp_word = kDampWord;
            } else {
                s.amp_word = kDampWord;
            }
            s.phase = phase;
            // The filter and pitch stages are set to the same value as the phase, so all three
            // agree while the old sound is damped.
            s.filter_stage = s.pitch_stage = uint16_t(phase);
        }
        // Command 2 marks the voice as claimed and waiting for a job entry. plan_setup_partials
        // looks for this value and clears it.
        s.command = 2;
    }
    return true;
}

// Gives null for numbers above 385, and for 224 to 385 when no second sound data is loaded.
// Callers test for null before reading the partial bytes.
const instrument_record *requestInstrument(const engine_state &e, uint16_t number)
{
    if (number > 385 || (number >= 224 && (!e.sound_data || !e.sound_data->second)))
        return nullptr;
    return instrumentOf(e, number);
}

// Checks the whole request and rehearses its claims on copies of the allocation and claim tables.
// The engine is not changed here, so a refusal leaves no half-claimed voices. The params of r stay
// zero and are filled in by run_voice_setup.
bool prepare_voice_setup(engine_state &e, const NoteRequest &q, int part, const KeyBlock keys[2], SetupRequest &r)
{
    if (q.code != 4 || !q.found || !q.allocated || isNone(q.alloc.note) || part < 0 || part > 15 || !e.sound_data)
        return false;
    const instrument_record *ins = requestInstrument(e, q.instrument);
    if (!ins)
        return false;
    // Partial 0 takes the last allocated voice and partial 1 the first. If only one voice was
    // allocated, both partials name it, and the later steps must allow for that sharing.
    uint8_t voice[2] = {q.alloc.last, isNone(q.alloc.first) ? q.alloc.last : q.alloc.first};
    uint8_t sounds[2];
    for (int k = 0; k < 2; ++k) {
        const uint8_t *p = ins->partial[k];
        // A partial sounds only if its selection bit is set and bytes 20 and 21 are not both 0xFF.
        // With flags 2, for instance, only partial 1 can sound.
        sounds[k] = ((q.sel.flags >> k) & 1) && !(p[20] == 0xFF && p[21] == 0xFF);
        if (!sounds[k])
            voice[k] = NONE;
        // The voice map in the request must equal the one worked out here. A mismatch means the
        // request and the instrument data disagree, and the setup stops before any claim.
        if (q.map.sounds[k] != sounds[k] || q.map.voice[k] != voice[k])
            return false;
    }
    std::memset(&r, 0, sizeof r);
    // Both tables are copied whole because the second claim must be checked against the state the
    // first one leaves behind, just as in the real run.
    AllocTable t = e.vs.alloc.t;
    ClaimTable claims = e.vs.claims;
    for (int k = 0; k < 2; ++k) {
        SetupPartial &sp = r.partial[k];
        sp.voice = int8_t(voice[k]);
        if (!sounds[k])
            continue;
        const KeyBlock &kb = keys[k];
        // Keys must lie in 0 to 127. ORing them together tests bit 7 of all four at once.
        if ((kb.key_after_shifts | kb.struck1 | kb.struck2 | kb.last_key) & 0x80)
            return false;
        if (!resolve_partial_wave(ins->partial[k], &e.sound_data->bank, kb.key_after_shifts, kb.struck1, kb.struck2,
                                  kb.scale_tuning, kb.porta_start, kb.class_flag, kb.last_key, sp.wave))
            return false;
        sp.present = 1;
        sp.handled = 0;
    }
    for (int k = 0; k < 2; ++k) {
        SetupPartial &sp = r.partial[k];
        if (!sp.present || isNone(uint8_t(sp.voice)))
            continue;
        const voice_entry &ve = t.voice[uint8_t(sp.voice)];
        // The allocator must already have given this voice to the same part and note; otherwise
        // the claim would take over a voice that belongs to another note.
        if (ve.part != part || ve.note != q.alloc.note)
            return false;
        // The claim is kept in the request, so the real run in step_voice_setup applies exactly
        // what was rehearsed here.
        sp.claim = formClaim(q, k, part, keys[k], sp.wave);
        if (!applyClaim(nullptr, t, claims, nullptr, sp.voice, sp.claim))
            return false;
    }
    r.claim_step = 0;
    r.claim_failed = 0;
    r.instrument = q.instrument;
    r.key = q.key;
    r.velocity = q.velocity;
    r.sel = q.sel;
    return true;
}

// Resets the job to neutral values, not plain zero: offsets centre on 64 and the time factors are
// 256. The entries must be done before the images, because each image copies the finished params
// of entry 0. The memset also clears valid, so the job cannot be advanced while it is being
// filled.
void clearJob(SetupJob &job)
{
    std::memset(&job, 0, sizeof job);
    for (JobEntry &en : job.entry) {
        resetVoiceParams(en.params);
        en.params.ticks = 1;
        en.params.ftime.kf[0] = en.params.ftime.kf[1] = en.params.ftime.vel[0] = en.params.ftime.vel[1] = 256;
        en.params.ftime.offset[0] = en.params.ftime.offset[1] = en.params.ftime.offset[2] = 64;
        en.params.fmod.cutoff_offset = 64;
        en.params.fmod.resonance_offset = 64;
        en.params.fmod.mode_word = 256;
        en.params.fmod.resonance = 64;
        en.params.fmod.resonance_limit = 127;
        en.lfo1.b[5] = en.lfo1.b[6] = en.lfo1.b[7] = 64;
        en.second_of_pair = 1;
    }
    for (VoiceImage &im : job.image) {
        im.record.pitch.stage = 2;
        im.record.fstate.resonance = 8;
        im.params = job.entry[0].params;
    }
}

// The partial plan: which claimed voices get a job entry, in which order.
bool plan_setup_partials(engine_state &e, const SetupRequest &r, JobEntry out[2], uint32_t &count)
{
    VoiceSection &vs = e.vs;
    struct Gathered {
        bool used;
        int voice;
        JobEntry entry;
    } g[2] = {};
    int gathered_count = 0;
    for (int k = 0; k < 2; ++k) {
        const SetupPartial &sp = r.partial[k];
        if (!sp.present || !sp.handled)
            continue;
        // The claim must still describe this partial, instrument and sample, since the later
        // stages read these values from the claim and not from the request. The lowest porta_start
        // let through is -1.
        if (sp.voice < 0 || sp.wave.sample_id < 0 || claimInstrument(sp.claim) != r.instrument ||
            claimPartial(sp.claim) != k || claimSample(sp.claim) != sp.wave.sample_id || r.sel.valid[k] != 1 ||
            int8_t(r.params[k].porta_start) < -1)
            return false;
        // The count test is needed because g starts zeroed: without it, a partial 1 on voice 0
        // would look shared even when partial 0 was never gathered. For a shared voice the entry
        // of partial 0 is kept.
        if (k == 1 && g[0].voice == sp.voice && gathered_count == 1)
            continue; // one voice carries both partials
        JobEntry &en = g[k].entry;
        std::memset(&en, 0, sizeof en);
        en.voice = uint32_t(sp.voice);
        en.claim = sp.claim;
        en.wave = sp.wave;
        en.crossfade = r.sel.crossfade[k];
        en.curve = r.sel.curve[k];
        en.porta_start = r.params[k].porta_start;
        // The upper half of the wave's pitch word is carried as the key fraction and later passed
        // to the pitch setup as a signed fine offset.
        en.key_fraction = uint16_t(sp.wave.pitch >> 16);
        en.porta_flag = r.params[k].porta_flag;
        en.descriptor = r.params[k].descriptor;
        en.params = r.params[k].params;
        en.lfo1 = r.params[k].lfo1;
        en.carry = r.params[k].carry;
        g[k].voice = sp.voice;
        g[k].used = false;
        ++gathered_count;
    }
    // These flags repeat the gathering rule, so a shared voice counts once in remaining. If it
    // were counted twice, the loop below could never bring remaining to zero.
    bool want[2] = {r.partial[0].present && r.partial[0].handled, false};
    want[1] = r.partial[1].present && r.partial[1].handled && !(want[0] && g[0].voice == r.partial[1].voice);
    int remaining = (want[0] ? 1 : 0) + (want[1] ? 1 : 0);
    // Commands are consumed on a copy and written back only on success, so a failed plan leaves
    // the shadow commands in place.
    CommandFields shadow[128];
    std::memcpy(shadow, vs.shadow, sizeof shadow);
    const AllocTable &t = vs.alloc.t;
    count = 0;
    // Each round takes the highest voice with a command, plus the voice linked to it. If 40 and 41
    // are linked, with 40 before 41, one round finds 41 and emits 40 then 41, the latter as second
    // of the pair. If they are not linked, two rounds emit 41 then 40, neither marked as second.
    for (int round = 0; round < 2 && remaining > 0; ++round) {
        int found = -1;
        for (int v = 127; v >= 0; --v)
            if (shadow[v].command) {
                found = v;
                break;
            }
        // A wanted partial with no command left, or a command other than 2 on the highest voice,
        // means the shadow does not match the request.
        if (found < 0 || shadow[found].command != 2)
            return false;
        uint8_t prev = t.prev1[found], next = t.next1[found];
        uint8_t pair[2];
        int n = 1;
        if (prev == NONE && next == NONE) {
            pair[0] = uint8_t(found);
        } else {
            uint8_t partner = prev != NONE ? prev : next;
            if (partner >= 0x80)
                return false;
            // The linked voices are put in list order whichever of them the scan found first,
            // because the second of a pair takes its LFO 1 from the first.
            pair[0] = prev != NONE ? partner : uint8_t(found);
            pair[1] = prev != NONE ? uint8_t(found) : partner;
            n = 2;
        }
        // Both commands are cleared before matching, so the next round cannot find the same pair
        // again.
        for (int i = 0; i < n; ++i)
            shadow[pair[i]].command = 0;
        for (int i = 0; i < n; ++i) {
            int k = -1;
            for (int j = 0; j < 2; ++j)
                if (want[j] && !g[j].used && g[j].voice == pair[i])
                    k = j;
            if (k < 0) {
                if (n == 2 && i == 1)
                    continue; // the partner carries no partial of this note
                return false;
            }
            g[k].used = true;
            JobEntry &en = out[count++];
            en = g[k].entry;
            en.cmd = shadow[pair[i]];
            // build_setup_job refuses an entry whose command is not zero.
            en.cmd.command = 0;
            en.running = nullptr;
            en.second_of_pair = uint8_t(i == 1 ? 1 : 0);
            --remaining;
        }
    }
    // A partial that no command led to would be silently lost, so the plan fails instead.
    if (remaining > 0)
        return false;
    std::memcpy(vs.shadow, shadow, sizeof shadow);
    return true;
}

// Deals out the eleven controller depths in a fixed order: 0 to 2 go straight to pitch, filter and
// amplitude; 3 to 6 are the rate and the same three targets for LFO 1; 7 to 10 repeat that for LFO
// 2. The order must match what compute_controller_depths produces.
void spreadDepths(VoiceParams &p, Lfo1Record &l1, Lfo2Record &l2, const int16_t d[11])
{
    p.pmod.control = d[0];
    p.fmod.control = d[1];
    p.level.amp_control = d[2];
    l1.osc.rate_control = d[3];
    p.pmod.lfo1_control = d[4];
    p.fmod.lfo1_control = d[5];
    p.level.lfo1_control = d[6];
    l2.osc.rate_control = d[7];
    p.pmod.lfo2_control = d[8];
    p.fmod.lfo2_control = d[9];
    p.level.lfo2_control = d[10];
}

// Turns the planned entries into a job with one voice image each. It refuses to start while
// another request, job or reservation is under way, because they share the same job and
// reservation storage. The valid flag is set last, so any early return leaves a job that will not
// run.
bool build_setup_job(engine_state &e, const JobEntry planned[2], uint32_t count)
{
    VoiceSection &vs = e.vs;
    const native_sound_data *sound = e.sound_data;
    if ((vs.voice_failure & 1) || vs.request_pending || vs.job.valid || vs.reservation.state == 1 ||
        vs.reservation.state == 2 || vs.starting.any() || (count != 1 && count != 2) || !sound)
        return false;
    // The sound sections are checked once here because the stages read tables such as s12 and s13
    // without testing for them again.
    for (int n : {2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14})
        if (!sound->present(n))
            return false;
    SetupJob &job = vs.job;
    clearJob(job);
    for (uint32_t i = 0; i < count; ++i) {
        job.entry[i] = planned[i];
        JobEntry &en = job.entry[i];
        if (en.voice > 127 || (i == 1 && en.voice == job.entry[0].voice))
            return false;
        bool continuing = !(en.claim.flag & 0x80);
        // A continuing voice needs a live record to continue from, and it keeps its own tick count
        // in place of the one in the request.
        if (continuing) {
            if (!vs.voices[en.voice].active)
                return false;
            en.running = &vs.voices[en.voice];
            en.params.ticks = vs.params[en.voice].ticks;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        JobEntry &en = job.entry[i];
        VoiceImage &im = job.image[i];
        const int v = int(en.voice);
        const int partial = claimPartial(en.claim), part = claimPart(en.claim);
        if (partial > 1 || part > 15 || (claimStruck(en.claim) & 0x80) || claimSample(en.claim) != en.wave.sample_id)
            return false;
        bool continuing = !(en.claim.flag & 0x80);
        if ((continuing && !en.running) || (en.lfo1.b[5] & 0x80) || (en.lfo1.b[6] & 0x80) ||
            (en.lfo1.b[7] & 0x80) || en.cmd.command != 0)
            return false;
        // A running pitch stage must be even and at most 22 before it can be carried on.
        if (continuing && (en.running->pitch.stage > 22 || (en.running->pitch.stage & 1)))
            return false;
        const instrument_record *ins = requestInstrument(e, claimInstrument(en.claim));
        if (!ins)
            return false;
        WaveDescriptor wave;
        uint8_t wave_flag;
        if (!lookup_wave_entry(en.wave, sound->bank, v, !continuing, en.descriptor, wave, wave_flag))
            return false;
        // A new voice gets a cleared record with a fresh amplitude envelope, while a continuing
        // one starts from a copy of its running record. Either way the voice in use is untouched
        // until commit. The command, wave and voice number must be written afterwards, or this
        // step would overwrite them.
        if (!continuing) {
            AmpEnvelope amp{};
            if (!setup_amp_env(*ins, partial, en.wave, sound->bank, claimStruck(en.claim), en.crossfade,
                               en.params.tva[0], *sound, amp))
                return false;
            std::memset(&im.record, 0, sizeof im.record);
            im.record.amp = amp;
            im.record.pitch.stage = 2;
            im.record.fstate.resonance = 8;
        } else {
            im.record = *en.running;
        }
        im.record.cmd = en.cmd;
        im.params = en.params;
        im.record.wave = wave;
        im.record.voice_number = uint8_t(v);
        im.record.wave_flag = wave_flag;
        // This has to follow the copy of the params, which would otherwise replace the
        // instrument's pan byte.
        im.params.pan[1] = ins->partial[partial][27];
        im.lfo1 = en.lfo1;
        im.valid = 1;
    }
    // This pass writes to the LFO records in the voice section itself, not to the image. It is a
    // separate loop so that both entries have passed every check before any of those records
    // changes.
    for (uint32_t i = 0; i < count; ++i) {
        JobEntry &en = job.entry[i];
        VoiceImage &im = job.image[i];
        const int v = int(en.voice);
        const int partial = claimPartial(en.claim), part = claimPart(en.claim);
        const part_block &b = e.blocks[part];
        ControllerInput in;
        std::memcpy(in.contribution, b.contribution, sizeof in.contribution);
        std::memcpy(in.poly_row, b.matrix[kSrcPolyPressure], 11);
        // Poly pressure is looked up by the struck key, not by the pitch key, which may be shifted
        // away from the key that is held.
        in.pressure = b.poly_pressure[claimStruck(en.claim) & 127];
        int16_t depths[11];
        compute_controller_depths(in, depths);
        Lfo1Record &l1 = vs.lfo1[v];
        Lfo2Record &l2 = vs.lfo2[v];
        const instrument_record *ins = requestInstrument(e, claimInstrument(en.claim));
        if (en.claim.flag & 0x80) {
            // A new voice clears both LFO records but keeps the LFO 1 rate. A continuing voice
            // skips this and lets its LFOs run on.
            uint8_t rate = l1.osc.rate;
            std::memset(&l1, 0, sizeof l1);
            std::memset(&l2, 0, sizeof l2);
            l1.osc.rate = rate;
            l1.sync_source = 128;
            vs.lfo2_sync[v] = 128;
            load_lfo_depths(ins->partial[partial], l1, l2, sound->s12.lfo_time);
        }
        // The depths must be stored after the clearing above, which would wipe the rate controls.
        // They are refreshed for continuing voices too.
        spreadDepths(im.params, l1, l2, depths);
        im.lfo1.b[0] = ins->common[2];
        im.lfo1.b[1] = ins->common[3];
        im.lfo1.b[2] = ins->common[4];
        im.lfo1.b[3] = ins->common[5];
        im.lfo1.b[4] = ins->partial[partial][32];
        l1.instrument = l2.instrument = claimInstrument(en.claim);
        l1.part = l2.part = uint8_t(part);
        l1.phase_code = l2.phase_code = uint16_t(im.record.cmd.phase);
        l2.partial = uint8_t(partial);
    }
    job.count = count;
    job.stage = 0;
    job.failed = 0;
    job.valid = 1;
    job.voices[0] = uint8_t(job.entry[0].voice);
    job.voices[1] = count == 2 ? uint8_t(job.entry[1].voice) : NONE;
    return true;
}

// Stage 0 of the job. The first entry has to be done first, because a linked second voice derives
// its LFO 1 from the first voice's record.
bool init_job_lfo1(engine_state &e)
{
    VoiceSection &vs = e.vs;
    SetupJob &job = vs.job;
    voice_generator &g = *e.voices;
    const JobEntry &e1 = job.entry[0];
    if ((e1.claim.flag & 0x80) && init_lfo1(vs, int(e1.voice), job.image[0].lfo1, *e.sound_data, e.sine, g) == 0)
        return false;
    if (job.count == 2) {
        const JobEntry &e2 = job.entry[1];
        // For the second of a pair, the first voice's flag decides: if that voice continues, the
        // second one's LFO 1 is left alone as well. An unlinked voice goes by its own flag.
        uint8_t test = e2.second_of_pair ? e1.claim.flag : e2.claim.flag;
        if (test & 0x80) {
            if (e2.second_of_pair) {
                if (!followLfo1(vs.lfo1[e2.voice], vs.lfo1[e1.voice], job.image[1].lfo1, e.sound_data->s12.lfo_time))
                    return false;
            } else if (init_lfo1(vs, int(e2.voice), job.image[1].lfo1, *e.sound_data, e.sine, g) == 0) {
                return false;
            }
        }
    }
    return true;
}

// Copies the faded LFO outputs for filter, pitch and amplitude into the params. It must run before
// the level, filter and pitch are computed, since those calculations take their inputs from there.
void copyLfoValues(VoiceImage &im, const Lfo1Record &l1, const Lfo2Record &l2)
{
    setLfoInputs(im.params.fmod, l1.osc, l2.osc, &LfoBlock::faded_filter);
    setLfoInputs(im.params.pmod, l1.osc, l2.osc, &LfoBlock::faded_pitch);
    setLfoInputs(im.params.level, l1.osc, l2.osc, &LfoBlock::faded_amp);
}

// Completes the image of entry k. A continuing voice holds its present amplitude and cutoff, while
// a new one has its LFO 2, pan, level and filter set up from the instrument bytes. Both paths then
// share the pitch setup. Results go mostly into the image, but the LFO records and, for a
// continuing voice, the level ramp of its slot change at once.
bool setup_partial_voice(engine_state &e, int k)
{
    VoiceSection &vs = e.vs;
    SetupJob &job = vs.job;
    JobEntry &en = job.entry[k];
    VoiceImage &im = job.image[k];
    voice_record &rec = im.record;
    const int v = int(en.voice);
    const native_sound_data &sound = *e.sound_data;
    voice_generator &g = *e.voices;
    const int partial = claimPartial(en.claim);
    const instrument_record *ins = requestInstrument(e, claimInstrument(en.claim));
    if (v > 127 || !ins)
        return false;
    const uint8_t *P = ins->partial[partial];
    Lfo1Record &l1 = vs.lfo1[v];
    Lfo2Record &l2 = vs.lfo2[v];
    const bool continuing = !(en.claim.flag & 0x80);
    rec.cmd.setup_flag = en.claim.flag;
    if (continuing) {
        if (rec.cmd.setup_flag & 0x80)
            return false;
        if (uint32_t(v) < g.voice_limit)
            loadRampWord(g.slots[v].ramp[LEVEL_RAMP_1], kReleaseWord);
        // The hold words keep the high byte of the present value and set the low byte to 0xAF, so
        // an amplitude of 0x5A3C becomes 0x5AAF. The sound goes on from where it is and does not
        // jump.
        uint16_t hold = uint16_t((rec.amp.current & 0xFF00) | 0xAF);
        rec.amp.segment_word = hold;
        rec.cmd.amp_word = hold;
        uint16_t cut = uint16_t((rec.fstate.reg_level & 0xFF00) | 0xAF);
        rec.fstate.reg_word = cut;
        rec.cutoff_ramp_word = cut;
        im.cutoff_words[0] = rec.fstate.reg_level;
        im.cutoff_words[1] = cut;
        rec.cmd.level_word = kReleaseWord;
        rec.level.amp_reg = kReleaseWord;
        // The phase before the hold is saved only on the first entry into phase 24. If a second
        // continuation arrives while still in phase 24, prev_phase keeps the earlier value, say 8,
        // and does not become 24.
        if (rec.cmd.phase != 24)
            rec.cmd.prev_phase = uint16_t(rec.cmd.phase);
        rec.cmd.phase = 24;
        copyLfoValues(im, l1, l2);
    } else {
        if (rec.cmd.setup_flag & 0x80) {
            l2.extra = P[26];
            if (init_lfo2(vs, v, P, sound, e.sine, g) == 0)
                return false;
        }
        // The phase is twice the envelope stage, except that stage 7 gives 22 and not 14.
        rec.cmd.phase = int16_t(rec.amp.stage == 7 ? 22 : 2 * rec.amp.stage);
        rec.cmd.segment_pos = rec.amp.position;
        rec.cmd.decay_flag = rec.amp.decay_flag;
        rec.cmd.amp_word = rec.amp.segment_word;
        if (!compute_voice_pan(rec.level, im.params.pan, sound.s13.pan, g))
            return false;
        // The pan and send copies are what commit passes to the reservation, so they can be taken
        // only after compute_voice_pan has filled them.
        rec.pan_copy = rec.level.pan_gains;
        rec.sends_copy = rec.level.sends;
        copyLfoValues(im, l1, l2);
        rec.level.ramp = -1;
        rec.level.amp_level = compute_voice_level(im.params.level);
        // The high byte of the level is joined to a fixed low byte, so 0x7F34 becomes 0x7FBA. The
        // same word goes to the record and to the command.
        uint16_t amp_reg = uint16_t((rec.level.amp_level & 0xFF00) | 0xBA);
        rec.level.amp_reg = amp_reg;
        rec.cmd.level_word = amp_reg;
        FilterModulation &m = im.params.fmod;
        m.cutoff = P[55];
        m.no_raise = (P[26] >> 2) & 1;
        m.env_flag = (P[26] >> 4) & 1;
        if (!setup_voice_filter(m, P, claimStruck(en.claim), en.curve, rec.filter, rec.fstate, im.params.ftime, sound))
            return false;
        im.params.filter_flags = P[57] > 1 ? 1 : 0;
        rec.cmd.filter_stage = rec.filter.stage;
        // When byte 57 is above 1, the cutoff start words are zero and filter_flags is set;
        // otherwise they come from the filter setup just done.
        rec.cutoff_ramp_word = P[57] > 1 ? 0 : m.start_words[1];
        im.cutoff_words[0] = P[57] > 1 ? 0 : m.start_words[0];
        im.cutoff_words[1] = rec.fstate.reg_word;
        // Packs the high byte of mode_word below the resonance. A mode_word of 0x0100 with
        // resonance 8 gives 0x0801, which commit splits again into flags 1 and resonance 8.
        rec.slot_flags_res = uint16_t((m.mode_word >> 8) | (rec.fstate.resonance << 8));
    }
    PitchInputs in;
    in.pitch_key = claimPitchKey(en.claim);
    in.kf_key = claimStruck(en.claim);
    in.velocity = claimVelocity(en.claim);
    in.fine_offset = int16_t(en.key_fraction);
    in.flags = en.claim.flag;
    in.glide_source = en.porta_start;
    in.porta_byte = im.params.portamento_time;
    in.pitch_fine = im.params.pitch_fine;
    const ExpTables x{e.coarse_exp, e.fine_exp};
    PitchEnvelope pe;
    // A null pointer tells the pitch setup that there is no envelope to continue. The result is
    // built in pe and stored only on success, so a failure leaves the pitch in the record as it
    // was.
    const PitchEnvelope *running = continuing ? &rec.pitch : nullptr;
    PitchEnvelope running_copy;
    if (running) {
        running_copy = *running;
        running = &running_copy;
    }
    if (!setup_voice_pitch(*ins, partial, en.wave, in, im.params.pmod, en.carry, sound, x, g.noise, running,
                           im.params.ticks, pe))
        return false;
    rec.pitch = pe;
    // The carry is copied after the pitch setup, so anything that call stores in it reaches the
    // image and, through it, the outcome.
    im.carry = en.carry;
    rec.cmd.pitch_stage = pe.stage;
    rec.cmd.pitch_step = pe.pitch_step;
    im.params.ref_pitch = en.carry.ref_pitch;
    rec.loop_ref_pitch = en.carry.loop_ref_pitch;
    // The phase may have changed since build_setup_job set these codes, so both LFO records are
    // brought back in line with it.
    l1.phase_code = l2.phase_code = uint16_t(rec.cmd.phase);
    return true;
}

// Hands the finished images to the reservation and records them as committed. The caller must
// clear job.valid first, or this refuses. Reservation state becomes 1 only after every image has
// passed, so a failure halfway through does not mark the reservation as active.
bool commit_setup_job(engine_state &e)
{
    VoiceSection &vs = e.vs;
    SetupJob &job = vs.job;
    if ((vs.voice_failure & 1) || vs.request_pending || job.valid || vs.reservation.state == 1 ||
        vs.reservation.state == 2 || (job.count != 1 && job.count != 2))
        return false;
    SetupReservation &res = vs.reservation;
    Mask128 starting{};
    for (uint32_t i = 0; i < job.count; ++i) {
        const VoiceImage &im = job.image[i];
        uint8_t v = im.record.voice_number;
        // Testing the mask before setting it refuses a job in which both images name the same
        // voice.
        if (v > 127 || !im.valid || starting.test(v))
            return false;
        starting.set(v);
        ReservationEntry &r = res.entry[i];
        r.voice = int8_t(v);
        r.desc = im.record.wave.desc;
        r.start = im.record.wave.start;
        r.loop_start = im.record.wave.loop_start;
        r.end = im.record.wave.end;
        r.pitch_source = int8_t(v);
        r.pan_gains = im.record.pan_copy;
        r.sends = im.record.sends_copy;
        r.flags = uint8_t(im.record.slot_flags_res);
        r.resonance = uint8_t(im.record.slot_flags_res >> 8);
        r.cutoff_word = im.record.cutoff_ramp_word;
        r.cutoff_written = 0;
        r.late_level = im.cutoff_words[0];
        r.late_word = im.cutoff_words[1];
    }
    // Unused entries are marked with voice -1, so nothing from an earlier reservation looks
    // current.
    for (uint32_t i = job.count; i < 2; ++i)
        res.entry[i].voice = -1;
    vs.starting = starting;
    res.count = job.count;
    res.step = 0;
    res.state = 1;
    vs.committed.count = job.count;
    for (uint32_t i = 0; i < job.count; ++i) {
        uint8_t v = job.image[i].record.voice_number;
        // A free still waiting for this voice is cancelled, since it would end the note now
        // starting. The value 128 lies outside the voice range and means that none is waiting.
        if (vs.deferred_free == v)
            vs.deferred_free = 128;
        vs.committed.image[i] = job.image[i];
        vs.committed.voices[i] = v;
        vs.shadow[v] = job.image[i].record.cmd;
    }
    return true;
}

// One stage of the job; 0 failed, 1 stage done, 2 committed.
int advance_setup_job(engine_state &e)
{
    VoiceSection &vs = e.vs;
    SetupJob &job = vs.job;
    if ((vs.voice_failure & 1) || !job.valid)
        return 0;
    if (job.failed) {
        vs.voice_failure |= 1;
        return 0;
    }
    // Stage 0 sets up LFO 1 and stage n handles entry n - 1. A job with two entries takes three
    // calls, the last of which also commits; with one entry it takes two.
    bool ok = job.stage == 0 ? init_job_lfo1(e) : setup_partial_voice(e, int(job.stage) - 1);
    if (!ok) {
        job.failed = 1;
        vs.voice_failure |= 1;
        return 0;
    }
    ++job.stage;
    if (job.stage <= job.count)
        return 1;
    // Cleared before the commit, which treats a valid job as one still in progress.
    job.valid = 0;
    if (!commit_setup_job(e)) {
        vs.voice_failure |= 1;
        return 0;
    }
    return 2;
}

// Bits 0 and 1 say which partials are present. Each present partial adds its pitch key and flag_b,
// starting at bit 8 for partial 0 and bit 24 for partial 1. Partial 0 alone with key 60 and flag_b
// 1 gives 0x13C01.
uint64_t packSummary(const SetupRequest &r)
{
    uint64_t bits = 0;
    for (int k = 0; k < 2; ++k) {
        if (!r.partial[k].present)
            continue;
        bits |= uint64_t(1) << k;
        bits |= uint64_t(r.partial[k].wave.pitch_key | r.partial[k].wave.flag_b << 8) << (8 + 16 * k);
    }
    return bits;
}

// Runs once both claims are applied. It settles the partials that only released a voice, then
// plans and builds a job for those that sound. It returns 1 when busy, 6 when nothing needs
// starting, 7 on failure and 8 when a job is ready to be advanced.
int start_setup_job(engine_state &e, SetupOutcome &out)
{
    VoiceSection &vs = e.vs;
    SetupRequest &r = vs.request;
    if (vs.voice_failure & 1)
        return 7;
    if (vs.request_pending || vs.job.valid || vs.reservation.state == 1 || vs.reservation.state == 2 ||
        vs.starting.any())
        return 1;
    bool passed = !r.claim_failed && r.claim_step == 2;
    for (int k = 0; passed && k < 2; ++k) {
        const SetupPartial &sp = r.partial[k];
        if (!sp.present || sp.handled || sp.voice < 0)
            continue;
        // An unhandled partial must be one whose claim released its voice. A valid sample id here
        // means that its claim was never recorded.
        if (sp.wave.sample_id >= 0)
            return 7;
        const SetupPartial &other = r.partial[1 - k];
        // If the other partial has claimed the same voice, that voice is in use again and must not
        // be treated as released.
        if (other.handled && other.voice == sp.voice)
            continue;
        uint8_t v = uint8_t(sp.voice);
        // The release must have left the top bit set in the voice state, with no command waiting.
        if (!(vs.alloc.t.voice[v].state & 0x80) || vs.shadow[v].command)
            return 7;
        // A released voice may still be sounding, so its record and LFO phase codes are brought in
        // line with the shadow command.
        if (vs.voices[v].active) {
            vs.voices[v].release_request = 0;
            vs.voices[v].cmd = vs.shadow[v];
            vs.lfo1[v].phase_code = vs.lfo2[v].phase_code = uint16_t(vs.shadow[v].phase);
        }
    }
    bool needs = false;
    for (int k = 0; passed && k < 2; ++k)
        if (r.partial[k].present && r.partial[k].handled && r.partial[k].voice >= 0)
            needs = true;
    vs.summary.bits = passed ? packSummary(r) : 0;
    out.summary = vs.summary.bits;
    if (!needs) {
        // With no partial to start, no command may be left over, because no job would pick it up.
        if (anyShadowCommand(vs))
            return 7;
        out.count = 0;
        return 6;
    }
    JobEntry planned[2];
    uint32_t count = 0;
    if (!plan_setup_partials(e, r, planned, count) || !build_setup_job(e, planned, count))
        return 7;
    return 8;
}

// One step of the setup; 0 nothing, 1 busy, 5 finished, 6 nothing to start, 7 failed, 8 continue.
int step_voice_setup(engine_state &e, SetupOutcome &out)
{
    VoiceSection &vs = e.vs;
    if (vs.voice_failure & 1)
        return 7;
    // A job in progress comes before a pending request. Each call does one stage, so a caller can
    // spread the setup over several calls.
    if (vs.job.valid) {
        int r = advance_setup_job(e);
        if (r == 0) {
            vs.voice_failure |= 1;
            return 7;
        }
        if (r == 2) {
            out.count = vs.committed.count;
            for (uint32_t i = 0; i < out.count; ++i) {
                out.voices[i] = vs.committed.voices[i];
                out.carry[i] = vs.committed.image[i].carry;
            }
            // The summary was stored when the job started and is written again here, so a caller
            // may pass a different outcome object on each step.
            out.summary = vs.summary.bits;
            return 5;
        }
        return 8;
    }
    if (vs.request_pending) {
        SetupRequest &r = vs.request;
        if (r.claim_failed) {
            vs.voice_failure |= 1;
            return 7;
        }
        while (r.claim_step < 2) {
            SetupPartial &sp = r.partial[r.claim_step];
            if (sp.present && sp.voice >= 0) {
                if (!applyClaim(&e, vs.alloc.t, vs.claims, vs.shadow, sp.voice, sp.claim)) {
                    r.claim_failed = 1;
                    vs.voice_failure |= 1;
                    return 7;
                }
                if (sp.wave.sample_id >= 0) {
                    // The claim is read back in its stored form, where the start-new bits agree.
                    // Only partials with a sample are marked as handled; a released one stays at
                    // 0.
                    sp.claim = vs.claims.entry[uint8_t(sp.voice)];
                    sp.handled = 1;
                }
            }
            ++r.claim_step;
            // Pauses after the first claim, even when partial 0 is absent, so the two claims fall
            // in separate calls.
            if (r.claim_step == 1)
                return 8;
        }
        vs.request_pending = 0;
        int s = start_setup_job(e, out);
        if (s == 7)
            vs.voice_failure |= 1;
        return s;
    }
    return 0;
}

} // namespace

// Entry point for one note. It returns 1 if a setup is under way and 7 if this or an earlier one
// failed, since the failure bit is never cleared here. Those early returns leave out untouched.
// With single_step it does only the first step, and the caller goes on with stepVoiceSetupOnce
// while the result is 8.
int run_voice_setup(engine_state &e, const NoteRequest &q, int part, const KeyBlock keys[2],
                    const PartialParams params[2], bool single_step, SetupOutcome &out)
{
    VoiceSection &vs = e.vs;
    if (vs.voice_failure & 1)
        return 7;
    if (setupBusy(vs) || vs.starting.any())
        return 1;
    SetupRequest r;
    if (!prepare_voice_setup(e, q, part, keys, r)) {
        vs.voice_failure |= 1;
        return 7;
    }
    r.params[0] = params[0];
    r.params[1] = params[1];
    vs.request = r;
    vs.request_pending = 1;
    std::memset(&out, 0, sizeof out);
    int report = step_voice_setup(e, out);
    // Five calls cover the longest setup: one for the first claim, one for the second claim and
    // the job build, one for LFO 1 and one for each of two partials. If the result is still 8
    // after that, the setup is treated as failed.
    for (int calls = 1; !single_step && report == 8 && calls < 5; ++calls)
        report = step_voice_setup(e, out);
    if (report == 8 && !single_step) {
        vs.voice_failure |= 1;
        return 7;
    }
    out.code = report;
    return report;
}

int stepVoiceSetupOnce(engine_state &e, SetupOutcome &out) { return step_voice_setup(e, out); }

} // namespace sc55
