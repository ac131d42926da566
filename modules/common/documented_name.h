// The file-name rules of the modules' ROM folders: a file has a documented name when its name,
// ignoring case, is that name alone or that name followed by one extension (".bin", ".rom"), or
// holds a documented name mark in any case.
#pragma once

#include <cstring>

#include "modules/api/facts.h"

namespace modules {

inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The first place in 'file' where 'mark' stands, ignoring ASCII case; null where it does not.
inline const char *find_ignoring_case(const char *file, const char *mark)
{
    if (!file || !mark)
        return nullptr;
    for (; *file; ++file) {
        size_t i = 0;
        while (mark[i] && file[i] && ascii_lower(file[i]) == ascii_lower(mark[i]))
            ++i;
        if (!mark[i])
            return file;
    }
    return *mark ? nullptr : file;
}

inline bool has_documented_name(const char *file, const char *documented)
{
    if (!file || !documented)
        return false;
    size_t n = std::strlen(documented);
    for (size_t i = 0; i < n; ++i)
        if (!file[i] || ascii_lower(file[i]) != ascii_lower(documented[i]))
            return false;
    const char *rest = file + n;
    if (*rest == 0)
        return true;
    return rest[0] == '.' && rest[1] != 0 && !std::strchr(rest + 1, '.');
}

// Whether a file of this name is the documented file as far as its name goes.
inline bool names_documented_file(const DocumentedFile &documented, const char *file)
{
    if (!file || !documented.name)
        return false;
    switch (documented.rule) {
    case NameRule::Stem: return has_documented_name(file, documented.name);
    case NameRule::Exact: {
            size_t i = 0;
        for (; file[i] && documented.name[i]; ++i)
            if (ascii_lower(file[i]) != ascii_lower(documented.name[i]))
                return false;
        return !file[i] && !documented.name[i];
    }
    case NameRule::Contains: return find_ignoring_case(file, documented.name) != nullptr;
    case NameRule::Any: return true;
    }
    return false;
}

} // namespace modules
