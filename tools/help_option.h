// The usage of every tool and bench: "--help" (or "-h") anywhere on the command line prints it on
// standard output and exits 0; a usage error prints it on standard error and exits 2.
#pragma once

#include <cstdio>
#include <cstring>

namespace tools {

inline bool asksHelp(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h"))
            return true;
    return false;
}

// Prints the usage text for --help (standard output) or for a usage error (standard error);
// returns the exit status, 0 or 2.
inline int printUsage(const char *text, bool help)
{
    std::fputs(text, help ? stdout : stderr);
    return help ? 0 : 2;
}

} // namespace tools
