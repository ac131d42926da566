// The SC-88Pro's ROM files as the folder holds them, in the order of the ROM file set: the
// control ROM by its name, and wave ROMs A, B and C by the name they hold.
#pragma once

#include "modules/api/facts.h"
#include "modules/sc88pro/data/rom_set.h"

namespace gs88 {

constexpr modules::DocumentedFile kRomFiles[4] = {
    {"sc88pro_valid.bin", modules::NameRule::Exact, modules::FileRole::Control, kControlRomSize},
    {"Sample_ROM_A", modules::NameRule::Contains, modules::FileRole::Wave, kWaveRomABSize},
    {"Sample_ROM_B", modules::NameRule::Contains, modules::FileRole::Wave, kWaveRomABSize},
    {"Sample_ROM_C", modules::NameRule::Contains, modules::FileRole::Wave, kWaveRomCSize},
};

} // namespace gs88
