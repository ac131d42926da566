/*
 * Turns a linear image into a chip dump by applying the data and address line maps bit by bit.
 */
#include "modules/cm64/cm32p/data/rom_set.h"
#include "modules/cm64/cm32p/testkit/kit.h"

namespace cm64::cm32p_kit {

Bytes permute_dump(const Bytes &linear)
{
    Bytes dump(kCm32pChipSize, 0xFF);
    uint8_t inverse[256];
    for (uint32_t w = 0; w < 256; ++w) {
        uint32_t v = 0;
        for (int k = 0; k < 8; ++k)
            v |= ((w >> k) & 1u) << kCm32pDataMap[k];
        inverse[w] = uint8_t(v);
    }
    // Bit j of a linear address moves to bit kCm32pAddressMap[j]; addresses past the end of a
    // short image read as FFh.
    for (uint32_t i = 0; i < kCm32pChipSize; ++i) {
        uint32_t p = 0;
        for (int j = 0; j < 19; ++j)
            if ((i >> j) & 1)
                p |= 1u << kCm32pAddressMap[j];
        dump[p] = inverse[i < linear.size() ? linear[i] : 0xFF];
    }
    return dump;
}

} // namespace cm64::cm32p_kit
