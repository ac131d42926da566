// Module kinds, the module driver table and the modules the program carries. Each module is an
// instance of the module interface (modules/api/module.h); a module that is not built into the
// program has no factory.
#pragma once

#include <atomic>
#include <cstdint>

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

// What the host knows of a kind: its display name ("OFF", "SC-55", "SC-88PRO", "CM-64",
// "MU2000"), its folder ("" for kind 0) and which chosen file a load of it reads beside the
// folder (the SoundFont for the SC-55's waves, the PCM card of the CM-64 family).
struct KindInfo {
    const char *display_name;
    const char *folder;
    bool soundfont;
    bool card;
};
const KindInfo &kind_info(ModuleKind kind);

// The kinds whose loads read the chosen SoundFont and the chosen card.
ModuleKind soundfont_kind();
ModuleKind card_kind();

// The same for a kind's number; empty for numbers outside 0-4.
const char *kind_display_name(int kind);
const char *kind_folder(int kind);

inline size_t index_of(ModuleKind kind) { return size_t(kind); }

} // namespace synth
