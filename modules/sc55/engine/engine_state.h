// The SC-55 engine state: one flat record per native synth instance.
#pragma once

#include <cstdint>

namespace sc55 {

struct native_sound_data;
struct voice_generator;

struct engine_state {
    const native_sound_data *sound_data;
    voice_generator *voices;
    uint64_t engine_time;
    uint8_t engine_failure; // flag A
};

} // namespace sc55
