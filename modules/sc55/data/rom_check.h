// The check of a ROM set taken by file name: what the model reads of each file, before the set
// is loaded. A real dump passes; a wave ROM passes any bytes but one repeated byte value where
// the instruments play from it.
#pragma once

#include <cstdint>
#include <string>

#include "modules/sc55/data/rom_set.h"

namespace sc55 {

struct rom_fault {
    int slot = -1;       // the file at fault (rom_slot); -1: none
    std::string problem; // what is wrong with it
    uint8_t with = 0;    // the further files (slot bits) at fault together with it
};

// Checks the files the set took by name: each file's size and that it is not one byte value
// repeated; in the control ROM the instrument tables, the groups and samples they use, the
// preset map, the drum sets, the system defaults, the effect presets and the effects' filters;
// across the pair the crossfade curves the program ROM points the instruments at; in each wave
// ROM the regions of the samples that sounding partials reach, one of which must hold a wave.
// Files taken by digest are exact dumps and are not looked at.
rom_fault check_rom_set(const rom_set &set);

// The name of a slot's file: the name it was offered under, else the slot's documented name.
std::string rom_file_name(const rom_set &set, int slot);
// The names of the files at fault, in slot order ("sc55_program.bin, sc55_control.bin").
std::string fault_file_names(const rom_set &set, const rom_fault &fault);
// Whether a slot's file is one of those at fault.
bool at_fault(const rom_fault &fault, int slot);

} // namespace sc55
