// The SC-88Pro module inside: its entry points (loading, MIDI in, 48 kHz render and the front
// panel; all but the panel run on the sound-module thread) and what tools and tests inspect.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modules/api/counters.h"
#include "modules/api/load_inputs.h"
#include "modules/api/module.h"
#include "modules/api/panel.h"
#include "modules/common/resampler_2to3.h"
#include "modules/sc88pro/kernels.h"
#include "modules/sc88pro/midi_stream.h"

namespace gs88 {
class Engine;

// Control ROM, wave ROMs A, B, C, with the files they came from and why a load refused each.
struct RomFileSet {
    std::vector<uint8_t> roms[4];
    std::string names[4];    // "" where the set was not filled from a folder
    std::string problems[4]; // "" where nothing was refused
};

// The module's state: the engine with its resampler and the failure after loading. One per
// instance.
struct ModuleState {
    ModuleState();
    ~ModuleState();
    ModuleState(const ModuleState &) = delete;
    ModuleState &operator=(const ModuleState &) = delete;

    std::unique_ptr<Engine> engine;                           // null until a load succeeds
    std::unique_ptr<modules::resampler_2to3_state> resampler; // built with the engine
    uint8_t group_phase = 0;                  // output frames of the current group of three already rendered
    MidiStream midi;                          // the MIDI-in bytes between calls
    const Kernels *kernels = &gs88::kernels(); // the process's
    char message[160] = {};                   // the failure after loading
    bool failed = false;
    std::string status; // what the last load left
};

// The slot a file of this name is for by its name (0 the control ROM "sc88pro_valid.bin", 1-3
// wave ROMs A-C by "Sample_ROM_" and the letter, all in any case); -1 for none.
int rom_slot_of(const char *name);
// The counters as the tools print them.
void counter_list(const ModuleState &m, modules::Counters &out);
// The state of an SC-88Pro module instance; null for another module.
ModuleState *state_of(modules::Module &module);

} // namespace gs88

// 0, 1, 2 for "Sample_ROM_" followed by A, B, C, in any case (the first "Sample_ROM_" of the
// name counts); -1 otherwise.
int32_t sc88pro_wave_rom_letter(const char *name);
// Builds the engine from the ROM file set (control ROM, wave ROMs A, B, C); the set is left
// empty on success. False with the message otherwise: a missing file, or the first file
// refused (its size, one byte value repeated, the control ROM's tables), named; the set's
// 'problems' then say why each refused file was.
bool sc88pro_load(gs88::ModuleState &m, gs88::RomFileSet &set, std::string &message);
// MIDI bytes: any number of messages, or parts of them, per call; returns the bytes taken
// (all of them).
int32_t sc88pro_midi_in(gs88::ModuleState &m, const uint8_t *bytes, int32_t length);
void sc88pro_render(gs88::ModuleState &m, int16_t *interleaved, int32_t frames);
bool sc88pro_panel_state(gs88::ModuleState &m, modules::FrontPanel &panel);
int sc88pro_has_instance(const gs88::ModuleState &m);
int sc88pro_polyphony(const gs88::ModuleState &m);
int sc88pro_voice_count(const gs88::ModuleState &m);

// For the tools and tests: the engine (null before a load) and the text of a failure after
// loading ("" while the engine runs).
gs88::Engine *sc88pro_engine(gs88::ModuleState &m);
const char *sc88pro_status(const gs88::ModuleState &m);
