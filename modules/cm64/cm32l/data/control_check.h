// What the firmware model needs of a CM-32L or MT-32 control ROM before it can play from it:
// the parameter maxima within the tables they index, the power-on defaults within the maxima,
// a partial count for every timbre, the preset and rhythm timbres inside the image, and a partial
// switched on in the timbre of each power-on part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cm64 {

// Empty when the image, read through the firmware table map, holds what the firmware model
// reads; else what is wrong, in a few words.
std::string cm32l_control_rom_problem(const uint8_t *image, size_t length, const uint32_t *map);

} // namespace cm64
