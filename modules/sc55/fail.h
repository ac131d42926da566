// Fail-with-message: the error exit of the SC-55's guarded builds (ROM load, instance build).
// The message (at most 159 characters) travels in a modules::Failure to the guarded entry,
// which frees what it had made, keeps the message in the module's buffer and returns failure.
#pragma once

#include "modules/common/failure.h"

namespace sc55 {

[[noreturn]] void sc55_fail_with_message(const char *text);

} // namespace sc55
