#include "modules/cm64/cm32p/testkit/kit.h"

#include <cstring>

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
    for (uint32_t i = 0; i < kCm32pChipSize; ++i) {
        uint32_t p = 0;
        for (int j = 0; j < 19; ++j)
            if ((i >> j) & 1)
                p |= 1u << kCm32pAddressMap[j];
        dump[p] = inverse[i < linear.size() ? linear[i] : 0xFF];
    }
    return dump;
}

ProgramRom default_program()
{
    ProgramRom p;
    const uint8_t system[17] = {64, 0, 5, 4, 8, 4, 4, 4, 4, 4, 10, 11, 12, 13, 14, 15, 100};
    std::memcpy(p.system, system, sizeof system);
    for (int i = 0; i < 6; ++i) {
        const uint8_t part[21] = {0, uint8_t(i), 12, 50, 2, 0, 127, 0, 1, 64, 64, 64, 50, 0, 0, 0, 0, 0, 0, 64, 100};
        std::memcpy(p.part[i], part, sizeof part);
    }
    return p;
}

Bytes program_rom(const ProgramRom &p)
{
    Bytes rom(kCm32pProgramSize, 0xFF);
    std::memcpy(rom.data() + 0x4802, p.system, 17);
    std::memcpy(rom.data() + 0x4816, p.part, sizeof p.part);
    for (int k = 0; k < 256; ++k) {
        rom[0x9644 + 3 * k] = uint8_t(p.microprogram[k] >> 16);
        rom[0x9644 + 3 * k + 1] = uint8_t(p.microprogram[k] >> 8);
        rom[0x9644 + 3 * k + 2] = uint8_t(p.microprogram[k]);
    }
    return rom;
}

Bytes card_dump()
{
    Bytes card(131072);
    for (size_t i = 0; i < card.size(); ++i)
        card[i] = uint8_t((i * 7 + (i >> 9)) & 0xFF);
    return card;
}

const Cm32pCardProfile &card_profile()
{
    static const Cm32pCardProfile profile = [] {
        Cm32pCardProfile p{};
        Bytes c = card_dump();
        p.digests[0] = sha256_digest(c.data(), c.size());
        return p;
    }();
    return profile;
}

} // namespace cm64::cm32p_kit
