// The MU2000's ROM file set as a load fills it from a folder: which slot each file is taken
// into, which files are refused and why, and what the load says of the slots left empty.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "modules/api/load_inputs.h"
#include "modules/mu2000/data/revision.h"
#include "modules/mu2000/data/rom_files.h"
#include "modules/mu2000/rom_check.h"

namespace zez2000 {

// A wave ROM offered while the program flash it is judged against may still change.
struct wave_candidate {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Program flash, LCD font, wave ROMs ic49, ic50, ic53, ic54 (data/rom_files.h), the names of
// the files taken into them and whether each was taken by its name, and why the files that
// claimed each slot were refused.
struct rom_file_set {
    std::vector<uint8_t> roms[ROM_SLOTS];
    std::string names[ROM_SLOTS];
    bool by_name[ROM_SLOTS] = {};
    std::string refused[ROM_SLOTS];
    const revision_profile *profile = nullptr; // the load's recognition profile; null: the built-in one
    std::vector<wave_region> regions;           // where the taken flash's power-on voices play
    // Wave ROMs offered before the flash was settled (taken by its name), judged once it is.
    std::vector<wave_candidate> waiting[ROM_SLOTS];
    // Report lines of files offered earlier that a later file or the load changed: name, verdict.
    std::vector<std::pair<std::string, std::string>> changed;
};

// Files the program flash's or the LCD font's name names (any case), or whose name holds a wave
// ROM mark (any case), are judged as that file: a wrong size, a blank image or a failed check
// (a flash's structure and revision, a wave ROM's samples where the flash's power-on voices play
// them) refuses them, and the verdict and the slot's refusals say so. Any other file is taken by
// its size (4 MiB: program flash, 4 KiB: LCD font) unless it is blank or fails. A refused file
// holds no slot: the first file of a slot in name order that passes wins, except that a file of
// the slot's name displaces one taken by size. Wave ROMs offered before the flash is settled wait
// for it (their lines then change through 'changed'). True when the bytes were moved into the set.
bool mu2000_classify_rom(rom_file_set &set, const char *name, std::vector<uint8_t> &bytes, std::string &verdict);
// A file of the folder that was not read (its line's verdict says why): when its name claims a
// slot it is refused for that slot (for its size, or the host's reason), and the verdict says so.
void mu2000_unread_file(rom_file_set &set, modules::FileLine &line);
// Judges the waiting wave ROMs against the flash taken (without one, each is taken as offered).
void mu2000_settle_waves(rom_file_set &set);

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
