// The CM-32P section of a CM-64 instance: what the CM-64 front builds, resets and runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "modules/cm64/cm32p/data/rom_set.h"
#include "modules/cm64/cm32p/firmware/midi_ring.h"
#include "modules/cm64/cm32p/firmware/runtime.h"
#include "modules/cm64/cm32p/firmware/state.h"
#include "modules/cm64/cm32p/generator/sound_generator.h"

namespace cm64 {

// Members are freed in reverse order of building.
struct Cm32pSection {
    std::unique_ptr<Cm32pRomSet> roms;
    std::unique_ptr<Cm32pSoundGenerator> generator;
    std::unique_ptr<Cm32pFirmwareState> firmware;
    std::unique_ptr<Cm32pMidiRing> midi;
    std::unique_ptr<Cm32pRuntime> runtime;
    uint64_t section_time = 0; // 32 kHz samples delivered
};

// Builds the section from the CM-64 ROM images (slots 3-6) and the card bytes, then resets it.
// False, with the section unchanged, when the CM-32P images are unusable.
bool cm32p_section_build(Cm32pSection &s, const Cm64RomImages &images, const uint8_t *card, size_t cardLength,
                         const Cm32pCardProfile &cardProfile);
// Returns the section to its power-on state (nothing without a runtime).
void cm32p_reset(Cm32pSection &s);
// One block of the CM-64 block step: runs the section to its time + n (n at most 32) and takes
// n new samples per side into left and right (zeros without a runtime).
void cm32p_section_render(Cm32pSection &s, float *left, float *right, int n);
// Delivers one message to the section at its time + offset (samples).
void cm32p_section_deliver(Cm32pSection &s, const uint8_t *bytes, size_t length, uint64_t offset);

} // namespace cm64
