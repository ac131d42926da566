// SHA-256 (FIPS 180-4), the digest by which the CM-64 family's ROM images and cards are known.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace cm64 {

using Digest = std::array<uint8_t, 32>;

// One compression of a 64-byte block into the eight state words.
void sha256_block(uint32_t state[8], const uint8_t block[64]);

// The digest of 'length' bytes in one call.
Digest sha256_digest(const uint8_t *bytes, size_t length);

} // namespace cm64
