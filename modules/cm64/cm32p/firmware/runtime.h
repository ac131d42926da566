// The CM-32P firmware runtime: the firmware model's clock on the unit clock (125 units per
// 32 kHz sample), its serial line and timer, over the section's state, generator and MIDI ring.
#pragma once

#include <cstdint>

#include "modules/cm64/cm32p/firmware/midi_ring.h"
#include "modules/cm64/cm32p/firmware/state.h"
#include "modules/cm64/cm32p/generator/sound_generator.h"

namespace cm64 {

struct Cm32pRuntime;

struct Cm32pClock {
    Cm32pRuntime *runtime;
    uint64_t time; // units
};

struct Cm32pRuntime {
    Cm32pFirmwareState *fw = nullptr;
    Cm32pSoundGenerator *generator = nullptr;
    Cm32pMidiRing *ring = nullptr;
    Cm32pClock clock{this, 0};
    uint64_t lastDelivered = 0; // start sample of the latest block served by the serial line
    uint64_t nextTick = 19997;  // units
};

// Runs the firmware model until its clock reaches t x 125 units, then the generator until it
// has produced at least t samples (t: 32 kHz samples since the section's reset).
void cm32p_run(Cm32pRuntime &rt, uint64_t t);

} // namespace cm64
