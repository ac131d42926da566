// The effect parameter directories: per effect type, the list of its parameters with their
// ranges, pair flags and display descriptors. They limit stored variation and insertion
// parameters and serve the LCD pages.
#pragma once

#include <cstdint>

namespace zez2000 {

struct display_descriptor {
    int16_t kind;
    int16_t offset;
    int32_t scale;
    const char *format;
    uint32_t text_base;
    uint16_t text_stride;
    uint16_t text_length;
};

struct parameter_descriptor {
    int16_t number;
    int16_t label;
    int16_t minimum;
    int16_t maximum;
    uint8_t pair;
    display_descriptor display;
};

struct parameter_list {
    uint16_t key;
    const parameter_descriptor *list;
    int count;
};

enum class effect_directory { reverb, chorus, variation };

// The first entry with the key (MSB x 256 + LSB); an empty list when none.
parameter_list lookup_effect_parameters(effect_directory directory, uint16_t key);
// A value limited to the parameter's range for the type, from the directory (a type it does
// not list takes the ranges of the same MSB with LSB 0); unchanged when the type or parameter
// has none. The variation directory's range records come first.
int clamp_directory_parameter(effect_directory directory, int msb, int lsb, int number, int value);
// The same in the variation directory (variation and insertion blocks).
int clamp_effect_parameter(int msb, int lsb, int number, int value);
// Whether an insertion type sends its parameters 1-10 as MSB/LSB pairs.
bool effect_uses_pairs(int msb, int lsb);

} // namespace zez2000
