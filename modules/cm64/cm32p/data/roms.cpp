#include "modules/cm64/cm32p/data/rom_set.h"

#include <algorithm>
#include <cstring>

namespace cm64 {

const uint8_t kCm32pAddressMap[19] = {0, 5, 4, 6, 1, 2, 3, 8, 10, 13, 9, 7, 11, 12, 16, 14, 15, 17, 18};
const uint8_t kCm32pDataMap[8] = {6, 4, 0, 5, 3, 7, 2, 1};

namespace {

bool digestKnown(const Digest &d)
{
    for (uint8_t b : d)
        if (b)
            return true;
    return false;
}

} // namespace

Bytes cm32p_depermute_rom(const uint8_t *dump, size_t length, const uint8_t addressMap[19])
{
    uint32_t low[1024], high[512];
    for (uint32_t i = 0; i < 1024; ++i) {
        uint32_t p = 0;
        for (int j = 0; j < 10; ++j)
            if ((i >> j) & 1)
                p |= 1u << addressMap[j];
        low[i] = p;
    }
    for (uint32_t h = 0; h < 512; ++h) {
        uint32_t p = 0;
        for (int b = 0; b < 9; ++b)
            if ((h >> b) & 1)
                p |= 1u << addressMap[10 + b];
        high[h] = p;
    }
    uint8_t data[256];
    for (uint32_t w = 0; w < 256; ++w) {
        uint32_t v = 0;
        for (int k = 0; k < 8; ++k)
            v |= ((w >> kCm32pDataMap[k]) & 1u) << k;
        data[w] = uint8_t(v);
    }
    Bytes out(kCm32pChipSize);
    for (uint32_t i = 0; i < kCm32pChipSize; ++i) {
        const uint32_t p = low[i & 1023] | high[i >> 10];
        out[i] = p < length ? data[dump[p]] : data[0xFF];
    }
    return out;
}

Bytes cm32p_read_card(const uint8_t *bytes, size_t length, const Cm32pCardProfile &profile)
{
    if (length == 0 || length > kCm32pChipSize || !bytes)
        return {};
    const Digest d = sha256_digest(bytes, length);
    bool known = digestKnown(profile.bySize) && profile.bySize == d;
    for (const Digest &k : profile.digests)
        known = known || (digestKnown(k) && k == d);
    if (!known)
        return {};
    Bytes laid(kCm32pChipSize);
    for (size_t at = 0; at < kCm32pChipSize; at += length)
        std::memcpy(laid.data() + at, bytes, std::min(length, kCm32pChipSize - at));
    return cm32p_depermute_rom(laid.data(), laid.size(), kCm32pAddressMap);
}

bool cm32p_load_roms(Cm32pRomSet &set, const Cm64RomImages &images, const uint8_t *card, size_t cardLength,
                     const Cm32pCardProfile &profile)
{
    set.program_rom.clear();
    set.waveSpace.clear();
    set.card_present = 0;
    const Bytes &program = images.slot[kSlotCm32pProgram];
    const Bytes *waves[3] = {&images.slot[kSlotCm32pIc18], &images.slot[kSlotCm32pIc19],
                             &images.slot[kSlotCm32pIc20]};
    if (program.size() != kCm32pProgramSize)
        return false;
    for (const Bytes *w : waves)
        if (w->size() != kCm32pChipSize)
            return false;
    set.program_rom = program;
    set.waveSpace.assign(kCm32pWaveSpaceSize, 0xFF);
    const uint32_t at[3] = {0x000000, 0x100000, 0x200000};
    for (int c = 0; c < 3; ++c) {
        Bytes linear = cm32p_depermute_rom(waves[c]->data(), waves[c]->size(), kCm32pAddressMap);
        std::memcpy(set.waveSpace.data() + at[c], linear.data(), kCm32pChipSize);
    }
    Bytes linear = cm32p_read_card(card, cardLength, profile);
    if (!linear.empty()) {
        std::memcpy(set.waveSpace.data() + kCm32pCardOffset, linear.data(), kCm32pChipSize);
        set.card_present = 1;
    }
    return true;
}

} // namespace cm64
