// The program's arguments: the file to open, the self-test switch and the usage request.
#pragma once

#include <string>
#include <vector>

namespace app {

struct CommandLine {
    std::string file; // the first argument not beginning with "--"; empty when none
    bool selftest = false;
    bool help = false;   // "--help" or "-h": print the usage and end
    std::string unknown; // the first argument beginning with "--" that is no option; empty when none
};

// 'arguments' excludes the program name.
CommandLine parse_command_line(const std::vector<std::string> &arguments);
// The text "--help" prints (on standard output) and a usage error prints (on standard error).
const char *usage_text();
// The line a usage error prints before the usage: "vonta: unknown option OPTION\n".
std::string unknown_option_line(const std::string &option);

} // namespace app
