#include "modules/cm64/cm32l/data/control_check.h"

#include <algorithm>
#include <iterator>

#include "modules/cm64/cm32l/data/control_rom.h"
#include "modules/common/message_text.h"

namespace cm64 {

namespace {

using namespace cm32l_partial;

// A maximum and the largest index the table it bounds takes.
struct Bound {
    uint32_t at; // offset in the maximum table
    uint8_t largest;
    const char *what;
};

// Timbre bytes that index a table: the structure table (13 entries), the pitch, pulse width and
// level tables (97 and 101 entries), the key follow tables (17) and the bias slopes (15, 13).
constexpr Bound kTimbreBounds[] = {
    {10, 12, "structure of partials 1-2"},
    {11, 12, "structure of partials 3-4"},
    {14 + kPitchCoarse, 96, "pitch coarse"},
    {14 + kPitchFine, 100, "pitch fine"},
    {14 + kPitchKeyFollow, 16, "pitch key follow"},
    {14 + kPulseWidth, 100, "pulse width"},
    {14 + kTvfKeyFollow, 16, "TVF key follow"},
    {14 + kTvfBiasLevel, 14, "TVF bias level"},
    {14 + kTvaLevel, 100, "TVA level"},
    {14 + kTvaBiasLevel1, 12, "TVA bias level 1"},
    {14 + kTvaBiasLevel2, 12, "TVA bias level 2"},
};
// Patch bytes: fine tune (fine pitch table), output level (level table), panpot (pan routing).
constexpr Bound kPatchBounds[] = {{3, 100, "fine tune"}, {8, 100, "output level"}, {9, 14, "panpot"}};
constexpr Bound kRhythmBounds[] = {{1, 100, "rhythm output level"}, {2, 14, "rhythm panpot"}};
constexpr Bound kSystemBounds[] = {{22, 100, "master volume"}};

struct Reader {
    const uint8_t *image;
    size_t length;
    uint8_t byte(uint64_t a) const { return a < length ? image[a] : 0; }
    uint16_t word(uint64_t a) const { return uint16_t(byte(a) | byte(a + 1) << 8); }
};

std::string checkBounds(const Reader &r, uint32_t table, const Bound *bounds, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const uint8_t max = r.byte(uint64_t(table) + bounds[i].at);
        if (max > bounds[i].largest)
            return modules::message_text("the %s maximum is %u, above %u", bounds[i].what, max, bounds[i].largest);
    }
    return {};
}

// The extent of a timbre record at 'address': compressed records hold only the sounding partials.
uint64_t recordEnd(const Reader &r, uint64_t address, bool compressed)
{
    if (!compressed)
        return address + kTimbreSize;
    const uint8_t mute = r.byte(address + 12);
    uint64_t partials = 1;
    for (int k = 1; k < 4; ++k)
        partials += (mute >> k) & 1;
    return address + 14 + 58 * partials;
}

} // namespace

std::string cm32l_control_rom_problem(const uint8_t *image, size_t length, const uint32_t *m)
{
    if (!image || length != kControlRomSize)
        return modules::message_text("%zu bytes, not %zu", length, kControlRomSize);
    const Reader r{image, length};
    std::string problem = checkBounds(r, m[kMapTimbreMax], kTimbreBounds, std::size(kTimbreBounds));
    if (problem.empty())
        problem = checkBounds(r, m[kMapPatchMax], kPatchBounds, std::size(kPatchBounds));
    if (problem.empty())
        problem = checkBounds(r, m[kMapRhythmSetupMax], kRhythmBounds, std::size(kRhythmBounds));
    if (problem.empty())
        problem = checkBounds(r, m[kMapSystemMax], kSystemBounds, std::size(kSystemBounds));
    if (!problem.empty())
        return problem;

    // The power-on defaults lie within the maxima that bound the same bytes.
    const uint32_t patchMax = m[kMapPatchMax], systemMax = m[kMapSystemMax];
    for (uint32_t part = 0; part < 9; ++part) {
        if (r.byte(m[kMapDefaultPanpot] + part) > r.byte(patchMax + 9))
            return modules::message_text("the default panpot of part %u is above its maximum", part + 1);
        if (r.byte(m[kMapDefaultReserve] + part) > r.byte(systemMax + 4 + part))
            return modules::message_text("the default partial reserve of part %u is above its maximum", part + 1);
    }
    for (uint32_t part = 0; part < 8; ++part) {
        const uint8_t program = r.byte(m[kMapDefaultPrograms] + part);
        if ((program >> 6) > r.byte(patchMax + 0) || (program & 0x3F) > r.byte(patchMax + 1))
            return modules::message_text("the default program of part %u is above its maxima", part + 1);
    }
    for (uint32_t key = 0; key < m[kMapRhythmKeyCount]; ++key)
        for (uint32_t i = 0; i < 4; ++i)
            if (r.byte(uint64_t(m[kMapRhythmKeys]) + 4 * key + i) > r.byte(m[kMapRhythmSetupMax] + i))
                return modules::message_text("the default of rhythm key %u is above its maxima", key + 24);

    // Every timbre with a sounding partial takes one to four partials.
    for (uint32_t mask = 0; mask < 16; ++mask) {
        const uint8_t count = r.byte(m[kMapPartialCount] + mask);
        if (count > 4 || (mask != 0 && count == 0))
            return modules::message_text("partial mask %u takes %u partials", mask, count);
    }

    // The preset timbres and the rhythm timbres lie inside the image.
    struct Group {
        uint32_t table, base, count;
        bool compressed;
        const char *name;
    } groups[] = {
        {m[kMapGroup0Offsets], m[kMapGroup0Base], 64, m[kMapCompressed] == 1, "preset timbre A"},
        {m[kMapGroup1Offsets], m[kMapGroup1Base], 64, m[kMapCompressed] == 1, "preset timbre B"},
        {m[kMapRhythmOffsets], 0, m[kMapRhythmCount], true, "rhythm timbre"},
    };
    for (const Group &g : groups)
        for (uint32_t n = 0; n < g.count; ++n) {
            const uint64_t address = uint64_t(g.base) + r.word(uint64_t(g.table) + 2 * n);
            if (recordEnd(r, address, g.compressed) > length)
                return modules::message_text("%s %u lies past the end of the image", g.name, n + 1);
        }

    // The preset timbre of each power-on part switches a partial on (its mask, within its maximum).
    const uint8_t maskMax = r.byte(uint64_t(m[kMapTimbreMax]) + 12);
    for (uint32_t part = 0; part < 8; ++part) {
        const uint8_t program = r.byte(m[kMapDefaultPrograms] + part);
        const uint32_t group = program >> 6, number = program & 0x3F;
        if (group > 1)
            continue;
        const Group &g = groups[group];
        const uint64_t address = uint64_t(g.base) + r.word(uint64_t(g.table) + 2 * number);
        if ((std::min(r.byte(address + 12), maskMax) & 0x0F) == 0)
            return modules::message_text("the timbre of power-on part %u (%s %u) switches no partial on", part + 1,
                                         g.name, number + 1);
    }
    return {};
}

} // namespace cm64
