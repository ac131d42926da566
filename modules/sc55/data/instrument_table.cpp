/*
 * Locates the instrument table in a control ROM image and decodes its records. An image whose
 * digest matches the profile is read at the known address; another is searched for the longest run
 * of records with printable names. Both ways end in the same parser, which checks bounds and names
 * before it fills in a record.
 */
#include <cstring>
#include <vector>

#include "modules/sc55/data/recognition.h"
#include "modules/common/sha256.h"
#include "modules/sc55/data/sound_data.h"

namespace sc55 {

namespace {

namespace rom = rom_map;
constexpr size_t kRecordSize = rom::instrument::kSize;

bool printableName(const uint8_t *record)
{
    for (int i = 0; i < rom::instrument::kNameSize; ++i)
        if (record[rom::instrument::kName + i] < 0x20 || record[rom::instrument::kName + i] > 0x7E)
            return false;
    return true;
}

} // namespace

void parse_partial(uint8_t record[kPartialRecordSize], const uint8_t *raw)
{
    std::memcpy(record + 18, raw, rom::partial::kSize);
    const uint8_t *groupId = raw + rom::partial::kGroupId;
    record[partial_byte::kPresent] = groupId[0] == 0xFF && groupId[1] == 0xFF ? 0 : 1;
    for (int g = 0; g < 3; ++g) {
        uint8_t mask = 0;
        for (int k = 0; k < rom::partial::kValueGroupSize; ++k) {
            // Bytes 0-14 take the low seven bits of the three value groups, and bytes 15-17 their
            // top bits, one mask per group. A value of 0xC5 at k = 2 is stored as 0x45 and sets
            // mask bit 2 (4).
            uint8_t v = raw[rom::partial::kValueGroups[g] + k];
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
    // Testing the offset first keeps size - offset from wrapping, and dividing avoids a product
    // that could overflow.
    if (count < 1 || count > 256 || offset > size || (size - offset) / kRecordSize < size_t(count))
        return false;
    // All names are checked before the first record is written, so a failure leaves the count at 0
    // and the old records untouched.
    for (int i = 0; i < count; ++i)
        if (!printableName(data + offset + size_t(i) * kRecordSize))
            return false;
    table.source_offset = uint32_t(offset);
    table.count = count;
    for (int i = 0; i < count; ++i) {
        const uint8_t *raw = data + offset + size_t(i) * kRecordSize;
        instrument_record &r = table.records[i];
        r.source_offset = uint32_t(offset + size_t(i) * kRecordSize);
        const uint8_t *name = raw + rom::instrument::kName;
        int n = rom::instrument::kNameSize;
        while (n > 0 && name[n - 1] == ' ')
            --n;
        r.name.assign(reinterpret_cast<const char *>(name), size_t(n));
        parse_partial(r.partial[0], raw + rom::instrument::kPartials[0]);
        parse_partial(r.partial[1], raw + rom::instrument::kPartials[1]);
        std::memcpy(r.common, raw + rom::instrument::kCommon, rom::instrument::kCommonSize);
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
            return parse_instrument_table(table, data, size, rom::control::kInstrumentRecords, kFirstTableCount);
    }
    if (size < 8 * kRecordSize)
        return false;
    // run[i]: records with printable names from offset 4 i onwards, each wholly inside the data.
    size_t slots = size / 4;
    // The extra zero entries let the last slots look one record ahead without leaving the array.
    // Filling from the end means that the following record's run is already known: three records
    // in a row get 3, 2, 1.
    std::vector<uint32_t> run(slots + kRecordSize / 4, 0);
    for (size_t i = slots; i-- > 0;) {
        size_t offset = 4 * i;
        if (offset + kRecordSize <= size && printableName(data + offset))
            run[i] = 1 + run[i + kRecordSize / 4];
    }
    size_t best = 0, best_offset = 0;
    for (size_t offset = 0; offset + 8 * kRecordSize <= size; offset += 4) {
        // On a tie the lowest offset wins.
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
