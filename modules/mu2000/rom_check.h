// The checks of the MU2000's dumps before they are taken: what the model reads of the program
// flash to sound its power-on voices, and of the wave ROMs where those voices play.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "modules/mu2000/data/flash.h"

namespace zez2000 {

// The wave memory one key split of a power-on voice plays (its sample from the start to the loop
// end, in 32-bit words of the 32 MiB wave memory, both ends included) and the first voice that
// plays it.
struct wave_region {
    uint32_t first_word = 0, last_word = 0;
    uint16_t wave = 0;
    uint8_t lookup = 0; // XG, XG (voice map 0), GS
    uint8_t program = 0;
};

// The effect-type catalogue where the recognition reads it, then the voices of bank 0 as the
// XG voice maps and the GS map give them (the voices a GM, GS or XG song starts on): each a
// record in the voice area with an element whose wave the key splits know (0-503), the
// key-split list of each such wave inside their table, and an element whose key splits reach a
// sample inside the wave ROMs for some key of 36-84. Empty when the flash passes, else what is
// wrong; 'regions' (when given) then holds the samples those voices play.
std::string flash_fault(const flash_view &flash, std::vector<wave_region> *regions = nullptr);

// Why wave ROM 'chip' (0-3: ic49, ic50, ic53, ic54) cannot sound the regions: a part of one that
// it holds (32 bytes or more) is one byte value. Empty when it can.
std::string wave_rom_fault(const std::vector<wave_region> &regions, int chip, const uint8_t *bytes, size_t size);

} // namespace zez2000
