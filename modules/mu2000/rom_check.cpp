#include "modules/mu2000/rom_check.h"

#include <bit>
#include <cstdio>
#include <set>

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

// Why the voice record at 'offset' cannot sound; empty when it can. An element whose wave is
// above the last one is left silent by the voice setup; one such element is allowed, but not
// a voice without any other.
std::string voiceFault(const flash_view &f, uint32_t offset)
{
    char text[128];
    const int elements = std::popcount(unsigned(f.u8(offset) & 15));
    if (elements == 0) {
        std::snprintf(text, sizeof text, "its voice at %06Xh has no element", unsigned(offset));
        return text;
    }
    int playable = 0, last_wave = 0;
    for (int i = 0; i < elements; ++i) {
        const uint64_t e = offset + M::kVoiceHeaderBytes + uint64_t(M::kElementBytes) * uint32_t(i);
        const int wave = f.u8(e + 2) * 128 + (f.u8(e + 3) & 0x7F);
        last_wave = wave;
        if (wave > M::kLastWave)
            continue;
        const uint64_t list = M::kKeySplitLists + f.u16(M::kKeySplitListOffsets + 2u * uint32_t(wave));
        if (list + M::kKeySplitBytes > uint64_t(M::kKeySplitListOffsets)) {
            std::snprintf(text, sizeof text, "the key splits of its wave %d start at %06Xh, past their table", wave,
                          unsigned(list));
            return text;
        }
        ++playable;
    }
    if (playable == 0) {
        std::snprintf(text, sizeof text, "its voice at %06Xh plays wave %d (0-%d)", unsigned(offset), last_wave,
                      M::kLastWave);
        return text;
    }
    return {};
}

} // namespace

std::string flash_fault(const flash_view &flash)
{
    std::string fault = catalogue_fault(flash);
    if (!fault.empty())
        return fault;
    std::set<uint32_t> seen;
    for (const BankLookup &l : kLookups)
        for (int program = 0; program < 128; ++program) {
            char where[48];
            std::snprintf(where, sizeof where, "%s bank 0 program %d", l.name, program + 1);
            const uint32_t offset = voice_offset(flash, l.xg_mode, l.map_selector, 0, 0, program);
            if (offset == 0)
                return std::string(where) + " has no voice record";
            if (!seen.insert(offset).second)
                continue;
            fault = voiceFault(flash, offset);
            if (!fault.empty())
                return std::string(where) + ": " + fault;
        }
    return {};
}

} // namespace zez2000
