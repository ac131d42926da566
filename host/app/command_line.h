// The program's arguments: the file to open and the self-test switch.
#pragma once

#include <string>
#include <vector>

namespace app {

struct CommandLine {
    std::string file; // the first argument not beginning with "--"; empty when none
    bool selftest = false;
};

// 'arguments' excludes the program name.
CommandLine parse_command_line(const std::vector<std::string> &arguments);

} // namespace app
