// Small stand-in modules behind the driver-table entries: each records what the host hands
// it, recognises test ROM files by their first bytes and renders a tone.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "host/synth/module_table.h"

namespace testmod {

using Bytes = std::vector<uint8_t>;

// The modules of kinds 1-4 (any of them may be left out of the set).
synth::ModuleSet all_modules();

// Called at the start of every render of any of the modules (null: nothing).
extern std::atomic<void (*)()> on_render;

// Clears every record and every module's loaded state.
void reset();

// MIDI messages received by kind 1-4, in order.
std::vector<Bytes> midi(int kind);
void clear_midi();
// Lines of what the loaders did ("sc55 load_roms", "sf SLOW...", ...).
std::vector<std::string> log();
bool logged(const std::string &line);
void clear_log();

// Render control: every sample of kind k is 'value' while no note sounds; a note-on starts a
// square wave of amplitude velocity x 100.
void set_constant(int kind, int16_t value);
// A single sample (index 0..191) of each chunk set to another value, -1 for none.
void set_spike(int kind, int index, int16_t value);
uint32_t render_count(int kind);
// A failure while playing of the SC-55 stand-in: from its next render on it is silent, failed()
// answers true and its status is "SC-55 failed: test", until its next start or reset.
void fail_sc55();

// Each MIDI-in call takes at most this many bytes (0: all of them); what it takes is
// recorded as one message.
extern std::atomic<int32_t> take_limit;

// Loads of any kind wait while this is set (at each file the loader is handed).
extern std::atomic<bool> hold_loads;
// The CM-64 family's availability bits: 1 CM-32L, 2 CM-32P, 4 MT-32.
uint32_t cm64_availability();
// The card the CM-64 was last built or rebuilt with ("" for none).
std::string cm64_card();
std::string cm64_loaded_model();

// Writes a file (and its folders).
void write_file(const std::string &path, const std::string &content);

} // namespace testmod
