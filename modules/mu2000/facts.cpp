// The MU2000's facts.
#include "modules/mu2000/data/rom_files.h"
#include "modules/mu2000/mu2000.h"

namespace zez2000 {

namespace {

// Builds the module's constant facts from its model name, key and ROM file table, and returns them
// by reference.
constexpr const char *kModels[1] = {"MU2000"};

constexpr modules::ModuleFacts kFacts = modules::module_facts(kModels, "mu2000", kRomFiles, false, false);

} // namespace

const modules::ModuleFacts &facts() { return kFacts; }

} // namespace zez2000
