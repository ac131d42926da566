// Fail-with-message: the error exit of the modules' guarded builds and checks. A failed check
// throws a Failure holding its message (at most 159 characters); the module's guarded entry
// catches it, frees what it had built and returns failure with the message as its status
// text. A Failure never leaves the module.
#pragma once

namespace modules {

struct Failure {
    char message[160];
};

[[noreturn]] void fail(const char *text);
// printf-style; the text is cut at 159 characters.
[[noreturn]] void failf(const char *format, ...) __attribute__((format(printf, 1, 2)));

} // namespace modules
