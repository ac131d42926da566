// The MU2000's ROM files, in the order of the ROM file set: the program flash and the LCD font
// by their sizes (named as their dumps are), the wave ROMs by their size and the chip marker
// their names hold.
#pragma once

#include <cstdint>

#include "modules/api/facts.h"
#include "modules/mu2000/data/flash.h"

namespace zez2000 {

constexpr uint64_t kFontRomSize = 4096;

constexpr modules::DocumentedFile kRomFiles[6] = {
    {"zi2000_vuzud.bin", modules::NameRule::Any, modules::FileRole::Program, kFlashSize},
    {"hd44780u_b04.bin", modules::NameRule::Any, modules::FileRole::Font, kFontRomSize},
    {"ic49", modules::NameRule::Contains, modules::FileRole::Wave, kWaveRomSize},
    {"ic50", modules::NameRule::Contains, modules::FileRole::Wave, kWaveRomSize},
    {"ic53", modules::NameRule::Contains, modules::FileRole::Wave, kWaveRomSize},
    {"ic54", modules::NameRule::Contains, modules::FileRole::Wave, kWaveRomSize},
};

} // namespace zez2000
