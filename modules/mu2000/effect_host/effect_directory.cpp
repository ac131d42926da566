/*
 * Holds, for each effect type, the parameters it has with their ranges and display rules, and
 * limits values to those ranges. A type is a key of MSB and LSB, and types that behave alike share
 * one directory entry. The reverb and chorus directories point straight at the constant tables,
 * while the variation directory builds its own lists once, partly from those same tables. Clamping
 * tries the per-type range records first, then the directory entry, then the entry for LSB 0 of
 * the same MSB, and otherwise leaves the value alone.
 */
#include "modules/mu2000/effect_host/effect_directory.h"

#include <algorithm>
#include <vector>

#include "modules/common/startup_const.h"
#include "modules/mu2000/data/flash_map.h"

namespace zez2000 {

namespace {

// Describes a value shown by a text from a table in the flash at base, so there is no format
// string; n is the length of the table's texts.
constexpr display_descriptor texts(uint32_t base, uint16_t n) { return {0, 0, 1, nullptr, base, n, n}; }
// Describes a value shown through a printf format, so the flash table fields stay zero. An offset
// of 64 suits parameters centred on 64: a range of 52 to 76 then lies 12 either side of zero.
constexpr display_descriptor fmt(int16_t kind, const char *format, int16_t offset = 0, int32_t scale = 1)
{
    return {kind, offset, scale, format, 0, 0, 0};
}
constexpr display_descriptor kNumber = {4, 0, 1, "%d", 0, 0, 0};

using P = parameter_descriptor;

// Reverb entry 1 (types 01-04) and entry 2 (10-13).
const P kReverb1[] = {
    {1, 0, 0, 69, 0, texts(flash_map::kReverbTimeTexts, 4)},
    {2, 1, 0, 10, 0, fmt(4, "%02d")},
    {3, 2, 0, 63, 0, texts(flash_map::kDelayTimeTexts, 5)},
    {4, 3, 0, 52, 0, texts(flash_map::kFrequencyTexts, 4)},
    {5, 4, 34, 60, 0, texts(flash_map::kFrequencyTexts, 4)},
    {11, 80, 0, 63, 0, texts(flash_map::kDelayTimeTexts, 5)},
    {12, 81, 0, 4, 0, fmt(4, "%d")},
    {13, 82, 1, 127, 0, {3, 64, 1, nullptr, flash_map::kBalanceTexts, 8, 8}},
    {14, 17, 1, 10, 0, fmt(8, "%d.%d")},
    {15, 9, 1, 127, 0, fmt(4, "%+03d", 64)},
};
// Rows 1-5 and 11-15 equal those of kReverb1, and rows 6-9 are added. Number 10 is left free in
// both, which is where the variation directory puts its own row.
const P kReverb2[] = {
    {1, 0, 0, 69, 0, texts(flash_map::kReverbTimeTexts, 4)},
    {2, 1, 0, 10, 0, fmt(4, "%02d")},
    {3, 2, 0, 63, 0, texts(flash_map::kDelayTimeTexts, 5)},
    {4, 3, 0, 52, 0, texts(flash_map::kFrequencyTexts, 4)},
    {5, 4, 34, 60, 0, texts(flash_map::kFrequencyTexts, 4)},
    {6, 83, 0, 37, 0, texts(flash_map::kDimensionTexts, 4)},
    {7, 84, 0, 73, 0, texts(flash_map::kDimensionTexts, 4)},
    {8, 85, 0, 104, 0, texts(flash_map::kDimensionTexts, 4)},
    {9, 86, 0, 30, 0, fmt(4, "%02d")},
    {11, 80, 0, 63, 0, texts(flash_map::kDelayTimeTexts, 5)},
    {12, 81, 0, 4, 0, fmt(4, "%d")},
    {13, 82, 1, 127, 0, {3, 64, 1, nullptr, flash_map::kBalanceTexts, 8, 8}},
    {14, 17, 1, 10, 0, fmt(8, "%d.%d")},
    {15, 9, 1, 127, 0, fmt(4, "%+03d", 64)},
};
// Chorus entries 1-5.
const P kChorus1[] = {
    {1, 25, 0, 127, 0, {1, 0, 1, nullptr, flash_map::kLfoFrequencyTexts, 4, 4}},
    {2, 26, 0, 127, 0, fmt(4, "%03d")},
    {3, 79, 1, 127, 0, fmt(4, "%+03d", 64)},
    {4, 27, 0, 127, 0, texts(flash_map::kDelayOffsetTexts, 4)},
    {6, 40, 4, 40, 0, texts(flash_map::kFrequencyTexts, 4)},
    {7, 41, 52, 76, 0, fmt(4, "%+03d", 64)},
    {8, 88, 28, 58, 0, texts(flash_map::kFrequencyTexts, 4)},
    {9, 89, 52, 76, 0, fmt(4, "%+03d", 64)},
    {15, 94, 0, 1, 0, texts(flash_map::kSwitchTexts, 8)},
};
// Rows 1-9 equal those of kChorus1; number 13 takes the place of number 15. Its range of 4 to 124
// reaches 60 either side of the offset 64, which the scale of 3 turns into 180.
const P kChorus2[] = {
    {1, 25, 0, 127, 0, {1, 0, 1, nullptr, flash_map::kLfoFrequencyTexts, 4, 4}},
    {2, 26, 0, 127, 0, fmt(4, "%03d")},
    {3, 79, 1, 127, 0, fmt(4, "%+03d", 64)},
    {4, 27, 0, 127, 0, texts(flash_map::kDelayOffsetTexts, 4)},
    {6, 40, 4, 40, 0, texts(flash_map::kFrequencyTexts, 4)},
    {7, 41, 52, 76, 0, fmt(4, "%+03d", 64)},
    {8, 88, 28, 58, 0, texts(flash_map::kFrequencyTexts, 4)},
    {9, 89, 52, 76, 0, fmt(4, "%+03d", 64)},
    {13, 95, 4, 124, 0, fmt(4, "%+04d", 64, 3)},
};
// Number 3 here has the index and texts that number 4 has in kChorus1, so a number has a meaning
// only together with its list.
const P kChorus3[] = {
    {1, 25, 0, 127, 0, {1, 0, 1, nullptr, flash_map::kLfoFrequencyTexts, 4, 4}},
    {2, 26, 0, 127, 0, fmt(4, "%03d")},
    {3, 27, 0, 127, 0, texts(flash_map::kDelayOffsetTexts, 4)},
    {6, 40, 4, 40, 0, texts(flash_map::kFrequencyTexts, 4)},
    {7, 41, 52, 76, 0, fmt(4, "%+03d", 64)},
    {8, 88, 28, 58, 0, texts(flash_map::kFrequencyTexts, 4)},
    {9, 89, 52, 76, 0, fmt(4, "%+03d", 64)},
};
const P kChorus4[] = {
    {1, 25, 0, 127, 0, {1, 0, 1, nullptr, flash_map::kLfoFrequencyTexts, 4, 4}},
    {2, 26, 0, 127, 0, fmt(4, "%03d")},
    {3, 38, 0, 127, 0, fmt(4, "%03d")},
    {4, 79, 1, 127, 0, fmt(4, "%+03d", 64)},
    {6, 40, 4, 40, 0, texts(flash_map::kFrequencyTexts, 4)},
    {7, 41, 52, 76, 0, fmt(4, "%+03d", 64)},
    {8, 88, 28, 58, 0, texts(flash_map::kFrequencyTexts, 4)},
    {9, 89, 52, 76, 0, fmt(4, "%+03d", 64)},
    {10, 98, 4, 6, 0, fmt(4, "%d")},
    {11, 113, 0, 1, 0, texts(flash_map::kSwitchTexts, 8)},
};
// Number 1 runs from 14 to 114, which is 50 either side of its offset 64. The leading space in the
// format brings a sign and two digits to four characters, the length of the texts in the other two
// rows.
const P kChorus5[] = {
    {1, 28, 14, 114, 0, fmt(4, " %+03d", 64)},
    {2, 29, 0, 127, 0, texts(flash_map::kDelayOffsetTexts, 4)},
    {3, 30, 0, 127, 0, texts(flash_map::kDelayOffsetTexts, 4)},
};

// One parameter list and the types that share it. The list is borrowed, so its rows must outlive
// the entry: they are either constant arrays of this file or buffers owned by variation_table.
struct directory_entry {
    const P *list;
    int count;
    std::vector<uint16_t> keys;
};

// Takes the array by reference so that its length is deduced; adding a row to a table updates the
// count by itself.
template <size_t N> directory_entry entry(const P (&list)[N], std::vector<uint16_t> keys)
{
    return {list, int(N), keys};
}

// Packs a type into one key, MSB in the high byte: K(0x41, 8) is 4108h.
constexpr uint16_t K(int msb, int lsb) { return uint16_t(msb << 8 | lsb); }

// The types sharing a reverb or chorus entry, in the reverb, chorus and variation directories.
constexpr uint16_t kReverb1Keys[] = {K(1, 0), K(1, 1), K(1, 6), K(1, 7), K(2, 0), K(2, 1), K(2, 2),
                                     K(2, 5), K(2, 6), K(2, 7), K(3, 0), K(3, 1), K(4, 0), K(4, 7)};
constexpr uint16_t kReverb2Keys[] = {K(0x10, 0), K(0x11, 0), K(0x12, 0), K(0x13, 0)};
constexpr uint16_t kChorus1Keys[] = {K(0x41, 0), K(0x41, 1), K(0x41, 2), K(0x41, 8), K(0x41, 3), K(0x41, 4), K(0x41, 5),
                                     K(0x41, 6), K(0x41, 7), K(0x42, 0), K(0x42, 1), K(0x42, 2), K(0x42, 8)};
constexpr uint16_t kChorus2Keys[] = {K(0x43, 0), K(0x43, 1), K(0x43, 8), K(0x43, 7)};
// Pointers do not convert to uint16_t, so the braces pick the vector's iterator-range constructor
// and copy the N keys.
template <size_t N> std::vector<uint16_t> key_list(const uint16_t (&keys)[N]) { return {keys, keys + N}; }

const std::vector<directory_entry> &reverb_entries()
{
    MODULES_STARTUP_CONST(e)
    static const std::vector<directory_entry> e = {
        entry(kReverb1, key_list(kReverb1Keys)),
        entry(kReverb2, key_list(kReverb2Keys)),
    };
    return e;
}

// These entries use the constant tables as they stand, without the extra number 10 row that the
// variation directory adds to the same families.
const std::vector<directory_entry> &chorus_entries()
{
    MODULES_STARTUP_CONST(e)
    static const std::vector<directory_entry> e = {
        entry(kChorus1, key_list(kChorus1Keys)), entry(kChorus2, key_list(kChorus2Keys)), entry(kChorus3, {K(0x44, 0)}),
        entry(kChorus4, {K(0x48, 0)}),           entry(kChorus5, {K(0x57, 0)}),
    };
    return e;
}

// The variation directory. Its descriptors beyond the reverb and chorus families and the
// delay example are this model's own: parameters 1-16, each limited only to its width (14
// bits for pairs, 7 bits otherwise), shown as plain numbers.
struct variation_table {
    // Owns the rows that entries points into. Changing a list after the constructor has run could
    // leave its entry with a dangling pointer, and a copy of the whole struct would still refer to
    // the original's rows.
    std::vector<std::vector<P>> lists;
    std::vector<directory_entry> entries;

    variation_table()
    {
        // Each inner vector becomes one entry. The list is chosen from the group's first key
        // alone, so types belong in one group only if that choice is right for all of them.
        const std::vector<std::vector<uint16_t>> keys = {
            key_list(kReverb1Keys),
            {K(5, 0)},
            {K(6, 0)},
            {K(7, 0)},
            {K(8, 0)},
            {K(9, 0), K(9, 1)},
            {K(0x0A, 0), K(0x0B, 0)},
            key_list(kReverb2Keys),
            {K(0x14, 0), K(0x14, 1), K(0x14, 2)},
            {K(0x15, 0), K(0x15, 8)},
            {K(0x16, 0)},
            key_list(kChorus1Keys),
            key_list(kChorus2Keys),
            {K(0x44, 0)},
            {K(0x45, 0)},
            {K(0x45, 1), K(0x45, 2)},
            {K(0x45, 3)},
            {K(0x46, 0)},
            {K(0x47, 0)},
            {K(0x47, 1)},
            {K(0x48, 0)},
            {K(0x48, 8)},
            {K(0x49, 0), K(0x49, 8), K(0x4A, 0), K(0x4A, 8)},
            {K(0x49, 1)},
            {K(0x4B, 0), K(0x4B, 8)},
            {K(0x4B, 1)},
            {K(0x4C, 0)},
            {K(0x4D, 0)},
            {K(0x4E, 0)},
            {K(0x4E, 1), K(0x4E, 2)},
            {K(0x50, 0), K(0x50, 1)},
            {K(0x51, 0)},
            {K(0x52, 0), K(0x52, 1)},
            {K(0x52, 8)},
            {K(0x52, 2)},
            {K(0x53, 0)},
            {K(0x54, 0)},
            {K(0x55, 0)},
            {K(0x56, 0)},
            {K(0x56, 1), K(0x56, 2)},
            {K(0x56, 3)},
            {K(0x57, 0)},
            {K(0x58, 0)},
            {K(0x5D, 0)},
            {K(0x5E, 0)},
            {K(0x5F, 0), K(0x5F, 1)},
            {K(0x60, 0), K(0x60, 1)},
            {K(0x61, 0), K(0x61, 1)},
            {K(0x62, 0), K(0x62, 2)},
            {K(0x62, 1), K(0x62, 3)},
            {K(0x63, 0), K(0x63, 1)},
            {K(0x68, 0)},
            {K(0x69, 0)},
            {K(0x6B, 0)},
            {K(0x6C, 0)},
            {K(0x6D, 0)},
            {K(0x6E, 0)},
            {K(0x6F, 0)},
            {K(0x70, 0)},
            {K(0x71, 0)},
            {K(0x72, 0)},
            {K(0x73, 0)},
            {K(0x74, 0)},
            {K(0x75, 0)},
            {K(0x76, 0)},
        };
        // The row added to the copied reverb and chorus tables and to the delay list; the reverb
        // and chorus directories do not get it.
        const P dry_wet = {10, 10, 1, 127, 0, kNumber};
        lists.reserve(keys.size());
        for (const auto &k : keys) {
            const int msb = k[0] >> 8;
            std::vector<P> list;
            // Copies the constant table, so the shared original stays unchanged, and sorts because
            // the new row is appended last. kReverb1 then runs 1-5, 10, 11-15.
            auto with_dry_wet = [&](const P *src, int count) {
                list.assign(src, src + count);
                list.push_back(dry_wet);
                std::sort(list.begin(), list.end(), [](const P &a, const P &b) { return a.number < b.number; });
            };
            // Whole families are matched by MSB, but 48h and 57h by their full key: type 48h 08h
            // has a group of its own and must reach the plain list at the end.
            if (msb >= 1 && msb <= 4)
                with_dry_wet(kReverb1, int(std::size(kReverb1)));
            else if (msb >= 0x10 && msb <= 0x13)
                with_dry_wet(kReverb2, int(std::size(kReverb2)));
            else if (msb == 0x41 || msb == 0x42)
                with_dry_wet(kChorus1, int(std::size(kChorus1)));
            else if (msb == 0x43)
                with_dry_wet(kChorus2, int(std::size(kChorus2)));
            else if (msb == 0x44)
                with_dry_wet(kChorus3, int(std::size(kChorus3)));
            else if (k[0] == K(0x48, 0))
                with_dry_wet(kChorus4, int(std::size(kChorus4)));
            else if (k[0] == K(0x57, 0))
                with_dry_wet(kChorus5, int(std::size(kChorus5)));
            else if (k[0] == K(5, 0)) {
                // Numbers 1-4 are pairs, marked by the 1 before the display, since a maximum of
                // 14860 does not fit in 7 bits. Numbers 8, 9, 11 and 12 get no row, so clamping
                // passes their values through.
                for (int n = 1; n <= 4; ++n)
                    list.push_back({int16_t(n), int16_t(n - 1), 1, 14860, 1, kNumber});
                list.push_back({5, 4, 1, 127, 0, kNumber});
                list.push_back({6, 5, 0, 127, 0, kNumber});
                list.push_back({7, 6, 1, 10, 0, kNumber});
                list.push_back(dry_wet);
                // These four rows repeat the ranges and displays of numbers 6-9 in kChorus1.
                list.push_back({13, 12, 4, 40, 0, texts(flash_map::kFrequencyTexts, 4)});
                list.push_back({14, 13, 52, 76, 0, fmt(4, "%+03d", 64)});
                list.push_back({15, 14, 28, 58, 0, texts(flash_map::kFrequencyTexts, 4)});
                list.push_back({16, 15, 52, 76, 0, fmt(4, "%+03d", 64)});
            } else {
                // In a type that uses pairs only numbers 1-10 are pairs, with a maximum of 16383
                // (14 bits); numbers 11-16 stop at 127 like those of the other types.
                const bool pairs = effect_uses_pairs(msb, k[0] & 0xFF);
                for (int n = 1; n <= 16; ++n) {
                    const bool pair = pairs && n <= 10;
                    list.push_back(
                        {int16_t(n), int16_t(n - 1), 0, int16_t(pair ? 16383 : 127), uint8_t(pair), kNumber});
                }
            }
            lists.push_back(std::move(list));
        }
        // Runs after every list is complete, because push_back can move a list's buffer. lists,
        // keys and entries correspond by index.
        for (size_t i = 0; i < keys.size(); ++i)
            entries.push_back({lists[i].data(), int(lists[i].size()), keys[i]});
    }
};

// The single instance is never copied or changed, so the row pointers handed out by a lookup stay
// valid.
const variation_table &variation_directory()
{
    MODULES_STARTUP_CONST(d) static const variation_table d;
    return d;
}

// Any value other than reverb and chorus selects the variation directory.
const std::vector<directory_entry> &entries_of(effect_directory d)
{
    switch (d) {
    case effect_directory::reverb: return reverb_entries();
    case effect_directory::chorus: return chorus_entries();
    default: return variation_directory().entries;
    }
}

struct range_record {
    uint8_t msb, lsb;
    uint16_t number;
    int16_t minimum, maximum;
};
// Limits for two types whose directory rows are the plain 0 to 127. They act only in
// clamp_directory_parameter; a list obtained by lookup still shows the wide range. For type 47h
// 01h, number 5, a value of 100 becomes 28.
constexpr range_record kRangeRecords[7] = {
    {0x47, 1, 5, 0, 28},   {0x47, 1, 15, 0, 1},   {0x52, 8, 12, 52, 76}, {0x52, 8, 13, 52, 76},
    {0x52, 8, 14, 34, 60}, {0x52, 8, 15, 0, 127}, {0x52, 8, 16, 52, 67},
};

} // namespace

// The answer depends on the MSB alone. variation_table calls this while it builds its plain lists,
// so a change here also changes their widths.
bool effect_uses_pairs(int msb, int lsb)
{
    (void)lsb;
    return (msb >= 5 && msb <= 8) || (msb >= 0x5F && msb <= 0x61);
}

parameter_list lookup_effect_parameters(effect_directory directory, uint16_t key)
{
    // Both sides are compared as MSB * 128 + LSB, which is unique while each half is below 128:
    // 4108h gives 65 * 128 + 8 = 8328.
    const int want = (key >> 8) * 128 + (key & 0xFF);
    for (const directory_entry &e : entries_of(directory))
        for (uint16_t k : e.keys)
            if ((k >> 8) * 128 + (k & 0xFF) == want)
                return {key, e.list, e.count};
    // An unlisted type yields a null list with a count of 0, so callers test the count before
    // reading rows.
    return {key, nullptr, 0};
}

int clamp_directory_parameter(effect_directory directory, int msb, int lsb, int number, int value)
{
    // The records must be tried before the directory, whose row for the same number would
    // otherwise match first with its wider range.
    if (directory == effect_directory::variation)
        for (const range_record &r : kRangeRecords)
            if (r.msb == msb && r.lsb == lsb && r.number == number)
                return std::clamp(value, int(r.minimum), int(r.maximum));
    // A type the directory does not list plays as its MSB's first type.
    parameter_list list = lookup_effect_parameters(directory, uint16_t(msb << 8 | lsb));
    // With LSB 0 the second lookup would only repeat the first. Variation type 41h 09h is
    // unlisted, so it falls back to 4100h and kChorus1, where number 7 turns 100 into 76.
    if (!list.count && lsb)
        list = lookup_effect_parameters(directory, uint16_t(msb << 8));
    for (int i = 0; i < list.count; ++i)
        if (list.list[i].number == number)
            return std::clamp(value, int(list.list[i].minimum), int(list.list[i].maximum));
    // Reached when neither lookup finds the type or its list has no such number; the value then
    // comes back unlimited.
    return value;
}

// Shorthand for the variation directory, the one directory for which the range records apply.
int clamp_effect_parameter(int msb, int lsb, int number, int value)
{
    return clamp_directory_parameter(effect_directory::variation, msb, lsb, number, value);
}

} // namespace zez2000
