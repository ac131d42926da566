// The parameter lists of the edit pages: each item's flash label, XG address (or index),
// display format and range; shared by the value editing, the panel view and the LCD pages.
#pragma once

#include <cstdint>

namespace zez2000 {

struct panel_item {
    uint32_t label; // flash offset of the label
    uint8_t length; // label length
    uint8_t high;   // XG address high byte (pages 6, 7, 13: none)
    uint8_t low;    // XG address low byte, or the index on pages 6, 7 and 13
    uint8_t format; // display format
    int16_t minimum;
    int16_t maximum;
};

struct panel_list {
    const panel_item *items;
    int count;
};

// Pages 0-7 and 13; page 4 in four-part mode has its own list.
panel_list page_list(int page, bool four_part);

// An extra item of an effect page: parameter number 100h + the low address in the block.
struct effect_extra {
    uint16_t number;
    uint32_t label;
    uint8_t length;
    int16_t minimum;
    int16_t maximum;
    uint8_t format;
};
struct extra_list {
    const effect_extra *items;
    int count;
};
// Page 8 reverb, 9 chorus, 10 variation (by its connection), 11 insertion.
extra_list effect_extras(int page, bool variation_system);

} // namespace zez2000
