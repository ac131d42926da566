#include "modules/sc88pro/fail.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace gs88 {

void fail(const char *text)
{
    Failure f;
    std::strncpy(f.message, text ? text : "", sizeof f.message - 1);
    f.message[sizeof f.message - 1] = 0;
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

} // namespace gs88

void sc88pro_fail_with_message(const char *text) { gs88::fail(text); }
