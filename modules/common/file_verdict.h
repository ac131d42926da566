// The report lines of the files a module refuses under the names it documents, one form for
// every module: "refused as WHAT: WHY". The settings window shows such a line as refused.
#pragma once

#include <string>
#include <string_view>

#include "modules/api/load_inputs.h"

namespace modules {

inline std::string refused_verdict(const std::string &what, const std::string &why)
{
    return "refused as " + what + ": " + why;
}

// Why the host did not offer a file, from the line it wrote ("not used: empty" gives "empty").
inline std::string unread_reason(const std::string &verdict)
{
    constexpr std::string_view kNotUsed = "not used: ";
    return verdict.rfind(kNotUsed, 0) == 0 ? verdict.substr(kNotUsed.size()) : verdict;
}

// Why a file the host did not offer is refused as a documented file: the host's reason for an
// entry that is no file, else the file's size problem ("" when its size is right), else the
// host's reason.
inline std::string unread_problem(const FileLine &line, const std::string &size_problem)
{
    return line.no_file || size_problem.empty() ? unread_reason(line.verdict) : size_problem;
}

} // namespace modules
