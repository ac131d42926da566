// The report lines of the files a module refuses under the names it documents, one form for
// every module: "refused as WHAT: WHY". The settings window shows such a line as refused.
#pragma once

#include <string>
#include <string_view>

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

} // namespace modules
