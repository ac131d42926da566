// The SC-55 engine state: one flat record per native synth instance, allocated once and never
// resized. Byte indices with bit 7 set mean none (writers use 0xFF).
#pragma once

#include <cstddef>
#include <cstdint>

namespace sc55 {

struct native_sound_data;
struct voice_generator;
struct Kernels;

constexpr int kEventRingSize = 2048;
constexpr uint32_t kSensingWindow = 2400064;
constexpr uint32_t kTickPeriod = 160256;
constexpr uint32_t kWakeStep = 20032;
// The receive buffer: the bytes of the messages queued in the event ring and not yet taken by
// the interpreter. A message that arrives while it is full is refused: dropped and counted when
// it came no faster than the MIDI wire carries bytes, else left to be offered again.
constexpr uint32_t kReceiveBufferBytes = 1024;
// One byte on the wire (10 bits at 31,250 baud), and the bytes the wire may have carried ahead
// of a call (messages arrive whole, the host hands them over in batches).
constexpr uint64_t kWireByteClocks = 6400;
constexpr uint64_t kWireSlackBytes = 64;
constexpr uint32_t kClocksPerSample = 625;

enum EventKind : uint32_t {
    kEvChannel = 0,
    kEvRealtime = 1,
    kEvSysexStart = 2,
    kEvSysexData = 3,
    kEvSysexEnd = 4,
    kEvSysexInterrupted = 5,
    kEvSensingTimeout = 6,
};

struct EventRecord {
    uint32_t kind;
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
    uint8_t count;
    uint64_t time;
};
static_assert(sizeof(EventRecord) == 16);

// Results of dispatch_event.
enum DispatchResult : int { kResultRetry = 2, kResultConsumed = 3, kResultFailed = 4 };

struct midi_parser {
    uint8_t running_status;
    uint8_t current_status;
    uint8_t received;
    uint8_t expected;
    uint8_t first;
    uint8_t in_exclusive;
};

struct display_message {
    uint64_t time;
    uint8_t kind; // 0 text, 1 dots, 3 clear (also an empty slot)
    uint8_t length;
    uint8_t data[64];
};

struct display_ring {
    uint64_t engine_id;
    uint64_t count;
    display_message slots[64];
    display_message latest_text;
    display_message latest_dots;
};

// GS part parameters (block order: block 0 is part 10, blocks 1-9 parts 1-9, 10-15 parts 11-16).
struct part_record {
    uint8_t program;
    uint8_t level;
    uint8_t expression;
    uint8_t pan;
    uint8_t reverb;
    uint8_t chorus;
    uint8_t rpn_msb, rpn_lsb;
    uint8_t nrpn_msb, nrpn_lsb;
    uint8_t nrpn_selected;
    int8_t coarse_tune;
    uint8_t bend_range;
    uint16_t fine_raw;
    int16_t fine_tune; // tenths of a cent
    uint8_t soft;
    uint8_t tone_modify[8]; // vibrato rate, depth, cutoff, resonance, attack, decay, release, vibrato delay
    uint8_t bank;
    uint8_t key_shift;
    uint8_t pitch_fine;
    uint8_t bank_select;
    uint8_t key_low, key_high;
    uint8_t vel_depth, vel_offset;
    uint8_t scale_tuning[12];
};

// Receive switch bits.
enum RxBits : uint16_t {
    kRxPitchBend = 0x4000,
    kRxChannelPressure = 0x2000,
    kRxProgramChange = 0x1000,
    kRxControlChange = 0x0800,
    kRxPolyPressure = 0x0400,
    kRxNote = 0x0200,
    kRxRpn = 0x0001,
    kRxNrpn = 0x8000,
    kRxModulation = 0x0002,
    kRxVolume = 0x0004,
    kRxPanpot = 0x0008,
    kRxExpression = 0x0010,
    kRxHold1 = 0x0020,
    kRxPortamento = 0x0040,
    kRxSostenuto = 0x0080,
    kRxSoft = 0x0100,
};

// Part flags: bit 7 poly, bit 6 drum map 2, bit 5 drum map 1, bit 4 rhythm part, bits 0-1
// assign mode.
struct part_channel {
    uint8_t channel; // 16 = off
    uint16_t rx;
    uint8_t flags;
};

// The parts on each MIDI channel (bit p: part p), as made from the channel table 'seen'.
struct ChannelPartMasks {
    part_channel seen[16];
    uint16_t parts[16];
    uint8_t valid;
};

// Controller sources of a part block's matrix, in their stored order.
enum MatrixSource { kSrcPolyPressure = 0, kSrcModulation, kSrcPitchBend, kSrcChannelPressure, kSrcCc1, kSrcCc2 };
// Controller contributions are kept for modulation, bend, channel pressure, CC1 and CC2.
enum ContributionSource { kConModulation = 0, kConPitchBend, kConChannelPressure, kConCc1, kConCc2 };

struct part_block {
    uint8_t poly_pressure[128];
    uint8_t matrix[6][11];
    uint8_t cc_number[2];
    int16_t contribution[5][11];
};

struct SystemParams {
    uint16_t master_tune;
    uint8_t master_volume;
    uint8_t master_key_shift;
    uint8_t master_pan;
    uint8_t portamento_cc;
    uint8_t param_7f;
    uint8_t reverb[6]; // character, pre-LPF, level, time, delay feedback, sixth value
    uint8_t chorus[7]; // pre-LPF, level, feedback, delay, rate, depth, send to reverb
    uint8_t reverb_macro;
    uint8_t chorus_macro;
    uint8_t voice_reserve[16];
    uint8_t steal_mode[16];
    uint8_t steal_start;
    char patch_name[16];
    uint8_t raw_system[17];
    uint8_t raw_part[16][8];
};

struct ReverbLatch {
    uint8_t character, pre_lpf, level, time, delay_feedback, sixth;
    uint16_t state;
    uint8_t change;
    uint16_t levels; // high byte current level, low byte current sixth value
    uint16_t filter_current, filter_target;
    uint8_t drain;
};

struct ChorusLatch {
    uint8_t pre_lpf, level, feedback, delay, rate, depth, send;
    uint16_t state;
    uint8_t current_level, current_feedback, current_send;
    uint16_t filter_current, filter_target;
    uint8_t drain;
    uint8_t change;
};

constexpr int kDrumSetupSize = 1164;
// Byte offsets of a drum setup's arrays.
enum DrumSetupOffset {
    kDrumInstrument = 0,
    kDrumLevel = 256,
    kDrumPlayNote = 384,
    kDrumGroup = 512,
    kDrumPan = 640,
    kDrumReverb = 768,
    kDrumChorus = 896,
    kDrumRx = 1024,
    kDrumName = 1152,
};

struct drum_key_table {
    uint16_t instrument[128];
    uint8_t group[128];
    uint8_t rx[128];
    uint8_t play_note[128];
};

struct SysexAssembly {
    uint8_t buffer[142];
    uint64_t count;
    uint8_t active;
    uint8_t overflow;
};

struct DisplayArea {
    uint8_t text[32];
    uint8_t dots[64];
    uint8_t text_length;
    uint64_t text_count;
    uint64_t dot_count;
};

// ---- voice machinery ----

// The 22 command-field bytes of a voice record, mirrored by the voice shadow table.
struct CommandFields {
    int16_t phase;          // word 0
    uint16_t filter_stage;  // word 1
    uint16_t pitch_stage;   // word 2
    uint16_t level_word;    // word 3: level ramp 1's control word
    uint16_t amp_word;      // word 4: level ramp 2's control word
    uint8_t loop_report;    // byte 10
    uint8_t command;        // byte 11: 0 none, 2 claimed, 4 forced release
    uint16_t prev_phase;    // word 6
    uint16_t segment_pos;   // word 7
    uint16_t decay_flag;    // word 8
    uint16_t pitch_step;    // word 9
    uint8_t setup_flag;     // byte 20
    uint8_t byte21;         // byte 21
};
static_assert(sizeof(CommandFields) == 22);

struct AmpEnvelope {
    uint16_t time[5];       // time words: 7-bit parameter, + 0x400 when curved
    uint16_t vel_factor[2]; // A (times 1-4), B (time 5)
    uint8_t level[4];
    uint16_t kf_factor[2];
    uint16_t sustain_rate;
    uint8_t stage;
    uint16_t position;
    uint16_t carry;
    uint16_t time_word; // the current segment's time word
    uint8_t start_level;
    uint8_t target;
    uint16_t current;
    uint16_t segment_word;
    uint16_t decay_flag;
};

struct FilterEnvelope {
    uint16_t stage;
    uint16_t position;
    int16_t carry;
    uint8_t time_byte;
    uint8_t time5;
    int16_t current;
    int16_t start;
    int16_t target;
    int16_t level4;
    uint16_t short_length;
    uint8_t times[3];  // times 2, 3, 4
    int16_t levels[3]; // levels 1, 2, 3
};

struct PitchEnvelope {
    uint16_t stage;
    uint16_t position;
    int16_t carry;
    int32_t start;
    int32_t target;
    uint16_t rate;
    uint8_t direction;
    int32_t level2, level3, sustain;
    uint16_t rate2, rate3, rate4;
    int32_t level4;
    uint16_t rate5;
    int32_t env_pitch;
    int32_t mixed;
    uint8_t comp_byte;
    int16_t comp_word;
    int32_t porta_offset;
    uint16_t pitch_step;
};

struct FilterState {
    uint8_t resonance;
    uint16_t cutoff;
    uint16_t reg_level;
    uint16_t reg_word;
};

struct LevelBlock {
    int16_t ramp;
    uint16_t amp_level;
    uint16_t amp_reg;
    int16_t pan_position;
    uint16_t pan_gains;
    uint16_t sends;
};

struct WaveDescriptor {
    uint16_t desc;
    uint32_t start;
    uint32_t loop_start;
    uint32_t end;
};

struct voice_record {
    AmpEnvelope amp;
    uint8_t release_request;
    FilterEnvelope filter;
    PitchEnvelope pitch;
    FilterState fstate;
    LevelBlock level;
    CommandFields cmd;
    WaveDescriptor wave;
    uint8_t voice_number;
    uint16_t pan_copy, sends_copy;
    uint16_t slot_flags_res; // low byte slot flags, high byte resonance
    uint16_t cutoff_ramp_word;
    int32_t loop_ref_pitch;
    uint8_t wave_flag;
    uint8_t active;
    uint8_t level_byte;
};

// Pitch carry record: the pitch state a voice hands to its next note.
struct PitchCarry {
    int32_t base_pitch;
    int32_t ref_pitch;
    int32_t loop_ref_pitch;
    uint8_t random_byte;
    int32_t carried_pitch;
    uint8_t carried_comp_byte;
    int16_t carried_comp_word;
    int32_t porta_offset;
};

struct PitchModulation {
    int16_t control;       // pitch control offset
    int16_t lfo1_depth, lfo1_control, lfo1_output;
    int16_t lfo2_depth, lfo2_control, lfo2_output;
    int16_t master_tune;   // 1024 = none
    int16_t fine_offset;
};

struct FilterModulation {
    uint8_t cutoff;        // partial byte 55
    uint8_t cutoff_offset; // part's tone modify 3 (64 = none)
    uint8_t no_raise;      // partial byte 26 bit 2
    int16_t control;
    int16_t lfo1_depth, lfo1_control, lfo1_output;
    int16_t lfo2_depth, lfo2_control, lfo2_output;
    uint8_t env_flag;      // partial byte 26 bit 4
    uint16_t mode_word;
    uint16_t start_words[2];
    uint8_t resonance;     // partial byte 56
    uint8_t resonance_offset;
    uint8_t resonance_limit;
};

struct FilterTimeFactors {
    uint16_t kf[2];
    uint16_t vel[2];
    uint8_t offset[3];
    uint8_t enable;
};

struct LevelInputs {
    uint8_t f1, f2, f3, f4; // expression, part level, master volume, drum level
    uint8_t drum_flag;
    int16_t amp_control;
    int16_t lfo1_depth, lfo1_control, lfo1_output;
    int16_t lfo2_depth, lfo2_control, lfo2_output;
};

// The per-voice block of part-dependent parameters and the voice's running inputs.
struct VoiceParams {
    uint8_t tva[3];        // attack, decay, release offsets (tone modify 5-7)
    uint8_t tvf_cutoff;    // tone modify 3
    uint8_t tvf_resonance; // tone modify 4
    uint16_t master_tune;
    int16_t fine_tune;
    uint8_t portamento_time;
    uint8_t pitch_fine;
    uint8_t drum_flag;
    uint8_t pan[9]; // part pan, partial pan, master pan, chorus, reverb, drum flag, drum pan, drum chorus, drum reverb
    LevelInputs level;
    uint16_t ticks;
    PitchModulation pmod;
    int32_t ref_pitch;
    FilterModulation fmod;
    FilterTimeFactors ftime;
    uint8_t filter_flags; // bit 0: filter envelope off (no filter)
};

struct LfoBlock {
    int16_t amp_depth, filter_depth, pitch_depth;
    int16_t faded_amp, faded_filter, faded_pitch;
    uint16_t delay_position;
    uint16_t fade_level;
    uint16_t delay_step;
    uint16_t fade_step;
    uint8_t rate;
    uint8_t waveform;
    int16_t rate_control;
    uint16_t phase;
    int16_t random_target;
    int16_t smoothed;
    int16_t output;
};

struct Lfo1Record {
    LfoBlock osc;
    uint8_t sync_source;
    uint8_t rate_copy;
    uint8_t after_rate;
    uint8_t spare;
    uint16_t phase_code;
    uint16_t instrument;
    uint8_t match;
    uint8_t part;
};

struct Lfo2Record {
    LfoBlock osc;
    uint16_t phase_code;
    uint16_t instrument;
    uint8_t partial;
    uint8_t part;
    uint8_t synced;
    uint8_t extra; // partial byte 26
};

// LFO1 parameter set: waveform, rate, delay, fade, pitch depth, vibrato rate, depth, delay.
struct Lfo1Params {
    uint8_t b[8];
};

// ---- note handling ----

struct voice_entry {
    uint8_t part;
    uint8_t note;
    uint8_t state; // 148 not claimed, 0 claimed by a setup
    uint8_t release_request;
    uint8_t release_mark;
    uint8_t link;
};

struct note_record {
    uint8_t next;
    uint8_t prev;
    uint8_t state; // 0 held, 2 released, 148 free
    uint8_t key;
    uint8_t flags; // bit 0 kept by hold, bit 2 struck again (limited multi)
    uint8_t cls;   // 128 melodic, 129 top-key substitute, assign group for rhythm
    uint8_t rx;    // 0xFF melodic; rhythm: the key's receive flags
};

constexpr uint8_t kVoiceFree = 148;
constexpr uint8_t NONE = 0xFF;

struct AllocTable {
    uint8_t prev1[128], next1[128], next2[128], prev2[128];
    uint8_t first[128], last[128];
    voice_entry voice[128];
    note_record note[128];
    uint8_t head[16], tail[16];
    int8_t lowest[16];
    uint8_t count[16];
    uint8_t hold[16];
    uint8_t chain[16];
    uint8_t steal_level[128];
    int8_t shortfall;
    uint8_t free_count;
    uint8_t free_note_head;
    uint8_t free_head;
    uint8_t free_tail;
    uint32_t limit;
};
static_assert(sizeof(AllocTable) == 2668);

struct PedalRecord {
    uint8_t sostenuto[16];
    uint8_t flag;
    uint8_t spare[17];
};

struct AllocWithPedals {
    AllocTable t;
    PedalRecord pedals[16];
};
static_assert(sizeof(AllocWithPedals) == 3212);

struct PartNoteState {
    uint16_t held[8];
    uint8_t mono_key;
    uint8_t mono_velocity;
    uint8_t portamento_time;
    uint8_t porta_key; // portamento-control key
    uint8_t porta_switch;
    uint32_t mono_word;
};

// Queued voice operation: payload bytes and the kind.
struct VoiceOp {
    uint8_t payload[12];
    uint8_t kind;
};

struct pending_note_on {
    uint8_t op[8]; // action (4), part, key, velocity, spare
    uint32_t word;
    uint32_t retrigger;
    uint32_t takeover_done;
    uint8_t same_key_done;
    uint8_t previous_note;
    uint8_t active;
};

// Note handling's partial selection.
struct PartialSelection {
    uint8_t flags;
    uint8_t count;
    uint8_t last_start;
    uint8_t start[2];
    uint8_t crossfade[2];
    uint8_t curve[2];
    uint8_t valid[2];
};

struct AllocResult {
    uint8_t note;
    uint8_t last;
    uint8_t first;
    uint8_t spare;
};

struct PartialMap {
    uint8_t sounds[2];
    uint8_t voice[2];
};

struct NoteRequest {
    uint32_t code; // 0 invalid, 1 outside range, 2 silent, 3 too few voices, 4 allocated
    uint16_t instrument;
    uint8_t key;
    uint8_t velocity;
    PartialSelection sel;
    uint8_t found;
    AllocResult alloc;
    uint8_t allocated;
    PartialMap map;
};

struct WaveBlock {
    uint32_t pitch; // key in the low byte, fraction in the high 16 bits
    uint8_t wave_key;
    uint8_t struck_key;
    uint8_t flag_a;
    uint8_t pitch_key;
    uint8_t flag_b;
    int16_t sample_id;
    uint32_t first_set[3]; // start (+ offset), loop start, end
    uint8_t first_found;
    uint32_t second_set[3];
    uint8_t second_found;
    uint8_t ok;
};

struct KeyBlock {
    uint8_t scale_tuning[12];
    uint8_t key_after_shifts;
    uint8_t struck1, struck2;
    uint8_t porta_start;
    uint8_t class_flag;
    uint8_t last_key;
    uint8_t byte18; // 0x00
    uint8_t legato; // 0xA0, 0xFF, 0xDF, 0x5F (+0x20)
};

struct PartialParams {
    uint8_t porta_start;
    uint8_t porta_flag;
    uint8_t descriptor;
    uint8_t spare;
    VoiceParams params;
    Lfo1Params lfo1;
    PitchCarry carry;
};

struct VoiceClaim {
    uint64_t word64;
    uint32_t word32;
    uint8_t flag;
    uint8_t state; // 2 claimed
};

struct ClaimTable {
    VoiceClaim entry[128];
    uint8_t trailing[128];
};

struct SetupPartial {
    int8_t voice;
    WaveBlock wave;
    VoiceClaim claim;
    uint8_t handled;
    uint8_t present;
};

struct SetupRequest {
    SetupPartial partial[2];
    uint32_t claim_step;
    uint8_t claim_failed;
    uint16_t instrument;
    uint8_t key;
    uint8_t velocity;
    PartialSelection sel;
    PartialParams params[2];
};

// One partial of a setup job.
struct JobEntry {
    uint32_t voice;
    VoiceClaim claim;
    WaveBlock wave;
    uint8_t crossfade;
    uint8_t curve;
    uint8_t porta_start;
    uint16_t key_fraction;
    uint8_t porta_flag;
    uint8_t descriptor;
    VoiceParams params;
    Lfo1Params lfo1;
    CommandFields cmd;
    PitchCarry carry;
    voice_record *running;
    uint8_t second_of_pair;
};

struct VoiceImage {
    voice_record record;
    VoiceParams params;
    Lfo1Params lfo1;
    uint16_t cutoff_words[2];
    PitchCarry carry;
    uint8_t valid;
};

struct SetupJob {
    JobEntry entry[2];
    FilterModulation fmod[2];
    VoiceImage image[2];
    uint32_t count;
    uint32_t stage;
    uint8_t failed;
    uint8_t valid; // also the job-running flag
    uint8_t voices[2];
};

struct ReservationEntry {
    int8_t voice;
    uint16_t desc;
    uint32_t start, loop_start, end;
    int8_t pitch_source;
    uint16_t pan_gains;
    uint16_t sends;
    uint8_t flags;
    uint8_t resonance;
    uint16_t cutoff_word;
    uint8_t cutoff_written;
    uint16_t late_level;
    uint16_t late_word;
};

struct SetupReservation {
    ReservationEntry entry[2];
    uint32_t count;
    uint32_t step;
    uint32_t state; // 0 idle, 1 reserved, 2 late cutoff writes, 3 done
};

struct CommittedSetup {
    VoiceImage image[2];
    uint32_t count;
    uint8_t voices[2];
};

// Packed setup summary: bit 0 partial 1 present, bit 1 partial 2 present, bits 8-23 partial
// 1's pitch key and flag B, bits 24-39 partial 2's.
struct SetupSummary {
    uint64_t bits;
};

struct Mask128 {
    uint64_t w[2];
    bool test(int v) const { return (w[v >> 6] >> (v & 63)) & 1; }
    void set(int v) { w[v >> 6] |= uint64_t(1) << (v & 63); }
    void clear(int v) { w[v >> 6] &= ~(uint64_t(1) << (v & 63)); }
    bool any() const { return w[0] | w[1]; }
};

struct TickClock {
    uint32_t period;
    uint32_t phase;
    uint8_t due;
    uint8_t due_flag;
};

struct TickSnapshot {
    uint8_t saved;
    TickClock clock;
};

struct UpdatePassState {
    uint8_t done[128];
    uint8_t position;
    uint8_t group_first, group_second, group_count, group_continue;
    uint8_t group_step;
    uint8_t state;
    uint8_t failed, finished;
    uint16_t ticks;
    Mask128 changed;
    uint8_t in_progress;
    uint16_t snapshot[128];
};

struct VoiceSection {
    voice_record voices[128];
    VoiceParams params[128];
    Lfo1Record lfo1[128];
    Lfo2Record lfo2[128];
    uint8_t lfo2_sync[128];
    Lfo1Params lfo1_set[128];
    uint8_t vibrato[128][3];
    AllocWithPedals alloc;
    CommandFields shadow[128];
    ClaimTable claims;
    PartNoteState notes[16];
    VoiceOp ops[128];
    uint64_t op_read;
    uint64_t op_count;
    pending_note_on pending;
    uint16_t program_change_mask;
    uint8_t porta_start[16][2];
    uint8_t last_note_key;
    PitchCarry carry[128];
    uint8_t drum_map[128];
    uint8_t drum_key[128];
    uint8_t deferred_free;
    // voice setup
    SetupRequest request;
    uint8_t request_pending;
    SetupJob job;
    SetupReservation reservation;
    CommittedSetup committed;
    SetupSummary summary;
    Mask128 active_copy;
    Mask128 starting;
    // control tick
    TickClock tick;
    TickSnapshot snapshot;
    uint64_t wake_time;
    uint8_t wake_set;
    Mask128 loop_reports;
    uint16_t busy_word;
    UpdatePassState pass;
    uint8_t released; // reset_voice_section's release phase is done
    uint8_t note_failure;  // flag B
    uint8_t voice_failure; // flag C
    uint32_t state;        // flag D when 4
};

struct engine_state {
    const native_sound_data *sound_data;
    uint8_t work_pending;
    uint64_t engine_time;
    voice_generator *voices;
    VoiceSection vs;
    EventRecord ring[kEventRingSize];
    midi_parser parser;
    uint64_t ring_read;
    uint64_t ring_count;
    uint64_t last_event_time;
    uint32_t held_bytes;  // the receive buffer's fill: the bytes of the ring's messages
    uint64_t wire_credit; // engine clocks of wire time not yet used by bytes received
    uint64_t wire_time;   // engine time of the credit
    uint8_t ring_closed;      // flag E
    uint8_t midi_activity;
    uint8_t sensing_armed;
    uint8_t skip_data;
    uint8_t sensing_windows;
    uint32_t sensing_clock;
    uint8_t sensing_timeout;
    uint64_t sensing_resets;
    part_record parts[16];
    part_channel channels[16];
    uint8_t defaults[1896];
    uint8_t defaults_present;
    uint8_t effects_table[552];
    uint8_t effects_present;
    ReverbLatch reverb;
    ChorusLatch chorus;
    uint8_t rhythm[16552];
    uint8_t rhythm_present;
    uint16_t preset_map[16384];
    uint8_t preset_present;
    uint32_t instrument_word[16];
    uint8_t drum_setup[2][kDrumSetupSize];
    drum_key_table drum_keys[2];
    uint8_t drum_set_invalid[16];
    uint8_t drum_program[16]; // drum set program in effect
    uint8_t map_program[2];   // program of the drum set loaded in each map
    SysexAssembly sysex;
    uint8_t device_id;
    uint8_t rx_exclusive;
    uint8_t accept_reset;
    uint8_t ignore_checksum;
    uint8_t rx_program_change;
    DisplayArea display;
    display_ring display_messages;
    SystemParams sys;
    part_block blocks[16];
    uint16_t coarse_exp[47];
    uint32_t fine_exp[256];
    uint8_t sine[130];
    uint8_t engine_failure; // flag A
    uint8_t reset_request;
    uint64_t tick_work;
    uint64_t gs_resets;
    uint64_t ignored;
    uint64_t rejected;
    uint64_t dropped_bytes; // MIDI bytes a stopped engine had to drop
    uint64_t refused_bytes; // bytes of the messages a full receive buffer dropped
    // 1: the control paths' plain twins. The update pass rescans all 128 voices before each
    // note group rather than only those written since the last scan and reads the shadow
    // commands one by one without first asking whether there is any; channel messages test
    // the parts one at a time and compute contributions one destination at a time.
    uint8_t plain_paths;
    ChannelPartMasks part_masks;
    const Kernels *kernels; // the voice generator's
};

// The engine-failed predicate over flags A-E.
inline bool failed(const engine_state &e)
{
    return (e.engine_failure & 1) || (e.vs.note_failure & 1) || (e.vs.voice_failure & 1) || e.vs.state == 4 ||
           (e.ring_closed & 1);
}

} // namespace sc55
