// The MU2000's ROM files, in the order of the ROM file set: the program flash and the LCD font
// by their sizes (named as their dumps are), the wave ROMs by their size and the chip marker
// their names hold. The load messages name them so.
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

// The slots of the file set, and what the file report calls the file in each.
enum rom_slot { PROGRAM_FLASH = 0, LCD_FONT = 1, FIRST_WAVE_ROM = 2, ROM_SLOTS = 6 };
inline constexpr const char *kRomFileLabels[ROM_SLOTS] = {"program flash", "LCD font",      "wave ROM ic49",
                                                          "wave ROM ic50", "wave ROM ic53", "wave ROM ic54"};

} // namespace zez2000
