// A drum map of the engine: the drum set a drum part plays, with its per-key parameters as
// loaded from the ROM or a user drum set and changed by GS drum setup messages.
#pragma once

#include <cstdint>

namespace gs88 {

struct DrumMap {
    struct Key {
        uint8_t flags = 0; // bits 0-4 bank of the instrument's tone record
        uint8_t spare = 0;
        uint16_t instrument = 0xFFFF; // tone record offset; 0xFFFF: no instrument
    };
    Key keys[128];
    uint8_t pitch[128] = {};
    uint8_t level[128] = {};
    uint8_t assignGroup[128] = {};
    uint8_t pan[128] = {};
    uint8_t reverb[128] = {};
    uint8_t chorus[128] = {};
    uint8_t flags[128] = {}; // bit 0 receive note off, bit 3 delay send in use, bit 4 receive note on
    char name[12] = {};
    uint8_t nameLength = 0;
    uint8_t delay[128] = {};
    uint8_t basePitch[128] = {};
    uint8_t toneMap = 0;
    uint8_t program = 0;
    int32_t userDrumSet = -1;
    uint8_t sourceMap[128] = {};
    uint8_t sourceSet[128] = {};
    uint8_t sourceNote[128] = {};
};

} // namespace gs88
