/*
 * Turns bank and program numbers into places in the program flash and into drum kit numbers.
 * Melodic lookups go from bank to page, from page entry to voice record. Kit lookups read a name
 * from flash first, and its presence decides whether the fixed program-to-kit tables are
 * consulted. The overloads that take a holder give an empty result until its revision is set.
 */
#include "modules/mu2000/voices/voice_lookup.h"

#include <cstring>

#include "modules/mu2000/data/flash_map.h"

namespace zez2000 {

uint32_t voice_offset(const flash_holder &holder, int xg_mode, int map_selector, int msb, int lsb, int program)
{
    return holder.revision ? voice_offset(holder.view(), xg_mode, map_selector, msb, lsb, program) : 0;
}

// Returns 0 for no voice, which callers must test before reading a record.
uint32_t voice_offset(const flash_view &f, int xg_mode, int map_selector, int msb, int lsb, int program)
{
    msb &= 0x7F;
    lsb &= 0x7F;
    int page;
    if (xg_mode == 0) {
        page = f.u8(flash_map::kGsPageByMsb + msb);
        if (page == 255)
            page = 76;
    } else if (xg_mode == 1) {
        if (msb == 16 && lsb <= 1)
            return 0;
        page = f.u8(flash_map::kXgPageByMsb + msb);
        // The page values 201, 77 and 0 are not final here: each sends the lookup to a table
        // indexed by LSB. For 201 and 0, a nonzero map_selector takes the second 128 bytes.
        if (page == 201)
            page = f.u8(flash_map::kXgPage201ByLsb + (map_selector ? 128 : 0) + lsb);
        else if (page == 77)
            page = f.u8(flash_map::kXgPage77ByLsb + lsb);
        else if (page == 0)
            page = f.u8(flash_map::kXgPage0ByLsb + (map_selector ? 128 : 0) + lsb);
    } else {
        page = 76;
    }
    // A page is 128 entries of 4 bytes, so page 1, program 1 lies 516 bytes into the pages.
    const uint64_t entry = flash_map::kVoicePages + 512ull * uint32_t(page) + 4ull * uint32_t(program & 0x7F);
    const uint64_t w = f.has(entry, 4) ? f.u32(entry) : 0;
    // Entries count 2-byte units from the first record: 0x30 means 0x60 bytes in. The 64-bit sum
    // keeps a large entry from wrapping past the limit check below.
    const uint64_t offset = flash_map::kVoiceRecords + 2 * w;
    return offset <= flash_map::kVoiceRecordsEnd - 16 ? uint32_t(offset) : 0;
}

std::string drum_kit_name(const flash_holder &holder, int msb, int program)
{
    if (!holder.revision || (msb != 126 && msb != 127))
        return {};
    const flash_view f = holder.view();
    const uint32_t table = msb == 127 ? flash_map::kXgKitNames127 : flash_map::kXgKitNames126;
    const uint32_t index =
        f.u8((msb == 127 ? flash_map::kXgKitNameIndex127 : flash_map::kXgKitNameIndex126) + (program & 0x7F));
    // Names sit 12 bytes apart, though just 8 are read.
    const uint32_t at = table + 12 * index;
    char name[9] = {};
    for (int k = 0; k < 8; ++k)
        name[k] = char(f.u8(at + k));
    bool blank = true;
    for (int k = 0; k < 8; ++k)
        if (uint8_t(name[k]) != f.u8(flash_map::kBlankKitName + k))
            blank = false;
    if (blank)
        return {};
    // Trailing padding goes, so "StdKit  " becomes "StdKit".
    int end = 8;
    while (end > 0 && (name[end - 1] == 0 || name[end - 1] == ' '))
        --end;
    return std::string(name, size_t(end));
}

int drum_kit_index(const flash_holder &holder, int msb, int program)
{
    // An unnamed kit gives -1 even if the tables below list its program.
    if (drum_kit_name(holder, msb, program).empty())
        return -1;
    struct Map {
        uint8_t program, kit;
    };
    static constexpr Map k127[] = {{127, 0}, {1, 1},   {8, 2},   {16, 3},  {24, 4},  {25, 5},  {32, 6},  {40, 7},
                                   {48, 8},  {2, 9},   {29, 10}, {26, 11}, {28, 12}, {27, 13}, {3, 14},  {9, 15},
                                   {17, 16}, {33, 17}, {4, 18},  {5, 19},  {64, 20}, {65, 21}, {66, 22}, {6, 23},
                                   {7, 24},  {30, 25}, {31, 26}, {41, 27}, {56, 34}, {57, 35}, {0, 36},  {126, 36}};
    static constexpr Map k126[] = {{0, 47}, {1, 48}, {16, 28}, {17, 29}, {18, 30}, {32, 31}, {33, 32}, {34, 33}};
    if (msb == 127) {
        for (const Map &m : k127)
            if (m.program == program)
                return m.kit;
    } else {
        for (const Map &m : k126)
            if (m.program == program)
                return m.kit;
    }
    return -1;
}

int gs_drum_kit(int program)
{
    switch (program) {
    case 0: return 37;
    case 8: return 38;
    case 16: return 39;
    case 24: return 40;
    case 25: return 41;
    case 32: return 42;
    case 40: return 43;
    case 48: return 44;
    case 56: return 46;
    case 127: return 45;
    // Unlisted programs fall back to the kit of program 0.
    default: return 37;
    }
}

uint32_t ad_preset_offset(int n)
{
    // The last run starting at or below n wins, so the runs must be in ascending order of first.
    const flash_map::ad_preset_run *run = &flash_map::kAdPresetRuns[0];
    for (const flash_map::ad_preset_run &r : flash_map::kAdPresetRuns)
        if (n >= r.first)
            run = &r;
    return uint32_t(run->offset) + uint32_t(flash_map::kAdPresetBytes) * uint32_t(n - run->first);
}

} // namespace zez2000
