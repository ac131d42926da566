// The voice lookup of the flash image: banks and programs to voice records, drum banks to kit
// indexes and names (nothing without the holder's revision flag), and an element's key splits.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "modules/mu2000/data/flash.h"
#include "modules/mu2000/data/flash_map.h"

namespace zez2000 {

// Flash offset of the voice record, or 0.
uint32_t voice_offset(const flash_holder &holder, int xg_mode, int map_selector, int msb, int lsb, int program);
// The same in a flash image whatever its revision (the check of a flash before it is taken).
uint32_t voice_offset(const flash_view &flash, int xg_mode, int map_selector, int msb, int lsb, int program);
// Kit index 0-48 of an XG drum bank (MSB 126 or 127), or -1.
int drum_kit_index(const flash_holder &holder, int msb, int program);
// The kit's name (at most 8 characters), or empty.
std::string drum_kit_name(const flash_holder &holder, int msb, int program);
// The kit of a GS drum program.
int gs_drum_kit(int program);
// The key-split list of wave 0-503 (its first 16-byte record's flash offset).
inline uint32_t key_split_list(const flash_view &flash, int wave)
{
    return uint32_t(flash_map::kKeySplitLists + flash.u16(flash_map::kKeySplitListOffsets + 2u * uint32_t(wave)));
}
// An element's key-follow percentage.
inline int key_follow(const flash_view &flash, const uint8_t *E)
{
    return E[19] <= 5 ? flash.u8(flash_map::kKeyFollow + E[19]) : 100;
}
// The key an element's key split is chosen by: the list's first record whose top key (byte 3)
// is at least this one.
inline int key_split_target(const flash_view &flash, const uint8_t *E, int wave_key, int transpose)
{
    return std::min(transpose - 64 + E[20] + E[17] + key_follow(flash, E) * (wave_key - transpose - E[20]) / 100, 127);
}
// Flash offset of A/D preset n's record name (n counts the presets of every category in turn);
// its settings stand in the bytes around it.
uint32_t ad_preset_offset(int n);

} // namespace zez2000
