// The CM-64 family's facts: the ROM table's rows by their documented names, and the PCM card.
#include <array>

#include "modules/cm64/cm32p/roms.h"
#include "modules/cm64/cm64.h"
#include "modules/cm64/data/rom_images.h"
#include "modules/cm64/data/rom_table.h"

namespace cm64 {

namespace {

using modules::FileRole;

constexpr FileRole roleOf(uint32_t slot)
{
    switch (slot) {
    case kSlotCm32lControl:
    case kSlotMt32Control: return FileRole::Control;
    case kSlotCm32lPcm:
    case kSlotMt32Pcm: return FileRole::Pcm;
    case kSlotCm32lReverb:
    case kSlotMt32Reverb: return FileRole::Reverb;
    case kSlotCm32pProgram: return FileRole::Program;
    default: return FileRole::Wave;
    }
}

// The table's rows in its order, then the card: any file the card reader takes.
constexpr std::array<modules::DocumentedFile, kRomTableSize + 1> kFiles = [] {
    std::array<modules::DocumentedFile, kRomTableSize + 1> files{};
    for (int e = 0; e < kRomTableSize; ++e)
        files[size_t(e)] = {kRomFileName[e], modules::NameRule::Stem, roleOf(kBuiltInRomProfile.entries[e].slot),
                            kRomFileSize[e]};
    files[kRomTableSize] = {"", modules::NameRule::Any, FileRole::Card, kCm32pChipSize};
    return files;
}();
constexpr const char *kModels[3] = {"CM-64", "CM-32L", "MT-32"};

constexpr modules::ModuleFacts kFacts = modules::module_facts(kModels, "cm64", kFiles, false, true);

} // namespace

const modules::ModuleFacts &facts() { return kFacts; }

} // namespace cm64
