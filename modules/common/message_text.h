// A short text formatted as by printf, cut at 159 characters: the length of a module's status
// and load messages.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace modules {

__attribute__((format(printf, 1, 2))) inline std::string message_text(const char *format, ...)
{
    char line[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return line;
}

} // namespace modules
