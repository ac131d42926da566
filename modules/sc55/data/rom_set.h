// The SC-55 ROM set: recognition of the five dumps by content, the wave ROM descrambler and
// the check of the program/control ROM pair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "modules/sc55/data/recognition.h"

namespace sc55 {

// Program ROM, control ROM, wave ROMs 1-3; a slot filled by the file's documented name (its
// digest unknown to the module's table) is marked.
struct rom_set {
    std::vector<uint8_t> roms[5];
    bool by_name[5] = {};
    std::string names[5]; // the file names the slots were offered under
};
enum rom_slot { PROGRAM_ROM = 0, CONTROL_ROM = 1, WAVE_ROM_1 = 2, WAVE_ROM_2 = 3, WAVE_ROM_3 = 4 };

// Takes the file into the slot whose digest it matches, else into the slot whose digest the
// table does not know and whose documented name the file has (emptying 'bytes'); false
// otherwise. 'verdict' says which, or why not.
bool identify_rom(const recognition_state &r, rom_set &set, const char *name, std::vector<uint8_t> &bytes,
                  std::string &verdict);

// The descrambled copy of a wave ROM dump (same size).
std::vector<uint8_t> descramble_wave_rom(const uint8_t *bytes, size_t size);
// The wiring the descrambler undoes, applied forwards (the test kit scrambles with it).
std::vector<uint8_t> scramble_wave_rom(const uint8_t *bytes, size_t size);

// True only when both images are exactly the expected ones (size and digest).
bool verify_rom_pair(const recognition_state &r, const std::vector<uint8_t> &program, const std::vector<uint8_t> &control);

} // namespace sc55
