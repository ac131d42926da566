// The SC-55 ROM set: recognition of the five dumps by content or by their documented names,
// the wave ROM descrambler and the check of the program/control ROM pair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "modules/sc55/data/recognition.h"

namespace sc55 {

// A file under a slot's documented name that is no dump of that slot, and why.
struct rom_refusal {
    int slot;
    std::string name, problem;
};

// Program ROM, control ROM, wave ROMs 1-3; a slot filled by the file's documented name (its
// digest unknown to the module's table) is marked.
struct rom_set {
    std::vector<uint8_t> roms[5];
    bool by_name[5] = {};
    std::string names[5];             // the file names the slots were offered under
    std::vector<rom_refusal> refused; // in the order the files were offered
};
enum rom_slot { PROGRAM_ROM = 0, CONTROL_ROM = 1, WAVE_ROM_1 = 2, WAVE_ROM_2 = 3, WAVE_ROM_3 = 4 };

// The slot whose documented name a file has; -1 for none.
int documented_slot(const char *name);
// Why a file of 'size' bytes under the slot's documented name is no dump of it: another size
// ("1,000 bytes; it must have 32,768") or one byte value repeated; empty when it may be one.
std::string named_file_problem(int slot, const uint8_t *bytes, size_t size);
// The report line of a file refused as the slot's file.
std::string refused_verdict(int slot, const std::string &problem);

// A file under a documented name is judged as that slot's file only: taken by its digest when
// the table knows the slot, else by its name; refused (recorded in the set) when it is no dump
// of that slot. Any other file is taken into the slot whose digest it matches. Taking a file
// empties 'bytes'; false when it was not taken. 'verdict' says which, or why not.
bool identify_rom(const recognition_state &r, rom_set &set, const char *name, std::vector<uint8_t> &bytes,
                  std::string &verdict);

// The descrambled copy of a wave ROM dump (same size).
std::vector<uint8_t> descramble_wave_rom(const uint8_t *bytes, size_t size);
// The wiring the descrambler undoes, applied forwards (the test kit scrambles with it).
std::vector<uint8_t> scramble_wave_rom(const uint8_t *bytes, size_t size);

// True only when both images are exactly the expected ones (size and digest).
bool verify_rom_pair(const recognition_state &r, const std::vector<uint8_t> &program, const std::vector<uint8_t> &control);

} // namespace sc55
