// The CM-32L firmware model: the modelled processor's state (parameter memory, parts, notes,
// partials), its pending write queue, and the runtime that interleaves it with the sound
// generator on the unit clock (4,000,000 units per second, 125 per sample).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "modules/cm64/cm32l/control_rom.h"
#include "modules/cm64/cm32l/generator.h"

namespace cm64 {

constexpr uint64_t kSampleUnits = 125;
constexpr uint64_t kUnitsPerBlock = 4000;
constexpr uint8_t kEnd = 0xFF;
// A note on taken this long after its message arrived is dropped (units: 100 ms).
constexpr uint64_t kLateNoteOn = 400000;

// The system-exclusive addressable memory, byte-exact in this order.
struct Cm32lMemory {
    uint8_t patch_temp[9][16];
    uint8_t rhythm_setup[85][4];
    uint8_t timbre_temp[8][kTimbreSize];
    uint8_t patch_memory[128][8];
    uint8_t timbre_memory[64][256];
    uint8_t system[23];
};

enum PatchByte : int {
    kPatchGroup = 0, kPatchNumber = 1, kPatchKeyShift = 2, kPatchFineTune = 3, kPatchBenderRange = 4,
    kPatchAssignMode = 5, kPatchReverbSwitch = 6, kPatchOutputLevel = 8, kPatchPanpot = 9,
};

enum SystemByte : int { kSysMasterTune = 0, kSysReverbMode = 1, kSysReverbTime = 2, kSysReverbLevel = 3,
                        kSysReserve = 4, kSysChannel = 13, kSysMasterVolume = 22 };

struct PartRuntime {
    uint8_t volume;
    uint8_t expression;
    uint8_t modulation;
    uint8_t hold;
    uint8_t partials_per_note;
    uint8_t keyed;
    uint8_t sounding;
    uint8_t first_note;
    uint8_t reserve;
    uint8_t envelope_mode;
    uint8_t nrpn;
    int16_t bend;
    uint8_t rpn_lsb;
    uint8_t rpn_msb;
};

struct PartialEntry {
    uint8_t flags;
    uint8_t part;
    uint8_t key;
    uint8_t velocity;
    uint8_t kind;
    uint8_t mode;
    uint8_t start_byte;
    uint16_t base_pitch;
    uint8_t filter_depth;
    uint8_t filter_level;
    uint8_t filter_phase;
    int16_t filter_time_kf;
    uint8_t amp_bias;
    uint8_t amp_velocity;
    uint8_t amp_base;
    uint8_t amp_phase;
    uint8_t amp_level;
    uint8_t amp_rate;
    int16_t amp_time_kf;
    int16_t pitch_velocity_scale;
    int16_t pitch_current;
    int16_t pitch_target;
    uint8_t pitch_phase;
    int16_t lfo_offset;
    int16_t pitch_time_kf;
    int16_t pitch_increment;
    uint8_t pitch_shift;
    uint16_t pitch_end_tick;
    uint8_t note;
    uint8_t envelope_mode;
    const uint8_t *params; // the partial parameter block (58 bytes)
    int16_t rhythm_key;    // rhythm key record index, -1 for parts 1-8
};

struct NoteSlot {
    uint8_t next;
    uint8_t previous;
    uint8_t first_partial;
    uint8_t key;
    uint8_t velocity;
    uint8_t part;
    uint8_t flags; // bit 6: released
    uint8_t envelope_mode;
};

// The partial pool, indexed by partial code (twice the partial number).
struct PartialPool {
    uint8_t chain[128];
    uint8_t back[128];
    uint8_t state[128]; // 80h free, 20h keyed, 40h released
    uint8_t kind_copy[128];
    // The free partial list: singles first, then pairs (an entry with bit 7 then its partner).
    uint8_t free_list[64];
    uint32_t free_length;
    uint32_t free_count;
};

constexpr uint8_t kSlotFree = 0x80, kSlotKeyed = 0x20, kSlotReleased = 0x40;

struct Cm32lState {
    int32_t partial_count = 32;
    Cm32lMemory memory;
    PartRuntime parts[9];
    PartialEntry partials[64];
    NoteSlot notes[64];
    uint8_t free_note;
    PartialPool pool;
    uint8_t master_volume;
    int16_t master_tune_offset;
};

struct PendingQueue {
    Cm32lWrite records[1024];
    uint64_t count = 0;
    uint32_t overflow = 0;
    void push(uint8_t kind, std::initializer_list<uint8_t> bytes);
};

struct Cm32lFirmware {
    const Cm32lTables *tables = nullptr;
    std::unique_ptr<Cm32lState> state;
    std::unique_ptr<PendingQueue> queue;
    uint8_t reverb_word[3];
};

struct SerialEntry {
    uint64_t time;
    uint64_t length;
};

struct SerialRing {
    std::vector<uint8_t> data;        // 65,536
    std::vector<SerialEntry> entries; // 32,769
    uint16_t read = 0;
    uint64_t held = 0;
    uint32_t entry_read = 0;
    uint32_t entries_held = 0;
    uint32_t fraction = 0;   // r, 0..24
    uint64_t last = 0;       // completion time of the last byte taken (samples)
    uint8_t taken_any = 0;
    uint64_t taken = 0;      // bytes taken of the current entry
    uint8_t running_memory = 0;
    uint8_t running_flag = 1;
    uint32_t dropped = 0;
    uint64_t last_write_time = 0;
};

constexpr uint32_t kSerialData = 65536;
constexpr uint32_t kSerialEntries = 32769;
constexpr uint32_t kMessageRecords = 21846;
constexpr uint32_t kMessageData = 65536 + 1024;

struct MessageRecord {
    uint8_t status, data1, data2;
    uint32_t offset;
    uint32_t length;
};

struct MessageParser {
    std::vector<MessageRecord> records; // 21,846
    uint32_t read = 0;
    uint32_t count = 0;
    std::vector<uint8_t> data; // 66,560
    uint32_t write_offset = 0;
    uint8_t running = 0;
    uint32_t data_count = 0;
    uint8_t data_bytes[2] = {};
    uint8_t sysex = 0;
    uint32_t sysex_start = 0;
    uint32_t sysex_count = 0;
    uint32_t errors = 0;
};

// A note on that waits for a note to finish (a stolen note or a re-struck key). The modelled
// processor stays in its wait loop while the sound generator renders on, block by block and
// across run calls; the note on resumes once the note is gone or the wait has timed out.
struct NoteOnWait {
    uint8_t active = 0;
    uint64_t start = 0; // unit time the wait began
    uint32_t note = 0;  // the note slot waited for
    uint8_t note_part = 0;
    uint32_t rounds = 0; // waits already made for this note on (at most 64)
    // The note on: part, timbre, key (folded), velocity, rhythm key record (-1 for parts 1-8).
    uint32_t part = 0;
    const uint8_t *timbre = nullptr;
    uint8_t key = 0;
    uint8_t velocity = 0;
    int32_t rhythm = -1;
    // The channel message being handed to the parts, and the next part to offer it to.
    uint8_t message[3] = {};
    uint32_t next_part = 9;
};

struct Cm32lRuntime {
    Cm32lFirmware *firmware = nullptr;
    Cm32lGenerator *generator = nullptr;
    uint64_t busy = 0;
    uint64_t serial_mark = 0;
    SerialRing serial;
    MessageParser parser;
    std::vector<uint64_t> ready; // 21,846
    uint32_t ready_read = 0;
    uint32_t ready_count = 0;
    uint32_t scan = 0;
    uint8_t applied_level = 0;
    uint8_t work[1024] = {};
    uint32_t forced_frees = 0;
    uint64_t note_waits = 0;    // waits begun by note ons
    uint64_t late_note_ons = 0; // note ons dropped as too late
    NoteOnWait wait;
    bool idle_skip = true; // off: idle stretches are rendered like any other
};

// The time stamp of a handler that releases partials: the k-th is stamped with tick(k).
struct Stamp {
    uint64_t time;
    uint32_t next = 0;
    uint16_t tick(uint32_t k) const
    {
        uint64_t base = time / 2048, rest = time % 2048;
        return uint16_t(base + (rest + 391u * k) / 2048);
    }
    uint16_t take() { return tick(next++); }
};

// Creation and reset.
void cm32l_firmware_create(Cm32lFirmware &firmware, const Cm32lTables &tables);
void cm32l_firmware_reset(Cm32lFirmware &firmware);
void cm32l_runtime_create(Cm32lRuntime &runtime, Cm32lFirmware &firmware, Cm32lGenerator &generator);
void cm32l_runtime_reset(Cm32lRuntime &runtime);
void cm32l_state_reset(Cm32lFirmware &firmware);
void cm32l_parameter_defaults(Cm32lState &state, const Cm32lTables &tables, bool keep);
void cm32l_reset_lists(Cm32lState &state);
void cm32l_initial_writes(Cm32lFirmware &firmware);

// Flushing the pending write queue into the generator's write queue.
void cm32l_flush(Cm32lRuntime &rt, uint64_t t);
void cm32l_flush_range(Cm32lRuntime &rt, uint64_t from, uint64_t to, uint64_t t, bool hold_off);
uint64_t cm32l_flush_spread(Cm32lRuntime &rt, uint64_t t, uint32_t released);
void cm32l_apply_write_now(Cm32lGenerator &g, uint64_t t, const Cm32lWrite &w);
void cm32l_queue_generator_write(Cm32lGenerator &g, uint64_t issue, const Cm32lWrite &w);

// Run loop, serial input, parser.
void cm32l_run(Cm32lRuntime &rt, uint64_t target_units);
uint64_t cm32l_serial_step(Cm32lRuntime &rt, uint64_t t);
bool cm32l_parse_byte(MessageParser &parser, uint8_t byte);
uint64_t cm32l_take_message(Cm32lRuntime &rt, uint64_t t);
uint64_t cm32l_background_step(Cm32lRuntime &rt, uint64_t t);
uint64_t cm32l_idle_skip(Cm32lRuntime &rt, uint64_t target_samples);
bool cm32l_generator_idle(const Cm32lGenerator &g);
// Appends one message to the serial input ring at a sample time; false when it was dropped.
bool cm32l_serial_write(SerialRing &ring, uint64_t time, const uint8_t *bytes, uint32_t length);

// Messages and parts.
uint64_t cm32l_part_message(Cm32lRuntime &rt, uint64_t t, uint32_t part, const uint8_t *message);
uint32_t cm32l_control_change(Cm32lRuntime &rt, uint32_t part, uint8_t controller, uint8_t value, Stamp &stamp);
uint64_t cm32l_program_change(Cm32lRuntime &rt, uint64_t t, uint32_t part);
uint64_t cm32l_sysex(Cm32lRuntime &rt, uint64_t t, const uint8_t *bytes, uint32_t length);
struct SysexResult {
    uint64_t first;
    uint64_t second;
};
SysexResult cm32l_sysex_write(Cm32lFirmware &fw, const uint8_t *bytes, uint32_t length);
void cm32l_apply_system_area(Cm32lFirmware &fw);
uint64_t cm32l_reset_all_parameters(Cm32lRuntime &rt, uint64_t t);
void cm32l_load_part_timbre(Cm32lFirmware &fw, uint32_t part);

// Notes and partial allocation.
uint64_t cm32l_note_on(Cm32lRuntime &rt, uint64_t t, uint32_t part, uint8_t key, uint8_t velocity);
uint32_t cm32l_note_off(Cm32lFirmware &fw, uint32_t part, uint8_t key, Stamp &stamp);
uint32_t cm32l_release_part_notes(Cm32lFirmware &fw, uint32_t part, Stamp &stamp);
uint32_t cm32l_release_held_notes(Cm32lFirmware &fw, uint32_t part, Stamp &stamp);
uint32_t cm32l_release_note(Cm32lFirmware &fw, uint32_t note, Stamp &stamp);
void cm32l_release_partial(Cm32lFirmware &fw, uint32_t p, uint16_t tick);
uint8_t cm32l_free_partial(Cm32lFirmware &fw, uint32_t code, uint8_t x);
void cm32l_set_partial_count(Cm32lRuntime &rt, int32_t n);
void cm32l_rebuild_pool(Cm32lRuntime &rt, int32_t n);
void cm32l_drop_partial_writes(Cm32lGenerator &g);
// The wait of a note on, one sound generator block at a time: true while it goes on (the note
// still has partials and the wait is under a second), false once it has ended.
bool cm32l_note_wait_goes_on(const Cm32lRuntime &rt, uint64_t t);
// The end of the wait: a note still there is freed by force; the note on then allocates again
// (it may begin another wait) and finishes. Returns the busy-until time.
uint64_t cm32l_note_wait_end(Cm32lRuntime &rt, uint64_t t);

// Partial set-up and envelopes.
void cm32l_partial_setup(Cm32lFirmware &fw, uint32_t p, uint8_t flags, const uint8_t *params, uint32_t part,
                         uint8_t key, uint8_t velocity, int32_t rhythm_key);
uint64_t cm32l_answer_partial_event(Cm32lRuntime &rt, uint64_t t, uint64_t key, uint8_t code, uint32_t half);
uint32_t cm32l_partial_event(Cm32lFirmware &fw, uint8_t code, uint32_t half);
bool cm32l_amplitude_step(Cm32lFirmware &fw, uint32_t p);
void cm32l_filter_step(Cm32lFirmware &fw, uint32_t p);
uint32_t cm32l_pitch_step(Cm32lFirmware &fw, uint32_t p, uint16_t tick1, uint16_t tick2);
struct PitchCost {
    uint32_t all;
    uint32_t writes;
};
PitchCost cm32l_pitch_step_cost(uint32_t path);
void cm32l_sustain_update(Cm32lFirmware &fw, uint32_t p);
uint8_t cm32l_level_sum(const Cm32lFirmware &fw, uint32_t p);

// Partial code helpers.
inline uint32_t partialOf(uint32_t code) { return (code & 0x7F) >> 1; }
inline uint8_t codeOf(uint32_t p) { return uint8_t(2 * p); }

} // namespace cm64
