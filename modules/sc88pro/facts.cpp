// The SC-88Pro's facts.
#include "modules/sc88pro/data/rom_files.h"
#include "modules/sc88pro/sc88pro.h"

namespace gs88 {

namespace {

constexpr const char *kModels[1] = {"SC-88PRO"};

constexpr modules::ModuleFacts kFacts = modules::module_facts(kModels, "sc88pro", kRomFiles, false, false);

} // namespace

// The reference is to a constant with static storage, so a caller may keep it as long as the
// program runs.
const modules::ModuleFacts &facts() { return kFacts; }

} // namespace gs88
