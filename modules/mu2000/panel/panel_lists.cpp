/*
 * Holds the fixed tables behind the panel's edit pages and hands them out by page number. Short
 * pages are written out row by row, while pages 5, 6, 7 and 13 are filled by constexpr
 * constructors, because their label offsets follow a regular step. page_list serves the parameter
 * pages and effect_extras the additional rows of effect pages 8 to 11. Both return a pointer and a
 * count into static constant data, so nothing is copied or freed. Pages 4 and 10 each have two
 * tables, chosen by the flag the caller passes.
 */
#include "modules/mu2000/panel/panel_lists.h"

#include "modules/mu2000/data/flash_map.h"

#include <iterator>

namespace zez2000 {

namespace {

// Labels of the part items (pages 0-2), the part setup items (pages 3-4) and the effect extras.
constexpr uint32_t part_label(int n)
{
    // Label n starts n fixed steps past the base, and the numbers run on across pages: 0-2 on page
    // 0, 3-9 on page 1, 10-13 on page 2.
    return uint32_t(flash_map::kPartItemLabels + flash_map::kPartItemLabelBytes * n);
}
constexpr uint32_t setup_label(int n)
{
    return uint32_t(flash_map::kPartSetupLabels + flash_map::kPartItemLabelBytes * n);
}
constexpr uint32_t extra_label(int n)
{
    return uint32_t(flash_map::kEffectExtraLabels + flash_map::kEffectExtraLabelBytes * n);
}

constexpr panel_item kPage0[] = {
    {part_label(0), 12, 0x08, 0x18, 0, 0, 127},
    {part_label(1), 12, 0x08, 0x19, 0, 0, 127},
    {part_label(2), 12, 0x0A, 0x20, 0, 0, 127},
};
constexpr panel_item kPage1[] = {
    {part_label(3), 12, 0x08, 0x1A, 0, 0, 127}, {part_label(4), 12, 0x08, 0x1B, 0, 0, 127},
    {part_label(5), 12, 0x08, 0x1C, 0, 0, 127}, {part_label(6), 12, 0x08, 0x69, 0, 0, 127},
    {part_label(7), 12, 0x08, 0x6A, 0, 0, 127}, {part_label(8), 12, 0x08, 0x6B, 0, 0, 127},
    {part_label(9), 12, 0x08, 0x6C, 0, 0, 127},
};
// Addresses 76h and 77h pair formats 10 and 11 with the ranges 4-40 and 28-58. Page5 repeats both
// pairs for 24h and 25h, so change them together.
constexpr panel_item kPage2[] = {
    {part_label(10), 12, 0x08, 0x76, 10, 4, 40},
    {part_label(11), 12, 0x08, 0x72, 0, 0, 127},
    {part_label(12), 12, 0x08, 0x77, 11, 28, 58},
    {part_label(13), 12, 0x08, 0x73, 0, 0, 127},
};
constexpr panel_item kPage3[] = {
    {setup_label(0), 12, 0x08, 0x15, 0, 0, 127},
    {setup_label(1), 12, 0x08, 0x16, 0, 0, 127},
    {setup_label(2), 12, 0x08, 0x17, 0, 0, 127},
};
// Setup label 11 is skipped here and appears in the four-part list instead. The first row's
// minimum of -1 needs the signed limits. Address 09h runs to 255 because it travels as two 4-bit
// halves, and 23h reaches 24 steps either side of 64.
constexpr panel_item kPage4[] = {
    {setup_label(3), 12, 0x08, 0x04, 4, -1, 63},   {setup_label(4), 12, 0x08, 0x09, 5, 0, 255},
    {setup_label(5), 12, 0x08, 0x07, 6, 0, 5},     {setup_label(6), 12, 0x08, 0x05, 7, 0, 1},
    {setup_label(7), 12, 0x08, 0x67, 8, 0, 1},     {setup_label(8), 12, 0x08, 0x68, 1, 0, 127},
    {setup_label(9), 12, 0x08, 0x0F, 9, 0, 127},   {setup_label(10), 12, 0x08, 0x10, 9, 0, 127},
    {setup_label(12), 12, 0x08, 0x0C, 1, 0, 127},  {setup_label(13), 12, 0x08, 0x0D, 1, 0, 127},
    {setup_label(14), 12, 0x08, 0x6D, 1, 1, 127},  {setup_label(15), 12, 0x08, 0x6E, 1, 1, 127},
    {setup_label(16), 12, 0x08, 0x23, 13, 40, 88}, {setup_label(17), 12, 0x08, 0x20, 1, 0, 127},
    {setup_label(18), 12, 0x08, 0x59, 2, 0, 95},   {setup_label(19), 12, 0x08, 0x5B, 0, 0, 127},
    {setup_label(20), 12, 0x08, 0x5C, 0, 0, 127},
};
// The rows shared with kPage4 repeat its formats and ranges, so a range changed in one table has
// to be changed in the other.
constexpr panel_item kPage4FourPart[] = {
    {setup_label(4), 12, 0x08, 0x09, 5, 0, 255},  {setup_label(6), 12, 0x08, 0x05, 7, 0, 1},
    {setup_label(9), 12, 0x08, 0x0F, 9, 0, 127},  {setup_label(10), 12, 0x08, 0x10, 9, 0, 127},
    {setup_label(11), 12, 0x08, 0x11, 1, 0, 127}, {setup_label(12), 12, 0x08, 0x0C, 1, 0, 127},
    {setup_label(13), 12, 0x08, 0x0D, 1, 0, 127}, {setup_label(14), 12, 0x08, 0x6D, 1, 1, 127},
    {setup_label(15), 12, 0x08, 0x6E, 1, 1, 127},
};

struct Page5 {
    panel_item items[20];
    constexpr Page5() : items{}
    {
        // The index follows the label order in flash, not the address order: k = 2 joins the third
        // label to address 60h. Both arrays must stay in step with the labels.
        constexpr uint8_t lows[20] = {0x00, 0x01, 0x60, 0x02, 0x04, 0x05, 0x06, 0x07, 0x0B, 0x0C,
                                      0x61, 0x50, 0x24, 0x20, 0x25, 0x21, 0x0D, 0x0E, 0x0F, 0x03};
        constexpr uint8_t formats[20] = {0, 0, 0, 1, 12, 1, 1, 8, 0, 0, 0, 0, 10, 0, 11, 0, 0, 0, 0, 3};
        for (int k = 0; k < 20; ++k) {
            int16_t lo = 0, hi = 127;
            // The exceptions to 0-127 are picked by row number, not address: 7 is address 07h, 12
            // is 24h and 14 is 25h. Moving rows in lows means moving these tests too.
            if (k == 7)
                hi = 1;
            if (k == 12)
                lo = 4, hi = 40;
            if (k == 14)
                lo = 28, hi = 58;
            items[k] = {uint32_t(flash_map::kDrumItemLabels + flash_map::kDrumItemLabelBytes * k),
                        12,
                        0x30,
                        lows[k],
                        formats[k],
                        lo,
                        hi};
        }
    }
};
constexpr Page5 kPage5;

struct Page6 {
    panel_item items[20];
    constexpr Page6() : items{}
    {
        // Column k of the three arrays describes one row, and low carries k itself in place of an
        // address. Row 0 has format 14 and runs 0-2047, which is why the limits are wider than a
        // byte.
        constexpr uint8_t formats[20] = {14, 15, 16, 17, 9, 9, 1, 8, 8, 8, 8, 8, 8, 18, 19, 20, 21, 22, 23, 24};
        constexpr int16_t mins[20] = {0, 0, 0, 0, 13, 13, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        constexpr int16_t maxs[20] = {2047, 16, 15, 1, 91, 91, 127, 1, 1, 1, 1, 1, 1, 7, 4, 7, 1, 1, 2, 2};
        for (int k = 0; k < 20; ++k)
            items[k] = {uint32_t(flash_map::kSystemItemLabels + flash_map::kSystemItemLabelBytes * k),
                        12,
                        0,
                        uint8_t(k),
                        formats[k],
                        mins[k],
                        maxs[k]};
    }
};
constexpr Page6 kPage6;

struct Page7 {
    panel_item items[5];
    constexpr Page7() : items{}
    {
        for (int k = 0; k < 5; ++k)
            items[k] = {uint32_t(flash_map::kPage7ItemLabels + flash_map::kPage7ItemLabelBytes * k),
                        14,
                        0,
                        uint8_t(k),
                        25,
                        0,
                        0};
    }
};
constexpr Page7 kPage7;

struct Page13 {
    panel_item items[11];
    constexpr Page13() : items{}
    {
        // Row 0 is a heading with a range of the single value 0, so the real items start at 1 and
        // read the arrays at k - 1: row 1 gets index A6h, format 8 and range 0-1.
        items[0] = {uint32_t(flash_map::kPage13Heading), 14, 0, 0, 25, 0, 0};
        constexpr uint8_t index[10] = {0xA6, 0xA7, 0xA0, 0xA1, 0xA2, 0x9F, 0x9E, 0xA3, 0xA4, 0xA5};
        constexpr uint8_t formats[10] = {8, 1, 1, 1, 13, 8, 26, 0, 0, 1};
        constexpr int16_t mins[10] = {0, 0, 0, 0, 40, 0, 0, 0, 0, 0};
        constexpr int16_t maxs[10] = {1, 127, 127, 127, 88, 1, 96, 127, 127, 127};
        for (int k = 1; k <= 10; ++k)
            items[k] = {uint32_t(flash_map::kPage13ItemLabels + flash_map::kPage13ItemLabelBytes * (k - 1)),
                        12,
                        0,
                        index[k - 1],
                        formats[k - 1],
                        mins[k - 1],
                        maxs[k - 1]};
    }
};
constexpr Page13 kPage13;

// The 100h in the number keeps extras apart from the counted parameters: 10Dh means address 0Dh in
// the reverb block.
constexpr effect_extra kReverbExtras[] = {{0x10D, extra_label(0), 12, 1, 127, 1}};
constexpr effect_extra kChorusExtras[] = {{0x12D, extra_label(1), 12, 1, 127, 1},
                                          {0x12E, extra_label(3), 12, 0, 127, 2}};
constexpr effect_extra kVariationSystem[] = {
    {0x157, extra_label(2), 12, 1, 127, 1},
    {0x159, extra_label(4), 12, 0, 127, 2},
    {0x158, extra_label(5), 12, 0, 127, 2},
    {0x15A, extra_label(7), 12, 0, 1, 5},
};
// 15Ah, the variation connection in XG, stands in both variation lists, so it can be edited
// whichever list is showing.
constexpr effect_extra kVariationInsertion[] = {
    {0x15F, extra_label(6), 12, 0, 127, 0},
    {0x15B, extra_label(8), 12, 0, 66, 4},
    {0x15A, extra_label(7), 12, 0, 1, 5},
};
constexpr effect_extra kInsertionExtras[] = {{0x110, extra_label(9), 12, 0, 127, 0},
                                             {0x10C, uint32_t(flash_map::kInsertionPartLabel), 11, 0, 66, 3}};

// The count comes from the array's type, so added rows are counted by themselves. The list only
// points at the array, which must therefore have static lifetime.
template <size_t N> constexpr panel_list list_of(const panel_item (&items)[N]) { return {items, int(N)}; }
template <size_t N> constexpr extra_list extras_of(const effect_extra (&items)[N]) { return {items, int(N)}; }

} // namespace

// Pages without a list here, such as 8 to 12, give a null pointer with count 0, so loop on the
// count before touching items. four_part matters for page 4 alone.
panel_list page_list(int page, bool four_part)
{
    switch (page) {
    case 0: return list_of(kPage0);
    case 1: return list_of(kPage1);
    case 2: return list_of(kPage2);
    case 3: return list_of(kPage3);
    case 4: return four_part ? list_of(kPage4FourPart) : list_of(kPage4);
    case 5: return list_of(kPage5.items);
    case 6: return list_of(kPage6.items);
    case 7: return list_of(kPage7.items);
    case 13: return list_of(kPage13.items);
    default: return {nullptr, 0};
    }
}

extra_list effect_extras(int page, bool variation_system)
{
    switch (page) {
    case 8: return extras_of(kReverbExtras);
    case 9: return extras_of(kChorusExtras);
    case 10: return variation_system ? extras_of(kVariationSystem) : extras_of(kVariationInsertion);
    case 11: return extras_of(kInsertionExtras);
    default: return {nullptr, 0};
    }
}

} // namespace zez2000
