// The program's arguments: the file to open, the self-test switch and the usage request.
#pragma once

#include <string>
#include <vector>

namespace app {

struct CommandLine {
    std::string file; // the first argument not beginning with "--"; empty when none
    bool selftest = false;
    bool help = false; // "--help" or "-h": print the usage and end
};

// 'arguments' excludes the program name.
CommandLine parse_command_line(const std::vector<std::string> &arguments);
// The text "--help" prints.
const char *usage_text();

} // namespace app
