// A file that is one byte value repeated (a blank chip, a failed read) is no dump of any chip:
// every module refuses it under each of its documented names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "modules/common/message_text.h"

namespace modules {

// Why a file of these bytes is no dump ("holds only FFh bytes"); empty when it may be one.
inline std::string blank_dump_problem(const uint8_t *bytes, size_t length)
{
    if (!bytes || length == 0)
        return std::string();
    // Every byte equals the one after it.
    if (length > 1 && std::memcmp(bytes, bytes + 1, length - 1) != 0)
        return std::string();
    return message_text("holds only %02Xh bytes", unsigned(bytes[0]));
}

} // namespace modules
