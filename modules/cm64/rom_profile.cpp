/*
 * A digest counts as known once any byte is non-zero.
 */
#include "modules/cm64/rom_table.h"

namespace cm64 {

bool rom_digest_known(const Digest &digest)
{
    for (uint8_t b : digest)
        if (b)
            return true;
    return false;
}

} // namespace cm64
