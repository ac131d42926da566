// The SC-55 module state: one per module instance, behind the entry functions.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modules/common/resampler_2to3.h"
#include "modules/common/resampler_2to3_carry.h"
#include "modules/sc55/data/recognition.h"
#include "modules/sc55/data/rom_check.h"
#include "modules/sc55/instance.h"
#include "modules/sc55/panel/panel.h"

namespace sc55 {

struct module_state {
    uint8_t guard = 0; // bit 0 while a guarded build runs
    std::unique_ptr<synth_instance> instance;
    std::string soundfont_message;
    bool has_soundfont_message = false;
    std::unique_ptr<modules::resampler_2to3_state> resampler;
    modules::resampler_2to3_carry carry; // output frames a render call made and did not take
    uint8_t import_report[20] = {};
    std::vector<uint8_t> native_data;
    rom_set roms;
    rom_fault refused; // the file the last load refused, and why
    char message[160] = {};
    panel_exchange panel;
    recognition_state recognition;
    uint64_t next_engine_id = 1;
};

} // namespace sc55
