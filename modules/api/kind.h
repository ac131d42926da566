// The module kinds: which sound module the host runs. The settings file and the machine see
// the numbers.
#pragma once

#include <cstdint>

namespace modules {

enum class ModuleKind : int32_t { Off = 0, Sc55 = 1, Sc88pro = 2, Cm64 = 3, Mu2000 = 4 };

constexpr int kKindCount = 5;

constexpr int number_of(ModuleKind kind) { return int(kind); }
// The kind of a number 0-4; false for other numbers.
constexpr bool kind_of(int32_t number, ModuleKind &kind)
{
    if (number < 0 || number >= kKindCount)
        return false;
    kind = ModuleKind(number);
    return true;
}

} // namespace modules
