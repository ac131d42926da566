// A count with its thousands grouped, as the load messages and the file reports give sizes.
#pragma once

#include <cstdint>
#include <string>

namespace modules {

// 1048576 as "1,048,576".
inline std::string grouped_digits(uint64_t n)
{
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

// A size in bytes as the messages give it: "1 byte", "1,048,576 bytes".
inline std::string byte_count(uint64_t n) { return grouped_digits(n) + (n == 1 ? " byte" : " bytes"); }

// Why a file of 'size' bytes is not one of 'expected' ("524,288 bytes; it must have 1,048,576");
// "" when it is.
inline std::string size_problem(uint64_t size, uint64_t expected)
{
    return size == expected ? std::string() : byte_count(size) + "; it must have " + grouped_digits(expected);
}

} // namespace modules
