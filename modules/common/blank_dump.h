// A file that is one byte value repeated (a blank chip, a failed read) is no dump of any chip:
// every module refuses it under each of its documented names.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "modules/common/grouped_digits.h"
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

// Why a file that holds one byte value but for a few bytes (a blank chip behind a header, a read
// that stopped after its first bytes) is no dump: at most one byte in 4,096 differs from the value
// of its middle or its last byte ("holds 00h in all but 4 of its bytes"); empty when more differ.
inline std::string nearly_blank_problem(const uint8_t *bytes, size_t length)
{
    if (!bytes || length == 0)
        return std::string();
    const size_t allowed = std::max<size_t>(1, length / 4096);
    for (const uint8_t value : {bytes[length / 2], bytes[length - 1]}) {
        size_t other = 0;
        for (size_t i = 0; i < length && other <= allowed; ++i)
            other += bytes[i] != value;
        if (other == 0)
            return message_text("holds only %02Xh bytes", unsigned(value));
        if (other <= allowed)
            return message_text("holds %02Xh in all but %zu of its bytes", unsigned(value), other);
    }
    return std::string();
}

// Why a file under a documented name cannot be that file: its size, else one byte value
// repeated; "" when it may be.
inline std::string named_dump_problem(const uint8_t *bytes, size_t length, uint64_t expected)
{
    std::string problem = size_problem(length, expected);
    return problem.empty() ? blank_dump_problem(bytes, length) : problem;
}

} // namespace modules
