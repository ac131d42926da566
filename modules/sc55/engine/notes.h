// Note handling: queued voice operations, the note-on paths and the entry into voice setup.
#pragma once

#include <cstdint>

#include "modules/sc55/engine/engine_internal.h"

namespace sc55 {

struct voice_op_result {
    uint8_t failure;
    uint8_t dropped;
    uint8_t program_part;
    uint16_t program_instrument;
    uint8_t program_present;
};

void run_voice_operations(engine_state &e, voice_op_result &result);
void step_pending_note_on(engine_state &e, voice_op_result &result);
void refresh_voices_with(engine_state &e);
void apply_part_to_voice(const engine_state &e, int part, voice_params &params, int drum_map, int key);

// Outcome of a voice setup: report, the started images' voices and pitch carries, summary.
struct setup_outcome {
    int code;
    uint32_t count;
    uint8_t voices[2];
    pitch_carry carry[2];
    uint64_t summary;
};

int run_voice_setup(engine_state &e, const note_request &request, int part, const key_block keys[2],
                    const partial_params params[2], bool single_step, setup_outcome &out);
// One step of a pending setup (the step machine), for the control of the note paths and tests.
int step_voice_setup_once(engine_state &e, setup_outcome &out);
bool record_note_start(engine_state &e, int part, const setup_outcome &out, uint8_t key, uint8_t drum_map,
                       uint8_t drum_key);

partial_selection select_partials(const engine_state &e, uint8_t flags, int velocity, const uint8_t *p1,
                                  const uint8_t *p2, int extra, bool soft);
partial_map map_partial_voices(const instrument_record &instrument, uint8_t flags, uint16_t voice_word);
bool resolve_partial_wave(const uint8_t *partial, const sample_bank *bank, int shifted, int key, int scale_key,
                          const uint8_t scale[12], uint8_t porta_start, uint8_t cls, uint8_t last_key,
                          wave_block &out);
bool partial_key_pitch(int shifted, int key, int scale_key, const uint8_t *partial, const uint8_t scale[12],
                       int &pitch_key, int &fraction);
// A partial's parameters from its part, with the pitch carry of 'voice' when it sounds.
void fill_partial_params(engine_state &e, int part, partial_params &pp, int drum_map, int key, uint8_t porta_start,
                         uint8_t voice);
int shift_key(int key, int delta); // key + delta, clamped to 0..127 by the sign of delta
int key_after_shifts(const engine_state &e, int part, int key);

// Rhythm and mono paths.
void start_rhythm_note(engine_state &e, voice_op_result &result);
void start_mono_note(engine_state &e, bool porta_control, voice_op_result &result);
bool cut_same_key_pending(engine_state &e, uint8_t cls, uint8_t flags);

// Control tick helper used by the rhythm path: (status, voice).
int apply_next_shadow_command(engine_state &e, uint8_t &voice);

} // namespace sc55
