// Fail-with-message: the error exit of the SC-55's guarded builds (ROM load, instance build).
// The message (at most 159 characters) goes into the module's message buffer and the build
// unwinds to its guarded entry, which frees what it had made and returns failure.
#pragma once

namespace sc55 {

struct build_failure {
    const char *message; // the module's message buffer
};

[[noreturn]] void sc55_fail_with_message(const char *text);

// The module's message buffer (the last failure message).
const char *failure_message();

} // namespace sc55
