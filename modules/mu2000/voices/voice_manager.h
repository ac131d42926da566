// The MU2000 voice manager: maps the 64 parts onto the 128 wave-generator voices, sets voices up
// from the flash voice data, schedules their key-ons and runs their envelopes and modulations on
// the firmware's 441-sample grid.
#pragma once

#include <cstdint>

#include "modules/mu2000/data/flash.h"
#include "modules/mu2000/voices/wave_generator.h"

namespace zez2000 {

struct native_engine;

constexpr uint64_t kNever = ~uint64_t(0);

struct key_on_request {
    uint64_t mask[2];
    uint64_t time;
};

struct part_channel {
    int32_t portamento_time = 0;
    int32_t portamento_from = -1;
    int32_t last_note = -1;
    uint8_t portamento_on = 0;
    int32_t bend = 8192;
    uint8_t mono = 0;
    uint8_t hold = 0;
    uint8_t sostenuto = 0;
    uint8_t soft = 0;
    int32_t channel_pressure = 0;
    int32_t ac1 = 0, ac2 = 0;
};

struct voice_record {
    uint8_t active, keyed_on, off_pending, held, sostenuto_held, hold_on_release, released, forced_off, cut, legato,
        drum, lfo_refresh;
    int32_t part, key, note, transpose, level, velocity, pan_index, note_on_id;
    uint64_t allocated_at, key_on_time, released_at, cut_end, allocation_number;
    const uint8_t *element; // 84-byte element record (flash, or element_copy), null for own-element drums
    const uint8_t *wave;    // 16-byte key-split record
    // Setup.
    uint8_t element_copy[84];
    int32_t amp_base, element_level, key_on_level, legato_level_offset;
    uint16_t send_pair, dry_pair, lfo_register, cutoff_register, pending_pitch_target;
    int32_t pitch_key, pitch_fine; // the key and drum fine tune of the pitch register
    int32_t element_delay;
    // Filter envelope.
    int32_t feg_current, feg_target, feg_step, feg_stage, feg_rate_offset, feg_velocity, feg_velocity_soft;
    uint64_t feg_next_tick;
    int32_t feg_first_delay;
    // Pitch envelope.
    int32_t peg_stage, peg_velocity;
    uint64_t peg_next_tick;
    // LFO delay and fade.
    int32_t fade_level, fade_target, fade_step, delay_counter, amp_fade_level, amp_fade_step;
    uint8_t amp_fade_on;
    int32_t vibrato_depth;
    uint64_t lfo_next_tick;
    int32_t lfo_speed_word, amp_depth;
    uint8_t amp_depth_pending;
    // Filter LFO.
    int32_t lfo_phase, lfo_step, lfo_depth, lfo_target_depth, lfo_offset;
    uint8_t lfo_triangle, lfo_depth_live;
    // Random pitch.
    uint64_t random_next_time;
    int32_t random_counter, random_pitch;
    // Portamento.
    int32_t portamento_offset, portamento_rate;
    uint64_t portamento_next_tick;
};

// A voice that a legato note continues from.
struct legato_source {
    const uint8_t *element;
    int32_t level;
    uint16_t cutoff;
    int32_t feg_current, feg_target, feg_step, feg_stage, feg_rate_offset, feg_velocity, feg_velocity_soft;
    uint64_t feg_next_tick;
    int32_t feg_first_delay;
};

constexpr int kPendingKeyOnCapacity = 512;

struct voice_manager {
    native_engine *engine = nullptr;
    wave_generator *wg = nullptr;
    flash_view flash;
    uint8_t *params = nullptr;
    uint8_t vibrato_maps[2][128]{};
    voice_record voices[kVoices];
    part_channel part_channels[64];
    uint8_t poly_pressure[64][128];
    uint16_t shared_pitch_eg_flag = 0;
    int32_t four_part_level_offset = 0;
    uint8_t four_part_pan_mode = 0;
    uint64_t clock = 0;
    uint8_t tick_resync = 0;
    uint32_t tick_phase_a = 0, tick_phase_b = 0;
    uint64_t busy_until = 0;
    uint8_t timers_active = 0;
    uint64_t next_timer_time = 0;
    uint64_t next_cut_end = kNever;
    uint64_t part_pitch_due[65];
    uint64_t setup_pipeline = 0;
    uint64_t pipeline_start = 0;
    int32_t pipeline_ticks = 0;
    uint64_t burst_voices[2]{};
    uint64_t key_on_slack = 0;
    // The pending key-ons: a fixed array of its bound; a request that would not fit is started
    // at once.
    key_on_request pending_key_ons[kPendingKeyOnCapacity];
    int32_t pending_count = 0;
    int32_t next_allocation_start = 0;
    int32_t note_on_counter = 0;
    uint64_t allocation_counter = 0;
    // Legato sources of the note being set up.
    legato_source legato_sources[8];
    int32_t legato_count = 0;

    void construct();
    void reset_voices();
    void reset_parts();

    // Voice allocation and notes.
    int allocate_voice(int part, int note);
    void note_on(int part, int note, int velocity);
    int voice_note_on(int part, int note, int velocity, uint32_t offset, int drum_key);
    void collect_legato_sources(int part, int note);
    void mono_cut(int part, int note);
    bool schedule_key_ons(const int *set_up, const int *delays, int count, bool drum);
    void drum_note_on(int part, int note, int velocity);
    void note_off(int part, int note);
    void release_voice(int v);
    // Releases the voice now if it is keyed on, else once it is.
    void release_or_mark(int v);
    // release_or_mark on every active voice of the part playing the note.
    void release_part_note(int part, int note);
    // release_part_note on every note the part's active voices play.
    void release_part_notes(int part);
    int cut_exclusive_class(int part, int note, int klass);
    void key_on_voices(const uint64_t mask[2]);
    void service_voice_timers(uint64_t t);
    void silence_parts(uint64_t mask, uint32_t value);
    void forced_part_release(int part);
    void add_pending(const uint64_t mask[2], uint64_t time);
    // The set-up pipeline's next slot: after the running pipeline, or a new one from 'floor'.
    uint64_t pipeline_slot(uint64_t floor);
    int drum_alternate_group(int part, int note) const;
    const uint8_t *drum_record(int part, int note) const;
    int drum_instrument(int part, int note, int index) const;
    bool drum_receive_note_off(int part, int note) const;
    bool is_free(int v) const;
    bool recently_released(int v) const;
    bool reaches(int v) const;

    // Controllers, bend and parameter changes.
    void control_change(int part, int controller, int value);
    void pitch_bend(int part, int value);
    void data_entry(int part, int value);
    // Data increment (up) and decrement of the RPN in use: bend range, fine and coarse tune.
    void data_step(int part, bool up);
    bool drum_note_accepted(int part, int note) const;
    void update_part_modulation(int part);
    void update_part_lfo_pitch(int part);
    void update_part_mix(int part);
    void update_part_pitch(int part);
    void set_vibrato_rate(int part);
    void set_attack_time(int part);
    void all_sound_off(int part);
    void all_notes_off(int part, bool forced);
    void hold_on(int part);
    void hold_off(int part);
    void sostenuto_on(int part);
    void sostenuto_off(int part);
    void set_assignable(int part, int controller, int value);
    void service_part_pitch(uint64_t t);
    void refresh_voice_mix(int v);
    void refresh_pitch(int v);
    void update_levels_from_controller(int part);
    uint16_t amplitude_level(int v) const;
    uint16_t release_word(int v) const;
    uint16_t pan_pair(int v) const;
    uint16_t send_reverb_register(int v, uint16_t base) const;
    uint16_t send_chorus_register(int v, uint16_t base) const;
    uint16_t cutoff_register_of(int v, uint16_t code, int32_t offset) const;
    int32_t resonance_of(int v) const;
    uint16_t lfo_register_of(int v, uint16_t a) const;
    uint16_t amp_lfo_depth(int v) const;
    void filter_lfo_depth(int v);
    uint16_t pitch_register(int v) const;
    bool part_feeds_insertion(int part) const;
    int32_t controller_filter_offset(int v) const;
    int32_t controller_fmod(int v) const;
    int32_t controller_amod(int v) const;
    int32_t controller_pitch(int v) const;
    int32_t fine_tune_of(int part) const;
    int attack_rate(int v) const;
    int lfo_speed(int v) const;
    int insertion_routing_code(int part) const;

    // Voice set-up from the element records.
    int setup_element_voice(int v, int part, int note, const uint8_t *element, int drum_key, int vel_eff,
                            int header_level, int wave_key, int vel);
    void setup_own_element_drum(int v, int part, int note, int velocity, const uint8_t *record);
    const uint8_t *wave_split(const uint8_t *element, int wave_key, int transpose) const;

    // Timers: the filter and pitch envelopes, portamento, the LFO and the random source.
    void feg_start(int v);
    void feg_attack_step(int v);
    void feg_advance(int v);
    void feg_release(int v);
    uint64_t filter_tick(int v, bool active_mode);
    uint64_t peg_steps(int v);
    void peg_release(int v);
    void lfo_fade_start(int v, uint16_t reg[30]);
    uint64_t lfo_fade_step(int v);
    uint64_t random_step(int v);
    uint64_t portamento_step(int v);
    uint64_t group_grid(int v, uint64_t x) const;
    bool lfo_fade_unfinished(int v) const;
    // The cutoff code of the filter envelope's level and the key scaling (element voices).
    uint16_t cutoff_code(int v) const;
    void write_cutoff_from_lfo(int v);
};

int nonlinear_cutoff_step(int x);
int32_t master_tune_term(const uint8_t *sys);
int32_t detune_term(const uint8_t *part_record);
int32_t bend_cents(int bend, int range_byte);
int32_t amplitude_offset_sum(const voice_manager &m, int part, int note);
int32_t bend_amplitude_term(const voice_manager &m, int part);
int32_t pitch_cents_sum(const voice_manager &m, int part, int note);
int32_t filter_offset_sum(const voice_manager &m, int part, int note);
bool bank_lsb_accepted(const flash_holder &holder, int xg_mode, int selector, int msb, int lsb);
int32_t peg_code(const flash_view &f, const uint8_t *element, int level_byte, int velocity);
int peg_adjust_rate(const uint8_t *element, int rate, int key, int velocity);

} // namespace zez2000
