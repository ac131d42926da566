// Note handling: queued voice operations, the note-on paths and the entry into voice setup.
#pragma once

#include <cstdint>

#include "modules/sc55/engine/engine_internal.h"

namespace sc55 {

struct VoiceOpResult {
    uint8_t failure;
    uint8_t dropped;
    uint8_t program_part;
    uint16_t program_instrument;
    uint8_t program_present;
};

void run_voice_operations(engine_state &e, VoiceOpResult &result);
void step_pending_note_on(engine_state &e, VoiceOpResult &result);
void refresh_voices_with(engine_state &e);
void apply_part_to_voice(const engine_state &e, int part, VoiceParams &params, int drum_map, int key);
// Clears the pending note-on.
void clearPending(engine_state &e);

// Outcome of a voice setup: report, the started images' voices and pitch carries, summary.
struct SetupOutcome {
    int code;
    uint32_t count;
    uint8_t voices[2];
    PitchCarry carry[2];
    uint64_t summary;
};

int run_voice_setup(engine_state &e, const NoteRequest &request, int part, const KeyBlock keys[2],
                    const PartialParams params[2], bool single_step, SetupOutcome &out);
// One step of a pending setup (the step machine), for the control of the note paths and tests.
int stepVoiceSetupOnce(engine_state &e, SetupOutcome &out);
bool record_note_start(engine_state &e, int part, const SetupOutcome &out, uint8_t key, uint8_t drum_map,
                       uint8_t drum_key);

PartialSelection select_partials(const engine_state &e, uint8_t flags, int velocity, const uint8_t *p1,
                                 const uint8_t *p2, int extra, bool soft);
PartialMap map_partial_voices(const instrument_record &instrument, uint8_t flags, uint16_t voice_word);
bool resolve_partial_wave(const uint8_t *partial, const sample_bank *bank, int shifted, int key, int scale_key,
                          const uint8_t scale[12], uint8_t porta_start, uint8_t cls, uint8_t last_key, WaveBlock &out);
bool partial_key_pitch(int shifted, int key, int scale_key, const uint8_t *partial, const uint8_t scale[12],
                       int &pitch_key, int &fraction);
// A partial's parameters from its part, with the pitch carry of 'voice' when it sounds.
void fillPartialParams(engine_state &e, int part, PartialParams &pp, int drum_map, int key, uint8_t porta_start,
                       uint8_t voice);
int shiftKey(int key, int delta); // key + delta, clamped to 0..127 by the sign of delta
int keyAfterShifts(const engine_state &e, int part, int key);

// Rhythm and mono paths.
void start_rhythm_note(engine_state &e, VoiceOpResult &result);
void start_mono_note(engine_state &e, bool porta_control, VoiceOpResult &result);
bool cut_same_key_pending(engine_state &e, uint8_t cls, uint8_t flags);

// Control tick helper used by the rhythm path: (status, voice).
int apply_next_shadow_command(engine_state &e, uint8_t &voice);

} // namespace sc55
