// The CM-32L section as the CM-64 front builds and runs it: the control ROM tables, the sound
// generator with its reverb, and the firmware model with the runtime that interleaves the two
// on the unit clock.
#pragma once

#include <cstdint>

#include "modules/cm64/cm32l/data/control_rom.h"
#include "modules/cm64/cm32l/firmware/state.h"
#include "modules/cm64/cm32l/generator/generator.h"
#include "modules/cm64/cm32l/reverb/reverb.h"

namespace cm64 {

// A firmware model over the tables, reset to its power-on state with its start-up writes queued.
void cm32l_firmware_create(Cm32lFirmware &firmware, const Cm32lTables &tables);
// A runtime over the firmware model and the generator, reset (the start-up writes applied).
void cm32l_runtime_create(Cm32lRuntime &runtime, Cm32lFirmware &firmware, Cm32lGenerator &generator);
void cm32l_runtime_reset(Cm32lRuntime &runtime);

// Runs the firmware model and the generator block by block until the unit time 'targetUnits'.
void cm32l_run(Cm32lRuntime &rt, uint64_t targetUnits);
// Skips the silent blocks before sample 'targetSamples' when nothing can sound; returns the
// samples skipped.
uint64_t cm32l_idle_skip(Cm32lRuntime &rt, uint64_t targetSamples);
// Appends one message to the serial input ring at a sample time; false when it was dropped.
bool cm32l_serial_write(SerialRing &ring, uint64_t time, const uint8_t *bytes, uint32_t length);
// 32 to 64 partials; the pool is rebuilt and the generator's partial writes dropped.
void cm32l_set_partial_count(Cm32lRuntime &rt, int32_t n);

} // namespace cm64
