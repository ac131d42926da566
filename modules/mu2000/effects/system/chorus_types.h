// The chorus block's choices: the kind and the row that an XG chorus type selects, and the
// patch that chorus kind 0 applies to each of its rows.
#pragma once

#include <cstdint>

namespace zez2000::native_fx {

// The index of the kind's entry in the system bank (MU2000 system effect block: chorus_kind).
enum class chorus_kind : uint32_t { chorus = 0, phaser = 1, detune = 2, chorus3 = 3 };

// Where an XG chorus type's row comes from.
enum class chorus_row_source : uint8_t {
    fixed,        // the entry's row
    type_rows,    // the row byte of the type's MSB and LSB (flash_map::kChorusRows)
    chorus3_rows, // the chorus 3 row byte (flash_map::kChorus3Rows)
};

struct chorus_type_entry {
    uint8_t msb_first, msb_last; // XG chorus type MSBs
    int16_t lsb;                 // the one LSB, or -1 for any
    chorus_kind kind;
    chorus_row_source source;
    int32_t row; // for a fixed row
};

// The first entry that matches a type wins; a type with an LSB above 31, or one that matches
// none, is kind 0 at row 0.
inline constexpr chorus_type_entry kChorusTypes[] = {
    {0x48, 0x48, -1, chorus_kind::phaser, chorus_row_source::fixed, 1},
    {0x57, 0x57, -1, chorus_kind::detune, chorus_row_source::fixed, 1},
    {0x41, 0x41, 2, chorus_kind::chorus3, chorus_row_source::chorus3_rows, 0},
    {0x40, 0x44, -1, chorus_kind::chorus, chorus_row_source::type_rows, 0},
};
constexpr int kLastChorusTypeLsb = 31;

inline const chorus_type_entry *chorus_type_of(int msb, int lsb)
{
    if (lsb > kLastChorusTypeLsb)
        return nullptr;
    for (const chorus_type_entry &t : kChorusTypes)
        if (msb >= t.msb_first && msb <= t.msb_last && (t.lsb < 0 || t.lsb == lsb))
            return &t;
    return nullptr;
}

// How chorus kind 0 patches its record with the block's parameters, by row: rows without a
// patch take the record alone.
enum class chorus_patch : uint8_t { none, chorus, celeste, flanger, symphonic };

inline constexpr chorus_patch kChorusRowPatches[25] = {
    chorus_patch::none,      chorus_patch::chorus,  chorus_patch::chorus,  chorus_patch::chorus,
    chorus_patch::chorus,    chorus_patch::celeste, chorus_patch::celeste, chorus_patch::celeste,
    chorus_patch::celeste,   chorus_patch::flanger, chorus_patch::flanger, chorus_patch::flanger,
    chorus_patch::symphonic, chorus_patch::none,    chorus_patch::chorus,  chorus_patch::chorus,
    chorus_patch::chorus,    chorus_patch::chorus,  chorus_patch::chorus,  chorus_patch::flanger,
    chorus_patch::celeste,   chorus_patch::celeste, chorus_patch::flanger, chorus_patch::flanger,
    chorus_patch::symphonic,
};

inline chorus_patch chorus_row_patch(int32_t row)
{
    return row >= 0 && row < 25 ? kChorusRowPatches[row] : chorus_patch::none;
}

} // namespace zez2000::native_fx
