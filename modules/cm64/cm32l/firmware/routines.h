// The CM-32L firmware model's routines: creation and resets, the flushes of the pending write
// queue, the run loop with its serial input and parser, messages and parts, notes and partial
// allocation, partial set-up and envelopes.
#pragma once

#include <cstdint>

#include "modules/cm64/cm32l/firmware.h"
#include "modules/cm64/cm32l/generator/generator_internal.h"

namespace cm64 {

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

// Resets.
void cm32l_firmware_reset(Cm32lFirmware &firmware);
void cm32l_state_reset(Cm32lFirmware &firmware);
void cm32l_parameter_defaults(Cm32lState &state, const Cm32lTables &tables, bool keep);
void cm32l_reset_lists(Cm32lState &state);
void cm32l_initial_writes(Cm32lFirmware &firmware);

// Flushing the pending write queue into the generator's write queue.
void flushPending(Cm32lRuntime &rt, uint64_t t);
void flushPendingRange(Cm32lRuntime &rt, uint64_t from, uint64_t to, uint64_t t, bool holdOff);
uint64_t cm32l_flush_spread(Cm32lRuntime &rt, uint64_t t, uint32_t released);
void cm32l_apply_write_now(Cm32lGenerator &g, uint64_t t, const Cm32lWrite &w);
void queueGeneratorWrite(Cm32lGenerator &g, uint64_t issue, const Cm32lWrite &w);

// Run loop, serial input, parser.
uint64_t cm32l_serial_step(Cm32lRuntime &rt, uint64_t t);
bool cm32l_parse_byte(MessageParser &parser, uint8_t byte);
uint64_t cm32l_take_message(Cm32lRuntime &rt, uint64_t t);
uint64_t cm32l_background_step(Cm32lRuntime &rt, uint64_t t);
bool cm32l_generator_idle(const Cm32lGenerator &g);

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
void loadPartTimbre(Cm32lFirmware &fw, uint32_t part);

// Notes and partial allocation.
uint64_t cm32l_note_on(Cm32lRuntime &rt, uint64_t t, uint32_t part, uint8_t key, uint8_t velocity);
uint32_t cm32l_note_off(Cm32lFirmware &fw, uint32_t part, uint8_t key, Stamp &stamp);
uint32_t cm32l_release_part_notes(Cm32lFirmware &fw, uint32_t part, Stamp &stamp);
uint32_t cm32l_release_held_notes(Cm32lFirmware &fw, uint32_t part, Stamp &stamp);
uint32_t releaseNote(Cm32lFirmware &fw, uint32_t note, Stamp &stamp);
void cm32l_release_partial(Cm32lFirmware &fw, uint32_t p, uint16_t tick);
uint8_t cm32l_free_partial(Cm32lFirmware &fw, uint32_t code, uint8_t x);
void cm32l_rebuild_pool(Cm32lRuntime &rt, int32_t n);
void cm32l_drop_partial_writes(Cm32lGenerator &g);
// The wait of a note on, one sound generator block at a time: true while it goes on (the note
// still has partials and the wait is under a second), false once it has ended.
bool noteWaitGoesOn(const Cm32lRuntime &rt, uint64_t t);
// The end of the wait: a note still there is freed by force; the note on then allocates again
// (it may begin another wait) and finishes. Returns the busy-until time.
uint64_t noteWaitEnd(Cm32lRuntime &rt, uint64_t t);

// Partial set-up and envelopes.
void cm32l_partial_setup(Cm32lFirmware &fw, uint32_t p, uint8_t flags, const uint8_t *params, uint32_t part,
                         uint8_t key, uint8_t velocity, int32_t rhythmKey);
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
uint8_t levelSum(const Cm32lFirmware &fw, uint32_t p);

// Partial code helpers.
inline uint32_t partialOf(uint32_t code) { return (code & 0x7F) >> 1; }
inline uint8_t codeOf(uint32_t p) { return uint8_t(2 * p); }

} // namespace cm64
