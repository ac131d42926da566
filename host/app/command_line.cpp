#include "host/app/command_line.h"

namespace app {

CommandLine parse_command_line(const std::vector<std::string> &arguments)
{
    CommandLine line;
    for (const std::string &argument : arguments) {
        if (argument == "--selftest")
            line.selftest = true;
        // An empty argument does not end the search for the file.
        if (line.file.empty() && argument.compare(0, 2, "--") != 0)
            line.file = argument;
    }
    return line;
}

} // namespace app
