#include <cstring>
#include <vector>

#include "modules/sc55/data/recognition.h"
#include "modules/common/sha256.h"
#include "modules/sc55/data/sound_data.h"

namespace sc55 {

namespace {

bool printable_name(const uint8_t *record)
{
    for (int i = 0; i < 12; ++i)
        if (record[i] < 0x20 || record[i] > 0x7E)
            return false;
    return true;
}

} // namespace

void parse_partial(uint8_t record[PARTIAL_RECORD_SIZE], const uint8_t *raw)
{
    std::memcpy(record + 18, raw, RAW_PARTIAL_SIZE);
    record[110] = raw[2] == 0xFF && raw[3] == 0xFF ? 0 : 1;
    static constexpr int kGroups[3] = {18, 74, 79};
    for (int g = 0; g < 3; ++g) {
        uint8_t mask = 0;
        for (int k = 0; k < 5; ++k) {
            uint8_t v = raw[kGroups[g] + k];
            record[5 * g + k] = v & 0x7F;
            mask |= uint8_t((v >> 7) << k);
        }
        record[15 + g] = mask;
    }
}

bool parse_instrument_table(instrument_table &table, const uint8_t *data, size_t size, size_t offset, int count)
{
    table.count = 0;
    table.source_offset = 0;
    if (count < 1 || count > 256 || offset > size || (size - offset) / RAW_INSTRUMENT_SIZE < size_t(count))
        return false;
    for (int i = 0; i < count; ++i)
        if (!printable_name(data + offset + size_t(i) * RAW_INSTRUMENT_SIZE))
            return false;
    table.source_offset = uint32_t(offset);
    table.count = count;
    for (int i = 0; i < count; ++i) {
        const uint8_t *raw = data + offset + size_t(i) * RAW_INSTRUMENT_SIZE;
        instrument_record &r = table.records[i];
        r.source_offset = uint32_t(offset + size_t(i) * RAW_INSTRUMENT_SIZE);
        int n = 12;
        while (n > 0 && raw[n - 1] == ' ')
            --n;
        r.name.assign(reinterpret_cast<const char *>(raw), size_t(n));
        parse_partial(r.partial[0], raw + 32);
        parse_partial(r.partial[1], raw + 124);
        std::memcpy(r.common, raw + 12, 20);
    }
    return true;
}

bool find_instrument_table(instrument_table &table, const uint8_t *data, size_t size, const recognition_profile &profile)
{
    table.count = 0;
    table.source_offset = 0;
    if (size == CONTROL_ROM_SIZE) {
        uint8_t digest[32];
        modules::sha256_of(data, uint32_t(size), digest);
        if (profile_matches(profile.roms[1], digest))
            return parse_instrument_table(table, data, size, 0x10000, 224);
    }
    if (size < 8 * RAW_INSTRUMENT_SIZE)
        return false;
    // run[i]: records with printable names from offset 4 i onwards, each wholly inside the data.
    size_t slots = size / 4;
    std::vector<uint32_t> run(slots + RAW_INSTRUMENT_SIZE / 4, 0);
    for (size_t i = slots; i-- > 0;) {
        size_t offset = 4 * i;
        if (offset + RAW_INSTRUMENT_SIZE <= size && printable_name(data + offset))
            run[i] = 1 + run[i + RAW_INSTRUMENT_SIZE / 4];
    }
    size_t best = 0, best_offset = 0;
    for (size_t offset = 0; offset + 8 * RAW_INSTRUMENT_SIZE <= size; offset += 4) {
        if (run[offset / 4] > best) {
            best = run[offset / 4];
            best_offset = offset;
        }
    }
    if (best < 8)
        return false;
    return parse_instrument_table(table, data, size, best_offset, int(best < 256 ? best : 256));
}

} // namespace sc55
