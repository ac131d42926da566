// Small builders of SC55SB and SC55MD images for the data tests.
#pragma once

#include <cstring>
#include <vector>

#include "modules/sc55/data/sound_data.h"

namespace sc55_test {

inline void append(std::vector<uint8_t> &v, const uint8_t *bytes, size_t n)
{
    if (n == 0)
        return;
    size_t at = v.size();
    v.resize(at + n);
    std::memcpy(v.data() + at, bytes, n);
}

inline void put16(std::vector<uint8_t> &v, uint16_t x)
{
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
}

// A group whose 16 zones all reach key 127 with the given reference.
inline sc55::group_record covering_group(uint16_t id, uint16_t reference = 0x8000)
{
    sc55::group_record g{};
    g.id = id;
    for (int z = 0; z < 16; ++z) {
        g.bytes[12 + z] = 127;
        g.bytes[28 + 2 * z] = uint8_t(reference >> 8);
        g.bytes[29 + 2 * z] = uint8_t(reference);
    }
    return g;
}

inline sc55::sample_record sample(uint16_t id, uint8_t fill = 0)
{
    sc55::sample_record s{};
    s.id = id;
    std::memset(s.bytes, fill, 16);
    return s;
}

// An SC55SB image of the records as given (in their order).
inline std::vector<uint8_t> sb_image(const std::vector<sc55::group_record> &groups,
                                     const std::vector<sc55::sample_record> &samples, bool v2 = false)
{
    std::vector<uint8_t> v;
    const char *magic = v2 ? "SC55SB02" : "SC55SB01";
    append(v, reinterpret_cast<const uint8_t *>(magic), 8);
    put16(v, uint16_t(groups.size()));
    put16(v, uint16_t(samples.size()));
    for (const sc55::group_record &g : groups) {
        put16(v, g.id);
        append(v, g.bytes, 60);
    }
    for (const sc55::sample_record &s : samples) {
        put16(v, s.id);
        append(v, s.bytes, v2 ? 18 : 16);
    }
    return v;
}

// 224 raw instrument records with printable names whose partials use 'group' (FFFF: none).
inline std::vector<uint8_t> instrument_block(int count, uint16_t group = 0xFFFF)
{
    std::vector<uint8_t> block(size_t(count) * sc55::rom_map::instrument::kSize, 0);
    for (int i = 0; i < count; ++i) {
        uint8_t *r = block.data() + size_t(i) * sc55::rom_map::instrument::kSize;
        std::memset(r, ' ', 12);
        r[0] = uint8_t('A' + i % 26);
        for (int p : {32, 124}) {
            r[p + 2] = uint8_t(group >> 8);
            r[p + 3] = uint8_t(group);
        }
    }
    return block;
}

// An SC55MD image of the given version with zero sections, the instrument blocks and bank.
inline std::vector<uint8_t> md_image(int version, const std::vector<uint8_t> &instruments,
                                     const std::vector<uint8_t> &bank, const std::vector<uint8_t> &second = {})
{
    std::vector<uint8_t> v = {'S', 'C', '5', '5', 'M', 'D', uint8_t('0' + version / 10), uint8_t('0' + version % 10)};
    append(v, instruments.data(), instruments.size());
    v.resize(v.size() + sc55::kLookupBlockSize, 0);
    for (int n = 2; n <= (version < 14 ? version : 14); ++n)
        v.resize(v.size() + size_t(sc55::kSectionLayouts[n - 2].size), 0);
    append(v, second.data(), second.size());
    append(v, bank.data(), bank.size());
    return v;
}

} // namespace sc55_test
