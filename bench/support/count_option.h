// The one option of a bench that takes a work count (`TOOL [--NAME N]`).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/help_option.h"

namespace bench {

// 'count' = N of `--NAME N` (1 to 'most'), or 'fallback' without arguments. False after printing
// the usage, for --help or for anything else; the caller then exits with 'status' (0 or 2).
inline bool countOption(int argc, char **argv, const char *tool, const char *name, long fallback, long most,
                        long &count, int &status)
{
    count = fallback;
    char usage[128];
    std::snprintf(usage, sizeof usage, "usage: %s [%s N]\n", tool, name);
    if (tools::asksHelp(argc, argv)) {
        status = tools::printUsage(usage, true);
        return false;
    }
    if (argc == 1)
        return true;
    char *end = nullptr;
    long n = argc == 3 && std::strcmp(argv[1], name) == 0 ? std::strtol(argv[2], &end, 10) : 0;
    if (end && *end == '\0' && n > 0 && n <= most) {
        count = n;
        return true;
    }
    status = tools::printUsage(usage, false);
    return false;
}

} // namespace bench
