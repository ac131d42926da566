// What the CM-32P firmware model needs of a program ROM before it can play from it: the
// parameter maxima within the tables they index, the power-on parameter memory and the patches
// within the maxima, the reverb parameter lists inside the image, and a mix-level step of each
// voice's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cm64 {

// Empty when the image holds what the firmware model reads; else what is wrong, in a few words.
std::string cm32p_program_rom_problem(const uint8_t *image, size_t length);

} // namespace cm64
