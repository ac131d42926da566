// The SC-55 engine's outside face: MIDI bytes in, n samples of 32 kHz stereo out.
#pragma once

#include <cstdint>
#include <memory>

namespace sc55 {

struct engine_state;
struct synth_instance;
struct native_sound_data;
struct voice_generator;

// What sc55_render hands to run_engine: the work buffer of interleaved stereo frames and the
// count of frames produced so far.
struct render_context {
    synth_instance *instance;
    int32_t *work;
    int32_t produced;
};

bool engine_failed(const engine_state &engine);
int32_t accept_midi_bytes(engine_state &engine, const uint8_t *bytes, int32_t length);
// accept_midi_bytes one byte at a time (the plain path; the same result and state).
int32_t accept_midi_bytes_plain(engine_state &engine, const uint8_t *bytes, int32_t length);
void run_engine(engine_state &engine, int32_t samples, render_context &context);

// A new engine state for the instance's sound data and voice generator, built from the
// control ROM's defaults; 'engine_id' tells its display messages from those of earlier engines.
std::unique_ptr<engine_state> construct_engine_state(const native_sound_data &sound_data, voice_generator &voices,
                                                     const uint8_t *control_rom, uint64_t engine_id);
void destroyEngineState(engine_state *engine);

} // namespace sc55
