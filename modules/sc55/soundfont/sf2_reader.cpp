// The SoundFont 2 structure: the RIFF chunk walk, the sample data's place and the preset data.
#include <algorithm>
#include <climits>
#include <cstring>

#include "modules/sc55/soundfont/soundfont.h"

namespace sc55 {

namespace {

constexpr const char *kNotSoundFont = "not a SoundFont 2 file";
constexpr const char *kCutShort = "SoundFont cut short";
constexpr const char *kTooLarge = "SoundFont preset data too large";
constexpr const char *kNoSamples = "SoundFont has no sample data";
constexpr const char *kDamaged = "SoundFont preset data is damaged";

// Bounds the buffer for the preset data at 64 MiB, since the list's size field comes from the file
// and is used as an allocation size.
constexpr uint64_t kPdtaLimit = 0x4000000;

uint32_t le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
bool isId(const uint8_t *p, const char *id) { return std::memcmp(p, id, 4) == 0; }
// RIFF pads an odd payload with one byte that its size field leaves out, so 5 takes 6 bytes and 6
// stays 6.
uint64_t padded(uint64_t size) { return size + (size & 1); }

struct SubChunk {
    const uint8_t *data = nullptr;
    size_t size = 0;
};

} // namespace

// The position is compared with file_end before the subtraction, which therefore cannot wrap. With
// file_end 100 and position 96, four bytes pass and five are refused.
bool readSoundfontBytes(const parsed_soundfont &sf, uint64_t position, uint8_t *destination, size_t count)
{
    if (!sf.read || position > sf.file_end || count > sf.file_end - position || position > uint64_t(INT32_MAX))
        return false;
    return sf.read(sf.file, int32_t(position), destination, count);
}

// Empties the parsed lists only. The file, reader, sample position, sample count and file end
// stay, so sample data can still be read through the structure.
void free_parsed_soundfont(parsed_soundfont &sf)
{
    sf.presets = {};
    sf.preset_bags = {};
    sf.instrument_bags = {};
    sf.preset_generators = {};
    sf.instrument_generators = {};
    sf.instrument_first_bags = {};
    sf.samples = {};
}

void move_wave_bank_list(std::vector<std::vector<int32_t>> &target, std::vector<std::vector<int32_t>> &source)
{
    target = std::move(source);
    source = {};
}

// Records where the samples lie without loading them and copies only the pdta list, which
// read_pdta parses after the walk. The two lists may therefore come in either order.
const char *read_soundfont(parsed_soundfont &sf, void *file, SoundfontReadFn read)
{
    sf.file = file;
    sf.read = read;
    sf.sample_position = 0;
    sf.sample_count = 0;
    uint8_t head[12];
    // A provisional end that admits just the header, until the RIFF size inside it is known.
    sf.file_end = 12;
    if (!readSoundfontBytes(sf, 0, head, 12) || !isId(head, "RIFF") || !isId(head + 8, "sfbk"))
        return kNotSoundFont;
    const uint64_t R = le32(head + 4);
    sf.file_end = 8 + R;
    std::vector<uint8_t> pdta;
    // The bound leaves room for an 8-byte chunk header: with R = 100 the file ends at 108, so a
    // chunk may start at 100 at the latest.
    for (uint64_t d = 12; d <= R;) {
        uint8_t chunk[12];
        if (!readSoundfontBytes(sf, d, chunk, 12))
            return kCutShort;
        const uint64_t f = le32(chunk + 4);
        if (isId(chunk, "LIST") && isId(chunk + 8, "sdta")) {
            // Sub-chunks end with the list and with the file.
            const uint64_t list_end = std::min(d + 8 + f, sf.file_end);
            for (uint64_t g = d + 12; g <= d + f;) {
                uint8_t sub[8];
                if (!readSoundfontBytes(sf, g, sub, 8))
                    return kCutShort;
                const uint64_t size = le32(sub + 4);
                // The sums are 64-bit, so a 32-bit size from the file cannot wrap past this test.
                if (g + 8 + size > list_end)
                    return kDamaged;
                if (isId(sub, "smpl")) {
                    sf.sample_position = g + 8;
                    // The size is in bytes and samples are 16-bit, so 1001 bytes give 500 samples.
                    // A later smpl chunk replaces an earlier one.
                    sf.sample_count = uint32_t(size / 2);
                }
                g += padded(size) + 8;
            }
        } else if (isId(chunk, "LIST") && isId(chunk + 8, "pdta")) {
            // A size below 4 has no room for the list type and would make f - 4 wrap.
            if (f < 4 || f > kPdtaLimit)
                return kTooLarge;
            // The last byte first: a list that the file does not hold costs no buffer.
            uint8_t last;
            if (f > 4 && !readSoundfontBytes(sf, d + 12 + (f - 5), &last, 1))
                return kCutShort;
            pdta.assign(size_t(f - 4), 0);
            if (!readSoundfontBytes(sf, d + 12, pdta.data(), pdta.size()))
                return kCutShort;
        }
        // Steps over unknown chunks too, and by at least 8 bytes, so an empty chunk cannot stall
        // the walk.
        d += padded(f) + 8;
    }
    if (sf.sample_count == 0)
        return kNoSamples;
    if (pdta.empty() || !read_pdta(sf, pdta.data(), pdta.size()))
        return kDamaged;
    return nullptr;
}

// Appends to the lists in sf, and a false return leaves there what was appended before the
// failure.
bool read_pdta(parsed_soundfont &sf, const uint8_t *data, size_t size)
{
    static constexpr const char *kNames[7] = {"phdr", "pbag", "pgen", "inst", "ibag", "igen", "shdr"};
    static constexpr size_t kRecord[7] = {38, 4, 4, 22, 4, 4, 46};
    SubChunk found[7];
    // Padding after an odd last chunk can put 'at' one past the size, so that is tested before the
    // subtraction.
    for (size_t at = 0; at <= size && size - at >= 8;) {
        uint64_t n = le32(data + at + 4);
        if (n > size - at - 8)
            return false;
        for (int k = 0; k < 7; ++k)
            if (isId(data + at, kNames[k]))
                found[k] = {data + at + 8, size_t(n)};
        at += size_t(padded(n)) + 8;
    }
    size_t count[7];
    for (int k = 0; k < 7; ++k) {
        // The last record of each array is a terminator, so two is the minimum: phdr needs 76
        // bytes, and 80 is refused as no multiple of 38.
        if (!found[k].data || found[k].size < 2 * kRecord[k] || found[k].size % kRecord[k])
            return false;
        count[k] = found[k].size / kRecord[k];
    }
    const uint8_t *phdr = found[0].data, *pbag = found[1].data, *pgen = found[2].data, *inst = found[3].data,
                  *ibag = found[4].data, *igen = found[5].data, *shdr = found[6].data;
    sf.presets.reserve(count[0] - 1);
    for (size_t k = 0; k + 1 < count[0]; ++k) {
        const uint8_t *r = phdr + 38 * k;
        // A preset's bags end where the next record's begin: first bags 0 and 3 give bags 0 to 2.
        // Stopping before the terminator keeps this look-ahead inside phdr.
        uint32_t b = le16(r + 24), e = le16(r + 38 + 24);
        if (!(b <= e && e < count[1]))
            return false;
        sf.presets.push_back({le16(r + 20), le16(r + 22), b, e});
    }
    // The terminating bag is kept because applyBag reads the next bag's index to find where a bag
    // ends. The indexes are not checked here; applyBag clamps them.
    for (size_t k = 0; k < count[1]; ++k)
        sf.preset_bags.push_back(le16(pbag + 4 * k));
    for (size_t k = 0; k < count[2]; ++k)
        sf.preset_generators.push_back({le16(pgen + 4 * k), le16(pgen + 4 * k + 2)});
    // Includes the terminating instrument, whose first bag closes the range of the last real one.
    for (size_t k = 0; k < count[3]; ++k) {
        uint32_t b = le16(inst + 22 * k + 20);
        if (b >= count[4])
            return false;
        sf.instrument_first_bags.push_back(b);
    }
    for (size_t k = 0; k < count[4]; ++k)
        sf.instrument_bags.push_back(le16(ibag + 4 * k));
    for (size_t k = 0; k < count[5]; ++k)
        sf.instrument_generators.push_back({le16(igen + 4 * k), le16(igen + 4 * k + 2)});
    for (size_t k = 0; k + 1 < count[6]; ++k) {
        const uint8_t *r = shdr + 46 * k;
        sf.samples.push_back({le32(r + 20), le32(r + 24), le32(r + 28), le32(r + 32), le32(r + 36), r[40],
                              int8_t(r[41]), le16(r + 44)});
    }
    return !sf.presets.empty();
}

} // namespace sc55
