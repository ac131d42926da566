// Whether a fresh instance sounds: a note on the power-on program of every part.
#pragma once

#include <cstdint>

#include "modules/sc55/instance.h"

namespace sc55 {

struct power_on_sound {
    bool sounds = false; // an output sample reached one step of the 16-bit output
    uint8_t waves = 0;   // the wave ROMs (bits 0-2) the started voices play from
};

// Plays key 60 at velocity 100 on all 16 channels of an instance no one else uses, for at
// most half a second of engine time, and says whether it sounded.
power_on_sound sound_power_on_notes(synth_instance &instance);

} // namespace sc55
