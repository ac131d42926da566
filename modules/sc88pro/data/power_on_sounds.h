// What the power-on programs read to sound: the tone every part starts on and the drum set of
// the drum part, down the chain a note goes through (tone records, key-split lists, wave
// records) to the wave regions they play; and whether a wave ROM dump holds sound there. A load
// from dumps it cannot verify refuses a control ROM whose chain breaks and a wave ROM whose
// regions of a power-on program hold one byte value; nothing else of a dump is judged, so that
// what a real ROM holds where nothing reads it never counts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modules/sc88pro/data/control_rom_tables.h"

namespace gs88 {

// Samples first..last of 1 MiB block 'block' (0-19) of the wave memory.
struct WaveRegion {
    uint32_t block;
    uint32_t first, last;
    bool operator==(const WaveRegion &) const = default;
};

// A power-on program as the messages name it ("tone \"Piano 1\"") and the regions its notes play.
struct PowerOnSound {
    std::string what;
    std::vector<WaveRegion> regions;
};

// The power-on programs of the control ROM's tables into 'out'; "" when each plays a wave, else
// why not ("its power-on tone (SC-88Pro map, program 1) is missing").
std::string powerOnSounds(const ControlRomTables &tables, std::vector<PowerOnSound> &out);

// Why wave ROM 'letter' (0 A, 1 B, 2 C) as dumped cannot sound the power-on programs: the regions
// one of them plays from it hold a single byte value, or none; "" when each that reads it can.
std::string waveRomSoundProblem(const std::vector<PowerOnSound> &sounds, int letter, const std::vector<uint8_t> &dump);

} // namespace gs88
