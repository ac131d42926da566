// The records the engine hands to an effect's configure and takes back from it.
#pragma once

#include <cstdint>

#include "modules/mu2000/effects/framework/flash.h"

namespace zez2000 {

// One variation or insertion block, as configure reads it.
struct effect_block {
    flash_image flash;
    uint8_t is_variation = 0; // 1: the variation block
    uint32_t unit_number = 0; // 0: variation or insertion 1; 1-3: insertions 2-4
    int32_t type_index = 0;   // internal type 0-31
    int32_t param_row = 0;    // row 0-34 of the type's record index table
    int32_t algorithm = 0;    // algorithm code of (type, row); 0 for row 0
    int32_t level_type_index = 0;
    int32_t level_param_row = 0;
    uint16_t params[16] = {};   // effect parameters 1-16 (params[0] is parameter 1)
    uint16_t settings[10] = {}; // block settings; only the tenth is read here
    uint16_t engine_words[6] = {};
    uint16_t param4_latch = 0;
    uint16_t system_connection_copy = 0;
    uint16_t param14_latch = 0;
    uint8_t auto_pan_latch = 0;
    uint16_t param1_latch = 0;

    uint16_t system_connection() const { return settings[9]; }
    // Parameter k in XG numbering (1-16).
    uint16_t p(int k) const { return params[k - 1]; }
    // The dry/wet parameter reads as 127 while the variation block is a system effect.
    bool wet_only() const { return (is_variation & system_connection() & 1) != 0; }
};

// The system chorus block.
struct system_effect_block {
    flash_image flash;
    uint8_t reverb_row = 0;
    uint32_t chorus_kind = 0; // 0 chorus, 1 phaser, 2 detune, 3 chorus 3
    int32_t chorus_param_row = 0;
    uint16_t reverb_params[16] = {};
    uint16_t chorus_params[16] = {}; // chorus parameters 1-16
    uint8_t settings[8] = {};

    uint16_t p(int k) const { return chorus_params[k - 1]; }
};

constexpr int kEffectTableSize = 9472;

// What configure_effect hands back; the engine zero-fills it before every call.
struct effect_result {
    uint16_t lfo_words[6];
    uint32_t table_base;
    uint8_t table_overflow;
    int32_t table_values[kEffectTableSize]; // v stands for v / 2^31
    int32_t table_overflow_sink;
    uint8_t table_written[kEffectTableSize];
};

struct system_effect_result {
    uint16_t lfo_words[4];
};

} // namespace zez2000
