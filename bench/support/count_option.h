// The one option of a bench that takes a work count (`TOOL [--NAME N]`).
#pragma once

#include <string>
#include <type_traits>

#include "tools/options.h"

namespace bench {

// 'count' = N of `--NAME N` (1 to 'most'), or 'fallback' without arguments. False after printing
// the usage, for --help or for a usage error; the caller then exits with 'status' (0 or 2).
template <class T>
bool countOption(int argc, char **argv, const char *tool, const char *name, std::type_identity_t<T> fallback,
                 std::type_identity_t<T> most, T &count, int &status)
{
    count = fallback;
    tools::Options args(tool, std::string("usage: ") + tool + " [" + name + " N]\n", argc, argv);
    if (args.helpAsked()) {
        status = args.help();
        return false;
    }
    while (args.next())
        if (!args.number(name, T(1), most, count))
            args.unknown();
    if (args.failed()) {
        status = args.usageError();
        return false;
    }
    return true;
}

} // namespace bench
