// The CM-32P ROM files as the CM-64 front's ROM set reads them: the chip size and the PCM card
// reader with the profile of known cards.
#pragma once

#include <cstddef>
#include <cstdint>

#include "modules/cm64/rom_images.h"
#include "modules/common/sha256.h"

namespace cm64 {

using Digest = modules::Sha256Digest;
using modules::sha256_digest;

constexpr size_t kCm32pChipSize = 524288;

// The known CM-32P card dumps, each by the SHA-256 of the whole file. The digests of the real
// cards are not known here: the built-in list is all zero, which matches no file. A card file
// the list does not know is taken by its size: the profile the load uses is then the list
// completed with that file's digest.
constexpr int kCm32pCardDigests = 19;
struct Cm32pCardProfile {
    Digest digests[kCm32pCardDigests];
    Digest bySize{}; // the card taken by its size; all zero: none
};
constexpr Cm32pCardProfile kBuiltInCardProfile{};


// 512 KiB of linear card data when the file is a known card (laid end to end up to 512 KiB
// before the wiring is undone), else empty.
Bytes cm32p_read_card(const uint8_t *bytes, size_t length, const Cm32pCardProfile &profile);

} // namespace cm64
