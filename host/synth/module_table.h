// Module kinds, the module driver table and the modules the program carries. Each module is an
// instance of the module interface (modules/api/module.h); a module that is not built into the
// program has no factory. What each kind is without an instance: host/synth/module_facts.h.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/synth/module_facts.h"
#include "modules/api/kind.h"
#include "modules/api/module.h"

namespace synth {

using modules::ModuleKind;
constexpr int kKindCount = modules::kKindCount;

// One module driver table entry: the kind's instance, whose MIDI-in and render operations are
// the entry's, and its ready byte. The off entry has no instance and is always ready.
struct DriverEntry {
    modules::Module *module = nullptr;
    std::atomic<uint8_t> ready{0};
};

// The modules the program carries: a factory per kind, null where a module is not built in
// (always for kind 0).
struct ModuleSet {
    modules::ModuleFactory make[kKindCount];
};

const ModuleSet &built_in_modules();

inline size_t index_of(ModuleKind kind) { return size_t(kind); }

} // namespace synth
