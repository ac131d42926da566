// What is wrong with a machine ROM file that the machine would not start from.
#pragma once

#include <string>

namespace app {

// "NAME is missing" when nothing of that name is in the folder, else "NAME has the wrong size
// (it must be N bytes)" ("iplrom.dat" 131,072, "cgrom.dat" 786,432); a folder in its place
// counts as the wrong size too.
std::string machine_rom_problem(const std::string &folder, const std::string &name);

} // namespace app
