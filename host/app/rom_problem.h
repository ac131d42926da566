// What is wrong with the machine ROM files that the machine would not start from.
#pragma once

#include <string>
#include <vector>

namespace app {

// "NAME is missing" when nothing of that name is in the folder, "NAME has the wrong size (it
// must be N bytes)" ("iplrom.dat" 131,072, "cgrom.dat" 786,432; a folder in its place counts as
// the wrong size too), or "NAME cannot be read" for a file of the right size.
std::string machine_rom_problem(const std::string &folder, const std::string &name);

// The ROM files the machine cannot start from, beginning with the one it named: it stops at the
// first file it cannot take, so the files after that one are judged here by kind and size.
std::vector<std::string> machine_rom_files_wrong(const std::string &folder, const std::string &named);

// Their problems in one clause: "iplrom.dat and cgrom.dat are missing", or each problem joined
// with " and " ("iplrom.dat is missing and cgrom.dat has the wrong size (it must be 786,432
// bytes)").
std::string machine_rom_problems(const std::string &folder, const std::string &named);

} // namespace app
