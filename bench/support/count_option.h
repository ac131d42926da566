// The one option of a bench that takes a work count (`TOOL [--NAME N]`).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {

// N of `--NAME N` (1 to 'most'), or 'fallback' without arguments; -1 after printing the usage
// for anything else.
inline long countOption(int argc, char **argv, const char *tool, const char *name, long fallback, long most)
{
    if (argc == 1)
        return fallback;
    char *end = nullptr;
    long n = argc == 3 && std::strcmp(argv[1], name) == 0 ? std::strtol(argv[2], &end, 10) : 0;
    if (end && *end == '\0' && n > 0 && n <= most)
        return n;
    std::fprintf(stderr, "usage: %s [%s N]\n", tool, name);
    return -1;
}

} // namespace bench
