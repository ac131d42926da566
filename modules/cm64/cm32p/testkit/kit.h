// The CM-32P test kit: chip dumps in the boards' wiring order, a program ROM with the tables the
// firmware model reads, and a PCM card with the profile that knows it (tests and tools only).
#pragma once

#include <cstdint>
#include <vector>

#include "modules/cm64/cm32p/roms.h"

namespace cm64::cm32p_kit {

// A 512 KiB chip dump whose de-permutation is 'linear' (the inverse of the board wiring).
Bytes permute_dump(const Bytes &linear);

// A 64 KiB program ROM: system bytes, part setups and the DSP microprogram (256 words of up to
// 24 bits); every other byte FFh.
struct ProgramRom {
    uint8_t system[17] = {};
    uint8_t part[6][21] = {};
    uint32_t microprogram[256] = {};
};
ProgramRom default_program();
Bytes program_rom(const ProgramRom &p);

// The kit's card: 128 KiB of linear card data, dumped, and the profile that knows the dump.
Bytes card_dump();
const Cm32pCardProfile &card_profile();

} // namespace cm64::cm32p_kit
