#include "modules/mu2000/panel/panel_lists.h"

#include <iterator>

namespace zez2000 {

namespace {

constexpr panel_item kPage0[] = {
    {0x1D2C11, 12, 0x08, 0x18, 0, 0, 127},
    {0x1D2C41, 12, 0x08, 0x19, 0, 0, 127},
    {0x1D2C71, 12, 0x0A, 0x20, 0, 0, 127},
};
constexpr panel_item kPage1[] = {
    {0x1D2CA1, 12, 0x08, 0x1A, 0, 0, 127}, {0x1D2CD1, 12, 0x08, 0x1B, 0, 0, 127}, {0x1D2D01, 12, 0x08, 0x1C, 0, 0, 127},
    {0x1D2D31, 12, 0x08, 0x69, 0, 0, 127}, {0x1D2D61, 12, 0x08, 0x6A, 0, 0, 127}, {0x1D2D91, 12, 0x08, 0x6B, 0, 0, 127},
    {0x1D2DC1, 12, 0x08, 0x6C, 0, 0, 127},
};
constexpr panel_item kPage2[] = {
    {0x1D2DF1, 12, 0x08, 0x76, 10, 4, 40},
    {0x1D2E21, 12, 0x08, 0x72, 0, 0, 127},
    {0x1D2E51, 12, 0x08, 0x77, 11, 28, 58},
    {0x1D2E81, 12, 0x08, 0x73, 0, 0, 127},
};
constexpr panel_item kPage3[] = {
    {0x1D3115, 12, 0x08, 0x15, 0, 0, 127},
    {0x1D3145, 12, 0x08, 0x16, 0, 0, 127},
    {0x1D3175, 12, 0x08, 0x17, 0, 0, 127},
};
constexpr panel_item kPage4[] = {
    {0x1D31A5, 12, 0x08, 0x04, 4, -1, 63},  {0x1D31D5, 12, 0x08, 0x09, 5, 0, 255},
    {0x1D3205, 12, 0x08, 0x07, 6, 0, 5},    {0x1D3235, 12, 0x08, 0x05, 7, 0, 1},
    {0x1D3265, 12, 0x08, 0x67, 8, 0, 1},    {0x1D3295, 12, 0x08, 0x68, 1, 0, 127},
    {0x1D32C5, 12, 0x08, 0x0F, 9, 0, 127},  {0x1D32F5, 12, 0x08, 0x10, 9, 0, 127},
    {0x1D3355, 12, 0x08, 0x0C, 1, 0, 127},  {0x1D3385, 12, 0x08, 0x0D, 1, 0, 127},
    {0x1D33B5, 12, 0x08, 0x6D, 1, 1, 127},  {0x1D33E5, 12, 0x08, 0x6E, 1, 1, 127},
    {0x1D3415, 12, 0x08, 0x23, 13, 40, 88}, {0x1D3445, 12, 0x08, 0x20, 1, 0, 127},
    {0x1D3475, 12, 0x08, 0x59, 2, 0, 95},   {0x1D34A5, 12, 0x08, 0x5B, 0, 0, 127},
    {0x1D34D5, 12, 0x08, 0x5C, 0, 0, 127},
};
constexpr panel_item kPage4FourPart[] = {
    {0x1D31D5, 12, 0x08, 0x09, 5, 0, 255}, {0x1D3235, 12, 0x08, 0x05, 7, 0, 1},   {0x1D32C5, 12, 0x08, 0x0F, 9, 0, 127},
    {0x1D32F5, 12, 0x08, 0x10, 9, 0, 127}, {0x1D3325, 12, 0x08, 0x11, 1, 0, 127}, {0x1D3355, 12, 0x08, 0x0C, 1, 0, 127},
    {0x1D3385, 12, 0x08, 0x0D, 1, 0, 127}, {0x1D33B5, 12, 0x08, 0x6D, 1, 1, 127}, {0x1D33E5, 12, 0x08, 0x6E, 1, 1, 127},
};

struct Page5 {
    panel_item items[20];
    constexpr Page5() : items{}
    {
        constexpr uint8_t lows[20] = {0x00, 0x01, 0x60, 0x02, 0x04, 0x05, 0x06, 0x07, 0x0B, 0x0C,
                                      0x61, 0x50, 0x24, 0x20, 0x25, 0x21, 0x0D, 0x0E, 0x0F, 0x03};
        constexpr uint8_t formats[20] = {0, 0, 0, 1, 12, 1, 1, 8, 0, 0, 0, 0, 10, 0, 11, 0, 0, 0, 0, 3};
        for (int k = 0; k < 20; ++k) {
            int16_t lo = 0, hi = 127;
            if (k == 7)
                hi = 1;
            if (k == 12)
                lo = 4, hi = 40;
            if (k == 14)
                lo = 28, hi = 58;
            items[k] = {uint32_t(0x1D2EB1 + 22 * k), 12, 0x30, lows[k], formats[k], lo, hi};
        }
    }
};
constexpr Page5 kPage5;

struct Page6 {
    panel_item items[20];
    constexpr Page6() : items{}
    {
        constexpr uint8_t formats[20] = {14, 15, 16, 17, 9, 9, 1, 8, 8, 8, 8, 8, 8, 18, 19, 20, 21, 22, 23, 24};
        constexpr int16_t mins[20] = {0, 0, 0, 0, 13, 13, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        constexpr int16_t maxs[20] = {2047, 16, 15, 1, 91, 91, 127, 1, 1, 1, 1, 1, 1, 7, 4, 7, 1, 1, 2, 2};
        for (int k = 0; k < 20; ++k)
            items[k] = {uint32_t(0x1D5053 + 24 * k), 12, 0, uint8_t(k), formats[k], mins[k], maxs[k]};
    }
};
constexpr Page6 kPage6;

struct Page7 {
    panel_item items[5];
    constexpr Page7() : items{}
    {
        for (int k = 0; k < 5; ++k)
            items[k] = {uint32_t(0x1D9F54 + 17 * k), 14, 0, uint8_t(k), 25, 0, 0};
    }
};
constexpr Page7 kPage7;

struct Page13 {
    panel_item items[11];
    constexpr Page13() : items{}
    {
        items[0] = {0x1D4219, 14, 0, 0, 25, 0, 0};
        constexpr uint8_t index[10] = {0xA6, 0xA7, 0xA0, 0xA1, 0xA2, 0x9F, 0x9E, 0xA3, 0xA4, 0xA5};
        constexpr uint8_t formats[10] = {8, 1, 1, 1, 13, 8, 26, 0, 0, 1};
        constexpr int16_t mins[10] = {0, 0, 0, 0, 40, 0, 0, 0, 0, 0};
        constexpr int16_t maxs[10] = {1, 127, 127, 127, 88, 1, 96, 127, 127, 127};
        for (int k = 1; k <= 10; ++k)
            items[k] = {
                uint32_t(0x1D4171 + 15 * (k - 1)), 12, 0, index[k - 1], formats[k - 1], mins[k - 1], maxs[k - 1]};
    }
};
constexpr Page13 kPage13;

constexpr effect_extra kReverbExtras[] = {{0x10D, 0x1D3A24, 12, 1, 127, 1}};
constexpr effect_extra kChorusExtras[] = {{0x12D, 0x1D3A35, 12, 1, 127, 1}, {0x12E, 0x1D3A57, 12, 0, 127, 2}};
constexpr effect_extra kVariationSystem[] = {
    {0x157, 0x1D3A46, 12, 1, 127, 1},
    {0x159, 0x1D3A68, 12, 0, 127, 2},
    {0x158, 0x1D3A79, 12, 0, 127, 2},
    {0x15A, 0x1D3A9B, 12, 0, 1, 5},
};
constexpr effect_extra kVariationInsertion[] = {
    {0x15F, 0x1D3A8A, 12, 0, 127, 0},
    {0x15B, 0x1D3AAC, 12, 0, 66, 4},
    {0x15A, 0x1D3A9B, 12, 0, 1, 5},
};
constexpr effect_extra kInsertionExtras[] = {{0x110, 0x1D3ABD, 12, 0, 127, 0}, {0x10C, 0x1D3AD1, 11, 0, 66, 3}};

template <size_t N> constexpr panel_list list_of(const panel_item (&items)[N]) { return {items, int(N)}; }
template <size_t N> constexpr extra_list extras_of(const effect_extra (&items)[N]) { return {items, int(N)}; }

} // namespace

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
