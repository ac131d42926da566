// The SC-88Pro's fail-with-message: every check of the ROM readers and record parsers ends
// here. The failure is the modules' internal exception, which the module's entry points catch;
// it never leaves the module.
#pragma once

#include "modules/common/failure.h"

namespace gs88 {

using modules::Failure;
using modules::fail;
using modules::failf;

} // namespace gs88

// Copies the text into the module's message buffer and abandons the operation in hand.
[[noreturn]] void sc88pro_fail_with_message(const char *text);
