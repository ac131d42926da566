// A size as the load messages give it: "1 byte", "65,535 bytes".
#pragma once

#include <cstdint>
#include <string>

#include "modules/common/grouped_digits.h"

namespace modules {

inline std::string byte_count(uint64_t n) { return grouped_digits(n) + (n == 1 ? " byte" : " bytes"); }

} // namespace modules
