// The native synth instance and the module-wide state behind the entry functions.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modules/sc55/data/rom_set.h"
#include "modules/sc55/data/sound_data.h"
#include "modules/sc55/kernels.h"

namespace sc55 {

struct voice_generator;
struct engine_state;

struct synth_instance {
    const Kernels *kernels = &sc55::kernels(); // the process's, for the instance's every part
    uint8_t selected_part = 0;
    uint8_t all_parts_view = 0;
    std::unique_ptr<native_sound_data> sound_data;
    std::unique_ptr<voice_generator> voices;
    std::unique_ptr<engine_state> engine;
    uint8_t failed = 0;

    synth_instance();
    ~synth_instance(); // the engine, then the voice generator, then the sound data
};

// Builds the instance from the sound data bytes and the ROM set, checked against the
// recognition's profile (guarded: fails through sc55_fail_with_message). The wave bank list is
// moved into the voice generator; the engine takes the next engine id.
void init_native_synth(synth_instance &instance, const std::vector<uint8_t> &sound_data, const rom_set &roms,
                       int voice_limit, std::vector<std::vector<int32_t>> wave_banks, const recognition_state &r,
                       uint64_t &next_engine_id);

// Whether the instance's engine has failed (any failure flag) or the instance is silent.
bool instance_failed(const synth_instance &instance);

} // namespace sc55
