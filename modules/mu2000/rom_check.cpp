#include "modules/mu2000/rom_check.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <set>
#include <utility>

#include "modules/common/message_text.h"
#include "modules/mu2000/data/flash_map.h"
#include "modules/mu2000/data/revision.h"
#include "modules/mu2000/voices/voice_lookup.h"

namespace zez2000 {

namespace {

namespace M = flash_map;

// The lookups of bank 0: XG with either voice map, and GS.
struct BankLookup {
    int xg_mode, map_selector;
    const char *name;
};
constexpr BankLookup kLookups[] = {{1, 1, "XG"}, {1, 0, "XG (voice map 0)"}, {0, 0, "GS"}};

constexpr int64_t kRomWords = 8388608;          // the four wave ROMs as 32-bit words
constexpr int64_t kPairWords = kRomWords / 2;   // ic49 + ic50, then ic53 + ic54
constexpr int kLowKey = 36, kHighKey = 84;      // C2-C6: every power-on voice sounds there
constexpr int kSplitsPerList = 80;              // the records the voice setup looks through
constexpr size_t kJudgedBytes = 32;             // a shorter part of a sample is not judged
constexpr size_t kBlockBytes = 4096;            // the blocks of a wave ROM's summary

int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The words of the wave memory a key-split record's sample spans, as the wave generator plays
// it: from its start (the samples before the loop start, one more at key-on) to its loop end
// (one sample more for the interpolation), reversed where the record says so. False when they
// do not lie inside the wave ROMs.
bool sampleWords(const uint8_t *rc, int64_t &first, int64_t &last)
{
    static constexpr int kBits[4] = {16, 12, 8, 8};
    const int64_t bits = kBits[rc[12] >> 6];
    const int64_t word = int64_t(rc[12] & 1) << 24 | int64_t(rc[13]) << 16 | int64_t(rc[14]) << 8 | rc[15];
    const int64_t addr1 = int64_t(rc[5]) << 16 | int64_t(rc[6]) << 8 | rc[7];
    const int64_t addr2 = int64_t(rc[9]) << 16 | int64_t(rc[10]) << 8 | rc[11];
    const bool reverse = rc[8] & 0x80, one_shot = rc[4] & 0x40;
    const int64_t before = reverse ? addr2 : addr1;
    int64_t length = reverse ? addr1 : addr2;
    if (length == 0 && !one_shot && !reverse)
        length = 1024;
    const int64_t low = reverse ? 2 - length : -(before + 1);
    const int64_t high = reverse ? before + 3 : length;
    first = word + floorDiv(low * bits, 32);
    last = word + floorDiv((high + 1) * bits - 1, 32);
    return first >= 0 && last < kRomWords;
}

// What a voice record's check collects: the regions of its samples, without repeats.
struct RegionSet {
    std::vector<wave_region> *out = nullptr;
    std::set<std::pair<uint32_t, uint32_t>> seen;
    uint8_t lookup = 0, program = 0;

    void add(int64_t first, int64_t last, int wave)
    {
        if (out && seen.insert({uint32_t(first), uint32_t(last)}).second)
            out->push_back({uint32_t(first), uint32_t(last), uint16_t(wave), lookup, program});
    }
};

// The key splits an element reaches over its key range (at no transposition, as the voice setup
// picks them): whether one for a key of 36-84 plays a sample inside the wave ROMs. The targets
// rise with the key, so one pass over the list serves every key.
bool elementSounds(const flash_view &f, const uint8_t *E, int wave, uint64_t list, RegionSet &regions)
{
    if (std::max<int>(E[6], 1) > std::min<int>(E[7], 127))
        return false; // no velocity plays it
    bool sounds = false;
    int record = 0, added = -1;
    for (int key = E[4]; key <= std::min<int>(E[5], 127); ++key) {
        const int target = key_split_target(f, E, key, 0);
        const uint8_t *rc = nullptr;
        for (; record < kSplitsPerList; ++record) {
            rc = f.at(list + uint64_t(M::kKeySplitBytes) * uint32_t(record), M::kKeySplitBytes);
            if (!rc || rc[3] >= target)
                break;
        }
        if (record >= kSplitsPerList || !rc)
            break;
        int64_t first, last;
        if (!sampleWords(rc, first, last))
            continue;
        sounds |= key >= kLowKey && key <= kHighKey;
        if (record != added)
            regions.add(first, last, wave);
        added = record;
    }
    return sounds;
}

// Why the voice record at 'offset' cannot sound; empty when it can. An element whose wave is
// above the last one is left silent by the voice setup; such elements are allowed beside one
// that sounds.
std::string voiceFault(const flash_view &f, uint32_t offset, RegionSet &regions)
{
    const int elements = std::popcount(unsigned(f.u8(offset) & 15));
    if (elements == 0)
        return modules::message_text("its voice at %06Xh has no element", unsigned(offset));
    int playable = 0, last_wave = 0;
    bool sounds = false;
    for (int i = 0; i < elements; ++i) {
        const uint64_t e = offset + M::kVoiceHeaderBytes + uint64_t(M::kElementBytes) * uint32_t(i);
        const uint8_t *E = f.at(e, M::kElementBytes);
        if (!E)
            break;
        const int wave = E[2] * 128 + (E[3] & 0x7F);
        last_wave = wave;
        if (wave > M::kLastWave)
            continue;
        const uint64_t list = key_split_list(f, wave);
        if (list + M::kKeySplitBytes > uint64_t(M::kKeySplitListOffsets))
            return modules::message_text("the key splits of its wave %d start at %06Xh, past their table", wave,
                                         unsigned(list));
        ++playable;
        sounds |= elementSounds(f, E, wave, list, regions);
    }
    if (playable == 0)
        return modules::message_text("its voice at %06Xh plays wave %d (0-%d)", unsigned(offset), last_wave,
                                     M::kLastWave);
    if (!sounds)
        return modules::message_text("its voice at %06Xh plays no key of %d-%d from the wave ROMs", unsigned(offset),
                                     kLowKey, kHighKey);
    return {};
}

// Whether bytes [from, to) of the image are one value ('value' then holds it); 'blocks' holds
// each block's value, or -1 where it varies.
bool oneValue(const uint8_t *bytes, const std::vector<int16_t> &blocks, size_t from, size_t to, uint8_t &value)
{
    value = bytes[from];
    auto same = [&](size_t a, size_t b) {
        return bytes[a] == value && (b - a < 2 || std::memcmp(bytes + a, bytes + a + 1, b - a - 1) == 0);
    };
    const size_t first = from / kBlockBytes, last = (to - 1) / kBlockBytes;
    if (first == last)
        return same(from, to);
    if (!same(from, (first + 1) * kBlockBytes) || !same(last * kBlockBytes, to))
        return false;
    for (size_t b = first + 1; b < last; ++b)
        if (blocks[b] != value)
            return false;
    return true;
}

} // namespace

std::string flash_fault(const flash_view &flash, std::vector<wave_region> *regions)
{
    std::string fault = catalogue_fault(flash);
    if (!fault.empty())
        return fault;
    RegionSet found;
    found.out = regions;
    std::set<uint32_t> seen;
    for (size_t l = 0; l < std::size(kLookups); ++l)
        for (int program = 0; program < 128; ++program) {
            const BankLookup &lookup = kLookups[l];
            const uint32_t offset = voice_offset(flash, lookup.xg_mode, lookup.map_selector, 0, 0, program);
            if (offset == 0)
                return modules::message_text("%s bank 0 program %d has no voice record", lookup.name, program + 1);
            if (!seen.insert(offset).second)
                continue;
            found.lookup = uint8_t(l);
            found.program = uint8_t(program);
            fault = voiceFault(flash, offset, found);
            if (!fault.empty())
                return modules::message_text("%s bank 0 program %d: %s", lookup.name, program + 1, fault.c_str());
        }
    return {};
}

std::string wave_rom_fault(const std::vector<wave_region> &regions, int chip, const uint8_t *bytes, size_t size)
{
    if (chip < 0 || chip > 3 || !bytes || size != size_t(kPairWords) * 2)
        return {};
    // Each 2 bytes of the chip are half a word of its pair's words.
    const int64_t base = int64_t(chip / 2) * kPairWords;
    std::vector<int16_t> blocks;
    for (const wave_region &r : regions) {
        const int64_t first = std::max<int64_t>(r.first_word, base) - base;
        const int64_t last = std::min<int64_t>(r.last_word, base + kPairWords - 1) - base;
        if (last < first || size_t(last - first + 1) * 2 < kJudgedBytes)
            continue;
        if (blocks.empty()) {
            blocks.resize(size / kBlockBytes);
            for (size_t b = 0; b < blocks.size(); ++b) {
                const uint8_t *p = bytes + b * kBlockBytes;
                blocks[b] = std::memcmp(p, p + 1, kBlockBytes - 1) == 0 ? int16_t(p[0]) : int16_t(-1);
            }
        }
        const size_t from = size_t(first) * 2, to = size_t(last) * 2 + 2;
        uint8_t value = 0;
        if (oneValue(bytes, blocks, from, to, value))
            return modules::message_text("holds only %02Xh bytes at %06Xh-%06Xh, where %s bank 0 program %d plays wave %d",
                                         unsigned(value), unsigned(from), unsigned(to - 1), kLookups[r.lookup].name,
                                         r.program + 1, r.wave);
    }
    return {};
}

} // namespace zez2000
