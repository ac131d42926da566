/*
 * Each function fills a Failure's fixed buffer, cutting longer text, and throws it by value.
 */
#include "modules/common/failure.h"

#include <cstdarg>
#include <cstdio>

namespace modules {

void fail(const char *text)
{
    Failure f;
    // Passing text through "%s" keeps its percent signs literal; null gives an empty message.
    std::snprintf(f.message, sizeof f.message, "%s", text ? text : "");
    throw f;
}

void failf(const char *format, ...)
{
    Failure f;
    va_list args;
    va_start(args, format);
    std::vsnprintf(f.message, sizeof f.message, format, args);
    va_end(args);
    throw f;
}

} // namespace modules
