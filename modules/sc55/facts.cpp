// The SC-55's facts: its five ROM files, named as the recognition table names its slots.
#include "modules/sc55/data/recognition.h"
#include "modules/sc55/sc55.h"

namespace sc55 {

namespace {

using modules::FileRole;
using modules::NameRule;

constexpr modules::DocumentedFile kFiles[5] = {
    {ROM_FILE_NAMES[0], NameRule::Stem, FileRole::Program, PROGRAM_ROM_SIZE},
    {ROM_FILE_NAMES[1], NameRule::Stem, FileRole::Control, CONTROL_ROM_SIZE},
    {ROM_FILE_NAMES[2], NameRule::Stem, FileRole::Wave, WAVE_ROM_SIZE},
    {ROM_FILE_NAMES[3], NameRule::Stem, FileRole::Wave, WAVE_ROM_SIZE},
    {ROM_FILE_NAMES[4], NameRule::Stem, FileRole::Wave, WAVE_ROM_SIZE},
};
constexpr const char *kModels[1] = {"SC-55"};

constexpr modules::ModuleFacts kFacts = modules::module_facts(kModels, "sc55", kFiles, true, false);

} // namespace

const modules::ModuleFacts &facts() { return kFacts; }

} // namespace sc55
