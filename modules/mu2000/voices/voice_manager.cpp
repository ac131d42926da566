// Voice allocation, note-on and note-off, key-on scheduling, releases, exclusive-class cuts,
// muting and the per-step timer service.
#include <algorithm>
#include <bit>
#include <cstring>

#include "modules/mu2000/data/flash_map.h"
#include "modules/mu2000/engine/engine.h"

namespace zez2000 {

namespace {

// Turns note-ons into voices, starts them on time and takes them through release, cut and reuse. A
// note-on picks a voice or drum record, takes a voice per matching element and charges its set-up
// to a shared pipeline that counts in 1/64 samples. Key-ons not yet due wait in the pending list
// until service_voice_timers, which sets the clock, starts them. A note-off that comes before the
// key-on is remembered in the voice and carried out once the voice has started. Released voices
// stay reserved for a while so that their tails can ring, and are the first to be taken when no
// voice is free.
void initial_voice(voice_record &v)
{
    std::memset(&v, 0, sizeof v);
    // Part -1 keeps an unused voice from matching a part in the scans; the zero left by memset
    // would make it look like a voice of part 0.
    v.part = -1;
    v.pan_index = -1;
    // 0xFFFF means that no pitch target waits to be written at key-on.
    v.pending_pitch_target = 0xFFFF;
    v.feg_velocity = v.feg_velocity_soft = 100;
    v.peg_stage = 3;
    v.peg_velocity = 100;
    v.fade_step = 1;
    v.amp_fade_step = 5;
    v.vibrato_depth = 64;
    v.lfo_next_tick = kNever;
    v.lfo_triangle = 1;
    v.random_next_time = kNever;
}

// Voice v lives in word v / 64 at bit v % 64, so voice 70 is bit 6 of the second word.
inline void set_bit(uint64_t m[2], int v) { m[v >> 6] |= uint64_t(1) << (v & 63); }
inline bool has_bit(const uint64_t m[2], int v) { return (m[v >> 6] >> (v & 63)) & 1; }

} // namespace

// The voices, poly_pressure and part_pitch_due have no initialisers in the struct, so this has to
// run before they are used. The clock and the pipeline are left as they are; reset_voices clears
// those as well.
void voice_manager::construct()
{
    for (voice_record &v : voices)
        initial_voice(v);
    for (part_channel &c : part_channels)
        c = part_channel{};
    std::memset(poly_pressure, 0, sizeof poly_pressure);
    std::memset(part_pitch_due, 0, sizeof part_pitch_due);
    part_pitch_due[64] = kNever;
    next_cut_end = kNever;
    pending_count = 0;
}

// The clock goes back to 0 together with every time that is compared with it: the voice records
// and due times through construct, the timers and the pipeline here. A due time kept from the old
// clock would lie far in the future. The allocation start and the note-on counter carry on.
void voice_manager::reset_voices()
{
    construct();
    clock = 0;
    timers_active = 0;
    next_timer_time = 0;
    setup_pipeline = 0;
    pipeline_start = 0;
    pipeline_ticks = 0;
    allocation_counter = 0;
    burst_voices[0] = burst_voices[1] = 0;
}

// A released voice stays reserved for 352800 samples, which is 800 steps of the 441-sample grid.
// released_at is stamped from the clock, so the unsigned difference holds as long as the clock
// does not run backwards without a reset.
bool voice_manager::recently_released(int v) const
{
    const voice_record &r = voices[v];
    return r.released && clock - r.released_at <= 352800;
}

bool voice_manager::is_free(int v) const { return !voices[v].active && !recently_released(v); }

// Wider than active: a released voice still counts while it is inside the reserve time and the
// wave generator reports it both audible and sounding.
bool voice_manager::reaches(int v) const
{
    if (voices[v].active)
        return true;
    return recently_released(v) && wg->voice_audible(v) && wg->voice_sounding(v);
}

// Times here are in 1/64 samples. If the last set-up ended at or after the floor, the next one
// queues behind it with a gap of 128, or 2 samples; otherwise the pipeline has run idle and
// restarts at the floor. The caller adds its own cost and stores the result in setup_pipeline.
uint64_t voice_manager::pipeline_slot(uint64_t floor)
{
    if (setup_pipeline && setup_pipeline >= floor)
        return setup_pipeline + 128;
    pipeline_start = floor;
    pipeline_ticks = 0;
    return floor;
}

void voice_manager::add_pending(const uint64_t mask[2], uint64_t time)
{
    if (pending_count >= kPendingKeyOnCapacity) {
        // Never reached: each voice holds at most one request.
        key_on_voices(mask);
        return;
    }
    key_on_request &r = pending_key_ons[pending_count++];
    r.mask[0] = mask[0];
    r.mask[1] = mask[1];
    r.time = time;
}

// The search goes round from the voice after the last one handed out, which spreads reuse over all
// voices. The first free voice wins; failing that, the released voice with the lowest allocation
// number, and only then the oldest active one. The caller gets a record reset to its defaults and
// marked active but not yet keyed on.
int voice_manager::allocate_voice(int part, int note)
{
    int chosen = -1, oldest_released = -1, oldest_active = -1;
    for (int i = 0; i < kVoices; ++i) {
        const int v = (next_allocation_start + i) % kVoices;
        if (is_free(v)) {
            chosen = v;
            break;
        }
        if (recently_released(v)) {
            if (oldest_released < 0 || voices[v].allocation_number < voices[oldest_released].allocation_number)
                oldest_released = v;
        } else if (voices[v].active) {
            if (oldest_active < 0 || voices[v].allocation_number < voices[oldest_active].allocation_number)
                oldest_active = v;
        }
    }
    if (chosen < 0)
        chosen = oldest_released >= 0 ? oldest_released : oldest_active;
    if (chosen < 0)
        chosen = next_allocation_start;
    // A stolen voice's stale key-ons go with it.
    int kept = 0;
    for (int i = 0; i < pending_count; ++i) {
        // A copy, because the bit of the taken voice is cleared in it; other voices in the same
        // request keep their key-on, and a request left empty is dropped.
        key_on_request r = pending_key_ons[i];
        r.mask[chosen >> 6] &= ~(uint64_t(1) << (chosen & 63));
        if (r.mask[0] || r.mask[1])
            pending_key_ons[kept++] = r;
    }
    pending_count = kept;
    burst_voices[chosen >> 6] &= ~(uint64_t(1) << (chosen & 63));
    voice_record &r = voices[chosen];
    // This also clears cut_end, so a cut under way on the old note cannot silence the new one.
    // next_cut_end may then be too early, which costs just one scan that recomputes it.
    initial_voice(r);
    r.active = 1;
    r.part = part;
    r.note = note;
    r.key = note;
    // The caller raises note_on_counter once per note, so all element voices of a note share one
    // id and note_off can release them together.
    r.note_on_id = note_on_counter;
    r.allocated_at = clock;
    r.allocation_number = ++allocation_counter;
    next_allocation_start = (chosen + 1) % kVoices;
    return chosen;
}

// A non-zero byte 7 in the part record sends the note down the drum path. For a melodic part, a
// voice offset outside the record area, or too close to its end for the 16 bytes, starts nothing.
void voice_manager::note_on(int part, int note, int velocity)
{
    if (part < 0 || part >= 64)
        return;
    const uint8_t *pr = params + kPartRecord * part;
    if (pr[0x07]) {
        drum_note_on(part, note, velocity);
        return;
    }
    const int32_t offset = engine->voice_offset(part);
    if (offset >= flash_map::kVoiceRecords && offset + 16 <= flash_map::kVoiceRecordsEnd)
        voice_note_on(part, note, velocity, uint32_t(offset), -1);
}

// The active voices of the part on other notes that a legato note continues from.
void voice_manager::collect_legato_sources(int part, int note)
{
    for (int v = 0; v < kVoices && legato_count < 8; ++v) {
        const voice_record &r = voices[v];
        // Voices without an element record are passed over, since the envelope state copied here
        // belongs to element voices.
        if (r.active && r.part == part && r.note != note && r.element) {
            legato_source &s = legato_sources[legato_count++];
            s.element = r.element;
            s.level = wg->voice_level(v);
            s.cutoff = r.cutoff_register;
            s.feg_current = r.feg_current;
            s.feg_target = r.feg_target;
            s.feg_step = r.feg_step;
            s.feg_stage = r.feg_stage;
            s.feg_rate_offset = r.feg_rate_offset;
            s.feg_velocity = r.feg_velocity;
            s.feg_velocity_soft = r.feg_velocity_soft;
            s.feg_next_tick = r.feg_next_tick;
            s.feg_first_delay = r.feg_first_delay;
        }
    }
}

// A mono part's new note cuts the part's voices on every other note.
void voice_manager::mono_cut(int part, int note)
{
    bool notes[128] = {};
    for (int v = 0; v < kVoices; ++v) {
        voice_record &r = voices[v];
        if (r.active && r.part == part && r.note != note) {
            r.cut = 1;
            notes[r.note & 0x7F] = true;
        }
    }
    for (int v = 0; v < kVoices; ++v)
        if (voices[v].active && voices[v].part == part && notes[voices[v].note & 0x7F])
            release_or_mark(v);
}

// Starts one voice for each element whose note and velocity ranges take the note, and returns 1 if
// there was at least one. A drum_key of 0 or more marks a drum note; its number is not used
// otherwise.
int voice_manager::voice_note_on(int part, int note, int velocity, uint32_t offset, int drum_key)
{
    if (!offset || !flash.size)
        return 0;
    const uint8_t *pr = params + kPartRecord * part;
    part_channel &c = part_channels[part];
    legato_count = 0;
    if (c.mono) {
        // The sources have to be read before mono_cut, which releases those voices and so takes
        // them out of the active set.
        if (c.portamento_on && c.portamento_time >= 1)
            collect_legato_sources(part, note);
        mono_cut(part, note);
    } else if (pr[0x06] == 0) {
        // With byte 6 at 0, a repeated note replaces its earlier voices instead of sounding on top
        // of them.
        for (int v = 0; v < kVoices; ++v)
            if (voices[v].active && voices[v].part == part && voices[v].note == note) {
                voices[v].cut = 1;
                release_or_mark(v);
            }
    }
    ++note_on_counter;

    const bool drum = drum_key >= 0;
    // Drum notes keep key 64 with no transposition, whatever the note number or the part's shifts.
    int key = 64, transpose = 0, wave_key = 64;
    if (!drum) {
        const int shift = (engine->sys()[0x06] - 64) + (pr[0x08] - 64) + int8_t(pr[kPartCoarseTune]);
        key = std::clamp(note + shift, 0, 127);
        // Taken after the clamp, so it is the shift really applied: note 126 shifted by 2 gives
        // key 127 and transpose 1.
        transpose = key - note;
        wave_key = key;
        if (c.portamento_from >= 0)
            wave_key = std::max(key, std::clamp(c.portamento_from + shift, 0, 127));
    }
    // Byte 0x0C scales the velocity and byte 0x0D shifts it, with 64 neutral in both: velocity 100
    // gives 128 + 100 = 228, less 128 is 100. With the shift byte at 127 the sum is 354 and the
    // result is held at 127; with it at 0 the result is -28, raised to 1.
    int v = 2 * std::min<int>(pr[0x0D], 127) + std::min<int>(pr[0x0C], 127) * velocity / 64;
    v = v < 255 ? v - 128 : 127;
    v = std::max(v, 1);

    // The low four bits only count the elements; the records are read one after another from the
    // first. A mask of 0101 therefore reads records 0 and 1. At most four can result, which is the
    // size of the arrays below.
    const int element_count = std::popcount(unsigned(flash.u8(offset) & 0x0F));
    const int header_level = flash.u8(offset + 1);
    int set_up[4];
    int delays[4];
    int count = 0;
    for (int i = 0; i < element_count; ++i) {
        const uint8_t *e =
            flash.at(offset + flash_map::kVoiceHeaderBytes + flash_map::kElementBytes * i, flash_map::kElementBytes);
        if (!e)
            break;
        // Drum notes are tested against the element's note range as note 64, in line with their
        // fixed key.
        const int range_note = drum ? 64 : note;
        if (range_note < e[4] || range_note > e[5] || v < e[6] || v > e[7])
            continue;
        const int voice = allocate_voice(part, note);
        voices[voice].key = key;
        voices[voice].transpose = transpose;
        const int d = setup_element_voice(voice, part, note, e, drum ? 64 : -1, v, header_level, wave_key, velocity);
        set_up[count] = voice;
        delays[count] = d;
        ++count;
    }
    // The portamento source serves one note. It is used up only if a voice was set up, so a note
    // that no element takes leaves it for the next one.
    if (count) {
        c.portamento_from = -1;
        c.last_note = note;
    }
    // Called with a count of 0 too, because a note that sets up no voice is still charged to the
    // pipeline.
    return schedule_key_ons(set_up, delays, count, drum) ? 1 : 0;
}

// Key-on scheduling: the set-up pipeline charges each voice set up (30 samples, 6.5 for voices
// 64-127) and starts the voices at its time, or at their element delay; true when a voice was
// set up.
bool voice_manager::schedule_key_ons(const int *set_up, const int *delays, int count, bool drum)
{
    // The floor lies one full voice charge (1920, or 30 samples) before now, so a single voice on
    // an idle pipeline starts at the current clock. At clock 1000 the floor is 62080, plus 1920 is
    // 64000, which is sample 1000. A clock of 30 or less gives 0 instead of wrapping below zero.
    const uint64_t floor = clock * 64 > 1920 ? clock * 64 - 1920 : 0;
    uint64_t p = pipeline_slot(floor);
    if (!count)
        p += 1920;
    for (int i = 0; i < count; ++i)
        p += set_up[i] >= 64 ? 416 : 1920;
    setup_pipeline = p;
    if (!count)
        return false;
    // Rounds to the nearest sample. All voices are charged before this, so those without a delay
    // share one start time: two voices below 64 at clock 1000 on an idle pipeline both start at
    // 1030.
    uint64_t T = (p + 32) >> 6;
    if (drum)
        T += 4;
    uint64_t now[2] = {0, 0};
    for (int i = 0; i < count; ++i) {
        const int voice = set_up[i];
        set_bit(burst_voices, voice);
        uint64_t single[2] = {0, 0};
        set_bit(single, voice);
        if (delays[i]) {
            // The delay counts from the note-on, but a voice cannot start before its set-up is
            // finished.
            voices[voice].key_on_time = std::max(clock + uint64_t(delays[i]), T);
            add_pending(single, voices[voice].key_on_time);
        } else {
            voices[voice].key_on_time = T;
            // Signed, because the slack can exceed the clock early on and an unsigned difference
            // would wrap to a huge value.
            if (int64_t(T) <= int64_t(clock) - int64_t(key_on_slack))
                set_bit(now, voice);
            else
                add_pending(single, T);
        }
    }
    if (now[0] || now[1])
        key_on_voices(now);
    return true;
}

// Returns the 42-byte flash record of a drum note, or null if the part has no kit, the kit's map
// lies outside the map area or the note's entry is 0xFFFF. Map entries are byte offsets from the
// start of the note records.
const uint8_t *voice_manager::drum_record(int part, int note) const
{
    const int8_t kit = int8_t(params[kPartRecord * part + kPartKit]);
    if (kit < 0 || note < 0 || note > 127)
        return nullptr;
    const uint32_t map = flash.u32(flash_map::kDrumKitMaps + 4u * uint32_t(kit));
    if (map < flash_map::kDrumKitMapFirst || map > flash_map::kDrumKitMapLast)
        return nullptr;
    const uint16_t entry = flash.u16(map + 2u * uint32_t(note));
    if (entry == 0xFFFF)
        return nullptr;
    return flash.at(flash_map::kDrumNoteRecords + uint64_t(entry), 42);
}

// Reads one setting of a drum note. Part modes 2 to 5 use the four editable drum setups, 23 bytes
// a note from note 13; other modes use the flash record, then the default note. For mode 3, note
// 36 and index 9 the byte is 23 * 23 + 9 = 538 into the second setup.
int voice_manager::drum_instrument(int part, int note, int index) const
{
    if (note < 13 || note > 91) {
        if (index == 18)
            return 12;
        if (index == 19)
            return 54;
        return 64;
    }
    const int mode = params[kPartRecord * part + 0x07];
    if (mode >= 2 && mode <= 5)
        return params[kDrumSetups + kDrumSetupSize * (mode - 2) + 23 * (note - 13) + index];
    const uint8_t *r = drum_record(part, note);
    if (r)
        return r[index];
    if (index <= 10)
        return flash.u8(flash_map::kDefaultDrumNote + index);
    if (index == 18)
        return 12;
    if (index == 19)
        return 54;
    return 64;
}

int voice_manager::drum_alternate_group(int part, int note) const
{
    // Needed because drum_instrument answers 64 for index 3 outside 13 to 91, which would put all
    // those notes into one exclusive class.
    if (note < 13 || note > 91)
        return 0;
    return drum_instrument(part, note, 3);
}

bool voice_manager::drum_receive_note_off(int part, int note) const { return drum_instrument(part, note, 9) != 0; }

void voice_manager::drum_note_on(int part, int note, int velocity)
{
    const uint64_t floor = clock * 64 > 1920 ? clock * 64 - 1920 : 0;
    bool cut_happened = false;
    if (note >= 13 && note <= 91) {
        const int klass = drum_alternate_group(part, note);
        if (klass) {
            // The cut comes before the record lookup, so it happens even if the note turns out to
            // have no record. Each voice cut costs the pipeline 56/64 of a sample, which delays
            // the new note.
            const int n = cut_exclusive_class(part, note, klass);
            if (n > 0) {
                setup_pipeline = std::max(setup_pipeline, floor) + 56 * uint64_t(n);
                cut_happened = true;
            }
        }
    }
    const uint8_t *r = drum_record(part, note);
    if (!r)
        return;
    if (r[24] != 255) {
        // Each page holds 128 four-byte entries: page 1, entry 3 is read at byte 524. The entry
        // counts 16-bit words from the start of the voice records, hence the doubling, done in 64
        // bits so that a large entry cannot wrap past the bounds check.
        const uint64_t w = flash.u32(flash_map::kDrumVoicePages + 512ull * r[24] + 4ull * (r[25] & 0x7F));
        const uint64_t offset = 2 * w + flash_map::kVoiceRecords;
        if (offset + 16 <= flash_map::kVoiceRecordsEnd)
            voice_note_on(part, note, velocity, uint32_t(offset), 64);
        return;
    }
    // Only a record with both bytes at 255 carries its own element; it then takes exactly one
    // voice.
    if (r[25] != 255)
        return;
    ++note_on_counter;
    const int v = allocate_voice(part, note);
    setup_own_element_drum(v, part, note, velocity, r);
    uint64_t p = pipeline_slot(floor);
    p += v < 64 ? 1920 : 416;
    setup_pipeline = p;
    int64_t T = int64_t((p + 32) >> 6) - (v >= 64 ? 2 : 0);
    // Keeps the new note behind the cut. One cut at clock 1000 with a voice from 64 up gives 62080
    // + 56 + 128 + 416 = 62680, which is sample 979, less 2 is 977; it is moved to 1001 and so
    // waits in the pending list.
    if (cut_happened && T <= int64_t(clock))
        T = int64_t(clock) + 1;
    T = std::max<int64_t>(T, 0);
    uint64_t mask[2] = {0, 0};
    set_bit(mask, v);
    if (int64_t(clock) - int64_t(key_on_slack) >= T)
        key_on_voices(mask);
    else
        add_pending(mask, uint64_t(T));
}

// Cuts the part's sounding voices of the same class on other notes and returns how many voices
// were cut. The first pass marks notes, the second cuts the voices on them. It does not go through
// release_voice, so hold, sostenuto and a drum's note-off setting do not stop it.
int voice_manager::cut_exclusive_class(int part, int note, int klass)
{
    bool marked[128] = {};
    for (int v = 0; v < kVoices; ++v) {
        const voice_record &r = voices[v];
        if (r.part != part || r.note == note || r.cut_end != 0)
            continue;
        bool qualifies = false;
        if (r.active)
            qualifies = wg->voice_sounding(v);
        else if (recently_released(v))
            qualifies = wg->voice_audible(v) && wg->voice_sounding(v);
        if (qualifies && r.note >= 13 && r.note <= 91 && drum_alternate_group(part, r.note) == klass)
            marked[r.note] = true;
    }
    int cut = 0;
    for (int v = 0; v < kVoices; ++v) {
        voice_record &r = voices[v];
        if (r.part != part || r.note < 0 || r.note > 127 || !marked[r.note])
            continue;
        if (!(r.active || r.released) || r.cut_end != 0 || !wg->voice_sounding(v))
            continue;
        // The voice gets 1010 samples to fade; service_voice_timers then writes the final release
        // and frees it. A non-zero cut_end also keeps a second cut from restarting that time.
        r.cut_end = clock + 1010;
        next_cut_end = std::min(next_cut_end, r.cut_end);
        r.cut = 1;
        r.active = 0;
        r.released = 1;
        r.released_at = clock;
        wg->write_register(v, voice_register::release,
                           r.element ? release_word(v) : uint16_t(0xD900 | (amplitude_level(v) & 0xFF)));
        ++cut;
    }
    return cut;
}

void voice_manager::key_on_voices(const uint64_t mask[2])
{
    if (mask[0])
        wg->key_on(0, mask[0]);
    if (mask[1])
        wg->key_on(1, mask[1]);
    // The waiting pitch target is written only after the key-on. Releases put off until now run in
    // a second loop, when every voice of the group has been keyed on and marked so.
    for (int v = 0; v < kVoices; ++v) {
        if (!has_bit(mask, v))
            continue;
        voice_record &r = voices[v];
        if (r.pending_pitch_target != 0xFFFF) {
            wg->write_register(v, voice_register::pitch_eg_target, r.pending_pitch_target);
            r.pending_pitch_target = 0xFFFF;
        }
        r.keyed_on = 1;
    }
    for (int v = 0; v < kVoices; ++v) {
        if (!has_bit(mask, v))
            continue;
        voice_record &r = voices[v];
        if (r.off_pending) {
            r.off_pending = 0;
            if (r.active)
                release_voice(v);
        }
    }
}

// Releases one note-on at a time, the oldest still active. If the note is sounding with ids 7, 7
// and 9, both voices of 7 are released and 9 goes on until the next note-off. Id 0 stands for none
// found.
void voice_manager::note_off(int part, int note)
{
    if (part < 0 || part >= 64)
        return;
    int32_t id = 0;
    for (const voice_record &r : voices)
        if (r.active && r.part == part && r.note == note && r.note_on_id && (!id || r.note_on_id < id))
            id = r.note_on_id;
    if (!id)
        return;
    for (int v = 0; v < kVoices; ++v) {
        const voice_record &r = voices[v];
        if (r.active && r.part == part && r.note == note && r.note_on_id == id)
            release_or_mark(v);
    }
}

// Hold and sostenuto leave the voice active; forced_off overrides hold here, and
// forced_part_release clears the sostenuto flag beforehand. Otherwise the voice becomes released
// even if no release word was written, as for a drum that ignores note-off: its sound runs on, but
// the voice can now be taken ahead of active ones.
void voice_manager::release_voice(int v)
{
    voice_record &r = voices[v];
    const part_channel &c = part_channels[r.part & 63];
    if (c.hold && !r.forced_off) {
        r.held = 1;
        return;
    }
    if (r.sostenuto_held)
        return;
    if (r.note >= 13 && r.note <= 91) {
        const bool sw = !r.drum || drum_receive_note_off(r.part, r.note);
        if (r.element) {
            if (sw || !r.drum)
                wg->write_register(v, voice_register::release, release_word(v));
        } else if (sw) {
            wg->write_register(v, voice_register::release, uint16_t(0xCF00 | (amplitude_level(v) & 0xFF)));
        }
    } else if (r.element && !r.drum) {
        wg->write_register(v, voice_register::release, release_word(v));
    }
    r.active = 0;
    r.released = 1;
    r.released_at = clock;
    if (r.element) {
        feg_release(v);
        peg_release(v);
        timers_active = 1;
        // Time 0 makes the next timer service run at once, so the release stages of the envelopes
        // do not wait for an older due time.
        next_timer_time = 0;
    }
}

// The flags are set on all voices first, then the active ones are released. A voice not yet keyed
// on keeps forced_off, so its later release ignores hold too. Voices already released get their
// release word again, which also reaches drums that ignored their note-off.
void voice_manager::forced_part_release(int part)
{
    for (int v = 0; v < kVoices; ++v) {
        voice_record &r = voices[v];
        if (r.part != part)
            continue;
        if (r.active) {
            r.forced_off = 1;
            r.held = r.sostenuto_held = 0;
        } else if (r.released) {
            r.forced_off = 1;
            r.held = r.sostenuto_held = 0;
            if (r.element)
                wg->write_register(v, voice_register::release, release_word(v));
        }
    }
    release_part_notes(part);
}

void voice_manager::release_or_mark(int v)
{
    if (voices[v].keyed_on)
        release_voice(v);
    else
        voices[v].off_pending = 1;
}

void voice_manager::release_part_note(int part, int note)
{
    for (int u = 0; u < kVoices; ++u)
        if (voices[u].active && voices[u].part == part && voices[u].note == note)
            release_or_mark(u);
}

// Several voices on one note lead to repeated calls for it, which do no harm: voices released by
// the first call are no longer active, and marking a waiting voice twice changes nothing.
void voice_manager::release_part_notes(int part)
{
    for (int v = 0; v < kVoices; ++v)
        if (voices[v].active && voices[v].part == part)
            release_part_note(part, voices[v].note);
}

void voice_manager::reset_parts()
{
    for (int p = 0; p < 64; ++p) {
        forced_part_release(p);
        part_channels[p] = part_channel{};
    }
    pending_count = 0;
    std::memset(part_pitch_due, 0, sizeof part_pitch_due);
    part_pitch_due[64] = kNever;
}

void voice_manager::silence_parts(uint64_t mask, uint32_t value)
{
    // Only parts that become muted are released, so the old mask must still be in place here:
    // going from 01 to 11 releases part 1 alone.
    for (int p = 0; p < 64; ++p)
        if (((mask >> p) & 1) && !((engine->part_mute_mask >> p) & 1))
            forced_part_release(p);
    engine->part_mute_mask = mask;
    engine->part_mute_value = value;
    engine->ad_mute_bits = uint8_t(value & 3);
    engine->compute_ad_gains();
}

// The clock is set first because the releases and cuts below stamp their times from it. Due
// key-ons come next, then cuts that have run out, part pitch and last the envelopes and
// modulations.
void voice_manager::service_voice_timers(uint64_t t)
{
    clock = t;
    if (pending_count) {
        uint64_t mask[2] = {0, 0};
        int kept = 0;
        for (int i = 0; i < pending_count; ++i) {
            const key_on_request &r = pending_key_ons[i];
            if (r.time <= t) {
                // All due requests are merged into one mask, so voices due by now are keyed on in
                // one call rather than one by one.
                mask[0] |= r.mask[0];
                mask[1] |= r.mask[1];
            } else {
                pending_key_ons[kept++] = r;
            }
        }
        pending_count = kept;
        if (mask[0] || mask[1])
            key_on_voices(mask);
    }
    if (t >= next_cut_end) {
        uint64_t next = kNever;
        for (int v = 0; v < kVoices; ++v) {
            voice_record &r = voices[v];
            if (!r.cut_end)
                continue;
            if (r.cut_end <= t) {
                r.cut_end = 0;
                wg->write_register(v, voice_register::release, uint16_t(0xF000 | (amplitude_level(v) & 0xFF)));
                // Clearing released ends the reserve time early; the voice is free for allocation
                // right away.
                r.released = 0;
                r.active = 0;
            } else {
                next = std::min(next, r.cut_end);
            }
        }
        next_cut_end = next;
    }
    service_part_pitch(t);
    // Tested after the key-ons on purpose: a deferred release among them sets the due time to 0,
    // and its envelopes are then served in this same call.
    if (!timers_active || t < next_timer_time)
        return;
    uint64_t next = kNever;
    bool any = false;
    for (int v = 0; v < kVoices; ++v) {
        voice_record &r = voices[v];
        if (r.active) {
            next = std::min(next, random_step(v));
            if (r.element) {
                next = std::min(next, peg_steps(v));
                next = std::min(next, filter_tick(v, true));
            }
            next = std::min(next, lfo_fade_step(v));
            if (r.portamento_offset && r.element && r.wave)
                next = std::min(next, portamento_step(v));
            // An active voice keeps the timers running even if none of its steps is due again.
            any = true;
        } else if (recently_released(v) && wg->voice_audible(v) && wg->voice_sounding(v)) {
            // A ringing released voice runs only the random source, the filter and an unfinished
            // LFO fade, without pitch envelope or portamento steps. It keeps the timers running
            // only while one of these still has a due time.
            uint64_t own = random_step(v);
            if (r.element)
                own = std::min(own, filter_tick(v, false));
            if (lfo_fade_unfinished(v))
                own = std::min(own, lfo_fade_step(v));
            if (own != kNever)
                any = true;
            next = std::min(next, own);
        }
    }
    next_timer_time = next;
    timers_active = any ? 1 : 0;
}

} // namespace zez2000
