// The CM-32P ROM set: the program ROM and the wave space, one linear 4 MiB image of the three
// wave ROMs and the optional PCM card, undone from the boards' address and data wiring.
#pragma once

#include <cstddef>
#include <cstdint>

#include "modules/cm64/cm32p/roms.h"

namespace cm64 {

constexpr size_t kCm32pProgramSize = 65536;
constexpr size_t kCm32pWaveSpaceSize = 4194304;
constexpr uint32_t kCm32pCardOffset = 0x80000;

struct Cm32pRomSet {
    Bytes program_rom;  // 65,536 bytes, unchanged
    Bytes waveSpace;   // ic18 at 0, card at 512 KiB, ic19 at 1 MiB, ic20 at 2 MiB, FFh elsewhere
    uint8_t card_present = 0;
};

// Linear address bit j of a chip image is carried by dump address bit kCm32pAddressMap[j].
extern const uint8_t kCm32pAddressMap[19];
// Bit k of a linear byte is bit kCm32pDataMap[k] of the dump byte.
extern const uint8_t kCm32pDataMap[8];

// One 512 KiB chip dump in linear order (bytes past the dump's end read as FFh).
Bytes cm32p_depermute_rom(const uint8_t *dump, size_t length, const uint8_t addressMap[19]);

// Fills the ROM set from the CM-64 ROM images (slots 3-6) and the card bytes (length 0: none).
// False, with the set left empty, when a size is wrong; a card the card profile the load uses
// does not know is dropped (the front has said why).
bool cm32p_load_roms(Cm32pRomSet &set, const Cm64RomImages &images, const uint8_t *card, size_t cardLength,
                     const Cm32pCardProfile &profile);

} // namespace cm64
