// The CM-32P ROM set: the program ROM and the wave space, one linear 4 MiB image of the three
// wave ROMs and the optional PCM card, undone from the boards' address and data wiring.
#pragma once

#include <cstddef>
#include <cstdint>

#include "modules/cm64/rom_images.h"
#include "modules/cm64/sha256.h"

namespace cm64 {

constexpr size_t kCm32pProgramSize = 65536;
constexpr size_t kCm32pChipSize = 524288;
constexpr size_t kCm32pWaveSpaceSize = 4194304;
constexpr uint32_t kCm32pCardOffset = 0x80000;

struct Cm32pRomSet {
    Bytes program_rom;  // 65,536 bytes, unchanged
    Bytes wave_space;   // ic18 at 0, card at 512 KiB, ic19 at 1 MiB, ic20 at 2 MiB, FFh elsewhere
    uint8_t card_present = 0;
};

// Linear address bit j of a chip image is carried by dump address bit kCm32pAddressMap[j].
extern const uint8_t kCm32pAddressMap[19];
// Bit k of a linear byte is bit kCm32pDataMap[k] of the dump byte.
extern const uint8_t kCm32pDataMap[8];

// The known CM-32P card dumps, each by the SHA-256 of the whole file. The digests of the real
// cards are not known here: the built-in list is all zero, which matches no file. A card file
// the list does not know is taken by its size: the profile the load uses is then the list
// completed with that file's digest.
constexpr int kCm32pCardDigests = 19;
struct Cm32pCardProfile {
    Digest digests[kCm32pCardDigests];
    Digest by_size{}; // the card taken by its size; all zero: none
};
constexpr Cm32pCardProfile kBuiltInCardProfile{};

// The card profile in use (the built-in one unless another was put in its place).
const Cm32pCardProfile &cm32p_card_profile();
void cm32p_use_card_profile(const Cm32pCardProfile *profile); // null: the built-in profile
// The profile the section builds with: the one in use, completed with the digest of the card
// the front took by its size (null: none). Loading thread only.
const Cm32pCardProfile &cm32p_loaded_card_profile();
void cm32p_take_card_by_size(const Digest *digest);

// One 512 KiB chip dump in linear order (bytes past the dump's end read as FFh).
Bytes cm32p_depermute_rom(const uint8_t *dump, size_t length, const uint8_t address_map[19]);

// 512 KiB of linear card data when the file is a known card (laid end to end up to 512 KiB
// before the wiring is undone), else empty.
Bytes cm32p_read_card(const uint8_t *bytes, size_t length, const Cm32pCardProfile &profile);
Bytes cm32p_read_card(const uint8_t *bytes, size_t length);

// Fills the ROM set from the CM-64 ROM images (slots 3-6) and the card bytes (length 0: none).
// False, with the set left empty, when a size is wrong; a card the loaded card profile does not
// know is dropped (the front has said why).
bool cm32p_load_roms(Cm32pRomSet &set, const Cm64RomImages &images, const uint8_t *card, size_t card_length);

} // namespace cm64
