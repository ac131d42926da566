/*
 * Digests come from the SC-55 module's SHA-256, handed a length narrowed to 32 bits.
 */
#include "modules/cm64/sha256.h"

#include "modules/sc55/data/sha256.h"

namespace cm64 {

Digest sha256_digest(const uint8_t *bytes, size_t length)
{
    Digest d{};
    if (length <= UINT32_MAX)
        sc55::sha256_of(bytes, uint32_t(length), d.data());
    return d;
}

} // namespace cm64
