// A short text of what is wrong with a ROM file, formatted as by printf (at most 159 characters).
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace cm64 {

__attribute__((format(printf, 1, 2))) inline std::string problem_text(const char *format, ...)
{
    char line[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return line;
}

} // namespace cm64
