// The SC-88Pro's fail-with-message: every check of the ROM readers and record parsers ends
// here. The failure is an internal exception that the module's entry points catch; it never
// leaves the module.
#pragma once

#include <cstdint>

namespace gs88 {

// A failed check, with its message of at most 159 characters.
struct Failure {
    char message[160];
};

[[noreturn]] void fail(const char *text);
// printf-style; the text is cut at 159 characters.
[[noreturn]] void failf(const char *format, ...) __attribute__((format(printf, 1, 2)));

} // namespace gs88

// Copies the text into the module's message buffer and abandons the operation in hand.
[[noreturn]] void sc88pro_fail_with_message(const char *text);
