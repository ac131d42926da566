// The file-name rule of the modules' ROM folders: a file has a documented name when its name,
// ignoring case, is that name alone or that name followed by one extension (".bin", ".rom").
#pragma once

#include <cstring>

namespace modules {

inline bool has_documented_name(const char *file, const char *documented)
{
    if (!file || !documented)
        return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    size_t n = std::strlen(documented);
    for (size_t i = 0; i < n; ++i)
        if (!file[i] || lower(file[i]) != lower(documented[i]))
            return false;
    const char *rest = file + n;
    if (*rest == 0)
        return true;
    return rest[0] == '.' && rest[1] != 0 && !std::strchr(rest + 1, '.');
}

} // namespace modules
