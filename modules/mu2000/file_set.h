// The MU2000's ROM file set as a load fills it from a folder: which slot each file is taken
// into, which files are refused and why, and what the load says of the slots left empty.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zez2000 {

// Program flash, LCD font, wave ROMs ic49, ic50, ic53, ic54 (data/rom_files.h), the names of
// the files taken into them and whether each was taken by its name, and why the files that
// claimed each slot were refused.
struct rom_file_set {
    std::vector<uint8_t> roms[6];
    std::string names[6];
    bool by_name[6] = {};
    std::string refused[6];
};

// Files the program flash's or the LCD font's name names, or whose name holds a wave ROM
// marker, are judged as that file: a wrong size or a blank image refuses them (the verdict and
// the slot's refusals say so). Any other file is taken by its size (4 MiB: program flash, 4 KiB:
// LCD font) unless it is blank. The first file of a slot wins, except that a file of the slot's
// name displaces one taken by size: 'displaced' (when given) then holds that file's name and its
// new verdict, else it is cleared. True when the bytes were moved into their slot.
struct displaced_file {
    std::string name, verdict;
};
bool mu2000_classify_rom(rom_file_set &set, const char *name, std::vector<uint8_t> &bytes, std::string &verdict,
                         displaced_file *displaced = nullptr);
// A file of the folder that was not read ('size' bytes; 'verdict' the reason): when its name
// claims a slot it is refused for that slot, and the verdict says so.
void mu2000_unread_file(rom_file_set &set, const char *name, uint64_t size, std::string &verdict);

// What a refused file's report line says it was refused as: "the program flash", "the wave ROM
// ic49", with " (by size)" for a file no name claimed.
std::string mu2000_refused_as(int slot, bool by_name);

// The load's message when slots are empty (the first of program flash, wave ROMs, LCD font
// that applies): the documented text, then the refusals of the files that claimed them; empty
// when every slot is filled.
std::string mu2000_missing_message(const rom_file_set &set);
// The refusals of every slot, as the status of a load that went on names them.
std::string mu2000_refusals(const rom_file_set &set);

} // namespace zez2000
