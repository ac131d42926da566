// SHA-256, the digest by which the CM-64 family's ROM images and cards are known.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace cm64 {

using Digest = std::array<uint8_t, 32>;

// The digest of 'length' bytes in one call; all zeros (which match nothing) for more than
// 4 GiB - 1 bytes.
Digest sha256_digest(const uint8_t *bytes, size_t length);

} // namespace cm64
